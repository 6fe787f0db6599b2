// The mapping between a local agent and its copy in the cloud, for the
// agents sync: pull a cloud agent into a local one, push a local agent as
// the cloud record, and tell whether a pushed form and the cloud's copy
// disagree in anything the sync keeps equal.
#pragma once

#include <string_view>

#include "agents/agent.h"
#include "cloud/records/agents.h"
#include "text/result.h"
#include "text/time.h"

namespace ovel::agent_sync {

// The execution site that marks a cloud agent as meant for this program.
inline constexpr std::string_view kDesktopSite = "desktop";

// Whether the sync pulls this cloud agent at all: only those whose site is
// "desktop" (none, or any other site, is the cloud's or another program's).
bool runs_on_desktop(const cloud::RemoteAgent& remote);

// The local agent for a cloud record, owned by `account` and stamped `now`
// (created, updated and approved: the founder made it elsewhere). A missing
// tier is "corpus", a missing route "default", a missing depth 1; remit and
// prompt missing are empty. What a pulled agent may do is decided here, not
// by the cloud: it gets no right to create agents and is never archived.
// Fails on a tier other than the three names ("unknown capability tier
// `{}`") or a route other than "default" and the four names ("unknown model
// route `{}`", quoting the record's text); the tier is checked first.
[[nodiscard]] Result<agents::Agent> from_remote(const cloud::RemoteAgent& remote, std::string_view account,
                                        text::Instant now);

// The cloud record that stands for a local agent: every synced member
// present (remit and prompt even when empty, `archived` true exactly when
// the agent has an archive time); `depth`, `execution_site` and `status` are
// the cloud's business and always none.
cloud::RemoteAgent to_remote(const agents::Agent& agent);

// Whether the cloud's copy and a pushed form (from to_remote) disagree in
// name, remit, system prompt, tier, route, model, parent, the right to
// create agents or the archived flag; text byte for byte, a none differing
// from any value (an absent flag from false, an absent remit from ""). The
// id, depth, execution site and status take no part.
bool differs(const cloud::RemoteAgent& cloud_copy, const cloud::RemoteAgent& pushed);

}  // namespace ovel::agent_sync
