// The agent creation tool.
#include "tools/agent_tools.h"

#include <fmt/format.h>

#include "agents/sentences.h"
#include "rt/clock.h"
#include "store/assistant/agents.h"
#include "text/codec.h"
#include "text/time.h"
#include "text/unicode.h"
#include "tools/args.h"
#include "tools/sentences.h"

namespace ovel::tools {

namespace {

// Turns a tool call into a stored worker agent that sits under the calling agent. Every check
// comes before the record is built, and the single put_agent call is the last step that can fail,
// so a refusal leaves nothing half made. The maker's own record supplies the route, the model, the
// parent id and the limits on tier and depth.
constexpr std::int64_t kDeepest = 2;

}  // namespace

Outcome create_agent(const ToolContext& context, const text::Json& arguments) {
  if (context.store == nullptr || context.agent == nullptr) return Outcome::err(kCreateNeeds);
  const agents::Agent& maker = *context.agent;
  auto tier = agents::tier_from_str(args::text(arguments, "tier"));
  if (!tier) return Outcome::err(fmt::format(kUseATier, tier.error()));
  const std::string name(text::trim(args::text(arguments, "name")));
  const std::string remit(text::trim(args::text(arguments, "remit")));
  if (name.empty()) return Outcome::err(agents::kNeedsName);
  if (remit.empty()) return Outcome::err(agents::kNeedsRemit);
  // The chief of staff role passes whatever its flag says; other roles need can_create_agents.
  if (maker.role != agents::kRoleChiefOfStaff && !maker.can_create_agents)
    return Outcome::err(fmt::format(kNoRight, maker.name));
  // A maker at depth 1 gives 2, which is allowed; a maker at depth 2 gives 3 and is refused.
  const std::int64_t depth = maker.depth + 1;
  if (depth > kDeepest) return Outcome::err(fmt::format(kTooDeep, kDeepest, maker.name, maker.depth));
  if (*tier > maker.tier)
    return Outcome::err(
        fmt::format(kTierAbove, maker.name, agents::tier_name(maker.tier), agents::tier_name(*tier)));

  const std::string now = text::iso_millis(rt::clock().now());
  agents::Agent made;
  made.id = text::new_id();
  made.account = context.account;
  made.name = name;
  made.role = std::string(agents::kRoleWorker);
  made.remit = remit;
  made.prompt = agents::worker_prompt(args::text(arguments, "prompt"));
  made.tier = *tier;
  made.route = maker.route;
  made.model = maker.model;
  // With the worker role and this flag off, the new agent would itself fail the right check above.
  made.can_create_agents = false;
  made.parent_id = maker.id;
  made.depth = depth;
  made.created_by = std::string(agents::kCreatedByOvel);
  made.created_at = now;
  made.updated_at = now;
  if (auto stored = store::put_agent(*context.store, made); !stored) return Outcome::err(stored.error());
  return Outcome::done(fmt::format(kCreated, made.name, made.id, agents::tier_name(made.tier), made.depth, remit),
                       fmt::format(kCreatedSummary, made.name));
}

}  // namespace ovel::tools
