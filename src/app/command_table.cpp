// The command table, written as one row per command in the same words as the
// contract it implements, and read into CommandSpec records once.
//
// Row: name | arguments | injected | mode | answering subsystem. Arguments are
// "key type" separated by ";", in reading order; a type is text, number
// (a count), integer (a signed whole number), bool, list<T>, channel<T>, or
// a record or enumeration name; a trailing "?" means "or null". Injected is
// a comma list of app, auth and index in the handler's order.
#include "app/command_table.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace ovel::app {
namespace {

constexpr std::string_view kTable = R"(
agents_archive | id text | index | async | 17
agents_create | account text; draft NewAgent; canCreateAgents bool? | index | async | 17
agents_list | account text | index | async | 17
agents_sync | account text | auth, index | async | 17
agents_update | agent Agent | index | async | 17
ai_config | | index | async | 17
approve_agent | id text | index | async | 17
assess_run | outcome Outcome; previous Baton? | | sync | 17
attach_workspace | path text; today text | | async | 17
background_reading | | index | async | 10
brief | | auth, index | async | 19
calendar | from text?; to text?; cursor text?; limit number? | auth | async | 19
cancel_run | runId text | | sync | 2
chain_clear | taskId text | index | async | 17
chain_context | taskId text | index | async | 17
chain_record | state ChainState | index | async | 17
chain_release | taskId text | index | async | 17
chain_remember | context ChainContext | index | async | 17
chain_state | taskId text | index | async | 17
chat | model text; messages list<ChatMessage>; workspace text?; claudeModel text?; agent text?; route Route?; runId text?; surface text?; providerModel text?; onEvent channel<StreamEvent> | auth, index | async | 17
chat_delete | threadId text | index | async | 17
chat_local_answer | text text | index | sync | 10
chat_save | thread ChatThread; turns list<ChatTurn> | index | async | 17
chat_threads | account text; agentId text | index | async | 17
chat_turns | threadId text | index | async | 17
claude_cli_status | | index | async | 17
cloud_chat | message text; threadId text?; onEvent channel<CloudEvent> | auth | async | 19
contact | id text | auth | async | 19
contacts | cursor text?; limit number? | auth | async | 19
create_account | | auth | async | 19
create_task | task NewTask | auth | async | 19
debug_calls | kind text; limit number? | index | sync | 10
devices_list | | auth, index | async | 19
devices_remove | id text | auth, index | async | 19
email | id text | auth, index | async | 19
emails | cursor text?; limit number? | auth | async | 19
environment | | | async | 19
era_rule | id text; action text; note text? | index | async | 10
eras_as_of | at text | index | async | 10
eras_list | | index | async | 10
eras_sources | id text | index | async | 10
fact_summary | days number? | index | async | 10
facts | limit number? | index | async | 10
filing_kinds | account text | index | async | 10
forget_debug_calls | | index | async | 10
forget_facts | | index | async | 10
gap_answer | gapId text; namespace text; path text; summary text; detail text? | index | async | 10
gap_count | | index | async | 10
gap_dismiss | id text | index | async | 10
gaps_generate | | auth, index | async | 10
gaps_open | | index | async | 10
global_claude_model | | index | async | 17
global_route | | index | async | 17
index_chain | id text; limit number? | index | async | 10
index_chain_of | messageId text | index | async | 10
index_chains | limit number? | index | async | 10
index_forget | scope text; id text? | index | async | 10
index_identity | | index | async | 10
index_mailbox | limit number?; beforeAt text?; beforeId text?; filter MailboxFilter? | index | async | 10
index_mailbox_facets | | index | async | 10
index_mailbox_size | | index | async | 10
index_stats | | index | async | 10
index_summarise | route Route?; modelName text?; limit number?; onEvent channel<SummaryEvent> | auth, index | async | 10
index_sync | full bool?; onEvent channel<SyncEvent> | auth, index | async | 10
index_triage | route Route?; modelName text?; limit number?; onEvent channel<TriageEvent> | auth, index | async | 10
integrations_status | | index | async | 10
ledger_age | account text; silentDays number? | index | async | 10
ledger_counts | account text | index | async | 10
ledger_evidence | id text; limit number? | index | async | 10
ledger_guard_window | account text; days number? | index | async | 10
ledger_list | account text; includeSettled bool?; limit number? | index | async | 10
ledger_page | account text; view LedgerView; offset number?; limit number? | index | async | 10
ledger_rule | id text; verdict text; note text? | index | async | 10
ledger_tally | account text | index | async | 10
list_models | | | async | 17
mail_account_remove | id text; deleteMessages bool | index | async | 10
mail_accounts | | index | async | 10
mail_connect_graph | | index | async | 10
mail_connect_imap | address text; appPassword text; server ImapServerInput? | index | async | 10
mail_progress | | index | async | 10
mail_sync_local | onEvent channel<SyncEvent> | index | async | 10
memory_forget | id text | index | async | 10
memory_list | | index | async | 10
memory_read | path text | index | async | 10
model_catalogue | | | sync | 2
model_routes | | auth | async | 17
note_view | view text | index | async | 10
notify_history | | index | async | 10
notify_prefs | | index | async | 10
notify_set_prefs | enabled bool; focus text? | index | async | 10
notify_test | | app | async | 10
obligation_to_task | id text | auth, index | async | 10
ollama_status | | | async | 17
open_external | url text | | async | 17
open_output | folder text; rel text | | async | 17
open_quest_folder | folder text | | async | 17
open_signup | | | async | 19
otel_state | | index | async | 19
ovel_doing | | index | async | 10
owner_addresses | | index | async | 10
owner_alias_add | address text | index | async | 10
owner_alias_remove | address text | index | async | 10
pass_now | key text | app | async | 10
pass_status | | index | async | 10
patch_task | id text; patch TaskPatch; ifMatch text | auth | async | 19
personal_get | | index | async | 10
personal_set | prefs Personalization | index | async | 10
prepared_dismiss | id text | index | async | 10
prepared_edit | id text; subject text; body text | index | async | 10
prepared_list | | index | async | 10
quest_extend | id text; minutes number; runs number | app | async | 17
quest_get | id text | index | async | 17
quest_list | account text | index | async | 17
quest_outputs | folder text | | async | 17
quest_pause | id text | app | async | 17
quest_resume | id text | app | async | 17
quest_runs | id text | index | async | 17
quest_start | account text; goal text; doneWhen text?; budgetMinutes number?; maxRuns number?; workspace text? | app | async | 17
quest_stop | id text | app | async | 17
relative_time | ms integer | | sync | 17
report_send | message text; diagnostics text? | app, auth, index | async | 19
resolve_approval | runId text; callId text; approved bool | | sync | 2
save_draft | path text; name text; content text | | async | 17
session | | auth, index | async | 19
set_ai_action | action Action; route Route; model text? | index | async | 17
set_ai_all | route Route; model text? | index | async | 17
set_background_pace | pace text | index | async | 10
set_claude_cli | path text? | index | async | 17
set_filing_choice | kind text; choice text | index | async | 10
set_global_claude_model | model text? | index | async | 17
set_global_route | route Route | index | async | 17
set_integration | id text; enabled bool | index | async | 10
set_provider_cap | provider Provider; tokens number? | index | async | 17
set_provider_cli | provider Provider; path text? | index | async | 17
set_provider_flavour | provider Provider; flavour Flavour | index | async | 17
set_provider_key | provider Provider; key text? | index | async | 17
setup_ollama | | app | async | 17
sign_in | | auth | async | 19
sign_out | | auth | sync | 2
steer_run | runId text; text text | | sync | 2
style_exclude | id text | index | async | 10
style_set_enabled | on bool | index | async | 10
style_status | | index | async | 10
sync_status | | index | sync | 19
task | id text | auth | async | 19
task_delegate | taskId text; agentId text? | index | async | 17
task_holders | | index | async | 17
task_origin | id text; title text; createdAt text; source text? | auth, index | async | 19
task_run_discard | taskId text | index | async | 17
task_run_save | run TaskRun | index | async | 17
task_runs | | index | async | 17
tasks | cursor text?; limit number? | auth | async | 19
undo_ovel_filing | taskId text | auth, index | async | 10
update_install | progress channel<Progress> | app | async | 19
update_relaunch | | app | sync | 19
update_standing | | app | async | 19
wake_gate | check WakeCheckInput | | sync | 17
weather | | | async | 17
whatsapp_forget | | index | async | 10
whatsapp_sync | | app, index | async | 10
workspace_doc | path text; name text | | async | 17
workspace_docs | path text | | async | 17
)";

