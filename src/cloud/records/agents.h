// The cloud's copy of the founder's agent definitions (GET, POST /v1/agents
// and PATCH /v1/agents/{id}), so that the founder's agents are the same on
// every computer. The agents sync maps them to and from the local agent
// record (agent_sync/remote.h); nothing of them is stored as such.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/json_record.h"

namespace ovel::cloud {

// Written, as the body of a create or a change, with all thirteen keys and
// null for a none.
struct RemoteAgent {
  std::string id;  // shared by the local agent and its cloud copy
  std::string name;
  std::optional<std::string> remit;
  std::optional<std::string> system_prompt;
  std::optional<std::string> capability_tier;  // "corpus", "reach" or "pipeline"
  std::optional<std::string> model_profile;    // "default" or a model route's name
  std::optional<std::string> model;
  std::optional<std::string> reports_to;  // the id of the agent it reports to
  std::optional<std::int64_t> depth;
  std::optional<bool> can_create_agents;
  std::optional<bool> archived;
  std::optional<std::string> execution_site;  // only "desktop" agents are pulled
  std::optional<std::string> status;          // the cloud's, not read

  friend bool operator==(const RemoteAgent&, const RemoteAgent&) = default;
};

constexpr auto json_shape(text::Tag<RemoteAgent>) {
  using R = RemoteAgent;
  return text::shape<R>("RemoteAgent",                                      //
                        text::member("id", &R::id),                          //
                        text::member("name", &R::name),                      //
                        text::member("remit", &R::remit),                    //
                        text::member("system_prompt", &R::system_prompt),    //
                        text::member("capability_tier", &R::capability_tier),  //
                        text::member("model_profile", &R::model_profile),    //
                        text::member("model", &R::model),                    //
                        text::member("reports_to", &R::reports_to),          //
                        text::member("depth", &R::depth),                    //
                        text::member("can_create_agents", &R::can_create_agents),  //
                        text::member("archived", &R::archived),              //
                        text::member("execution_site", &R::execution_site),  //
                        text::member("status", &R::status));
}

// Answer of GET /v1/agents: every cloud agent, no paging; read only.
struct AgentsPage {
  std::vector<RemoteAgent> agents;  // required, may be empty

  friend bool operator==(const AgentsPage&, const AgentsPage&) = default;
};

constexpr auto json_shape(text::Tag<AgentsPage>) {
  using R = AgentsPage;
  return text::shape<R>("AgentsPage", text::member("agents", &R::agents)).reading_only();
}

}  // namespace ovel::cloud
