// A stand-in for the Ovel cloud on loopback: the identity service, the API
// and the web app as three host names under one .localhost domain
// (identity.ovel.localhost, api.ovel.localhost, app.ovel.localhost), all
// served by one HttpFake that routes by the Host header.
//
// Each endpoint answers as the cloud's own description of it says, from the
// bytes on the wire, never from the client's record types; a test scripts
// any route of any host with the HttpFake forms (canned replies, streams with
// delays, cuts and stalls, hangs, short bodies), which replace the built-in
// answer. The request log is the raw one: host, method, target, headers and
// body as they arrived.
//
//   testkit::FakeCloud cloud;
//   auto here = cloud.point_here();                 // hosts::hosts() now answers the fake
//   cloud.api().reply("GET", "/v1/tasks", {.status = 404});
//   ... code under test ...
//   EXPECT_EQ(cloud.requests_to(cloud.api_host()).size(), 1u);
//
// Built in so far:
// - GET /healthz on the identity service and the API, answering 200
//   {"service": "identity"|"api", "db": <db>};
// - the identity service's OAuth 2 endpoints for the public client
//   "ovel-desktop" with PKCE (RFC 6749, RFC 7636): the discovery document
//   (/api/auth/.well-known/openid-configuration), the authorisation endpoint
//   (/api/auth/oauth2/authorize), which approves at once, as for a founder
//   already signed in at the browser, and redirects to the redirect URI with
//   a one-time code and the state; and the token endpoint
//   (/api/auth/oauth2/token, a form POST), which checks the code's verifier
//   against its S256 challenge for real and answers the authorization_code
//   and refresh_token grants, refusing with RFC 6749's error bodies
//   ({"error":"invalid_grant"} for a wrong verifier, a used code or an
//   unknown refresh token). Refresh tokens rotate: a refresh grant that
//   answers a new one retires the one it used.
// - POST /v1/chat on the API: a bearer's chat message answered as an event
//   stream of frames (thread "thread-1" or the thread_id sent, the text
//   "fake cloud answer" in two pieces, done with 3 tokens); 401 without a
//   bearer, 400 for a body without a text message.
// - POST /v1/reports on the API: a problem report (a JSON object, with or
//   without a bearer) answered 201 {"id": "report-N"}, 400 for any other body;
// - the devices and the brief lock (install_devices): POST /v1/devices
//   registers a device key (one id per key, answered 201 {"device": …});
//   GET /v1/devices[?device_id=] lists them (200 {"devices": […],
//   "has_desktop"}, `is_current` for the id asked about); DELETE
//   /v1/devices/{id} removes one (204, 404 for an id it does not hold);
//   POST /v1/brief-lock/{date} gives the day's lock to the first device that
//   asks (200 {"acquired": true, "lock": …}; others get
//   Options::lock_held_status with acquired false, the holder again 200
//   true; a lock past its expiry goes to the next asker); POST
//   /v1/brief-lock/{date}/complete by the holder makes the day's state
//   "done" (200), by anyone else 409. A device id never registered answers
//   404, one forget_device dropped 410; every route wants a bearer (401).
// - the sync service (install_sync): POST /v1/sync/push {"device_id",
//   "items"} from a registered device (404 unknown, 410 forgotten, 400 for
//   a body or item of the wrong shape) answers each item by (kind, id):
//   "accepted" with a new `seq` when its `updated_at` is later (as text)
//   than the copy held, or there is none, else "stale" with the held copy's
//   seq; GET /v1/sync/pull?since&limit (limit 1 to 1000, default 200) gives
//   every device's items whose seq is past `since`, by seq, each with the
//   pushing device's id and name, `next_since` the page's last seq (since
//   itself for an empty page) and `has_more`. script_push queues answers
//   the next pushes get instead (400, 409, 410, a 200 of its own).
// - the API's founder data (fake_cloud_api.cpp), every route behind a
//   bearer the identity service issued (401 {"error"} otherwise): GET
//   /v1/me; the task list GET/POST /v1/tasks, GET/PATCH /v1/tasks/{id}
//   (kept in memory; a PATCH needs If-Match naming the task's `updated_at`,
//   428 without one, 409 when it is not the current one); the hosted mailbox
//   GET /v1/emails and /v1/emails/{id}; GET /v1/brief; GET
//   /v1/narrative/corrections (`since`); GET /v1/calendar (`from`, `to`,
//   `cursor`, `limit`); GET /v1/contacts and /v1/contacts/{id}; and the
//   agents GET/POST /v1/agents, PATCH /v1/agents/{id} (kept in memory). Lists
//   page by `cursor` (an offset) and `limit` (default 50). An {id} is one
//   path segment, percent-decoded; an unknown one is 404 {"error"}.
// A later cloud endpoint is added in install_defaults() (fake_cloud.cpp),
// from its own description, so that every test and the program form
// (ovel-fake-cloud) get it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hosts/hosts.h"
#include "support/http_fake.h"
#include "text/json.h"

