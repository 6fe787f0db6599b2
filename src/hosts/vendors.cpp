// The vendors' base addresses and their loopback override (vendors.h).
#include "hosts/vendors.h"

#include <cstdlib>
#include <mutex>


#include "hosts/hosts.h"
#include "hosts/settings.h"
#include "text/json.h"
#include "text/unicode.h"

namespace ovel::hosts {
namespace {

// Settles the vendors' addresses in a fixed order: a value set in this process, then the
// environment's, then the build's. The JSON reader and the direct setter both pass through
// check(), so no override takes effect without the loopback test. The mutex guards `set` and
// `cleared`, which change together.
struct VendorCell {
  std::mutex mu;
  std::optional<Vendors> set;
  bool cleared = false;
};

VendorCell& cell() {
  static VendorCell c;
  return c;
}

// The environment's override, read once where the environment is listened to
// (environment_overrides_allowed); one that does not read or names a host off
// this machine is ignored.
const std::optional<Vendors>& from_environment() {
  static const std::optional<Vendors> none;
  if (!environment_overrides_allowed()) return none;
  // Runs once, on the first call that passes the gate above; a refused value is remembered as
  // none, and later changes to the variable go unseen.
  static const std::optional<Vendors> v = []() -> std::optional<Vendors> {
    const char* value = std::getenv(kVendorOverrideVariable.data());
    if (!value || !text::is_valid_utf8(value)) return std::nullopt;
    auto read = read_vendor_override(value);
    if (!read) return std::nullopt;
    return *read;
  }();
  return v;
}

Status check(const Vendors& v) { return check_loopback({v.anthropic, v.openai}); }

}  // namespace

Vendors built_vendors() { return {std::string(kAnthropicUrl), std::string(kOpenAiUrl)}; }

Vendors vendors() {
  auto& c = cell();
  {
    // The lock covers only the cell and is released before the environment is parsed; callers get
    // a copy, which later overrides cannot change.
    std::lock_guard lock(c.mu);
    if (c.set) return *c.set;
    if (c.cleared) return built_vendors();
  }
  if (const auto& env = from_environment()) return *env;
  return built_vendors();
}

Result<Vendors> read_vendor_override(std::string_view json) {
  Vendors v;
  auto read = read_override_members(json, {{"anthropic", &v.anthropic}, {"openai", &v.openai}});
  if (!read) return fail(std::move(read.error()));
  if (auto s = check(v); !s) return fail(s.error());
  return v;
}

std::string vendor_override_json(const Vendors& v) {
  text::Json j;
  j["anthropic"] = v.anthropic;
  j["openai"] = v.openai;
  return text::dump_json(j);
}

Status set_vendor_override(std::optional<Vendors> v) {
  if (v) {
    if (auto s = check(*v); !s) return s;
  }
  auto& c = cell();
  std::lock_guard lock(c.mu);
  // After nullopt, `cleared` keeps vendors() from falling through to the environment; a later
  // value resets it. Both are unset only before the first successful call.
  c.cleared = !v;
  c.set = std::move(v);
  return {};
}

}  // namespace ovel::hosts
