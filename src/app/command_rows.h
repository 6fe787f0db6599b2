// The command table's rows, as text in the words of the contract they
// implement, and the constexpr readers over them. The run-time table
// (command_table.cpp) reads its CommandSpec records from here once; the
// typed arguments (command_args.h) check each argument struct against the
// same rows while compiling, so a key or a type that disagrees with its row
// fails to build.
//
// Row: name | arguments | injected | mode | owning module. Arguments are
// "key type" separated by ";", in reading order; a type is text, number
// (a count), integer (a signed whole number), bool, list<T>, channel<T>, or
// a record or enumeration name; a trailing "?" means "or null". Injected is
// a comma list of app, auth and index in the handler's order. The owning
// module is the one whose binding file binds the handler: `shell` for the
// five commands the shell answers itself (src/commands/shell.cpp), else
// `commands/<area>` for src/commands/<area>.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "app/command_table.h"

namespace ovel::app::rows {

// The text is split by newline into rows, by "|" into columns, by ";" into arguments and at the
// first space into key and type, so none of these characters can appear inside a value. A column
// with nothing in it still needs its bar, as in "ai_config | | index | async | commands/routing";
// without it the later columns would shift left by one. The line breaks next to the raw string's
// delimiters yield blank lines, which each_row skips. Lookups scan from the top and do not depend
// on the alphabetical order.
inline constexpr std::string_view kRows = R"(
agents_archive | id text | index | async | commands/agents
agents_create | account text; draft NewAgent; canCreateAgents bool? | index | async | commands/agents
agents_list | account text | index | async | commands/agents
agents_sync | account text | auth, index | async | commands/agents
agents_update | agent Agent | index | async | commands/agents
ai_config | | index | async | commands/routing
approve_agent | id text | index | async | commands/agents
assess_run | outcome Outcome; previous Baton? | | sync | commands/assessment
attach_workspace | path text; today text | | async | commands/workspace
background_reading | | index | async | commands/passes
brief | | auth, index | async | commands/cloud
calendar | from text?; to text?; cursor text?; limit number? | auth | async | commands/cloud
cancel_run | runId text | | sync | shell
chain_clear | taskId text | index | async | commands/chains
chain_context | taskId text | index | async | commands/chains
chain_record | state ChainState | index | async | commands/chains
chain_release | taskId text | index | async | commands/chains
chain_remember | context ChainContext | index | async | commands/chains
chain_state | taskId text | index | async | commands/chains
chat | model text; messages list<ChatMessage>; workspace text?; claudeModel text?; agent text?; route Route?; runId text?; surface text?; providerModel text?; onEvent channel<StreamEvent> | auth, index | async | commands/chat
chat_delete | threadId text | index | async | commands/chat_threads
chat_local_answer | text text | index | sync | commands/index
chat_save | thread ChatThread; turns list<ChatTurn> | index | async | commands/chat_threads
chat_threads | account text; agentId text | index | async | commands/chat_threads
chat_turns | threadId text | index | async | commands/chat_threads
claude_cli_status | | index | async | commands/routing
cloud_chat | message text; threadId text?; onEvent channel<CloudEvent> | auth | async | commands/cloud
contact | id text | auth | async | commands/cloud
contacts | cursor text?; limit number? | auth | async | commands/cloud
create_account | | auth | async | commands/session
create_task | task NewTask | auth | async | commands/cloud
debug_calls | kind text; limit number? | index | sync | commands/diagnostics
devices_list | | auth, index | async | commands/devices
devices_remove | id text | auth, index | async | commands/devices
email | id text | auth, index | async | commands/cloud
emails | cursor text?; limit number? | auth | async | commands/cloud
environment | | | async | commands/cloud
era_rule | id text; action text; note text? | index | async | commands/eras
eras_as_of | at text | index | async | commands/eras
eras_list | | index | async | commands/eras
eras_sources | id text | index | async | commands/eras
fact_summary | days integer? | index | async | commands/diagnostics
facts | limit number? | index | async | commands/diagnostics
filing_kinds | account text | index | async | commands/ledger
forget_debug_calls | | index | async | commands/diagnostics
forget_facts | | index | async | commands/diagnostics
gap_answer | gapId text; namespace text; path text; summary text; detail text? | index | async | commands/gaps
gap_count | | index | async | commands/gaps
gap_dismiss | id text | index | async | commands/gaps
gaps_generate | | auth, index | async | commands/gaps
gaps_open | | index | async | commands/gaps
global_claude_model | | index | async | commands/routing
global_route | | index | async | commands/routing
index_chain | id text; limit number? | index | async | commands/index
index_chain_of | messageId text | index | async | commands/index
index_chains | limit number? | index | async | commands/index
index_forget | scope text; id text? | index | async | commands/owner
index_identity | | index | async | commands/index
index_mailbox | limit number?; beforeAt text?; beforeId text?; filter MailboxFilter? | index | async | commands/index
index_mailbox_facets | | index | async | commands/index
index_mailbox_size | | index | async | commands/index
index_stats | | index | async | commands/index
index_summarise | route Route?; modelName text?; limit number?; onEvent channel<SummaryEvent> | auth, index | async | commands/eras
index_sync | full bool?; onEvent channel<SyncEvent> | auth, index | async | commands/mailboxes
index_triage | route Route?; modelName text?; limit number?; onEvent channel<TriageEvent> | auth, index | async | commands/ledger
integrations_status | | index | async | commands/integrations
ledger_age | account text; silentDays integer? | index | async | commands/ledger
ledger_counts | account text | index | async | commands/ledger
ledger_evidence | id text; limit number? | index | async | commands/ledger
ledger_guard_window | account text; days integer? | index | async | commands/ledger
ledger_list | account text; includeSettled bool?; limit number? | index | async | commands/ledger
ledger_page | account text; view LedgerView; offset number?; limit number? | index | async | commands/ledger
ledger_rule | id text; verdict text; note text? | index | async | commands/ledger
ledger_tally | account text | index | async | commands/ledger
list_models | | | async | commands/models
mail_account_remove | id text; deleteMessages bool | index | async | commands/mailboxes
mail_accounts | | index | async | commands/mailboxes
mail_connect_graph | | index | async | commands/mailboxes
mail_connect_imap | address text; appPassword text; server ImapServerInput? | index | async | commands/mailboxes
mail_left_out | | index | async | commands/mailboxes
mail_progress | | index | async | commands/index
mail_sync_local | onEvent channel<SyncEvent> | index | async | commands/mailboxes
memory_forget | id text | index | async | commands/memory
memory_list | | index | async | commands/memory
memory_read | path text | index | async | commands/memory
model_catalogue | | | sync | shell
model_routes | | auth | async | commands/routing
note_view | view text | index | async | commands/diagnostics
notify_history | | index | async | commands/notifications
notify_prefs | | index | async | commands/notifications
notify_set_prefs | enabled bool; focus text? | index | async | commands/notifications
notify_test | | app | async | commands/notifications
obligation_to_task | id text | auth, index | async | commands/ledger
ollama_status | | | async | commands/models
open_external | url text | | async | commands/workspace
open_output | folder text; rel text | | async | commands/workspace
open_quest_folder | folder text | | async | commands/quests
open_signup | | | async | commands/session
otel_state | | index | async | commands/reports
ovel_doing | | index | async | commands/passes
owner_addresses | | index | async | commands/owner
owner_alias_add | address text | index | async | commands/owner
owner_alias_remove | address text | index | async | commands/owner
pass_now | key text | app | async | commands/passes
pass_status | | index | async | commands/passes
patch_task | id text; patch TaskPatch; ifMatch text | auth | async | commands/cloud
personal_get | | index | async | commands/personal
personal_set | prefs Personalization | index | async | commands/personal
prepared_dismiss | id text | index | async | commands/prepared
prepared_edit | id text; subject text; body text | index | async | commands/prepared
prepared_list | | index | async | commands/prepared
quest_extend | id text; minutes number; runs number | app | async | commands/quests
quest_get | id text | index | async | commands/quests
quest_list | account text | index | async | commands/quests
quest_outputs | folder text | | async | commands/workspace
quest_pause | id text | app | async | commands/quests
quest_resume | id text | app | async | commands/quests
quest_runs | id text | index | async | commands/quests
quest_start | account text; goal text; doneWhen text?; budgetMinutes number?; maxRuns number?; workspace text? | app | async | commands/quests
quest_stop | id text | app | async | commands/quests
relative_time | ms integer | | sync | commands/assessment
report_send | message text; diagnostics text? | app, auth, index | async | commands/reports
resolve_approval | runId text; callId text; approved bool | | sync | shell
save_draft | path text; name text; content text | | async | commands/workspace
session | | auth, index | async | commands/session
set_ai_action | action Action; route Route; model text? | index | async | commands/routing
set_ai_all | route Route; model text? | index | async | commands/routing
set_background_pace | pace text | index | async | commands/passes
set_claude_cli | path text? | index | async | commands/routing
set_filing_choice | kind text; choice text | index | async | commands/ledger
set_global_claude_model | model text? | index | async | commands/routing
set_global_route | route Route | index | async | commands/routing
set_integration | id text; enabled bool | index | async | commands/integrations
set_provider_cap | provider Provider; tokens number? | index | async | commands/routing
set_provider_cli | provider Provider; path text? | index | async | commands/routing
set_provider_flavour | provider Provider; flavour Flavour | index | async | commands/routing
set_provider_key | provider Provider; key text? | index | async | commands/routing
setup_ollama | | app | async | commands/models
sign_in | | auth | async | commands/session
sign_out | | auth | sync | shell
steer_run | runId text; text text | | sync | shell
style_exclude | id text | index | async | commands/prepared
style_set_enabled | on bool | index | async | commands/prepared
style_status | | index | async | commands/prepared
sync_status | | index | sync | commands/devices
task | id text | auth | async | commands/cloud
task_delegate | taskId text; agentId text? | index | async | commands/task_runs
task_holders | | index | async | commands/task_runs
task_origin | id text; title text; createdAt text; source text? | auth, index | async | commands/cloud
task_run_discard | taskId text | index | async | commands/task_runs
task_run_save | run TaskRun | index | async | commands/task_runs
task_runs | | index | async | commands/task_runs
tasks | cursor text?; limit number? | auth | async | commands/cloud
undo_ovel_filing | taskId text | auth, index | async | commands/ledger
update_install | progress channel<Progress> | app | async | commands/updates
update_relaunch | | app | sync | commands/updates
update_standing | | app | async | commands/updates
wake_gate | check WakeCheckInput | | sync | commands/assessment
weather | | | async | commands/weather
whatsapp_forget | | index | async | commands/integrations
whatsapp_sync | | app, index | async | commands/integrations
workspace_doc | path text; name text | | async | commands/workspace
workspace_docs | path text | | async | commands/workspace
)";

