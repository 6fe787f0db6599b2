// The Microsoft endpoints and their loopback-only override (endpoints.h).
#include "ingest/oauth_ms/endpoints.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>


#include "hosts/hosts.h"
#include "text/unicode.h"

namespace ovel::ingest::oauth_ms {
namespace {

// Decides which pair of origins Microsoft requests go to, from three sources in falling order: an
// override held in one mutex-guarded cell, the environment's, and the build's constants. Overrides
// from the process and from the environment both pass check_override before they can take effect,
// so endpoints() does not check again.
struct Cell {
  std::mutex mu;
  std::optional<Endpoints> set;
};

Cell& cell() {
  static Cell c;
  return c;
}

// The environment's override, read once where the environment is listened to
// (hosts::environment_overrides_allowed).
const std::optional<Endpoints>& from_environment() {
  static const std::optional<Endpoints> none;
  if (!hosts::environment_overrides_allowed()) return none;
  // The first permitted call fixes the result for the life of the process, a rejected value
  // included; later changes to the variable have no effect.
  static const std::optional<Endpoints> e = []() -> std::optional<Endpoints> {
    const char* value = std::getenv(kOverrideVariable.data());
    if (!value || !text::is_valid_utf8(value)) return std::nullopt;
    auto read = read_override(value);
    if (!read) return std::nullopt;
    return *read;
  }();
  return e;
}

}  // namespace

Status check_override(const Endpoints& e) { return hosts::check_loopback({e.authority, e.graph}); }

Result<Endpoints> read_override(std::string_view json) {
  Endpoints e;
  auto read = hosts::read_override_members(json, {{"authority", &e.authority}, {"graph", &e.graph}});
  if (!read) return fail(std::move(read.error()));
  if (auto s = check_override(e); !s) return fail(s.error());
  return e;
}

Endpoints endpoints() {
  {
    auto& c = cell();
    std::lock_guard lock(c.mu);
    // Returns a copy, so the caller's value stays valid when another thread replaces the override.
    if (c.set) return *c.set;
  }
  if (const auto& env = from_environment()) return *env;
  return {std::string(kAuthorityUrl), std::string(kGraphUrl)};
}

Status set_override(std::optional<Endpoints> e) {
  if (e) {
    // Checked before the lock is taken, so a refused value leaves the current override in force.
    if (auto s = check_override(*e); !s) return s;
  }
  auto& c = cell();
  std::lock_guard lock(c.mu);
  c.set = std::move(e);
  return {};
}

ScopedEndpoints::ScopedEndpoints(Endpoints e) {
  if (auto s = set_override(std::move(e)); !s) throw std::invalid_argument(s.error());
}

// Clears the cell rather than restoring an earlier override, so of two nested scopes the inner
// one's end also lifts the outer's.
ScopedEndpoints::~ScopedEndpoints() { (void)set_override(std::nullopt); }

}  // namespace ovel::ingest::oauth_ms
