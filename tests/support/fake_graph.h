// A stand-in for Microsoft's side of a Microsoft 365 mailbox on loopback:
// the identity platform's authorisation and token endpoints and Microsoft
// Graph's /me, delta and message routes, all on one HttpFake, so that the
// authority and Graph base addresses are both base_url().
//
// Each endpoint answers as Microsoft's public description of it says, from
// the bytes on the wire:
// - GET /{tenant}/oauth2/v2.0/authorize approves at once (a founder already
//   signed in at the browser) and redirects to the loopback redirect with a
//   one-time code and the state; a request without the public client's id,
//   response_type=code, response_mode=query, the scope, an
//   http://127.0.0.1:PORT redirect or an S256 challenge is answered 400 here.
// - POST /{tenant}/oauth2/v2.0/token takes a form whose pairs come in the
//   order of their grant (authorization_code: grant_type, code, redirect_uri,
//   client_id, code_verifier, scope; refresh_token: grant_type,
//   refresh_token, client_id, scope), checks the code's verifier against its
//   S256 challenge and its redirect, and answers {access_token, token_type,
//   expires_in, scope, refresh_token}; refresh tokens rotate. Faults get
//   OAuth error bodies with status 400.
// - GET /v1.0/me answers the mailbox's mail and userPrincipalName.
// - GET /v1.0/me/mailFolders/{inbox|sentitems}/messages/delta pages through
//   the folder's changes: a walk from scratch lists every message (removals
//   as {"id", "@removed"}), page_size a page, each page but the last with an
//   "@odata.nextLink" and the last with an "@odata.deltaLink"; a delta link
//   lists what changed after it. expire_links() makes every link given so
//   far answer 410.
// - GET /v1.0/me/messages/{id} answers the message's body, toRecipients and
//   ccRecipients; an unknown id is 404.
// Graph routes need "Authorization: Bearer <a live access token>", else 401.
// script() puts answers ahead of a route's own, one per request, for the
// faults a test wants (429 with Retry-After, 401, 410, a page of its own).
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/http_fake.h"
#include "text/json.h"

namespace ovel::testkit {

class FakeGraph {
 public:
  using Form = std::vector<std::pair<std::string, std::string>>;

  struct Options {
    std::string tenant = "common";
    std::string client_id = "11111111-2222-3333-4444-555555555555";
    std::string mail = "me@contoso.example";
    std::size_t page_size = 10;
    // Delta pages leave every message's "body" out, so that the pass asks
    // the message route for each (as for a message Graph listed without it).
    bool pages_without_bodies = false;
  };

  FakeGraph();
  explicit FakeGraph(Options options);

  HttpFake& http() { return http_; }
  // "http://127.0.0.1:<port>": the authority and Graph's base.
  std::string base_url() const { return http_.base_url(); }
  const Options& options() const { return options_; }

  // The mailbox. `message` is a Graph message object with at least "id".
  void add(const std::string& folder, text::Json message);
  void remove(const std::string& folder, const std::string& id);

  // Tokens a test hands a source directly: a live access token and refresh
  // token, as a sign-in would have issued them.
  std::pair<std::string, std::string> issue_tokens();
  // Every access token issued so far answers 401 from now on.
  void expire_access_tokens();
  // Every delta or next link issued so far answers 410 from now on.
  void expire_links();
  // A code the token endpoint accepts once for `challenge` and `redirect_uri`
  // (as if the authorisation endpoint had given it).
  void accept_code(const std::string& code, const std::string& challenge, const std::string& redirect_uri);
  // Members merged into the next token answers (null removes one).
  void set_token_answer(text::Json overrides);

  // Answers given ahead of the route's own, one per request, oldest first.
  void script(const std::string& method, const std::string& path, std::vector<CannedReply> replies);

  // The token requests' forms, in order, pairs as they came.
  std::vector<Form> token_forms() const;
  // The Graph requests (everything but the identity routes).
  std::vector<RecordedRequest> graph_requests() const;

  static std::string delta_path(const std::string& folder);

 private:
  struct Code {
    std::string challenge;
    std::string redirect_uri;
  };
  struct Folder {
    std::vector<text::Json> changes;  // in order; a link is a position in it
  };

  void install();
  bool scripted(const httplib::Request& req, httplib::Response& res);
  bool authorised(const httplib::Request& req, httplib::Response& res);
  void authorize(const httplib::Request& req, httplib::Response& res);
  void token(const httplib::Request& req, httplib::Response& res);
  void delta(const std::string& folder, const httplib::Request& req, httplib::Response& res);
  void message(const std::string& id, const httplib::Request& req, httplib::Response& res);
  std::string link(const std::string& folder, const std::string& kind, std::size_t position);
  text::Json issue_locked(const std::string& retiring);

  Options options_;
  HttpFake http_;
  mutable std::mutex mu_;
  std::map<std::string, Folder> folders_;
  std::map<std::string, std::pair<std::string, text::Json>> messages_;  // id -> folder, message
  std::set<std::string> access_tokens_;
  std::set<std::string> refresh_tokens_;
  std::map<std::string, Code> codes_;
  std::uint64_t link_generation_ = 1;
  text::Json token_answer_ = text::Json::object();
  std::map<std::pair<std::string, std::string>, std::deque<CannedReply>> scripts_;
  std::vector<Form> token_forms_;
};

}  // namespace ovel::testkit
