// Fuzz target: a request to the local MCP server, through the whole
// JSON-RPC layer: the bearer's session, the envelope, the method table and,
// for tools/call, the assistant's tools over a real (empty) index.
//
// The requests come from a command-line tool driven by a model, whose
// prompt carried mail: whatever it sends under a live token must be
// answered, never crash the program. The answer is a JSON-RPC reply naming
// the request's id, a notification's empty 202, or a refusal; a token that
// is not the session's is refused before anything is read. Only the tools
// of the lowest tier are offered (the session names no scope and no
// folder), so no input reaches the network or the founder's files.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "input.h"
#include "mcp/server.h"
#include "mcp/session.h"
#include "store/index.h"
#include "store/store.h"

namespace {

struct NoWindow : ovel::app::Outbox {
  void post(ovel::app::Json) override {}
};

// One application for the whole run, its index in a private temporary
// folder (in memory-backed storage where there is some), and one session
// under its token.
struct World {
  World() {
    namespace fs = std::filesystem;
    const fs::path root = fs::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string folder = (root / "ovel-fuzz-mcp-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) __builtin_trap();
    path = fs::path(folder) / "index.sqlite3";
    app.state().manage(ovel::app::Injected::Index,
                       std::make_shared<ovel::store::Index>(ovel::store::Store::open(path)));
    ovel::mcp::serve(app);
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(path.parent_path(), ec);
  }
  std::filesystem::path path;
  ovel::app::Application app{std::make_shared<NoWindow>(), {}};
  ovel::mcp::Registered session = ovel::mcp::register_session({.account = "acct", .tier = ovel::agents::Tier::corpus});
};

World& world() {
  static World w;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  const std::string_view body = fuzz::as_text(data, size);
  const std::string bearer = "Bearer " + world().session.token;

  if (mcp::post_mcp("Bearer not-" + world().session.token, body).status != 401) __builtin_trap();

  const mcp::Reply reply = mcp::post_mcp(bearer, body);
  switch (reply.status) {
    case 202:
      if (!reply.body.empty()) __builtin_trap();
      return 0;
    case 400:
      return 0;
    case 200:
      break;
    default:
      __builtin_trap();
  }
  const auto answer = nlohmann::json::parse(reply.body, nullptr, false);
  if (!answer.is_object() || answer.value("jsonrpc", "") != "2.0" || !answer.contains("id")) __builtin_trap();
  if (answer.contains("result") == answer.contains("error")) __builtin_trap();
  return 0;
}
