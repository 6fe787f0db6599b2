#include "mcp/server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/application.h"
#include "app/auth_state.h"
#include "fence/fence.h"
#include "mcp/connections.h"
#include "store/assistant/agents.h"
#include "store/index.h"
#include "text/json.h"
#include "text/unicode.h"
#include "tools/dispatch.h"
#include "workspace/workspace.h"

namespace ovel::mcp {
namespace {

using nlohmann::json;

constexpr std::string_view kProtocol = "2025-06-18";
constexpr std::string_view kServerName = "ovel-desktop";
constexpr std::string_view kServerVersion = "0.22.0";
constexpr std::string_view kNotReady = "the app is not ready";
constexpr std::string_view kNotOffered = "`{}` is not offered on this route";
constexpr std::string_view kNotSupported = "method `{}` is not supported";

std::atomic<app::Application*> APP{nullptr};
std::atomic<int> PORT{0};

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The most values a request's JSON may hold, and the most its id may take
// written out. A tool's arguments are a few values and perhaps one long
// text; an id is a number or a short text.
constexpr std::size_t kMaxValues = 65'536;
constexpr std::size_t kMaxId = 1'024;

// An upper bound on the number of values in `body` read as JSON, from its
// brackets and commas outside strings, without parsing it.
std::size_t values_at_most(std::string_view body) {
  std::size_t n = 1;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{' || c == ',') {
      ++n;
    }
  }
  return n;
}

bool off_route(std::string_view name) { return name == "ask_claude" || name == "search_web"; }

// The bearer token of the header: the rest after exactly "Bearer " of a
// value of visible text; empty otherwise.
std::string token_of(const std::optional<std::string>& value) {
  if (!value) return {};
  for (unsigned char c : *value)
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return {};
  constexpr std::string_view kPrefix = "Bearer ";
  if (!std::string_view(*value).starts_with(kPrefix)) return {};
  return value->substr(kPrefix.size());
}

template <class T>
Result<T> with_toolset(const Session& session,
                       const std::function<T(const tools::Toolset&, const tools::ToolContext&)>& op) {
  app::Application* app = APP.load();
  if (!app) return std::unexpected(std::string(kNotReady));
  store::Store* store = nullptr;
  if (auto index = app->state().get<store::Index>(app::Injected::Index))
    if (auto s = index->store()) store = *s;
  auto auth = app->state().get<app::AuthState>(app::Injected::AuthState);

  tools::ToolContext context;
  context.account = session.account;
  context.scopes = session.scopes;
  context.founder_words = session.founder_words;
  if (session.folder) {
    auto opened = workspace::Workspace::open(text::to_valid_utf8(session.folder->string()));
    if (opened) context.folder = std::move(*opened);
  }
  std::optional<agents::Agent> agent;
  if (store && session.agent_id) {
    auto found = store::agent(*store, *session.agent_id);
    if (found && *found) agent = std::move(**found);
  }
  context.store = store;
  context.auth = auth.get();
  context.agent = agent ? &*agent : nullptr;
  const tools::Toolset set = tools::Toolset::assemble(session.tier, context);
  return op(set, context);
}

std::atomic<int> BIND_PORT{0};

constexpr std::string_view kContinued = "HTTP/1.1 100 Continue\r\n\r\n";
// The refusal of a request without a live token, sent from its head.
constexpr std::string_view kUnauthorized =
    "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";

// A request with a body is let in only with the token of a live session:
// one without is answered from its head, before its body is read, so that
// a client without a token costs no more than one head.
std::optional<Handled> check_head(std::string_view head) {
  std::optional<std::string> authorization;
  if (auto value = Connections::field(head, "Authorization")) authorization = std::string(*value);
  if (session_for(token_of(authorization))) return std::nullopt;
  return Handled{std::string(kUnauthorized), true};
}

// The route table and the request reader of the HTTP server library, over a
// request that has arrived whole (the connections keep the bytes until
// then; see connections.h), answering into memory.
class Endpoint : public httplib::Server {
 public:
  Handled handle(std::string_view request, int remote_port, int local_port) {
    Buffered stream(request, remote_port, local_port);
    bool closed = false;
    process_request(stream, false, closed, [](httplib::Request&) {});
    // The library answers "Expect: 100-continue" itself, as if the body were
    // still to come; the connections told the client to go on already, and
    // its body is here.
    if (std::string_view(stream.out).starts_with(kContinued)) stream.out.erase(0, kContinued.size());
    return Handled{std::move(stream.out), closed};
  }

