// The rows of the tool table and the assembly of a toolset.
#include "tools/table.h"

#include <algorithm>
#include <atomic>

#include "model/cli/locate.h"
#include "tools/schemas.h"

namespace ovel::tools {

namespace {

using agents::Tier;
using A = Availability;
using O = Outside;

// Short form for the table rows, where it fills two different columns: no cloud scope in the
// second and no outside content in the last.
constexpr std::nullopt_t none = std::nullopt;

}  // namespace

// The descriptions are sent to models exactly as written.
const std::array<ToolEntry, 26> TOOLS = {{
    {A::LocalStore, none, "list_mail",
     "List the founder's messages, newest first. Set preview=true to get the first lines of each body too \u2014 "
     "use that to triage, instead of opening messages one by one.",
     Tier::corpus, O::mail},
    {A::LocalStore, none, "read_mail", "Read one message in full, by id from list_mail.", Tier::corpus, O::mail},
    {A::LocalStore, none, "search_mail",
     "Find messages by words in the sender, subject or body. Searches every message this machine holds, "
     "including ones Ovel's servers have already deleted.",
     Tier::corpus, O::mail},
    {A::LocalStore, none, "list_chains",
     "List conversations, most recently active first, with a rolling summary of each. Start here: one chain "
     "summary is worth twenty message headers.",
     Tier::corpus, O::mail},
    {A::LocalStore, none, "read_chain",
     "Read one conversation: its summary and its messages in order, by id from list_chains.", Tier::corpus,
     O::mail},
    {A::LocalStore, none, "history_with",
     "Every message to or from one email address, newest first. Use this before writing to someone, to see what "
     "was already said.",
     Tier::corpus, O::mail},
    {A::Always, none, "now",
     "Today's date and the current time. Call this before reasoning about anything dated \u2014 you do not "
     "otherwise know what day it is.",
     Tier::corpus, none},
    {A::LocalStore, none, "read_memory",
     "Look up what you know about the founder. A path like `people/priya` returns the detail behind a fact; a "
     "namespace (you, people, areas, preferences) lists its summaries; no path lists everything you know.",
     Tier::corpus, none},
    {A::LocalStore, none, "remember",
     "Keep something the founder just told you about themselves, a person, an area of their work, or a "
     "preference. Pass `quote` set to their exact words \u2014 you can only keep what they actually stated, not "
     "what you inferred.",
     Tier::corpus, none},
    {A::Scope, "ovel.tasks.read", "list_tasks", "The founder's tasks. Use `state` to filter: todo, doing, done.",
     Tier::corpus, none},
    {A::Scope, "ovel.tasks.read", "read_task", "One task in full, by id from list_tasks, with its timeline.",
     Tier::corpus, none},
    {A::Scope, "ovel.tasks.write", "create_task",
     "Add a task to the founder's list. Title it as the next PHYSICAL, VISIBLE action \u2014 cover the person's "
     "name with your thumb, and if nothing is left the title says nothing.",
     Tier::corpus, none},
    {A::Scope, "ovel.tasks.write", "update_task",
     "Change a task's state, priority or due date. States: todo, doing, done.", Tier::corpus, none},
    {A::Scope, "ovel.contacts.read", "list_people", "People the founder knows, most recently in touch first.",
     Tier::corpus, none},
    {A::Scope, "ovel.contacts.read", "read_person",
     "One person in full, by id from list_people: company, role, and history.", Tier::corpus, O::mail},
    {A::Scope, "ovel.brief.read", "read_brief",
     "This morning's brief: what happened overnight, and what Ovel already did.", Tier::corpus, none},
    {A::Scope, "ovel.calendar.read", "list_events",
     "Calendar events, soonest first. Who the founder is meeting and when.", Tier::corpus, O::calendar},
    {A::WebSearch, none, "search_web",
     "Search the web and get an answer with sources. Slower than everything else here \u2014 use it for facts "
     "that are not in the founder's own data.",
     Tier::reach, O::web},
    {A::Always, none, "fetch_url", "Read one public web page as text, by URL. Public hosts only.", Tier::reach,
     O::web},
    {A::Folder, none, "list_files",
     "Every file in the attached folder, with its size. Start here before reading one.", Tier::pipeline, none},
    {A::Folder, none, "read_file", "Read any text file in the attached folder, by path from list_files.",
     Tier::pipeline, O::file},
    {A::Folder, none, "write_doc", "Write a document. Extensions: md, txt, csv, json. Overwrites if it exists.",
     Tier::pipeline, none},
    {A::Folder, none, "read_doc", "Read a document written earlier.", Tier::pipeline, none},
    {A::Folder, none, "list_docs", "List documents in the folder.", Tier::pipeline, none},
    {A::FolderAndClaude, none, "ask_claude",
     "Ask Claude, a much stronger model, for help. Slow \u2014 use only when the task is beyond you or needs "
     "judgement you do not have. Claude sees the same folder.",
     Tier::pipeline, O::model},
    {A::AgentMaker, none, "create_agent",
     "Create an agent to carry a piece of work. Give it a narrow remit and the lowest tier that can do the job. "
     "The founder sees it before it runs.",
     Tier::corpus, none},
}};

namespace {

// Atomic because a reader can be installed on one thread while another assembles a toolset. It
// starts as null, which web_search_key treats as having no key.
std::atomic<KeyReader> key_reader{nullptr};

// Turns an exception into "not found", so a failed lookup leaves out the tools that need Claude
// and does not stop the whole toolset from being assembled.
bool claude_found() {
  try {
    return tools::claude_bin().has_value();
  } catch (...) {
    return false;  // a lookup that fails counts as not found
  }
}

// Whether the acting agent may create agents one level below itself.
bool may_create(const agents::Agent* agent) {
  // The role or the explicit grant is enough, but the depth limit binds both. Agents at depth 0
  // and 1 pass and one at depth 2 does not, so even the chief of staff role gives no way past the
  // limit.
  return agent != nullptr && (agent->role == agents::kRoleChiefOfStaff || agent->can_create_agents) &&
         agent->depth < 2;
}

// Answers for one row, after assemble has passed its tier test. The order inside each condition
// counts: the cheap test stands first, and the search for the Claude tool runs only if the answer
// still depends on it.
bool available(const ToolEntry& row, const ToolContext& c) {
  switch (row.availability) {
    case A::Always: return true;
    // With a stored key the right-hand side is not evaluated, so no time goes into looking for the
    // command-line tool.
    case A::WebSearch: return web_search_key().has_value() || claude_found();
    case A::LocalStore: return c.store != nullptr;
    // The scope is tested before it is read, so a Scope row that names no scope is simply left
    // out.
    case A::Scope: return row.scope && c.granted(*row.scope);
    case A::Folder: return c.folder.has_value();
    case A::FolderAndClaude: return c.folder.has_value() && claude_found();
    case A::AgentMaker: return may_create(c.agent);
  }
  // Reached only by a value outside the enumerators. The switch has no default on purpose of
  // coverage: a compiler that warns about unhandled cases can then point here when a new
  // Availability is added.
  return false;
}

}  // namespace

// Compares whole strings, so a granted "ovel.tasks.read" does not cover "ovel.tasks.write", nor
// the other way round.
bool ToolContext::granted(std::string_view scope) const {
  // Without sign-in state the scope list is ignored, even if the caller filled it.
  if (auth == nullptr) return false;
  return std::ranges::any_of(scopes, [&](const std::string& s) { return s == scope; });
}

// Walks TOOLS once, so the result keeps the table's order. A tool gets in only if it passes both
// the tier test and its availability rule, and one that fails is skipped without any message.
Toolset Toolset::assemble(agents::Tier tier, const ToolContext& context) {
  Toolset set;
  set.tier = tier;
  for (const ToolEntry& row : TOOLS) {
    // Relies on the enumerators of Tier running from the lowest to the highest. It comes before
    // the availability rule, so a tool out of reach costs no key read and no search for the Claude
    // tool.
    if (tier < row.min_tier) continue;
    if (!available(row, context)) continue;
    // Stored as a view into the constant table, which lives as long as the program, so a Toolset
    // may be copied or moved freely.
    set.names.push_back(row.name);
    // The JSON gets its own copies of the name and description. The parameters are looked up by
    // the same name, so each row needs a matching entry in schemas.
    nlohmann::json function = {{"name", std::string(row.name)},
                               {"description", std::string(row.description)},
                               {"parameters", parameters(row.name)}};
    // Pushed in the same pass as the name, which keeps names[i] and schemas[i] about the same
    // tool.
    set.schemas.push_back({{"type", "function"}, {"function", std::move(function)}});
  }
  return set;
}

// Works by exclusion: a new tool counts as reading the founder's world until its name is added to
// this list. An empty toolset gives false.
bool Toolset::reads_their_world() const {
  return std::ranges::any_of(names, [](std::string_view n) {
    return n != "now" && n != "fetch_url" && n != "search_web" && n != "create_agent";
  });
}

bool Toolset::offers(std::string_view name) const { return std::ranges::find(names, name) != names.end(); }

// Callers cannot tell an unknown name from a tool without outside content, because both give none.
// Whoever needs that difference has to check the name first.
std::optional<Outside> content_of(std::string_view name) {
  for (const ToolEntry& row : TOOLS)
    if (row.name == name) return row.outside;
  return std::nullopt;
}

void set_web_search_key_reader(KeyReader reader) { key_reader.store(reader); }

// Asks the reader afresh on each call and keeps nothing, so a key that is added or removed counts
// from the next request on.
std::optional<std::string> web_search_key() {
  // Loaded once into a local variable. Testing and calling the atomic separately would let another
  // thread set it to null in between.
  KeyReader reader = key_reader.load();
  if (reader == nullptr) return std::nullopt;
  try {
    return reader();
  } catch (...) {
    return std::nullopt;  // an unreadable key counts as no key
  }
}

}  // namespace ovel::tools
