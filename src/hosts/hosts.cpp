// The host table, the switches, the loopback override and the two shared
// clients (hosts.h).
#include "hosts/hosts.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "hosts/settings.h"
#include "text/json.h"
#include "text/unicode.h"

namespace ovel::hosts {
namespace {

constexpr std::string_view kNotLoopbackDomain = "{} is not 127.0.0.1, localhost or a name under .localhost";

// The variable's value; nullopt when it is not set or not UTF-8 (both read
// as if it were absent).
std::optional<std::string_view> variable(const char* name) {
  // The view points into the environment's own storage and copies nothing, so callers use it at
  // once and do not keep it.
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string_view v(value);
  if (!text::is_valid_utf8(v)) return std::nullopt;
  return v;
}

bool is_label_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Lower-case labels of letters, digits and hyphens, joined by dots.
bool is_name(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  // An empty label fails wherever it stands: "a..b" stops at the second label, and "a." at the
  // empty rest after its dot.
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view label = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || !std::ranges::all_of(label, is_label_char)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The size test demands something before the suffix: "fake.localhost" leaves "fake" and passes,
// while ".localhost" and plain "localhost" do not.
bool is_loopback_host(std::string_view host) {
  constexpr std::string_view local = ".localhost";
  return host == "127.0.0.1" ||
         (host.size() > local.size() && host.ends_with(local) && is_name(host.substr(0, host.size() - local.size())));
}

bool is_port(std::string_view p) {
  // At most five digits keeps stoi far from overflow, its largest input being 99999. Refusing a
  // leading zero rules out port 0 and second spellings such as "080"; "65536" passes here and
  // fails the range test below.
  if (p.empty() || p.size() > 5 || p.front() == '0' || !std::ranges::all_of(p, [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return std::stoi(std::string(p)) <= 65535;
}

// Holds three states: an override set, overrides cleared, or neither, in which case
// active_override turns to the environment. mu guards both fields.
struct OverrideCell {
  std::mutex mu;
  std::optional<Override> set;  // by set_override
  bool cleared = false;         // set_override(nullopt): the environment's is not used either
};

OverrideCell& cell() {
  static OverrideCell c;
  return c;
}

std::atomic<bool> g_environment_allowed{false};

// The environment's override, read once; none where the environment is not
// listened to.
const std::optional<Override>& from_environment() {
  // A static, because the function returns a reference that must outlive the call.
  static const std::optional<Override> none;
  if (!environment_overrides_allowed()) return none;
  // Initialised only once the environment is allowed, so an earlier call answers none without
  // fixing that for later ones. From then on the value stays, even if the variable changes; an
  // unreadable one stays as none.
  static const std::optional<Override> o = []() -> std::optional<Override> {
    auto value = variable(kOverrideVariable.data());
    if (!value) return std::nullopt;
    auto read = read_override(*value);
    if (!read) return std::nullopt;
    return *read;
  }();
  return o;
}

net::Client build_or_default(const net::Options& options) {
  auto built = net::Client::build(options);
  return built ? std::move(*built) : net::Client();
}

}  // namespace

void allow_environment_overrides() { g_environment_allowed.store(true); }
bool environment_overrides_allowed() { return g_environment_allowed.load(); }

Hosts production() { return {std::string(kIdentityUrl), std::string(kApiUrl), std::string(kAppUrl)}; }

Hosts staging() {
  return {std::string(kStagingIdentityUrl), std::string(kStagingApiUrl), std::string(kStagingAppUrl)};
}

bool local_only() {
  auto value = variable("OVEL_LOCAL_ONLY");
  if (!value) return false;
  // Trimmed before comparing, so " Yes " becomes "yes" and turns the mode on.
  const std::string v = text::to_lower_ascii(text::trim(*value));
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

Hosts hosts() {
  // An override wins over OVEL_ENV, so a test's loopback addresses hold even where staging is
  // chosen.
  if (auto o = active_override()) return o->hosts;
  auto env = variable("OVEL_ENV");
  if (env && (*env == "stage" || *env == "staging")) return staging();
  return production();
}

std::string signup_url() { return fmt::format("{}/signup", hosts().app); }

std::string cloud_domain() {
  if (auto o = active_override()) return o->domain;
  return std::string(kCloudDomain);
}

bool is_loopback_origin(std::string_view origin) {
  constexpr std::string_view scheme = "http://";
  if (!origin.starts_with(scheme)) return false;
  std::string_view rest = origin.substr(scheme.size());
  auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return false;
  return is_loopback_host(rest.substr(0, colon)) && is_port(rest.substr(colon + 1));
}

Status check_loopback(std::initializer_list<std::string_view> origins) {
  constexpr std::string_view kNotLoopback =
      "{} is not a loopback origin (http://127.0.0.1:PORT or http://NAME.localhost:PORT)";
  for (std::string_view origin : origins) {
    if (!is_loopback_origin(origin)) return fail(fmt::format(kNotLoopback, origin));
  }
  return {};
}

Result<text::Json> read_override_members(std::string_view json,
                                         std::initializer_list<std::pair<std::string_view, std::string*>> members) {
  auto parsed = text::parse_json(json);
  if (!parsed) return fail(parsed.error());
  if (!parsed->is_object()) return fail("expected an object");
  // Places are written one by one, so a failure at a later member leaves the earlier ones already
  // filled. read_override fills a local Override and drops it on failure, so its callers never see
  // a half-read one.
  for (auto [key, out] : members) {
    auto value = text::field::string(*parsed, key);
    // Two different failures: a value that field::string refuses carries its reason, while an
    // absent one gets the missing-field sentence.
    if (!value) return fail(fmt::format("`{}`: {}", key, value.error()));
    if (!*value) return fail(fmt::format("missing field `{}`", key));
    *out = std::move(**value);
  }
  return std::move(*parsed);
}

Status check_override(const Override& o) {
  if (auto s = check_loopback({o.hosts.identity, o.hosts.api, o.hosts.app}); !s) return s;
  // Plain "localhost" is accepted here as a domain, though is_loopback_host refuses it as the host
  // of an origin.
  if (o.domain != "localhost" && !is_loopback_host(o.domain)) return fail(fmt::format(kNotLoopbackDomain, o.domain));
  return {};
}

Result<Override> read_override(std::string_view json) {
  Override o;
  auto read = read_override_members(json, {{"identity", &o.hosts.identity},
                                           {"api", &o.hosts.api},
                                           {"app", &o.hosts.app},
                                           {"domain", &o.domain}});
  if (!read) return fail(std::move(read.error()));
  if (auto s = check_override(o); !s) return fail(s.error());
  return o;
}

// Writes the four keys that read_override requires, so an override that passes check_override can
// be read back from this text.
std::string override_json(const Override& o) {
  text::Json j;
  j["identity"] = o.hosts.identity;
  j["api"] = o.hosts.api;
  j["app"] = o.hosts.app;
  j["domain"] = o.domain;
  return text::dump_json(j);
}

Status set_override(std::optional<Override> o) {
  if (o) {
    // Checked before the lock is taken, so a refused override leaves the one in force untouched.
    if (auto s = check_override(*o); !s) return s;
  }
  auto& c = cell();
  std::lock_guard lock(c.mu);
  // With nullopt this becomes true and set becomes empty, which keeps active_override away from
  // the environment; a later override turns it false again.
  c.cleared = !o;
  c.set = std::move(o);
  return {};
}

std::optional<Override> active_override() {
  auto& c = cell();
  {
    std::lock_guard lock(c.mu);
    // Returns a copy made under the lock, so a set_override on another thread cannot change what
    // the caller holds. The environment is consulted only after the lock is released.
    if (c.set) return c.set;
    if (c.cleared) return std::nullopt;
  }
  return from_environment();
}

net::Options client_options() {
  net::Options o;
  o.connect_timeout = std::chrono::seconds(10);
  o.total_timeout = std::chrono::seconds(30);
  return o;
}

net::Options streaming_options() {
  net::Options o;
  o.connect_timeout = std::chrono::seconds(10);
  // Limits the silence between pieces and sets no total_timeout, unlike client_options, whose 30
  // seconds for the whole request would cut off a long streamed answer.
  o.read_timeout = std::chrono::seconds(120);
  return o;
}

// Function-local statics: the first caller builds, concurrent first callers
// wait for that build, and nobody ever rebuilds or replaces the client.
const net::Client& client() {
  static const net::Client c = build_or_default(client_options());
  return c;
}

const net::Client& streaming_client() {
  static const net::Client c = build_or_default(streaming_options());
  return c;
}

}  // namespace ovel::hosts