 private:
  class Buffered final : public httplib::Stream {
   public:
    Buffered(std::string_view in, int remote, int local) : in_(in), remote_(remote), local_(local) {}
    bool is_readable() const override { return at_ < in_.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
      const std::size_t n = std::min(size, in_.size() - at_);
      std::memcpy(ptr, in_.data() + at_, n);
      at_ += n;
      return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
      out.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
      ip = "127.0.0.1";
      port = remote_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
      ip = "127.0.0.1";
      port = local_;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

    std::string out;

   private:
    std::string_view in_;
    std::size_t at_ = 0;
    int remote_;
    int local_;
  };
};

// A listening socket on 127.0.0.1 at `port` (0: one the system picks), or
// the system's reason.
Result<rt::UniqueFd> listen_on(int port) {
  rt::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(std::system_category().message(errno));
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), SOMAXCONN) != 0)
    return std::unexpected(std::system_category().message(errno));
  return fd;
}

std::optional<int> bound_port(const rt::UniqueFd& fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
  return ntohs(addr.sin_port);
}

// The connections while they serve. Under g_serve_mu. Never destroyed by the
// program: they serve until the process ends, and a tool call still running
// then must not hold up the exit; a test's stop() takes them down.
std::mutex g_serve_mu;
Connections* g_connections = nullptr;

// Binds the listening socket now, so that port() answers as soon as serve()
// returns; the connections are read on a thread of their own and requests
// answered on a bounded pool of workers. A failed bind is one line on
// standard error and the program goes on without the server.
void start_server() {
  // The routes are set once; a server started again after stop() reuses them.
  static Endpoint endpoint;
  static std::once_flag routed;
  std::call_once(routed, [] {
    endpoint.set_payload_max_length(kMaxBody);
    endpoint.Post("/mcp", [](const httplib::Request& req, httplib::Response& res) {
      std::optional<std::string> authorization;
      if (req.has_header("Authorization")) authorization = req.get_header_value("Authorization");
      Reply reply = post_mcp(authorization, req.body);
      res.status = reply.status;
      if (!reply.body.empty()) {
        // set_content would copy an answer of megabytes once more.
        res.body = std::move(reply.body);
        res.set_header("Content-Type", "application/json");
      }
    });
    // The client probes for an event stream with GET; only 405 means none.
    auto not_allowed = [](const httplib::Request&, httplib::Response& res) { res.status = 405; };
    endpoint.Get("/mcp", not_allowed);
    endpoint.Delete("/mcp", not_allowed);
  });

  auto listener = listen_on(BIND_PORT.load());
  if (!listener) {
    std::fputs(fmt::format("mcp: could not bind: {}\n", listener.error()).c_str(), stderr);
    return;
  }
  const std::optional<int> bound = bound_port(*listener);
  if (bound) PORT.store(*bound);
  const int local = bound.value_or(0);
  g_connections = new Connections(
      std::move(*listener), Connections::Options{.max_body = kMaxBody},
      [local](std::string_view request, int remote) { return endpoint.handle(request, remote, local); }, check_head);
}

}  // namespace

void serve(app::Application& app) {
  std::lock_guard lock(g_serve_mu);
  if (APP.load() != nullptr) return;
  APP.store(&app);
  start_server();
}

void stop() {
  Connections* ending = nullptr;
  {
    std::lock_guard lock(g_serve_mu);
    ending = std::exchange(g_connections, nullptr);
    APP.store(nullptr);
    PORT.store(0);
  }
  delete ending;  // closes every connection and waits for the requests under way
}

void set_bind_port(std::uint16_t port) { BIND_PORT.store(port); }

