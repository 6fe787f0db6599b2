/*
 * Converts tiers and routes to and from their text names, and puts together a worker's prompt. The
 * JSON readers first read a string and then hand it to the same parsers other callers use, so both
 * accept exactly the same names and give the same error sentence. The writers go through the
 * matching name functions, which lets a written value be read back.
 */
#include "agents/agent.h"

#include <fmt/format.h>

#include "agents/sentences.h"
#include "text/unicode.h"

namespace ovel::agents {

namespace {

// The order must follow the enumerators of Tier, because the position is the enum value in both
// directions: "reach" stands at 1, as Tier::reach does.
constexpr std::array<std::string_view, 3> kTierNames = {"corpus", "reach", "pipeline"};
constexpr std::string_view kDefaultRoute = "default";

// A name that failed to parse, as the reader reports it.
template <class T>
text::Read<T> refused(const Result<T>& parsed) {
  return std::unexpected(text::ReadFailure{parsed.error(), {}, {}});
}

}  // namespace

// A value outside the enumerators makes at() throw instead of reading past the array.
std::string_view tier_name(Tier tier) { return kTierNames.at(static_cast<std::size_t>(tier)); }

Result<Tier> tier_from_str(std::string_view text) {
  for (std::size_t i = 0; i < kTierNames.size(); ++i)
    if (kTierNames[i] == text) return static_cast<Tier>(i);
  return fail(fmt::format(kUnknownTier, text));
}

text::Read<Tier> json_read(const text::Json& v, text::Tag<Tier>) {
  auto s = text::read_value<std::string>(v);
  if (!s) return std::unexpected(std::move(s.error()));
  auto tier = tier_from_str(*s);
  if (!tier) return refused(tier);
  return *tier;
}

text::Json json_write(Tier tier) { return std::string(tier_name(tier)); }

std::string_view AgentRoute::name() const {
  return route_ ? model::route_name(*route_) : kDefaultRoute;
}

Result<AgentRoute> agent_route_from_str(std::string_view text) {
  // The default is an AgentRoute holding no route, so it is matched apart from the list of real
  // routes.
  if (text == kDefaultRoute) return AgentRoute();
  for (model::Route r : model::kRoutes)
    if (model::route_name(r) == text) return AgentRoute(r);
  return fail(fmt::format(kUnknownRoute, text));
}

text::Read<AgentRoute> json_read(const text::Json& v, text::Tag<AgentRoute>) {
  auto s = text::read_value<std::string>(v);
  if (!s) return std::unexpected(std::move(s.error()));
  auto route = agent_route_from_str(*s);
  if (!route) return refused(route);
  return *route;
}

text::Json json_write(const AgentRoute& route) { return std::string(route.name()); }

// Trimming touches only the ends; blank lines inside the prompt stay. A prompt of nothing but
// white space leaves the preamble and two line breaks.
std::string worker_prompt(std::string_view prompt) { return fmt::format("{}\n\n{}", kWorkPreamble, text::trim(prompt)); }

}  // namespace ovel::agents
