// One agent definition, as the index stores it and the front end sees it.
// Name, remit, tier, prompt and model preference travel between the
// founder's computers; approval to run is a fact about this machine only.
//
// JSON form, the same in both directions: an object with all eighteen keys
// in the order of the struct, a none written as null. Reading takes `model`,
// `parentId`, `approvedAt`, `archivedAt` and `remoteId` as optional (missing
// or null), requires every other key, skips unknown keys, and accepts the
// array of the eighteen values in field order as well.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vocabulary/model.h"
#include "text/codec.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::agents {

// The program's one generator of fresh identifiers (a random version-4 UUID,
// 36 characters, lower-case hex): agents, quests, memory entries, gaps, the
// local MCP server's bearer tokens all draw from it.
using text::new_id;

// How far an agent may reach, in ascending order. The founder sets it,
// never a model.
enum class Tier : std::uint8_t { corpus, reach, pipeline };

// "corpus", "reach" or "pipeline".
std::string_view tier_name(Tier tier);
// Exactly one of the three names (letter case counts, nothing trimmed);
// otherwise "unknown capability tier `{}`" quoting the text.
[[nodiscard]] Result<Tier> tier_from_str(std::string_view text);

text::Read<Tier> json_read(const text::Json& v, text::Tag<Tier>);
text::Json json_write(Tier tier);

// An agent's model route: the default (its turns take the route the routing
// settings give) or one route of its own.
class AgentRoute {
 public:
  AgentRoute() = default;  // the default route
  explicit AgentRoute(model::Route route) : route_(route) {}

  bool is_default() const { return !route_.has_value(); }
  std::optional<model::Route> route() const { return route_; }
  // "default", or the route's name.
  std::string_view name() const;

  friend bool operator==(const AgentRoute&, const AgentRoute&) = default;

 private:
  std::optional<model::Route> route_;
};

// Exactly "default" or one of the four route names; otherwise "unknown route
// `{}`" quoting the text.
[[nodiscard]] Result<AgentRoute> agent_route_from_str(std::string_view text);

text::Read<AgentRoute> json_read(const text::Json& v, text::Tag<AgentRoute>);
text::Json json_write(const AgentRoute& route);

// The two roles: one privileged constant, not a type.
inline constexpr std::string_view kRoleChiefOfStaff = "cos";
inline constexpr std::string_view kRoleWorker = "worker";
// Who made the row: "the assistant made this" and "I made this" are
// different facts to someone deciding whether to trust it.
inline constexpr std::string_view kCreatedBySeed = "seed";
inline constexpr std::string_view kCreatedByPerson = "person";
inline constexpr std::string_view kCreatedByOvel = "ovel";

struct Agent {
  std::string id;
  std::string account;
  std::string name;
  std::string role;  // kRoleChiefOfStaff or kRoleWorker
  std::string remit;
  std::string prompt;
  Tier tier = Tier::corpus;
  AgentRoute route;
  std::optional<std::string> model;
  bool can_create_agents = false;
  std::optional<std::string> parent_id;
  std::int64_t depth = 0;   // 0 for the chief of staff, one more per level below
  std::string created_by;   // kCreatedBySeed, kCreatedByPerson or kCreatedByOvel
  std::optional<std::string> approved_at;  // none: never approved to run here
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> archived_at;  // none: live
  std::optional<std::string> remote_id;    // the cloud record's id, once it has one

  friend bool operator==(const Agent&, const Agent&) = default;
};

constexpr auto json_shape(text::Tag<Agent>) {
  using R = Agent;
  return text::shape<R>("Agent",                                          //
                        text::member("id", &R::id),                        //
                        text::member("account", &R::account),              //
                        text::member("name", &R::name),                    //
                        text::member("role", &R::role),                    //
                        text::member("remit", &R::remit),                  //
                        text::member("prompt", &R::prompt),                //
                        text::member("tier", &R::tier),                    //
                        text::member("route", &R::route),                  //
                        text::member("model", &R::model),                  //
                        text::member("canCreateAgents", &R::can_create_agents),  //
                        text::member("parentId", &R::parent_id),           //
                        text::member("depth", &R::depth),                  //
                        text::member("createdBy", &R::created_by),         //
                        text::member("approvedAt", &R::approved_at),       //
                        text::member("createdAt", &R::created_at),         //
                        text::member("updatedAt", &R::updated_at),         //
                        text::member("archivedAt", &R::archived_at),       //
                        text::member("remoteId", &R::remote_id))
      .also_positional();
}

// The prompt a new worker agent runs with, whoever makes it (the founder or
// an agent): the work preamble, an empty line, then `prompt` trimmed of
// white space.
std::string worker_prompt(std::string_view prompt);

// What the founder fills in for a new agent. Reading requires every key but
// `model`; the rest of the agent (account, role, parent, stamps) is the
// creating command's.
struct NewAgent {
  std::string name;
  std::string remit;
  std::string prompt;
  Tier tier = Tier::corpus;
  AgentRoute route;
  std::optional<std::string> model;

  friend bool operator==(const NewAgent&, const NewAgent&) = default;
};

constexpr auto json_shape(text::Tag<NewAgent>) {
  using R = NewAgent;
  return text::shape<R>("NewAgent",                          //
                        text::member("name", &R::name),      //
                        text::member("remit", &R::remit),    //
                        text::member("prompt", &R::prompt),  //
                        text::member("tier", &R::tier),      //
                        text::member("route", &R::route),    //
                        text::member("model", &R::model));
}

}  // namespace ovel::agents