constexpr std::array<std::string_view, 4> kRoute{"local", "claude", "ovel", "openai"};
constexpr std::array<std::string_view, 4> kLedgerView{"mine", "theirs", "all", "decided"};
constexpr std::array<std::string_view, 2> kProvider{"claude", "openai"};
constexpr std::array<std::string_view, 2> kFlavour{"cli", "api"};
constexpr std::array<std::string_view, 5> kAction{"chat", "agents", "brief", "quests", "mail"};

constexpr std::array<std::string_view, 16> kRecords{
    "NewAgent",       "Agent",     "ChainState", "ChainContext",    "ChatThread",      "ChatTurn",
    "TaskRun",        "NewTask",   "TaskPatch",  "MailboxFilter",   "ImapServerInput", "Personalization",
    "Outcome",        "Baton",     "WakeCheckInput", "ChatMessage"};

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    out.push_back(trim(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

[[noreturn]] void bad_row(std::string_view row, std::string_view why) {
  throw std::logic_error("command table: " + std::string(why) + " in row: " + std::string(row));
}

ArgSpec read_arg(std::string_view text, std::string_view row) {
  std::size_t space = text.find(' ');
  if (space == std::string_view::npos) bad_row(row, "argument without a type");
  ArgSpec a;
  a.key = text.substr(0, space);
  std::string_view type = trim(text.substr(space + 1));
  if (!type.empty() && type.back() == '?') {
    a.nullable = true;
    type.remove_suffix(1);
  }
  auto generic = [&](std::string_view prefix) -> std::string_view {
    if (type.starts_with(prefix) && type.ends_with('>')) return type.substr(prefix.size(), type.size() - prefix.size() - 1);
    return {};
  };
  if (type == "text") {
    a.kind = ArgKind::Text;
    a.type = "text";
  } else if (type == "number") {
    a.kind = ArgKind::Count;
    a.type = "number";
  } else if (type == "integer") {
    a.kind = ArgKind::Integer;
    a.type = "number";
  } else if (type == "bool") {
    a.kind = ArgKind::Bool;
    a.type = "true/false";
  } else if (auto of = generic("list<"); !of.empty()) {
    a.kind = ArgKind::List;
    a.type = "list";
    a.of = of;
  } else if (auto ev = generic("channel<"); !ev.empty()) {
    a.kind = ArgKind::Channel;
    a.type = "channel";
    a.of = ev;
  } else {
    a.type = type;
    if (type == "Route") a.values = kRoute;
    else if (type == "LedgerView") a.values = kLedgerView;
    else if (type == "Provider") a.values = kProvider;
    else if (type == "Flavour") a.values = kFlavour;
    else if (type == "Action") a.values = kAction;
    if (!a.values.empty()) {
      a.kind = ArgKind::Enum;
    } else if (std::find(kRecords.begin(), kRecords.end(), type) != kRecords.end()) {
      a.kind = ArgKind::Object;
    } else {
      bad_row(row, "unknown type " + std::string(type));
    }
  }
  return a;
}

std::vector<CommandSpec> parse_table() {
  std::vector<CommandSpec> out;
  for (std::string_view row : split(kTable, '\n')) {
    if (row.empty()) continue;
    auto cols = split(row, '|');
    if (cols.size() != 5) bad_row(row, "expected five columns");
    CommandSpec c;
    c.name = cols[0];
    if (!cols[1].empty())
      for (std::string_view arg : split(cols[1], ';')) c.args.push_back(read_arg(arg, row));
    if (!cols[2].empty()) {
      for (std::string_view inj : split(cols[2], ',')) {
        if (inj == "app") c.injected.push_back(Injected::App);
        else if (inj == "auth") c.injected.push_back(Injected::AuthState);
        else if (inj == "index") c.injected.push_back(Injected::Index);
        else bad_row(row, "unknown injection");
      }
    }
    if (cols[3] == "sync") c.mode = Mode::Sync;
    else if (cols[3] == "async") c.mode = Mode::Async;
    else bad_row(row, "unknown mode");
    c.answered_by = std::stoi(std::string(cols[4]));
    if (!out.empty() && !(out.back().name < c.name)) bad_row(row, "rows out of order or repeated");
    out.push_back(std::move(c));
  }
  return out;
}

const std::vector<CommandSpec>& table() {
  static const std::vector<CommandSpec> t = parse_table();
  return t;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

const CommandSpec* find_command(std::string_view name) {
  // Select by length first, then compare whole names: the same answer as any
  // exact lookup, and names of an impossible length cost nothing.
  static const auto by_length = [] {
    std::map<std::size_t, std::vector<const CommandSpec*>> m;
    for (const CommandSpec& c : table()) m[c.name.size()].push_back(&c);
    return m;
  }();
  auto it = by_length.find(name.size());
  if (it == by_length.end()) return nullptr;
  for (const CommandSpec* c : it->second)
    if (c->name == name) return c;
  return nullptr;
}

std::string_view injected_name(Injected i) {
  switch (i) {
    case Injected::App: return "application handle";
    case Injected::AuthState: return "AuthState";
    case Injected::Index: return "Index";
  }
  return "";
}

std::string_view mode_name(Mode m) { return m == Mode::Sync ? "sync" : "async"; }

}  // namespace ovel::app