namespace ovel::testkit {

class FakeCloud {
 public:
  struct Options {
    // The domain the three hosts lie in; a name under .localhost.
    std::string domain = "ovel.localhost";
    // What /healthz says of the database behind both services; empty: no db
    // member.
    std::string db = "ovel-test";
    // Whether the discovery document lists "create" among its prompt values
    // (the identity service can make accounts).
    bool offers_signup = true;
    // How a lock request is answered when another device holds the day or
    // the day is done: 409, or 200 with acquired false.
    int lock_held_status = 409;
    // How long a granted brief lock lasts (by rt::clock).
    std::chrono::seconds lock_lifetime{20 * 60};
  };

  FakeCloud();
  explicit FakeCloud(Options options);
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  std::string identity_host() const { return "identity." + options_.domain; }
  std::string api_host() const { return "api." + options_.domain; }
  std::string app_host() const { return "app." + options_.domain; }
  const std::string& domain() const { return options_.domain; }
  int port() const { return http_.port(); }

  // "http://api.ovel.localhost:PORT", and the other two.
  hosts::Hosts hosts() const;
  // The three origins and the domain, for hosts::set_override or, as JSON,
  // for a program's OVEL_CLOUD_HOSTS.
  hosts::Override override() const;

  // Points this process's cloud calls at the fake until the guard goes (then
  // no override is in force).
  class Pointed {
   public:
    Pointed(Pointed&&) noexcept;
    Pointed& operator=(Pointed&&) = delete;
    ~Pointed();

   private:
    friend class FakeCloud;
    Pointed() = default;
    bool active_ = true;
  };
  [[nodiscard]] Pointed point_here() const;

  // The routes of each service, for scripted answers.
  HostRoutes identity() { return http_.for_host(identity_host()); }
  HostRoutes api() { return http_.for_host(api_host()); }
  HostRoutes app() { return http_.for_host(app_host()); }

  // Every request, oldest first; those that went to one host.
  std::vector<RecordedRequest> requests() const { return http_.requests(); }
  std::vector<RecordedRequest> requests_to(const std::string& host) const;

  // The members the token endpoint answers an accepted grant with, over its
  // own: fresh random "access_token" and "refresh_token" values,
  // "token_type" "Bearer", "expires_in" 3600 and the granted "scope". A
  // member given here replaces the fake's; one given as null is left out.
  // A refresh token answered is accepted by later refresh grants.
  void set_token_answer(text::Json members);
  // The token requests answered with tokens so far.
  int grants() const;

  // The devices registered so far, oldest first, as the fake keeps them
  // (the Device members and "device_key").
  std::vector<text::Json> devices() const;
  // Makes the service forget a device: its id answers 410 from now on.
  void forget_device(const std::string& id);
  // The day's lock as the fake holds it, or null.
  text::Json brief_lock(const std::string& date) const;
  // A session as if the founder had signed in: a fresh access token the API
  // accepts and a refresh token the token endpoint accepts (no request made).
  struct Session {
    std::string access_token;
    std::string refresh_token;
  };
  Session sign_in();
  // Takes a session made elsewhere (a program form's --session) as if it
  // had been issued here.
  void accept(const Session& session);

