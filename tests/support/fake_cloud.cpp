// The fake cloud's hosts and its built-in endpoints (fake_cloud.h).
#include "support/fake_cloud.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "rt/clock.h"
#include "text/codec.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::testkit {
namespace {

// The identity service's fixed values, as its clients are registered.
constexpr std::string_view kClientId = "ovel-desktop";
// authorize() compares the request's redirect_uri with this value and also builds the Location
// header from it, so a code is sent nowhere else.
constexpr std::string_view kRedirectUri = "app.ovel.desktop://oauth/callback";
// The discovery document and the routes are both built from these path constants, so what is
// advertised is what is served.
constexpr std::string_view kAuthorizePath = "/api/auth/oauth2/authorize";
constexpr std::string_view kTokenPath = "/api/auth/oauth2/token";
constexpr std::string_view kDiscoveryPath = "/api/auth/.well-known/openid-configuration";

// The pairs as a map; false when a name came twice (RFC 6749 section 3.1:
// parameters must not be repeated).
bool single_valued(const std::vector<std::pair<std::string, std::string>>& pairs,
                   std::map<std::string, std::string>& out) {
  // Stops at the first repeat, leaving `out` with the pairs before it and the first value of the
  // repeated name. Callers that go on after false work with that partial map.
  for (const auto& [name, value] : pairs)
    if (!out.emplace(name, value).second) return false;
  return true;
}

// A missing name and an empty value look the same here; callers that must tell them apart ask the
// map with contains().
std::string value_of(const std::map<std::string, std::string>& m, const std::string& name) {
  auto it = m.find(name);
  return it == m.end() ? std::string() : it->second;
}

// RFC 7636 section 4.1: 43 to 128 characters of A-Z a-z 0-9 - . _ ~.
bool well_formed_verifier(std::string_view v) {
  if (v.size() < 43 || v.size() > 128) return false;
  for (char c : v)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_' && c != '~') return false;
  return true;
}

// BASE64URL(SHA256(ASCII(verifier))), without fill.
std::string s256(std::string_view verifier) {
  // The digest is 32 raw bytes, viewed as characters for the encoder; without fill that makes 43
  // characters, the length authorize() demands of a challenge.
  const auto digest = text::sha256(verifier);
  return text::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

void oauth_error(httplib::Response& res, int status, std::string_view error, std::string_view description = {}) {
  text::Json body = {{"error", error}};
  if (!description.empty()) body["error_description"] = description;
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(text::dump_json(body), "application/json");
}

}  // namespace

// Answers chat with one thread frame and then text frames until the client leaves, the fake is
// torn down or the ceiling is reached. The returned counters are shared with the route, so a test
// can watch them while answers are under way.
std::shared_ptr<const SentCounts> FakeCloud::chat_without_end(EndlessChat chat) {
  auto counters = std::make_shared<SentCounts>();
  const HttpFake* fake = &http_;
  api().route("POST", "/v1/chat", [=](const httplib::Request&, httplib::Response& res) {
    counters->requests.fetch_add(1);
    const auto frame = [](const text::Json& f) { return fmt::format("data: {}\n\n", text::dump_json(f)); };
    const std::string opening = frame({{"type", "thread"}, {"id", "thread-1"}});
    const std::string one = frame({{"type", "text"}, {"delta", chat.delta}});
    // As fast as it is taken, many frames a write; else one a write.
    std::string batch = one;
    while (chat.interval == Millis{0} && batch.size() < 64 * 1024) batch += one;
    // The provider runs once for each write and its captures are const, so the running count sits
    // behind a pointer. A fresh one for each request makes every answer open with its own thread
    // frame.
    auto written = std::make_shared<std::uint64_t>(0);
    res.status = 200;
    res.set_chunked_content_provider("text/event-stream", [=](std::size_t, httplib::DataSink& sink) {
      // The first write doesn't wait, so the thread frame arrives at once; the interval falls
      // between later writes.
      if (!fake->pause(*written == 0 ? Millis{0} : chat.interval)) return false;  // torn down
      // Checked between writes and never used to cut one short, so frames stay whole. The body may
      // therefore pass the ceiling by less than the size of its last write.
      if (*written >= chat.ceiling) {
        sink.done();
        return true;
      }
      const std::string& next = *written == 0 ? opening : batch;
      // Only a write that succeeded is added to the count of bytes sent; a failed one counts the
      // client as gone and ends the answer.
      if (!sink.write(next.data(), next.size())) {
        counters->gone.fetch_add(1);
        return false;
      }
      *written += next.size();
      counters->sent.fetch_add(next.size());
      return true;
    });
  });
  return counters;
}

FakeCloud::FakeCloud() : FakeCloud(Options{}) {}

FakeCloud::FakeCloud(Options options) : options_(std::move(options)) {
  // Checked before any route is installed, so a domain or host name that the override rules refuse
  // fails the construction with the reason.
  if (auto s = hosts::check_override(override()); !s) throw std::invalid_argument("FakeCloud: " + s.error());
  install_defaults();
}

// The three origins share one port and differ only in host name.
hosts::Hosts FakeCloud::hosts() const {
  auto origin = [&](const std::string& host) { return fmt::format("http://{}:{}", host, port()); };
  return {origin(identity_host()), origin(api_host()), origin(app_host())};
}

hosts::Override FakeCloud::override() const { return {hosts(), options_.domain}; }

// The source is made inactive, so the override is cleared once, by the last holder, and not when
// the moved-from object dies.
FakeCloud::Pointed::Pointed(Pointed&& other) noexcept : active_(other.active_) { other.active_ = false; }

FakeCloud::Pointed::~Pointed() {
  // Clears the override altogether; one that was set before point_here() does not come back.
  if (active_) (void)hosts::set_override(std::nullopt);
}

// The caller must keep the returned object for as long as the code under test should reach this
// fake, since its destructor takes the redirection away.
FakeCloud::Pointed FakeCloud::point_here() const {
  if (auto s = hosts::set_override(override()); !s) throw std::logic_error("FakeCloud: " + s.error());
  return Pointed();
}

std::vector<RecordedRequest> FakeCloud::requests_to(const std::string& host) const {
  std::vector<RecordedRequest> out;
  for (auto& r : http_.requests()) {
    // The host must match exactly, and the requests keep the order in which http_ lists them.
    if (r.host == host) out.push_back(std::move(r));
  }
  return out;
}

// Each endpoint as the cloud's description has it.
void FakeCloud::install_defaults() {
  // GET /healthz, no authorisation, on the identity service and the API: the
  // service's name and the database behind it.
  for (auto [routes, service] : {std::pair{identity(), "identity"}, std::pair{api(), "api"}}) {
    text::Json body = {{"service", service}};
    if (!options_.db.empty()) body["db"] = options_.db;
    routes.reply("GET", "/healthz", {.status = 200, .body = text::dump_json(body), .content_type = "application/json"});
  }

  // POST /v1/chat on the API: a bearer token and a JSON object with a text
  // `message` (and optionally `thread_id`, the conversation to go on with),
  // answered as server-sent events whose data are frames: the thread, the
  // answer in two text frames, and done with the tokens used. Without a
  // bearer 401, a body that is not such an object 400, both with {"error"}.
  api().route("POST", "/v1/chat", [](const httplib::Request& req, httplib::Response& res) {
    auto refuse = [&](int status, std::string_view error) {
      res.status = status;
      res.set_content(text::dump_json({{"error", error}}), "application/json");
    };
    const std::string auth = req.get_header_value("Authorization");
    // "Bearer " is seven characters, so a length of seven means an empty token. Any other token
    // passes: it is not looked up in access_tokens_.
    if (!auth.starts_with("Bearer ") || auth.size() == 7) return refuse(401, "unauthorized");
    auto body = text::parse_json(req.body);
    if (!body || !body->is_object() || !body->contains("message") || !(*body)["message"].is_string()) {
      return refuse(400, "a chat request carries a message");
    }
    // A thread_id that is not a string is passed over, not refused, and the answer then names the
    // default thread.
    std::string thread = "thread-1";
    if (body->contains("thread_id") && (*body)["thread_id"].is_string()) thread = (*body)["thread_id"];
    std::string events;
    for (const text::Json& frame : {text::Json{{"type", "thread"}, {"id", thread}},
                                    text::Json{{"type", "text"}, {"delta", "fake cloud "}},
                                    text::Json{{"type", "text"}, {"delta", "answer"}},
                                    text::Json{{"type", "done"}, {"tokens", 3}}}) {
      // The blank line after each data line is what ends an event in a server-sent stream.
      events += fmt::format("data: {}\n\n", text::dump_json(frame));
    }
    res.status = 200;
    res.set_content(events, "text/event-stream");
  });

  // POST /v1/reports on the API: a problem report, with or without a
  // bearer. A JSON object is kept and answered 201 {"id": "report-N"}; any
  // other body 400 {"error"}.
  api().route("POST", "/v1/reports", [reports = std::make_shared<std::atomic<int>>(0)](const httplib::Request& req,
                                                                                     httplib::Response& res) {
    auto body = text::parse_json(req.body);
    if (!body || !body->is_object()) {
      res.status = 400;
      res.set_content(text::dump_json({{"error", "a report is a JSON object"}}), "application/json");
      return;
    }
    res.status = 201;
    // The count goes up before it is printed and only for accepted reports: the first is report-1,
    // and a refused body uses up no number.
    res.set_content(text::dump_json({{"id", fmt::format("report-{}", ++*reports)}}), "application/json");
  });
  install_identity();
  install_devices();
  install_sync();
  install_api();
}

// The members are laid over the answer of each later grant until another call replaces the whole
// set. See issue() for how a null member differs from a value.
void FakeCloud::set_token_answer(text::Json members) {
  std::lock_guard lock(mu_);
  token_answer_ = std::move(members);
}

// Counts the answers issue() made, for codes and refresh tokens alike. Sessions from sign_in() and
// accept() don't add to it.
int FakeCloud::grants() const {
  std::lock_guard lock(mu_);
  return grants_;
}

// Makes a live session without the authorisation round trip. Its refresh token is recorded as one
// from a grant would be, so token() will renew it.
FakeCloud::Session FakeCloud::sign_in() {
  std::lock_guard lock(mu_);
  Session s{"fake-access-" + text::random_hex(12), "fake-refresh-" + text::random_hex(12)};
  access_tokens_.insert(s.access_token);
  refresh_tokens_[s.refresh_token] = "";
  return s;
}

// Makes the tokens of a given session known to this fake, for instance ones that another instance
// handed out. A refresh token already known loses the scope recorded with it.
void FakeCloud::accept(const Session& session) {
  std::lock_guard lock(mu_);
  access_tokens_.insert(session.access_token);
  refresh_tokens_[session.refresh_token] = "";
}

// The identity service: discovery, authorisation and token endpoints.
void FakeCloud::install_identity() {
  // Read once, at installation, so the server's port must already be settled by then; the document
  // is not rebuilt later.
  const std::string base = hosts().identity;
  text::Json discovery = {
      {"issuer", base},
      {"authorization_endpoint", base + std::string(kAuthorizePath)},
      {"token_endpoint", base + std::string(kTokenPath)},
      {"response_types_supported", {"code"}},
      {"grant_types_supported", {"authorization_code", "refresh_token"}},
      {"code_challenge_methods_supported", {"S256"}},
      {"token_endpoint_auth_methods_supported", {"none"}},
  };
  // "create" is listed only when the options offer sign-up, so a client that reads this list can
  // be tested both ways.
  discovery["prompt_values_supported"] =
      options_.offers_signup ? text::Json{"none", "login", "consent", "create"} : text::Json{"none", "login", "consent"};
  identity().reply("GET", std::string(kDiscoveryPath),
                   {.status = 200, .body = text::dump_json(discovery), .content_type = "application/json"});
  identity().route("GET", std::string(kAuthorizePath),
                   [this](const httplib::Request& req, httplib::Response& res) { authorize(req, res); });
  identity().route("POST", std::string(kTokenPath),
                   [this](const httplib::Request& req, httplib::Response& res) { token(req, res); });
}

// RFC 6749 section 4.1.1 with RFC 7636 section 4.3. A request whose client
// or redirect URI is wrong is answered here, never redirected (section
// 4.1.2.1); other faults go back to the redirect URI as error and
// error_description.
void FakeCloud::authorize(const httplib::Request& req, httplib::Response& res) {
  // The query is taken raw from the target so that repeated names can be seen. Without a '?' the
  // map stays empty, and the request is refused for its missing client.
  const auto q = req.target.find('?');
  std::map<std::string, std::string> p;
  const bool single = single_valued(form_pairs(q == std::string::npos ? "" : std::string_view(req.target).substr(q + 1)), p);
  if (value_of(p, "client_id") != kClientId || value_of(p, "redirect_uri") != kRedirectUri) {
    res.status = 400;
    res.set_content("unknown client or redirect URI", "text/plain");
    return;
  }
  std::string query;
  const std::string state = value_of(p, "state");
  // S256 gives a 32-byte digest, which is 43 base64url characters without fill; a challenge of any
  // other length can't be one and is refused below.
  const std::string challenge = value_of(p, "code_challenge");
  if (!single) {
    query = "error=invalid_request&error_description=" + text::percent_encode("a parameter was repeated");
  } else if (value_of(p, "response_type") != "code") {
    query = "error=unsupported_response_type";
  } else if (value_of(p, "code_challenge_method") != "S256" || challenge.size() != 43) {
    query = "error=invalid_request&error_description=" + text::percent_encode("PKCE with S256 is required");
  } else {
    const std::string code = text::random_hex(16);
    {
      std::lock_guard lock(mu_);
      // The challenge, redirect URI and scope are kept with the code because token() must compare
      // the first two and passes the scope on to the new tokens.
      codes_[code] = Code{challenge, value_of(p, "redirect_uri"), value_of(p, "scope")};
    }
    query = "code=" + code;
  }
  // Asks whether the name was there, not whether it has a value: an empty state is sent back as
  // empty, an absent one is left out. Errors carry it as well as codes.
  if (p.contains("state")) query += "&state=" + text::percent_encode(state);
  res.status = 302;
  res.set_header("Location", std::string(kRedirectUri) + "?" + query);
}

// RFC 6749 sections 4.1.3, 5 and 6, with RFC 7636 section 4.6.
void FakeCloud::token(const httplib::Request& req, httplib::Response& res) {
  if (!req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
    return oauth_error(res, 400, "invalid_request", "the body must be a form");
  std::map<std::string, std::string> p;
  if (!single_valued(form_pairs(req.body), p)) return oauth_error(res, 400, "invalid_request", "a parameter was repeated");
  if (value_of(p, "client_id") != kClientId) return oauth_error(res, 401, "invalid_client");
  const std::string grant = value_of(p, "grant_type");
  std::string scope, used_refresh_token;
  if (grant == "authorization_code") {
    // Only presence is checked here. A parameter that is present but empty goes on and fails below
    // as invalid_grant.
    if (!p.contains("code") || !p.contains("redirect_uri") || !p.contains("code_verifier"))
      return oauth_error(res, 400, "invalid_request", "code, redirect_uri and code_verifier are required");
    std::optional<Code> code;
    {
      std::lock_guard lock(mu_);
      // Finding and removing the code are one step under the lock, so two requests with the same
      // code can't both succeed. A wrong verifier uses the code up too, and a second try with the
      // right one gets invalid_grant.
      if (auto node = codes_.extract(value_of(p, "code"))) code = std::move(node.mapped());  // spent either way
    }
    const std::string verifier = value_of(p, "code_verifier");
    // The test for a missing code comes first because the later ones read through it.
    if (!code || code->redirect_uri != value_of(p, "redirect_uri") || !well_formed_verifier(verifier) ||
        s256(verifier) != code->challenge)
      return oauth_error(res, 400, "invalid_grant");
    scope = code->scope;
  } else if (grant == "refresh_token") {
    // This guard ends with the branch, before issue() locks mu_ for itself. The token is only
    // looked up here; whether it is retired depends on the answer issue() builds.
    std::lock_guard lock(mu_);
    used_refresh_token = value_of(p, "refresh_token");
    auto live = refresh_tokens_.find(used_refresh_token);
    if (live == refresh_tokens_.end()) return oauth_error(res, 400, "invalid_grant");
    scope = live->second;
  } else {
    return oauth_error(res, 400, "unsupported_grant_type");
  }
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_content(text::dump_json(issue(scope, used_refresh_token)), "application/json");
}

// Builds the token answer, lays the test's members over it, and then records what the client will
// really receive. Takes mu_ itself, so callers must not hold it. `retiring` is the refresh token
// the grant used, or empty for a code.
text::Json FakeCloud::issue(const std::string& scope, const std::string& retiring) {
  std::lock_guard lock(mu_);
  text::Json answer = {
      {"access_token", "fake-access-" + text::random_hex(12)},
      {"token_type", "Bearer"},
      {"expires_in", 3600},
      {"refresh_token", "fake-refresh-" + text::random_hex(12)},
      {"scope", scope},
  };
  // A null removes a member and anything else sets it. {"expires_in": 5, "refresh_token": null}
  // gives a five-second answer without a refresh token, and the one in use then stays live.
  for (const auto& [name, value] : token_answer_.items()) {
    if (value.is_null()) answer.erase(name);
    else answer[name] = value;
  }
  // Read back from the finished answer, so a token the test scripted is recorded, and a generated
  // one that was replaced or removed is not.
  if (auto a = answer.find("access_token"); a != answer.end() && a->is_string()) {
    access_tokens_.insert(a->get<std::string>());
  }
  // A new refresh token retires the one the grant used; without one the
  // client goes on with the old.
  if (auto r = answer.find("refresh_token"); r != answer.end() && r->is_string()) {
    // Erased before the new one is stored: if the test scripts the same refresh token again, it is
    // still live afterwards. In the other order it would be lost.
    if (!retiring.empty()) refresh_tokens_.erase(retiring);
    refresh_tokens_[r->get<std::string>()] = scope;
  }
  ++grants_;
  return answer;
}

}  // namespace ovel::testkit

// ---- the devices and the brief lock ----------------------------------------

namespace ovel::testkit {
namespace {

// Between prefix and suffix stands the day: "/v1/brief-lock/2024-05-01" asks for the lock, and the
// same path followed by "/complete" reports the day done.
constexpr std::string_view kLockPrefix = "/v1/brief-lock/";
constexpr std::string_view kCompleteSuffix = "/complete";

void api_error(httplib::Response& res, int status, std::string_view error) {
  res.status = status;
  res.set_content(text::dump_json({{"error", error}}), "application/json");
}

// Checks the form of the header only: any token that is not empty will do, whether or not this
// fake issued it.
bool has_bearer(const httplib::Request& req) {
  const std::string auth = req.get_header_value("Authorization");
  return auth.starts_with("Bearer ") && auth.size() > 7;
}

bool is_string_member(const text::Json& body, std::string_view key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string();
}

// A real day written YYYY-MM-DD, month and day of one or two digits.
bool is_day(std::string_view text) {
  int y = 0, m = 0, d = 0;
  char rest = 0;
  // The trailing %c catches leftovers: "2024-05-01x" converts four fields instead of three and is
  // refused.
  if (std::sscanf(std::string(text).c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &rest) != 3) return false;
  // sscanf passes over blanks and takes signs before a number, so "2024- 5-01" would get through
  // the pattern; this leaves only digits and hyphens.
  for (char c : text)
    if (c != '-' && !std::isdigit(static_cast<unsigned char>(c))) return false;
  // The calendar has the last word: 2024-02-30 has the right shape but is no day.
  return std::chrono::year_month_day(std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)).ok();
}

std::string now_text() { return text::iso_millis(rt::clock().now()); }

}  // namespace

std::vector<text::Json> FakeCloud::devices() const {
  std::lock_guard lock(mu_);
  return devices_;
}

// Removes the device as if it had been done elsewhere. The id is remembered even if no such device
// is registered, and lock and push requests under it then get 410, not 404.
void FakeCloud::forget_device(const std::string& id) {
  std::lock_guard lock(mu_);
  forgotten_.insert(id);
  std::erase_if(devices_, [&](const text::Json& d) { return d["id"] == id; });
}

// Gives JSON null for a day nobody asked for. Expiry is worked out only when a device asks, so a
// lapsed lock still reads "held" here.
text::Json FakeCloud::brief_lock(const std::string& date) const {
  std::lock_guard lock(mu_);
  auto it = locks_.find(date);
  return it == locks_.end() ? text::Json(nullptr) : it->second;
}

void FakeCloud::install_devices() {
  api().route("POST", "/v1/devices",
              [this](const httplib::Request& req, httplib::Response& res) { register_device(req, res); });
  api().route("GET", "/v1/devices",
              [this](const httplib::Request& req, httplib::Response& res) { list_devices(req, res); });
  api().route_under("DELETE", "/v1/devices/",
                    [this](const httplib::Request& req, httplib::Response& res) { remove_device(req, res); });
  api().route_under("POST", std::string(kLockPrefix),
                    [this](const httplib::Request& req, httplib::Response& res) { lock(req, res); });
}

// A registration: the key names the device, so a key seen before gets its
// device back (name, version and time zone brought up to date).
void FakeCloud::register_device(const httplib::Request& req, httplib::Response& res) {
  if (!has_bearer(req)) return api_error(res, 401, "unauthorized");
  auto body = text::parse_json(req.body);
  if (!body || !body->is_object()) return api_error(res, 400, "a registration is a JSON object");
  for (std::string_view key : {"device_key", "name", "platform", "app_version"})
    if (!is_string_member(*body, key)) return api_error(res, 400, fmt::format("`{}` must be a string", key));
  // The member may be left out, but an explicit null is not a string and is refused.
  if (body->contains("timezone") && !is_string_member(*body, "timezone"))
    return api_error(res, 400, "`timezone` must be a string");

  // Held from the search to the answer, so two registrations with one key at the same time can't
  // add two devices.
  std::lock_guard lock(mu_);
  const std::string key = (*body)["device_key"];
  // A removed device is no longer in the list, so its key registers as a new device with a new id;
  // the old id stays in forgotten_.
  auto known = std::find_if(devices_.begin(), devices_.end(), [&](const text::Json& d) { return d["device_key"] == key; });
  const std::string now = now_text();
  if (known == devices_.end()) {
    devices_.push_back({{"id", text::new_id()}, {"device_key", key}, {"created_at", now}});
    // Growing the vector may move its elements, so the iterator is taken afresh after the
    // insertion.
    known = std::prev(devices_.end());
  }
  text::Json& device = *known;
  for (std::string_view k : {"name", "platform", "app_version"}) device[std::string(k)] = (*body)[std::string(k)];
  // Leaving the time zone out resets it to null, even if an earlier registration gave one.
  device["timezone"] = body->contains("timezone") ? (*body)["timezone"] : text::Json(nullptr);
  device["last_seen_at"] = now;

  text::Json answer = device;
  // The key and the time zone are kept for the fake and for devices(), but are not part of what
  // the client is shown.
  answer.erase("device_key");
  answer.erase("timezone");
  answer["is_current"] = true;
  res.status = 201;
  res.set_content(text::dump_json({{"device", answer}}), "application/json");
}

// The account's devices in order of registration, as the service shows them.
void FakeCloud::list_devices(const httplib::Request& req, httplib::Response& res) {
  if (!has_bearer(req)) return api_error(res, 401, "unauthorized");
  // Without the parameter this is empty, and then no device is marked as current.
  const std::string asking = req.get_param_value("device_id");
  std::lock_guard lock(mu_);
  text::Json list = text::Json::array();
  for (const text::Json& d : devices_) {
    text::Json shown = {{"id", d["id"]},
                        {"name", d["name"]},
                        {"platform", d["platform"]},
                        {"app_version", d["app_version"]},
                        {"created_at", d["created_at"]},
                        {"last_seen_at", d["last_seen_at"]},
                        {"is_current", !asking.empty() && d["id"] == asking}};
    list.push_back(std::move(shown));
  }
  res.status = 200;
  // has_desktop is true as soon as any device is registered, whatever its platform.
  res.set_content(text::dump_json({{"devices", list}, {"has_desktop", !devices_.empty()}}), "application/json");
}

void FakeCloud::remove_device(const httplib::Request& req, httplib::Response& res) {
  if (!has_bearer(req)) return api_error(res, 401, "unauthorized");
  const std::string id = req.path.substr(std::string_view("/v1/devices/").size());
  std::lock_guard lock(mu_);
  const auto gone = std::erase_if(devices_, [&](const text::Json& d) { return d["id"] == id; });
  if (gone == 0) return api_error(res, 404, "no such device");
  // Remembered only if the device was there. An unknown id gets 404 and leaves no trace, while a
  // removed one is answered 410 when it next asks for a lock or pushes.
  forgotten_.insert(id);
  res.status = 204;
}

// Asking for a day's lock, or reporting the day complete.
void FakeCloud::lock(const httplib::Request& req, httplib::Response& res) {
  if (!has_bearer(req)) return api_error(res, 401, "unauthorized");
  std::string_view rest = std::string_view(req.path).substr(kLockPrefix.size());
  const bool complete = rest.ends_with(kCompleteSuffix);
  if (complete) rest.remove_suffix(kCompleteSuffix.size());
  if (!is_day(rest)) return api_error(res, 404, "no such route");
  const std::string date(rest);
  auto body = text::parse_json(req.body);
  if (!body || !body->is_object() || !is_string_member(*body, "device_id"))
    return api_error(res, 400, "`device_id` must be a string");
  const std::string id = (*body)["device_id"];

  std::lock_guard lock(mu_);
  // Must come before the search: a removed device is also missing from the list, and would
  // otherwise get 404 as if it had never registered.
  if (forgotten_.contains(id)) return api_error(res, 410, "this device was removed");
  auto device = std::find_if(devices_.begin(), devices_.end(), [&](const text::Json& d) { return d["id"] == id; });
  if (device == devices_.end()) return api_error(res, 404, "no such device");

  const auto now = rt::clock().now();
  auto held = locks_.find(date);
  // Only a held lock can lapse; a day that is done stays done. The end counts as past: with a
  // ten-minute lifetime, a lock taken at 08:00 can be taken by another device from 08:10.
  const bool lapsed = held != locks_.end() && held->second["state"] == "held" &&
                      text::parse_rfc3339(held->second["expires_at"].get<std::string>()) <= now;
  // Reads the lock when called, so it must run after any change to the day's entry, and the entry
  // must exist. `acquired` is left out of the answer to a completion.
  auto answer = [&](int status, std::optional<bool> acquired) {
    text::Json out = {{"lock", locks_.at(date)}};
    if (acquired) out["acquired"] = *acquired;
    res.status = status;
    res.set_content(text::dump_json(out), "application/json");
  };

  if (complete) {
    if (held == locks_.end() || held->second["state"] != "held" || held->second["device_id"] != id)
      return api_error(res, 409, "this device does not hold the day's lock");
    held->second["state"] = "done";
    held->second["completed_at"] = text::iso_millis(now);
    return answer(200, std::nullopt);
  }
  // A lapsed entry is replaced whole, so nothing of the former holder remains.
  if (held == locks_.end() || lapsed) {
    locks_[date] = {
        {"for_date", date},
        {"state", "held"},
        {"device_id", id},
        {"device_name", (*device)["name"]},
        {"acquired_at", text::iso_millis(now)},
        {"expires_at", text::iso_millis(now + options_.lock_lifetime)},
        {"completed_at", nullptr},
    };
    return answer(200, true);
  }
  // The holder may ask again and is told yes, but expires_at stays as it was: asking does not
  // extend the lock.
  if (held->second["state"] == "held" && held->second["device_id"] == id) return answer(200, true);
  // Reached when another device holds the lock or the day is done, even if the asking device did
  // it. The options choose the status.
  answer(options_.lock_held_status, false);
}

// The sync service: every pushed item is kept by (kind, id), the copy with
// the later updated_at winning, and numbered by a sequence all devices share.
void FakeCloud::install_sync() {
  api().route("POST", "/v1/sync/push",
              [this](const httplib::Request& req, httplib::Response& res) { sync_push(req, res); });
  api().route("GET", "/v1/sync/pull",
              [this](const httplib::Request& req, httplib::Response& res) { sync_pull(req, res); });
}

// Queues a reply for one push. Replies are used in the order given, and once they run out pushes
// are handled normally again.
void FakeCloud::script_push(CannedReply reply) {
  std::lock_guard lock(mu_);
  push_script_.push_back(std::move(reply));
}

std::vector<text::Json> FakeCloud::sync_items() const {
  std::lock_guard lock(mu_);
  std::vector<text::Json> out = sync_items_;
  // An updated item keeps its place in the vector but gets a new number, so the stored order is
  // not the order of the sequence.
  std::sort(out.begin(), out.end(), [](const text::Json& a, const text::Json& b) { return a["seq"] < b["seq"]; });
  return out;
}

// Stores an item as if a device had pushed it, though that device need not be registered. If a
// copy as new is already held, that copy stays and its number is returned.
std::int64_t FakeCloud::seed_sync_item(text::Json envelope, const std::string& device_id,
                                       const std::string& device_name) {
  std::lock_guard lock(mu_);
  return hold_item(std::move(envelope), device_id, device_name)["seq"].get<std::int64_t>();
}

// Callers must hold mu_, and the item must carry kind, id and updated_at as strings. Returns the
// per-item result that a push reports.
text::Json FakeCloud::hold_item(text::Json item, const std::string& device_id, const std::string& device_name) {
  const std::string kind = item["kind"], id = item["id"], updated = item["updated_at"];
  auto held = std::find_if(sync_items_.begin(), sync_items_.end(),
                           [&](const text::Json& i) { return i["kind"] == kind && i["id"] == id; });
  // The times are compared as text, which follows time only if they share one format and zone. An
  // equal time is stale too, so pushing the same copy twice changes nothing and returns the number
  // it already has.
  if (held != sync_items_.end() && held->at("updated_at").get<std::string>() >= updated)
    return {{"kind", kind}, {"id", id}, {"status", "stale"}, {"seq", (*held)["seq"]}};
  // An update gets a new number as well, so a device that has pulled past the old copy sees the
  // item again.
  item["seq"] = ++sync_seq_;
  item["device_id"] = device_id;
  item["device_name"] = device_name;
  if (held != sync_items_.end()) *held = item;
  else sync_items_.push_back(item);
  return {{"kind", kind}, {"id", id}, {"status", "accepted"}, {"seq", sync_seq_}};
}

void FakeCloud::sync_push(const httplib::Request& req, httplib::Response& res) {
  if (!has_bearer(req)) return api_error(res, 401, "unauthorized");
  std::lock_guard lock(mu_);
  // Taken before the body is looked at: a push answered from the script stores nothing, and a
  // client has to send its items again.
  if (!push_script_.empty()) {
    CannedReply reply = std::move(push_script_.front());
    push_script_.erase(push_script_.begin());
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.content_type);
    return;
  }
  auto body = text::parse_json(req.body);
  if (!body || !body->is_object() || !is_string_member(*body, "device_id") || !body->contains("items") ||
      !(*body)["items"].is_array())
    return api_error(res, 400, "a push is {\"device_id\": string, \"items\": array}");
  // All items are checked before the first is stored, so a push refused for one bad item leaves
  // nothing behind.
  for (const text::Json& item : (*body)["items"]) {
    if (!item.is_object()) return api_error(res, 400, "an item is an object");
    for (std::string_view key : {"kind", "id", "generated_at", "updated_at"})
      if (!is_string_member(item, key)) return api_error(res, 400, fmt::format("`{}` must be a string", key));
  }
  const std::string id = (*body)["device_id"];
  if (forgotten_.contains(id)) return api_error(res, 410, "this device was removed");
  auto device = std::find_if(devices_.begin(), devices_.end(), [&](const text::Json& d) { return d["id"] == id; });
  if (device == devices_.end()) return api_error(res, 404, "no such device");
  const std::string name = (*device)["name"];

