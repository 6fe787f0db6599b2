// Handlers of agents_list, agents_create, agents_update, agents_archive,
// approve_agent and agents_sync.
//
// The `draft` and `agent` arguments are read by the records' own readers
// before the index guard, so a record without a required key, or with a
// tier or route outside the words, is refused and nothing is written. Every
// write is stamped with the current instant. Approval stays the founder's
// act: a created agent is approved at once, a changed one keeps whatever
// approval its row had (the answer is the agent as sent, so it can differ
// from the row there), and approve_agent stamps only an agent never
// approved.
#include "commands/agents.h"

#include <string>

#include <fmt/format.h>

#include "agent_sync/sync.h"
#include "agents/agent.h"
#include "agents/sentences.h"
#include "commands/arguments.h"
#include "commands/index_guard.h"
#include "store/assistant/agents.h"
#include "text/unicode.h"

template <>
struct ovel::app::ArgRead<ovel::agents::NewAgent>
    : ovel::commands::ReadWith<&ovel::text::from_json<ovel::agents::NewAgent>> {};
template <>
struct ovel::app::ArgRead<ovel::agents::Agent>
    : ovel::commands::ReadWith<&ovel::text::from_json<ovel::agents::Agent>> {};

namespace ovel::commands::agent_roster {
namespace {

using app::Answer;
using app::Call;
using app::Json;
using ovel::agents::Agent;
using ovel::agents::NewAgent;
using text::AccountId;

struct AgentsList {
  static constexpr std::string_view kCommand = "agents_list";
  std::string account;
  static constexpr auto kArgs = app::args(app::arg<"account">(&AgentsList::account));
};

struct AgentsCreate {
  static constexpr std::string_view kCommand = "agents_create";
  std::string account;
  NewAgent draft;
  std::optional<bool> can_create_agents;
  static constexpr auto kArgs =
      app::args(app::arg<"account">(&AgentsCreate::account), app::arg<"draft">(&AgentsCreate::draft),
                app::arg<"canCreateAgents">(&AgentsCreate::can_create_agents));
};

struct AgentsUpdate {
  static constexpr std::string_view kCommand = "agents_update";
  Agent agent;
  static constexpr auto kArgs = app::args(app::arg<"agent">(&AgentsUpdate::agent));
};

struct AgentsArchive {
  static constexpr std::string_view kCommand = "agents_archive";
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&AgentsArchive::id));
};

struct ApproveAgent {
  static constexpr std::string_view kCommand = "approve_agent";
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&ApproveAgent::id));
};

struct AgentsSync {
  static constexpr std::string_view kCommand = "agents_sync";
  std::string account;
  static constexpr auto kArgs = app::args(app::arg<"account">(&AgentsSync::account));
};

// The agent the founder asked for, or the sentence why not. The chief of
// staff is looked up first, so a failing lookup is what the founder hears
// even when the draft is also incomplete.
Result<Agent> created(store::Store& s, const AgentsCreate& a) {
  const std::string now = store::now_iso();
  const std::string id = ovel::agents::new_id();
  const std::string name(text::trim(a.draft.name));
  const std::string remit(text::trim(a.draft.remit));
  const std::string prompt = ovel::agents::worker_prompt(a.draft.prompt);

  auto chief = store::chief_of_staff(s, AccountId(a.account));
  if (!chief) return fail(std::move(chief.error()));
  if (name.empty()) return fail(std::string(ovel::agents::kNeedsName));
  if (remit.empty()) return fail(std::string(ovel::agents::kNeedsRemit));

  return Agent{.id = id,
               .account = a.account,
               .name = name,
               .role = std::string(ovel::agents::kRoleWorker),
               .remit = remit,
               .prompt = prompt,
               .tier = a.draft.tier,
               .route = a.draft.route,
               .model = a.draft.model,
               .can_create_agents = a.can_create_agents.value_or(false),
               .parent_id = *chief ? std::optional((*chief)->id) : std::nullopt,
               .depth = 1,
               .created_by = std::string(ovel::agents::kCreatedByPerson),
               .approved_at = now,
               .created_at = now,
               .updated_at = now,
               .archived_at = std::nullopt,
               .remote_id = std::nullopt};
}

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/agents"> area(dispatcher);

  area.bind<AgentsList>([](Call& call, AgentsList& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::agents(s, AccountId(a.account))); });
  });
  area.bind<AgentsCreate>([](Call& call, AgentsCreate& a) {
    return on_index(call, [&](store::Store& s) -> Answer {
      auto agent = created(s, a);
      if (!agent) return app::answer_error(std::move(agent.error()));
      if (auto saved = store::put_agent(s, *agent); !saved) return app::answer_error(std::move(saved.error()));
      return app::answer(Json(*agent));
    });
  });
  area.bind<AgentsUpdate>([](Call& call, AgentsUpdate& a) {
    return on_index(call, [&](store::Store& s) -> Answer {
      a.agent.updated_at = store::now_iso();
      if (auto saved = store::put_agent(s, a.agent); !saved) return app::answer_error(std::move(saved.error()));
      return app::answer(Json(a.agent));
    });
  });
  area.bind<AgentsArchive>([](Call& call, AgentsArchive& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::archive_agent(s, a.id, store::now_iso())); });
  });
  area.bind<ApproveAgent>([](Call& call, ApproveAgent& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::approve_agent(s, a.id, store::now_iso())); });
  });
  area.bind<AgentsSync>([](Call& call, AgentsSync& a) {
    return on_index(call, [&](store::Store& s) {
      return app::answer(ovel::agent_sync::sync_definitions(call.auth(), s, AccountId(a.account), call.stop()));
    });
  });
}

}  // namespace ovel::commands::agent_roster