  // The hosted mailbox and the account (fake_cloud_api.cpp). GET /v1/me
  // answers `account` from now on. The mailbox is the messages in their long
  // form, newest first: the list pages them by offset without their bodies
  // and recipients, /v1/emails/{id} answers {"email": …} or 404. A page whose
  // offset is failed (0 for the first) or a failed message answers `status`
  // with {"error"} instead.
  static text::Json default_account();
  void set_account(text::Json account);
  void set_mailbox(std::vector<text::Json> messages);
  void fail_page(std::size_t offset, int status);
  void fail_message(const std::string& id, int status);
  // The same with `page` as the whole body (no {"error"}), as a gateway in
  // front of the service answers.
  void fail_message(const std::string& id, int status, std::string page);
  // The message answers as its record again.
  void mend_message(const std::string& id);
  // The agents the API keeps: one held as given, as if another program had
  // made it (no request made); every one held now, as kept.
  void seed_agent(text::Json agent);
  std::vector<text::Json> cloud_agents() const;

  // The sync service. The next pushes, one each, get these answers in
  // order (status, body) instead of the built-in one, and store nothing.
  void script_push(CannedReply reply);
  // The items held, by seq: the envelope as pushed with "seq",
  // "device_id" and "device_name".
  std::vector<text::Json> sync_items() const;
  // Holds an envelope as if `device_id` (named `device_name`) had pushed
  // it; its seq is answered.
  std::int64_t seed_sync_item(text::Json envelope, const std::string& device_id, const std::string& device_name);

  // POST /v1/chat answered from now on with an answer that never ends: the
  // thread frame, then text frames of `delta`, `interval` apart (zero: as
  // fast as the client takes them), until the client goes away or `ceiling`
  // bytes are written; the stream then ends well formed, so that a client
  // with no bound of its own fails its test rather than the machine. The
  // counts are of what it wrote.
  struct EndlessChat {
    std::string delta = "and again ";
    Millis interval{0};
    std::uint64_t ceiling = std::uint64_t{256} << 20;
  };
  std::shared_ptr<const SentCounts> chat_without_end(EndlessChat chat);

  HttpFake& http() { return http_; }
  const HttpFake& http() const { return http_; }

 private:
  void install_defaults();
  void install_identity();
  void install_api();
  // Whether the request carries a bearer the identity service issued.
  bool accepts(const httplib::Request& req) const;
  void authorize(const httplib::Request& req, httplib::Response& res);
  void token(const httplib::Request& req, httplib::Response& res);
  // The answer to an accepted grant of `scope`, its refresh token noted;
  // `retiring` is the refresh token a refresh grant used.
  text::Json issue(const std::string& scope, const std::string& retiring);
  void install_devices();
  void register_device(const httplib::Request& req, httplib::Response& res);
  void list_devices(const httplib::Request& req, httplib::Response& res);
  void remove_device(const httplib::Request& req, httplib::Response& res);
  void lock(const httplib::Request& req, httplib::Response& res);
  void install_sync();
  void sync_push(const httplib::Request& req, httplib::Response& res);
  void sync_pull(const httplib::Request& req, httplib::Response& res);
  // Holds the item under its (kind, id) when it is newer: its result.
  text::Json hold_item(text::Json item, const std::string& device_id, const std::string& device_name);

  // A code the authorisation endpoint handed out, until a token request
  // spends it.
  struct Code {
    std::string challenge;
    std::string redirect_uri;
    std::string scope;
  };

  Options options_;
  mutable std::mutex mu_;
  std::map<std::string, Code> codes_;
  std::map<std::string, std::string> refresh_tokens_;  // live token -> scope
  std::set<std::string> access_tokens_;                // every one issued
  struct ApiData;                                      // the API's founder data (fake_cloud_api.cpp)
  std::shared_ptr<ApiData> api_data_;
  text::Json token_answer_ = text::Json::object();
  int grants_ = 0;
  std::vector<text::Json> devices_;        // in order of registration
  std::set<std::string> forgotten_;        // device ids that answer 410
  std::map<std::string, text::Json> locks_;  // date -> lock
  std::vector<text::Json> sync_items_;       // the latest copy of each (kind, id)
  std::int64_t sync_seq_ = 0;
  std::vector<CannedReply> push_script_;     // front first
  HttpFake http_;
};

}  // namespace ovel::testkit