// These lists hold the accepted names of the enumeration types. A new enumeration needs both a
// list here and a branch in enum_values, since kind_of recognises an enumeration by its list not
// being empty.
inline constexpr std::array<std::string_view, 4> kRoute{"local", "claude", "ovel", "openai"};
inline constexpr std::array<std::string_view, 4> kLedgerView{"mine", "theirs", "all", "decided"};
inline constexpr std::array<std::string_view, 2> kProvider{"claude", "openai"};
inline constexpr std::array<std::string_view, 2> kFlavour{"cli", "api"};
inline constexpr std::array<std::string_view, 5> kAction{"chat", "agents", "brief", "quests", "mail"};

// Record types are known by name alone; their fields are not described here. A record used
// directly as an argument type must be listed, or kind_of has no answer for it. The array size is
// written out, so it has to change together with the list: a size too large would leave empty
// names at the end. ChatTurn and ChatMessage occur in the rows only inside list<...>, which
// kind_of settles before it looks at this list.
inline constexpr std::array<std::string_view, 16> kRecords{
    "NewAgent",       "Agent",     "ChainState", "ChainContext",    "ChatThread",      "ChatTurn",
    "TaskRun",        "NewTask",   "TaskPatch",  "MailboxFilter",   "ImapServerInput", "Personalization",
    "Outcome",        "Baton",     "WakeCheckInput", "ChatMessage"};

