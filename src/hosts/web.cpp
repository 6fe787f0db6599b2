// The web services' base addresses and their loopback override (web.h).
#include "hosts/web.h"

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "hosts/hosts.h"
#include "hosts/settings.h"
#include "text/json.h"
#include "text/unicode.h"

namespace ovel::hosts {
namespace {

// Chooses the web services' addresses from a process-wide override, the environment or the build,
// in that order. Overrides arrive as a struct or as JSON, and check() tests both forms before use.
// Readers and setters share one mutex-guarded cell.
struct WebCell {
  std::mutex mu;
  std::optional<Web> set;
  bool cleared = false;
};

WebCell& cell() {
  static WebCell c;
  return c;
}

// The environment's override, read once where the environment is listened to
// (environment_overrides_allowed); one that does not read or names a host off
// this machine is ignored.
const std::optional<Web>& from_environment() {
  static const std::optional<Web> none;
  if (!environment_overrides_allowed()) return none;
  // The first permitted call fixes this result for the process, a refusal included, so the
  // variable has to be set before then.
  static const std::optional<Web> w = []() -> std::optional<Web> {
    const char* value = std::getenv(kWebOverrideVariable.data());
    if (!value || !text::is_valid_utf8(value)) return std::nullopt;
    auto read = read_web_override(value);
    if (!read) return std::nullopt;
    return *read;
  }();
  return w;
}

Status check(const Web& w) {
  if (auto s = check_loopback({w.search, w.geocoding, w.forecast}); !s) return s;
  // `pages` is optional, so it is tested only when present; a bad one refuses the whole override,
  // even if the other three origins pass.
  if (w.pages) return check_loopback({*w.pages});
  return {};
}

}  // namespace

Web built_web() { return {std::string(kSearchUrl), std::string(kGeocodingUrl), std::string(kForecastUrl), {}}; }

Web web() {
  auto& c = cell();
  {
    std::lock_guard lock(c.mu);
    if (c.set) return *c.set;
    // A cleared override stops here; going on would bring the environment's value back.
    if (c.cleared) return built_web();
  }
  if (const auto& env = from_environment()) return *env;
  return built_web();
}

Result<Web> read_web_override(std::string_view json) {
  Web w;
  auto parsed = read_override_members(json, {{"search", &w.search}, {"geocoding", &w.geocoding}, {"forecast", &w.forecast}});
  if (!parsed) return fail(std::move(parsed.error()));
  auto pages = text::field::string(*parsed, "pages");
  // The error is prefixed with the member's name, so the reader can tell which one failed.
  if (!pages) return fail(fmt::format("`pages`: {}", pages.error()));
  w.pages = std::move(*pages);
  if (auto s = check(w); !s) return fail(s.error());
  return w;
}

std::string web_override_json(const Web& w) {
  text::Json j;
  j["search"] = w.search;
  j["geocoding"] = w.geocoding;
  j["forecast"] = w.forecast;
  // Written only when set, so an override without `pages` yields JSON that lacks the member.
  if (w.pages) j["pages"] = *w.pages;
  return text::dump_json(j);
}

Status set_web_override(std::optional<Web> w) {
  if (w) {
    // Returning before the lock leaves the override already in force untouched.
    if (auto s = check(*w); !s) return s;
  }
  auto& c = cell();
  std::lock_guard lock(c.mu);
  c.cleared = !w;
  c.set = std::move(w);
  return {};
}

}  // namespace ovel::hosts