std::optional<std::uint16_t> port() {
  const int p = PORT.load();
  if (p <= 0) return std::nullopt;
  return static_cast<std::uint16_t>(p);
}

std::optional<json> mcp_tools(const json& schema) {
  if (!schema.is_object() || !schema.contains("function") || !schema["function"].is_object()) return std::nullopt;
  const json& f = schema["function"];
  auto name = f.find("name");
  if (name == f.end() || !name->is_string()) return std::nullopt;
  if (off_route(name->get_ref<const std::string&>())) return std::nullopt;
  auto member = [&](const char* key) { return f.contains(key) ? f[key] : json(nullptr); };
  return json{{"name", *name}, {"description", member("description")}, {"inputSchema", member("parameters")}};
}

Result<json> respond(const Session& session, std::string_view method, const text::Json& params) {
  if (method == "initialize")
    return json{{"protocolVersion", kProtocol},
                {"capabilities", {{"tools", json::object()}}},
                {"serverInfo", {{"name", kServerName}, {"version", kServerVersion}}}};
  if (method == "ping") return json::object();
  if (method == "tools/list") {
    return with_toolset<json>(session, [](const tools::Toolset& set, const tools::ToolContext&) {
      json listed = json::array();
      for (const json& schema : set.schemas)
        if (auto tool = mcp_tools(schema)) listed.push_back(std::move(*tool));
      return json{{"tools", std::move(listed)}};
    });
  }
  if (method == "tools/call") {
    std::string name;
    if (params.is_object() && params.contains("name") && params["name"].is_string()) name = params["name"];
    if (off_route(name)) return std::unexpected(fmt::format(fmt::runtime(kNotOffered), name));
    static const text::Json kNoArguments = nullptr;
    const text::Json* arguments = &kNoArguments;
    if (params.is_object())
      if (auto it = params.find("arguments"); it != params.end()) arguments = &*it;
    return with_toolset<json>(session, [&](const tools::Toolset& set, const tools::ToolContext& context) {
      tools::Outcome o = tools::dispatch_raw(set, context, name, *arguments);
      if (o.ok)
        if (auto kind = tools::content_of(name)) o.text = fence::outside(*kind, {{"tool", name}}, o.text);
      // The text is the answer's bulk (a message of megabytes): moved, not copied.
      return json{{"content", json::array({json{{"type", "text"}, {"text", std::move(o.text)}}})}, {"isError", !o.ok}};
    });
  }
  return std::unexpected(fmt::format(fmt::runtime(kNotSupported), method));
}

Reply post_mcp(const std::optional<std::string>& authorization, std::string_view body) {
  auto session = session_for(token_of(authorization));
  if (!session) return Reply{401, "{}"};
  // A document of many small values grows some fifty-fold when parsed: one
  // of more values than any request needs is no request, refused before it
  // is parsed.
  if (values_at_most(body) > kMaxValues) return Reply{400, "{}"};
  // Read as every peer's JSON is: a key given twice, or nesting deep enough
  // to exhaust the stack when the reply echoes the id, is no request.
  auto strict = text::parse_json(body);
  if (!strict) return Reply{400, "{}"};
  text::Json& request = *strict;
  std::string method;
  text::Json id = nullptr;
  text::Json params = nullptr;
  if (request.is_object()) {
    if (request.contains("method") && request["method"].is_string()) method = request["method"];
    if (request.contains("id")) id = std::move(request["id"]);
    if (request.contains("params")) params = std::move(request["params"]);
  }
  // The id comes back in the answer: one larger than an id needs to be is
  // no request either, rather than a copy of itself in every answer.
  if (text::dump_json(id).size() > kMaxId) return Reply{400, "{}"};
  if (method.starts_with("notifications/")) return Reply{202, ""};
  auto result = respond(*session, method, params);
  params = nullptr;
  json reply = {{"jsonrpc", "2.0"}, {"id", json(id)}};
  if (result) reply["result"] = std::move(*result);
  else reply["error"] = {{"code", -32601}, {"message", result.error()}};
  return Reply{200, dump(reply)};
}

}  // namespace ovel::mcp