// Strips spaces only, not tabs or line breaks, and returns a view into the same text, so nothing
// is copied. A text of nothing but spaces becomes empty, which is how a blank column or line is
// recognised.
constexpr std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The text before the first `sep` (trimmed) and what follows it; with no
// `sep` left, the whole text and none.
struct Cut {
  std::string_view head;
  // None means that no separator was found, while an empty view means that one was found with
  // nothing after it. each_part depends on the difference to know whether one more part follows.
  std::optional<std::string_view> rest;
};
// The head is trimmed but the rest is left as it stands, because the next cut trims its own head.
// For "id text; days integer?" and ';' the head is "id text" and the rest is " days integer?",
// with its leading space.
constexpr Cut cut(std::string_view s, char sep) {
  const std::size_t at = s.find(sep);
  if (at == std::string_view::npos) return {trim(s), std::nullopt};
  return {trim(s.substr(0, at)), s.substr(at + 1)};
}

// Calls fn(part) for each part of `s` between separators, trimmed (an empty
// `s` is one empty part); stops early when fn answers false.
template <class F>
constexpr void each_part(std::string_view s, char sep, F&& fn) {
  // The loop ends when `rest` is none, not when it is empty, so a trailing separator produces a
  // last, empty part: "a;b" gives "a" and "b", and "a;b;" gives "a", "b" and "". Callers for whom
  // an empty part means nothing have to filter it, as arg_count and each_row do.
  for (std::optional<std::string_view> rest = s; rest;) {
    Cut c = cut(*rest, sep);
    if (!fn(c.head)) return;
    rest = c.rest;
  }
}

