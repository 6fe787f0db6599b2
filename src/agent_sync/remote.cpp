/*
 * Translates agent records between the local and the cloud form and compares two records in the
 * cloud form. A local agent is first put through to_remote, and differs then sets the result
 * against the fetched copy, so the two functions must agree on which members are synced. Pulling
 * can fail, because tier and route arrive as text that has to parse; pushing cannot, because both
 * are already typed values. No state is kept between calls, and the caller supplies the time.
 */
#include "agent_sync/remote.h"

#include <fmt/format.h>

#include <string>

#include "agents/sentences.h"

namespace ovel::agent_sync {

using agents::Agent;

namespace {

// The lowest tier, so a record that names none gets the least reach. It must remain a name
// tier_from_str accepts, or such records would fail to map.
constexpr std::string_view kDefaultTier = "corpus";
constexpr std::string_view kDefaultRouteName = "default";
constexpr std::int64_t kPulledDepth = 1;

}  // namespace

bool runs_on_desktop(const cloud::RemoteAgent& remote) { return remote.execution_site == kDesktopSite; }

Result<Agent> from_remote(const cloud::RemoteAgent& remote, std::string_view account, text::Instant now) {
  auto tier = agents::tier_from_str(remote.capability_tier.value_or(std::string(kDefaultTier)));
  if (!tier) return fail(std::move(tier.error()));
  // Kept in a variable because the error below quotes it; the parser's own error is replaced by
  // this sync's wording.
  const std::string profile = remote.model_profile.value_or(std::string(kDefaultRouteName));
  auto route = agents::agent_route_from_str(profile);
  if (!route) return fail(fmt::format(agents::kUnknownModelRoute, profile));

  // One string fills the approved, created and updated times, so they are equal on a fresh pull.
  const std::string stamp = text::iso_millis(now);
  // The cloud id becomes both the local id and remote_id. The sync matches on id, so a later run
  // that lists this agent compares it instead of pulling it again.
  return Agent{
      .id = remote.id,
      .account = std::string(account),
      .name = remote.name,
      .role = std::string(agents::kRoleWorker),
      .remit = remote.remit.value_or(""),
      .prompt = remote.system_prompt.value_or(""),
      .tier = *tier,
      .route = *route,
      .model = remote.model,
      .can_create_agents = false,
      .parent_id = remote.reports_to,
      .depth = remote.depth.value_or(kPulledDepth),
      .created_by = std::string(agents::kCreatedByPerson),
      .approved_at = stamp,
      .created_at = stamp,
      .updated_at = stamp,
      .archived_at = std::nullopt,
      .remote_id = remote.id,
  };
}

// Optional text is filled even when empty. An agent pulled from a record without a remit therefore
// differs from it ("" against none), and the next sync that lists the agent patches the cloud
// copy.
cloud::RemoteAgent to_remote(const Agent& agent) {
  return cloud::RemoteAgent{
      .id = agent.id,
      .name = agent.name,
      .remit = agent.remit,
      .system_prompt = agent.prompt,
      .capability_tier = std::string(agents::tier_name(agent.tier)),
      .model_profile = std::string(agent.route.name()),
      .model = agent.model,
      .reports_to = agent.parent_id,
      .depth = std::nullopt,
      .can_create_agents = agent.can_create_agents,
      .archived = agent.archived_at.has_value(),
      .execution_site = std::nullopt,
      .status = std::nullopt,
  };
}

// Members to_remote leaves as none are left out, since a cloud copy with a depth or site would
// otherwise differ on each sync. A newly synced member belongs in both functions.
bool differs(const cloud::RemoteAgent& cloud_copy, const cloud::RemoteAgent& pushed) {
  const auto& a = cloud_copy;
  const auto& b = pushed;
  return a.name != b.name || a.remit != b.remit || a.system_prompt != b.system_prompt ||
         a.capability_tier != b.capability_tier || a.model_profile != b.model_profile || a.model != b.model ||
         a.reports_to != b.reports_to || a.can_create_agents != b.can_create_agents ||
         a.archived != b.archived;
}

}  // namespace ovel::agent_sync