  text::Json results = text::Json::array();
  // Results follow the order of the items. If an item comes twice in one push, the second copy is
  // measured against the first.
  for (const text::Json& item : (*body)["items"]) results.push_back(hold_item(item, id, name));
  res.status = 200;
  res.set_content(text::dump_json({{"results", results}}), "application/json");
}

void FakeCloud::sync_pull(const httplib::Request& req, httplib::Response& res) {
  if (!has_bearer(req)) return api_error(res, 401, "unauthorized");
  std::int64_t since = 0, limit = 200;
  try {
    // stoll throws both for text that is no number and for one out of range; either ends in the
    // 400 below.
    if (req.has_param("since")) since = std::stoll(req.get_param_value("since"));
    if (req.has_param("limit")) limit = std::stoll(req.get_param_value("limit"));
  } catch (const std::exception&) {
    return api_error(res, 400, "`since` and `limit` are integers");
  }
  if (limit < 1 || limit > 1000) return api_error(res, 400, "`limit` must lie between 1 and 1000");

  std::lock_guard lock(mu_);
  // These point into sync_items_ and hold only while the lock is kept, which is until the answer
  // is built.
  std::vector<const text::Json*> past;
  for (const text::Json& i : sync_items_)
    if (i["seq"].get<std::int64_t>() > since) past.push_back(&i);
  std::sort(past.begin(), past.end(),
            [](const text::Json* a, const text::Json* b) { return (*a)["seq"] < (*b)["seq"]; });
  text::Json items = text::Json::array();
  // Starts at `since`, so an empty page gives the client back its own position. With items 3, 5
  // and 8, since=3 and limit=1 return item 5, next_since 5 and has_more true; asking from 5 then
  // returns 8.
  std::int64_t next = since;
  for (std::size_t n = 0; n < past.size() && n < static_cast<std::size_t>(limit); ++n) {
    items.push_back(*past[n]);
    next = (*past[n])["seq"].get<std::int64_t>();
  }
  const bool more = past.size() > static_cast<std::size_t>(limit);
  res.status = 200;
  res.set_content(text::dump_json({{"items", items}, {"next_since", next}, {"has_more", more}}), "application/json");
}

}  // namespace ovel::testkit
