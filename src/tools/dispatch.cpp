// The dispatch table: each handled tool with the gate its group needs. Tools
// whose handlers are not in the table pass the offer test and end in the
// fall-through sentences, like a gated tool whose gate is not met.
#include "tools/dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "tools/agent_tools.h"
#include "tools/cloud_tools.h"
#include "tools/folder_tools.h"
#include "tools/mail_tools.h"
#include "tools/memory_tools.h"
#include "tools/sentences.h"
#include "tools/web_tools.h"

namespace ovel::tools {

namespace {

// Runs a tool call by looking its name up in one table of handlers. dispatch_raw first asks the
// toolset whether the name is offered, then walks kArms and calls the handler only if gate_met
// agrees. That order is what lets the table's lambdas dereference the context's store, auth and
// folder without testing them again. A new row therefore needs a gate that covers every pointer or
// optional its lambda dereferences; create_agent can use Gate::none because it tests the store and
// the agent itself and answers with its own sentence.
enum class Gate {
  none,                // runs whatever the context holds
  store,               // the local store is open
  signed_in,           // sign-in state is present
  signed_in_calendar,  // signed in and "ovel.calendar.read" granted
  folder,              // a folder is attached
};

using Handler = Outcome (*)(const ToolContext&, const text::Json&, std::stop_token);

// One row of the table. The handler is a plain function pointer, so the lambdas in kArms must not
// capture; everything they need arrives through the parameters. The name is a view and relies on
// text that outlives the table, as string literals do.
struct Arm {
  std::string_view name;
  Gate gate;
  Handler handler;
};

// Dereferences the folder, so it may be used only in rows behind Gate::folder. The name is
// repeated by each row because a handler is not told which name it was called by.
Outcome to_workspace(const ToolContext& c, std::string_view name, const text::Json& a, std::stop_token s) {
  return workspace_dispatch(*c.folder, name, a, c.claude_model, std::move(s));
}

// Store tools reach their handler only through Gate::store, so the store is
// there when they run.
const Arm kArms[] = {
    {"now", Gate::none, [](const ToolContext&, const text::Json&, std::stop_token) { return now(); }},
    {"create_agent", Gate::none,
     [](const ToolContext& c, const text::Json& a, std::stop_token) { return create_agent(c, a); }},
    {"list_mail", Gate::store,
     [](const ToolContext& c, const text::Json& a, std::stop_token) { return index_list_mail(*c.store, a); }},
    {"read_mail", Gate::store,
     [](const ToolContext& c, const text::Json& a, std::stop_token) { return index_read_mail(*c.store, a); }},
    {"search_mail", Gate::store,
     [](const ToolContext& c, const text::Json& a, std::stop_token) { return index_search_mail(*c.store, a); }},
    {"list_chains", Gate::store,
     [](const ToolContext& c, const text::Json& a, std::stop_token) { return list_chains(*c.store, a); }},
    {"read_chain", Gate::store,
     [](const ToolContext& c, const text::Json& a, std::stop_token) { return read_chain(*c.store, a); }},
    {"history_with", Gate::store,
     [](const ToolContext& c, const text::Json& a, std::stop_token) { return history_with(*c.store, a); }},
    {"read_memory", Gate::store,
     [](const ToolContext& c, const text::Json& a, std::stop_token) { return read_memory(*c.store, c, a); }},
    {"remember", Gate::store,
     [](const ToolContext& c, const text::Json& a, std::stop_token) { return remember(*c.store, c, a); }},
    {"list_tasks", Gate::signed_in,
     [](const ToolContext& c, const text::Json& a, std::stop_token s) { return list_tasks(*c.auth, a, s); }},
    {"read_task", Gate::signed_in,
     [](const ToolContext& c, const text::Json& a, std::stop_token s) { return read_task(*c.auth, a, s); }},
    {"create_task", Gate::signed_in,
     [](const ToolContext& c, const text::Json& a, std::stop_token s) { return create_task(*c.auth, a, s); }},
    {"update_task", Gate::signed_in,
     [](const ToolContext& c, const text::Json& a, std::stop_token s) { return update_task(*c.auth, a, s); }},
    {"list_people", Gate::signed_in,
     [](const ToolContext& c, const text::Json& a, std::stop_token s) { return list_people(*c.auth, a, s); }},
    {"read_person", Gate::signed_in,
     [](const ToolContext& c, const text::Json& a, std::stop_token s) { return read_person(*c.auth, a, s); }},
    {"read_brief", Gate::signed_in,
     [](const ToolContext& c, const text::Json&, std::stop_token s) { return read_brief(*c.auth, s); }},
    {"list_events", Gate::signed_in_calendar,
     [](const ToolContext& c, const text::Json& a, std::stop_token s) { return list_events(*c.auth, a, s); }},
    {"search_web", Gate::none,
     [](const ToolContext&, const text::Json& a, std::stop_token s) { return search_web(a, s); }},
    {"fetch_url", Gate::none,
     [](const ToolContext&, const text::Json& a, std::stop_token s) { return fetch_url(a, s); }},
    {"list_files", Gate::folder,
     [](const ToolContext& c, const text::Json& a, std::stop_token) { return list_files(*c.folder, a); }},
    {"read_file", Gate::folder,
     [](const ToolContext& c, const text::Json& a, std::stop_token) { return read_file(*c.folder, a); }},
    // The document and model tools go to workspace_dispatch by name.
    {"write_doc", Gate::folder,
     [](const ToolContext& c, const text::Json& a, std::stop_token s) { return to_workspace(c, "write_doc", a, s); }},
    {"read_doc", Gate::folder,
     [](const ToolContext& c, const text::Json& a, std::stop_token s) { return to_workspace(c, "read_doc", a, s); }},
    {"list_docs", Gate::folder,
     [](const ToolContext& c, const text::Json& a, std::stop_token s) { return to_workspace(c, "list_docs", a, s); }},
    {"ask_claude", Gate::folder,
     [](const ToolContext& c, const text::Json& a, std::stop_token s) { return to_workspace(c, "ask_claude", a, s); }},
};

// Answers only whether the needed part of the context is present; a handler can still fail
// afterwards, for example when a cloud request is refused.
bool gate_met(Gate gate, const ToolContext& c) {
  switch (gate) {
    case Gate::none: return true;
    case Gate::store: return c.store != nullptr;
    case Gate::signed_in: return c.auth != nullptr;
    // Sign-in is tested first, so the grant is asked about only when there is a sign-in state.
    case Gate::signed_in_calendar: return c.auth != nullptr && c.granted("ovel.calendar.read");
    case Gate::folder: return c.folder.has_value();
  }
  // No listed gate gets here; a value outside the enum counts as not met.
  return false;
}

}  // namespace

Outcome dispatch_raw(const Toolset& toolset, const ToolContext& context, std::string_view name,
                     const text::Json& arguments, std::stop_token stop) {
  // The offer test comes before the table, so a tool that exists but is not in the toolset gets
  // the tier sentence, whatever the state of its gate.
  if (!toolset.offers(name)) return Outcome::err(fmt::format(kNotOffered, name, agents::tier_name(toolset.tier)));
  for (const Arm& arm : kArms) {
    // An unmet gate is treated like a name that does not match. As each name has one row, the loop
    // then runs out and the sentences below answer. For example, list_events without the calendar
    // grant ends in kNoSuchTool when a folder is attached and in kNeedsFolder when none is.
    if (arm.name != name || !gate_met(arm.gate, context)) continue;
    try {
      // Moving stop inside the loop is fine because this line leaves the function, by returning or
      // by throwing.
      return arm.handler(context, arguments, std::move(stop));
    } catch (const std::exception& e) {
      // The exception's own text becomes the whole failure message, with no tool name added.
      return Outcome::err(e.what());
    } catch (...) {
      // Something thrown that is not a std::exception carries no text to show, so the message
      // names the tool instead.
      return Outcome::err(fmt::format(kToolFailed, name));
    }
  }
  // Reached by names without a row as well as by unmet gates; the choice of sentence depends only
  // on the folder, not on which gate failed.
  if (context.folder) return Outcome::err(fmt::format(kNoSuchTool, name));
  return Outcome::err(fmt::format(kNeedsFolder, name));
}

}  // namespace ovel::tools
