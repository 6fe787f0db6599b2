// Microsoft's identity platform and Graph, as far as a mailbox source uses
// them (fake_graph.h).
#include "support/fake_graph.h"

#include <algorithm>

#include <fmt/format.h>

#include "text/codec.h"

namespace ovel::testkit {
namespace {

// Compared as one string by authorize() and token(), so the same scopes in another order are
// refused. Token answers carry it back as their scope.
constexpr std::string_view kScope =
    "https://graph.microsoft.com/Mail.Read https://graph.microsoft.com/User.Read offline_access";
constexpr std::string_view kMePath = "/v1.0/me";
constexpr std::string_view kMessagesPath = "/v1.0/me/messages/";

// The first pair of that name wins. A missing name and an empty value both come back as "", and
// callers treat the two alike.
std::string value_of(const FakeGraph::Form& pairs, std::string_view name) {
  for (const auto& [k, v] : pairs)
    if (k == name) return v;
  return {};
}

// Takes the raw text after the first '?', so form_pairs() does the decoding:
// "/authorize?state=a%20b" gives "state=a%20b".
std::string query_of(const httplib::Request& req) {
  const auto q = req.target.find('?');
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

// PKCE's S256 transform: the digest's raw bytes are encoded, not their hex text, so the result
// compares directly with a stored code_challenge.
std::string s256(std::string_view verifier) {
  const auto digest = text::sha256(verifier);
  return text::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

void oauth_error(httplib::Response& res, std::string_view error, std::string_view description) {
  res.status = 400;
  res.set_content(text::dump_json({{"error", error}, {"error_description", description}}), "application/json");
}

// Graph nests code and message in an "error" object, where oauth_error() puts a plain string under
// "error".
void graph_error(httplib::Response& res, int status, std::string_view code, std::string_view message) {
  res.status = status;
  res.set_content(text::dump_json({{"error", {{"code", code}, {"message", message}}}}), "application/json");
}

void answer(httplib::Response& res, const CannedReply& reply) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  res.set_content(reply.body, reply.content_type);
}

}  // namespace

FakeGraph::FakeGraph() : FakeGraph(Options{}) {}

// options_ is declared before http_ and so is built first; install() needs the tenant from it to
// form the route paths.
FakeGraph::FakeGraph(Options options)
    : options_(std::move(options)), http_(0, [this](HttpFake&) { install(); }) {}

// Routes and links both build their path here, so a link handed out by link() leads back to a
// route that install() registered.
std::string FakeGraph::delta_path(const std::string& folder) {
  return fmt::format("/v1.0/me/mailFolders/{}/messages/delta", folder);
}

void FakeGraph::install() {
  const std::string authority = "/" + options_.tenant + "/oauth2/v2.0/";
  http_.route("GET", authority + "authorize", [this](const auto& req, auto& res) { authorize(req, res); });
  http_.route("POST", authority + "token", [this](const auto& req, auto& res) { token(req, res); });
  http_.route("GET", std::string(kMePath), [this](const httplib::Request& req, httplib::Response& res) {
    if (scripted(req, res) || !authorised(req, res)) return;
    res.set_content(text::dump_json({{"mail", options_.mail}, {"userPrincipalName", options_.mail}}),
                    "application/json");
  });
  // Only these two folders get a delta route; add() under another name stores the change but
  // nothing lists it. The lambda copies the folder name because the loop variable is gone by the
  // time a request comes.
  for (const std::string folder : {"inbox", "sentitems"}) {
    http_.route("GET", delta_path(folder),
                [this, folder](const auto& req, auto& res) { delta(folder, req, res); });
  }
}

// The id is read before anything is stored, so a message without one throws and leaves the mailbox
// as it was. Adding an id again appends a second change and replaces what the message route
// answers.
void FakeGraph::add(const std::string& folder, text::Json message) {
  const std::string id = message.at("id").get<std::string>();
  {
    std::lock_guard lock(mu_);
    folders_[folder].changes.push_back(message);
    messages_[id] = {folder, std::move(message)};
  }
  // Registered after mu_ is released, since the handlers that http_ runs take mu_ themselves.
  http_.route("GET", std::string(kMessagesPath) + id,
              [this, id](const auto& req, auto& res) { this->message(id, req, res); });
}

// The earlier entry stays and a removal is appended, so positions in links already given keep
// their meaning. After one add and one remove the folder has two changes, and a link at position 1
// lists just the removal.
void FakeGraph::remove(const std::string& folder, const std::string& id) {
  std::lock_guard lock(mu_);
  folders_[folder].changes.push_back({{"id", id}, {"@removed", {{"reason", "deleted"}}}});
  messages_.erase(id);
}

// Shares issue_locked() with the token route, so overrides from set_token_answer() apply here too;
// a token they remove comes back as "". The empty argument means that no refresh token is retired.
std::pair<std::string, std::string> FakeGraph::issue_tokens() {
  std::lock_guard lock(mu_);
  text::Json t = issue_locked("");
  return {t.value("access_token", ""), t.value("refresh_token", "")};
}

// Refresh tokens stay valid, so a client can recover from the 401 through the token route.
void FakeGraph::expire_access_tokens() {
  std::lock_guard lock(mu_);
  access_tokens_.clear();
}

// Links carry the generation they were made in: "1-10" no longer matches once this is 2. The
// changes themselves are kept, so a request without a token can walk them again.
void FakeGraph::expire_links() {
  std::lock_guard lock(mu_);
  ++link_generation_;
}

// Takes mu_, which is not recursive, so a caller must not hold it; authorize() calls this with no
// lock.
void FakeGraph::accept_code(const std::string& code, const std::string& challenge, const std::string& redirect_uri) {
  std::lock_guard lock(mu_);
  codes_[code] = Code{challenge, redirect_uri};
}

// Replaces the earlier overrides as a whole and stays in force for later answers. An empty object
// brings the plain answers back.
void FakeGraph::set_token_answer(text::Json overrides) {
  std::lock_guard lock(mu_);
  token_answer_ = std::move(overrides);
}

// Further calls for the same method and path queue behind the replies still waiting. The path is
// matched without its query, so one entry serves a delta route whatever its link token.
void FakeGraph::script(const std::string& method, const std::string& path, std::vector<CannedReply> replies) {
  std::lock_guard lock(mu_);
  auto& queue = scripts_[{method, path}];
  for (auto& r : replies) queue.push_back(std::move(r));
}

std::vector<FakeGraph::Form> FakeGraph::token_forms() const {
  std::lock_guard lock(mu_);
  return token_forms_;
}

std::vector<RecordedRequest> FakeGraph::graph_requests() const {
  std::vector<RecordedRequest> out;
  for (auto& r : http_.requests())
    if (r.path.starts_with("/v1.0/")) out.push_back(std::move(r));
  return out;
}

// True means the response is filled and the handler must return. It locks mu_ itself, so handlers
// call it before taking their own lock.
bool FakeGraph::scripted(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  auto it = scripts_.find({req.method, req.path});
  if (it == scripts_.end() || it->second.empty()) return false;
  // The reply is written out before the pop, which destroys the object this reference points to. A
  // queue left empty counts as no script, and the route's own answer returns.
  answer(res, it->second.front());
  it->second.pop_front();
  return true;
}

// On false the 401 is already in the response. Handlers ask scripted() first, so a scripted reply
// is given even to a request with no token.
bool FakeGraph::authorised(const httplib::Request& req, httplib::Response& res) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view bearer = "Bearer ";
  std::lock_guard lock(mu_);
  if (header.starts_with(bearer) && access_tokens_.contains(header.substr(bearer.size()))) return true;
  graph_error(res, 401, "InvalidAuthenticationToken", "Access token has expired or is not yet valid.");
  return false;
}

// The authorisation-code request of the identity platform for a public
// client with PKCE and a loopback redirect.
void FakeGraph::authorize(const httplib::Request& req, httplib::Response& res) {
  const Form p = form_pairs(query_of(req));
  const std::string redirect = value_of(p, "redirect_uri");
  if (value_of(p, "client_id") != options_.client_id || !redirect.starts_with("http://127.0.0.1:")) {
    res.status = 400;
    res.set_content("unknown application or redirect", "text/plain");
    return;
  }
  std::string query;
  const std::string challenge = value_of(p, "code_challenge");
  if (value_of(p, "response_type") != "code" || value_of(p, "response_mode") != "query" ||
      value_of(p, "scope") != kScope) {
    query = "error=invalid_request&error_description=" + text::percent_encode("the request is not one this app may make");
  } else if (value_of(p, "code_challenge_method") != "S256" || challenge.size() != 43) {
    query = "error=invalid_request&error_description=" + text::percent_encode("PKCE with S256 is required");
  } else {
    // The code holds only letters, digits and a dot, so it needs no percent-encoding in the query.
    // It is bound to this challenge and redirect for token() to check.
    const std::string code = "M." + text::random_hex(16);
    accept_code(code, challenge, redirect);
    query = "code=" + code;
  }
  // Errors carry the state as well, so the client can match either outcome to its request.
  query += "&state=" + text::percent_encode(value_of(p, "state"));
  res.status = 302;
  res.set_header("Location", redirect + "/?" + query);
}

void FakeGraph::token(const httplib::Request& req, httplib::Response& res) {
  {
    // Does the work of scripted() inline, to record the form under the same lock. The block ends
    // the lock before the second one below, which would otherwise deadlock.
    std::lock_guard lock(mu_);
    if (auto it = scripts_.find({req.method, req.path}); it != scripts_.end() && !it->second.empty()) {
      token_forms_.push_back(form_pairs(req.body));
      answer(res, it->second.front());
      it->second.pop_front();
      return;
    }
  }
  if (!req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
    return oauth_error(res, "invalid_request", "the body must be a form");
  const Form p = form_pairs(req.body);
  std::lock_guard lock(mu_);
  // Recorded ahead of the checks, so token_forms() shows refused forms too, though not a body with
  // the wrong content type.
  token_forms_.push_back(p);
  std::vector<std::string> keys;
  for (const auto& [k, v] : p) keys.push_back(k);
  const std::string grant = value_of(p, "grant_type");
  const std::vector<std::string> code_keys = {"grant_type", "code", "redirect_uri", "client_id", "code_verifier", "scope"};
  const std::vector<std::string> refresh_keys = {"grant_type", "refresh_token", "client_id", "scope"};
  if (grant != "authorization_code" && grant != "refresh_token")
    return oauth_error(res, "unsupported_grant_type", "the grant type is not supported");
  // Compares names, count and order at once: an extra, missing, repeated or reordered pair fails.
  if (keys != (grant == "authorization_code" ? code_keys : refresh_keys))
    return oauth_error(res, "invalid_request", "the form's pairs are not the grant's");
  if (value_of(p, "client_id") != options_.client_id)
    return oauth_error(res, "unauthorized_client", "the application is not registered in this directory");
  if (value_of(p, "scope") != kScope) return oauth_error(res, "invalid_scope", "the scope is not the mailbox's");
  std::string retiring;
  if (grant == "authorization_code") {
    // Refusals above this point leave the code unspent. An unknown code gives an empty node, and
    // the test for that comes first because mapped() needs a real one.
    auto node = codes_.extract(value_of(p, "code"));  // spent either way
    if (!node || node.mapped().redirect_uri != value_of(p, "redirect_uri") ||
        s256(value_of(p, "code_verifier")) != node.mapped().challenge)
      return oauth_error(res, "invalid_grant", "the code is not valid for this request");
  } else {
    // Only checked here; issue_locked() retires it once the answer holds a successor.
    retiring = value_of(p, "refresh_token");
    if (!refresh_tokens_.contains(retiring)) return oauth_error(res, "invalid_grant", "the refresh token is not valid");
  }
  res.set_content(text::dump_json(issue_locked(retiring)), "application/json");
}

// The caller holds mu_. Tokens are registered after the overrides are merged, so the live ones are
// those the client actually receives.
text::Json FakeGraph::issue_locked(const std::string& retiring) {
  text::Json t = {{"token_type", "Bearer"},
                  {"scope", kScope},
                  {"expires_in", 3599},
                  {"access_token", "ms-access-" + text::random_hex(8)},
                  {"refresh_token", "ms-refresh-" + text::random_hex(8)}};
  for (const auto& [name, value] : token_answer_.items()) {
    if (value.is_null()) t.erase(name);
    else t[name] = value;
  }
  if (auto a = t.find("access_token"); a != t.end() && a->is_string()) access_tokens_.insert(a->get<std::string>());
  // Without a new refresh token in the answer the old one stays valid. Erasing before inserting
  // keeps a token live when an override hands the same one back.
  if (auto r = t.find("refresh_token"); r != t.end() && r->is_string() && !r->get<std::string>().empty()) {
    if (!retiring.empty()) refresh_tokens_.erase(retiring);
    refresh_tokens_.insert(r->get<std::string>());
  }
  return t;
}

// Needs mu_ held for the generation. For the inbox, kind "skiptoken" and position 10 in generation
// 1, the link ends in "/inbox/messages/delta?$skiptoken=1-10".
std::string FakeGraph::link(const std::string& folder, const std::string& kind, std::size_t position) {
  return fmt::format("{}{}?${}={}-{}", base_url(), delta_path(folder), kind, link_generation_, position);
}

void FakeGraph::delta(const std::string& folder, const httplib::Request& req, httplib::Response& res) {
  if (scripted(req, res) || !authorised(req, res)) return;
  const Form q = form_pairs(query_of(req));
  // Both kinds of token have the same form and are read alike. With neither, the walk starts at
  // position 0.
  std::string token = value_of(q, "$skiptoken");
  if (token.empty()) token = value_of(q, "$deltatoken");
  std::lock_guard lock(mu_);
  std::size_t position = 0;
  if (!token.empty()) {
    const auto dash = token.find('-');
    if (dash == std::string::npos || token.substr(0, dash) != std::to_string(link_generation_))
      return graph_error(res, 410, "SyncStateNotFound", "The sync state generation is not valid.");
    position = std::stoul(token.substr(dash + 1));
  }
  const auto& changes = folders_[folder].changes;
  // With 25 changes and pages of 10, requests start at 0, 10 and 20 and end at 10, 20 and 25. A
  // later change makes 26, and the delta link at 25 lists just that one.
  const std::size_t end = std::min(changes.size(), position + options_.page_size);
  text::Json page = {{"@odata.context", "$metadata#Collection(message)"}, {"value", text::Json::array()}};
  for (std::size_t i = std::min(position, changes.size()); i < end; ++i) {
    page["value"].push_back(changes[i]);
    // Erases from the page's copy; the stored change keeps its body, and so does the message
    // route.
    if (options_.pages_without_bodies) page["value"].back().erase("body");
  }
  // A full last page counts as last: 10 changes in a page of 10 get a delta link at once, with no
  // empty page after it.
  if (end < changes.size()) page["@odata.nextLink"] = link(folder, "skiptoken", end);
  else page["@odata.deltaLink"] = link(folder, "deltatoken", end);
  res.set_content(text::dump_json(page), "application/json");
}

void FakeGraph::message(const std::string& id, const httplib::Request& req, httplib::Response& res) {
  if (scripted(req, res) || !authorised(req, res)) return;
  std::lock_guard lock(mu_);
  // Looked up on each request, because the route outlives remove(): a removed message is found
  // missing here and answers 404.
  auto it = messages_.find(id);
  if (it == messages_.end()) return graph_error(res, 404, "ErrorItemNotFound", "The specified object was not found in the store.");
  const text::Json& m = it->second.second;
  text::Json out = {{"id", id}};
  // Members the message lacks are left out of the answer rather than sent as null.
  for (const char* key : {"body", "toRecipients", "ccRecipients"})
    if (m.contains(key)) out[key] = m[key];
  res.set_content(text::dump_json(out), "application/json");
}

}  // namespace ovel::testkit
