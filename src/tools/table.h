// The tool table, the context of one tool call, and the toolset one agent is
// offered.
//
// TOOLS is the fixed, ordered table of the 26 tools: its order is the order
// in which tools are offered. A row says the lowest tier that is offered the
// tool, the rule that decides whether it is offered in a context, the cloud
// scope that rule needs, and the kind of outside content the tool's output
// is (fenced by the callers when the call succeeds).
//
// Three callers assemble toolsets the same way: the chat turn once per turn,
// delegation once per helper, and the local MCP server once per request.
// Nothing is cached here; a toolset lives as long as its turn or request.
// Assembling never fails: a missing store, folder, sign-in, scope, key or
// command-line tool only leaves tools out.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent.h"
#include "fence/fence.h"
#include "store/store.h"
#include "workspace/workspace.h"

namespace ovel::auth {
class AuthState;
}

namespace ovel::tools {

// The kind of outside content a tool brings; the names the fence prints.
using Outside = fence::Source;

enum class Availability {
  Always,           // only the tier test applies
  WebSearch,        // a web-search key is stored, else the Claude tool is found
  LocalStore,       // the local store is open
  Scope,            // signed in and the row's scope granted
  Folder,           // a folder is attached
  FolderAndClaude,  // a folder is attached and the Claude tool is found
  AgentMaker,       // an acting agent that may create agents, above depth 2
};

struct ToolEntry {
  Availability availability;
  std::optional<std::string_view> scope;  // only for Availability::Scope
  std::string_view name;
  std::string_view description;
  agents::Tier min_tier;
  std::optional<Outside> outside;
};

extern const std::array<ToolEntry, 26> TOOLS;

// Everything one tool call may touch, built by the caller for one turn, one
// helper or one MCP request. The pointers are borrowed: what they point to
// must outlive the context. A null store means the index is not open; a null
// auth means no sign-in state.
struct ToolContext {
  std::string account;                     // the mail account worked for; may be empty
  std::vector<std::string> scopes;         // granted by the sign-in
  std::vector<std::string> founder_words;  // the founder's messages of this conversation, in order
  std::optional<workspace::Workspace> folder;
  store::Store* store = nullptr;
  auth::AuthState* auth = nullptr;
  const agents::Agent* agent = nullptr;
  std::optional<std::string> claude_model;  // what ask_claude passes to the Claude tool

  // False without sign-in state; otherwise whether some scope equals `scope`
  // byte for byte (no trimming, case counts).
  bool granted(std::string_view scope) const;
};

struct Toolset {
  std::vector<std::string_view> names;  // offered tools, in table order (the table's own names)
  std::vector<nlohmann::json> schemas;  // {"function":{"description","name","parameters"},"type":"function"}
  agents::Tier tier = agents::Tier::corpus;

  // The tools the tier and the context allow, with their function schemas.
  // The rules look only as far as needed: WebSearch reads the key first and
  // looks for the Claude tool only without one; FolderAndClaude looks for the
  // Claude tool only when a folder is attached. A failed key read or lookup
  // counts as not found.
  static Toolset assemble(agents::Tier tier, const ToolContext& context);

  // Whether some offered tool reads the founder's own mail, memory, cloud
  // data or folder: any name but now, fetch_url, search_web, create_agent.
  bool reads_their_world() const;

  bool offers(std::string_view name) const;
};

// The outside-content kind of the tool named exactly `name`; none for a tool
// without one and for a name not in the table.
std::optional<Outside> content_of(std::string_view name);

// The stored web-search key is read through this seam, so that assembling
// can ask for it on every request. It answers the key, or none when there is
// none or it cannot be read. Until a reader is installed there is no key.
using KeyReader = std::optional<std::string> (*)();
void set_web_search_key_reader(KeyReader reader);  // nullptr: no key
std::optional<std::string> web_search_key();

}  // namespace ovel::tools