// One row, by its columns; `columns` counts them (five in a sound row).
struct Row {
  // Views into the line that was read, so a Row is valid as long as that text is; rows from kRows
  // can be kept freely. `args` and `injected` are empty for a command that has none.
  std::string_view name, args, injected, mode, owner;
  std::size_t columns = 0;
};
constexpr Row read_row(std::string_view line) {
  Row r;
  // The pointers follow the order of the columns in the text; reordering either one alone would
  // put values into the wrong fields.
  std::string_view* cols[] = {&r.name, &r.args, &r.injected, &r.mode, &r.owner};
  each_part(line, '|', [&](std::string_view col) {
    // The bound keeps a sixth column from writing past `cols`, while the count goes on, so a line
    // with too many bars shows up as columns > 5 and one with too few as columns < 5. "sign_out |
    // | auth | sync | shell" gives five columns with an empty `args`.
    if (r.columns < 5) *cols[r.columns] = col;
    ++r.columns;
    return true;
  });
  return r;
}

// Calls fn(row) for each row that is not blank, in table order; stops early
// when fn answers false.
template <class F>
constexpr void each_row(F&& fn) {
  // A blank line answers true without calling fn, which means "go on"; answering false there would
  // end the walk at the very first line, since kRows begins with a line break. The line arrives
  // trimmed, so one holding only spaces counts as blank too.
  each_part(kRows, '\n', [&](std::string_view line) { return line.empty() || fn(read_row(line)); });
}

// The row of exactly this name, or none.
constexpr std::optional<Row> find(std::string_view name) {
  std::optional<Row> found;
  each_row([&](const Row& r) {
    if (r.name == name) found = r;
    // Stops at the first match, so if a name stood in the table twice, the earlier row would win
    // and the later one would never be reached.
    return !found;
  });
  return found;
}

// One argument, "key type" with "?" for "or null"; `sound` is false when the
// text has no type.
struct Arg {
  // `type` is stored without its "?", so that kind_of sees the same word for "text" and "text?";
  // the mark survives only in `nullable`.
  std::string_view key, type;
  bool nullable = false;
  // Says only that a space parted a key from a type. Whether the type is a known one is for
  // kind_of to decide.
  bool sound = false;
};
// Expects trimmed text, as each_part delivers it; a leading space would be taken for the end of an
// empty key. "limit number?" splits at index 5 into the key "limit" and the type "number?", which
// then becomes "number" with `nullable` set.
constexpr Arg read_arg(std::string_view text) {
  const std::size_t space = text.find(' ');
  // Text without a space, the empty text included, gives a default Arg: empty key and type, and
  // `sound` false.
  if (space == std::string_view::npos) return {};
  Arg a{text.substr(0, space), trim(text.substr(space + 1)), false, true};
  // The emptiness test has to come first, because back() on an empty view is undefined.
  if (!a.type.empty() && a.type.back() == '?') {
    a.nullable = true;
    a.type.remove_suffix(1);
  }
  return a;
}

// The arguments of a row's argument column, in reading order.
constexpr std::size_t arg_count(std::string_view column) {
  std::size_t n = 0;
  // An empty column is tested for separately because each_part would report it as one empty part,
  // and a command without arguments would count as having one. The comma expression counts the
  // part and then answers true to go on, so "id text; days integer?" gives 2.
  if (!column.empty()) each_part(column, ';', [&](std::string_view) { return ++n, true; });
  return n;
}
// Index `i` counts from 0. An index past the last argument, or any index into an empty column,
// gives an Arg with `sound` false, so callers either stay below arg_count or check that flag.
constexpr Arg arg_at(std::string_view column, std::size_t i) {
  Arg found;
  std::size_t n = 0;
  each_part(column, ';', [&](std::string_view text) {
    if (n++ == i) found = read_arg(text);
    // `n` has already moved past the current part, so this goes on only while part `i` is still
    // ahead. For i = 1, the first part leaves n = 1 and the walk continues; the second is read,
    // leaves n = 2 and ends it.
    return n <= i;
  });
  return found;
}

// The element type of "list<T>" or "channel<T>" when `type` has that prefix.
constexpr std::optional<std::string_view> generic(std::string_view type, std::string_view prefix) {
  // The prefix includes the "<", and the length test demands at least one character between the
  // brackets. "list<ChatTurn>" has 14 characters and the prefix 5, so 14 - 5 - 1 = 8 characters
  // are taken from index 5: "ChatTurn". "list<>" has 6, which is not more than 5 + 1, and gives
  // none. The type must already be without its "?", or it would not end in ">".
  if (type.size() > prefix.size() + 1 && type.starts_with(prefix) && type.ends_with('>'))
    return type.substr(prefix.size(), type.size() - prefix.size() - 1);
  return std::nullopt;
}

// The accepted names of an enumeration type, or an empty span.
constexpr std::span<const std::string_view> enum_values(std::string_view type) {
  // The spans refer to the constant arrays above, so they remain valid for the whole program.
  if (type == "Route") return kRoute;
  if (type == "LedgerView") return kLedgerView;
  if (type == "Provider") return kProvider;
  if (type == "Flavour") return kFlavour;
  if (type == "Action") return kAction;
  // An empty span stands for "not an enumeration" and is not an error; kind_of goes on to the
  // records.
  return {};
}

// How an argument of this type is read, or none for a type the table does
// not know.
constexpr std::optional<ArgKind> kind_of(std::string_view type) {
  if (type == "text") return ArgKind::Text;
  if (type == "number") return ArgKind::Count;
  if (type == "integer") return ArgKind::Integer;
  if (type == "bool") return ArgKind::Bool;
  // Only the outer form is tested and the element type is dropped: a list of an element name that
  // appears nowhere else is still a List. The same holds for channels, whose event types are
  // therefore not in kRecords.
  if (generic(type, "list<")) return ArgKind::List;
  if (generic(type, "channel<")) return ArgKind::Channel;
  if (!enum_values(type).empty()) return ArgKind::Enum;
  for (std::string_view r : kRecords)
    if (r == type) return ArgKind::Object;
  // Reached by a misspelt or unlisted type, and by one that still carries its "?"; names are
  // compared exactly, so "Text" is not "text".
  return std::nullopt;
}

}  // namespace ovel::app::rows
