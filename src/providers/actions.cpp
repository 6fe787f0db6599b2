// The action table and the names of the AI settings, in one place.
#include "providers/actions.h"

#include <fmt/format.h>

namespace ovel::providers {
namespace {

using model::Route;

// The front entry is what action_route falls back to when the wanted route is not listed, so
// reordering a list can change behaviour. With all four routes present, as here, that fallback is
// not reached.
constexpr std::array<Route, 4> kChatRoutes = {Route::ovel, Route::local, Route::claude, Route::openai};
// With global_route at ovel and no setting of their own, action_route gives agents local, the
// front; agents_route fails in the same case.
constexpr std::array<Route, 3> kAgentRoutes = {Route::local, Route::claude, Route::openai};
constexpr std::array<Route, 4> kBriefRoutes = {Route::ovel, Route::local, Route::claude, Route::openai};
// With no settings stored, action_route starts from local, does not find it here and answers
// claude.
constexpr std::array<Route, 2> kQuestRoutes = {Route::claude, Route::openai};
// A single entry makes action_route return before it reads any setting, so a stored route cannot
// move mail.
constexpr std::array<Route, 1> kMailRoutes = {Route::local};

// Rows must stay in the order of Action, because spec() indexes by the enum value and does not
// check the action field. The spans point at the arrays above, which live as long as the program.
constexpr std::array<ActionSpec, 5> kSpecs{{
    {Action::chat, "Chat", "Conversations with Ovel, and questions asked of a board.", kChatRoutes, std::nullopt},
    {Action::agents, "Agents and tasks",
     "Work you hand to an agent. An agent set to its own model keeps it. Runs on this computer's loop, so not on "
     "Ovel AI.",
     kAgentRoutes, std::nullopt},
    {Action::brief, "Morning brief",
     "The brief, and the narrative of who you are it is written beside. Once a day.", kBriefRoutes, std::nullopt},
    {Action::quests, "Quests",
     "Long goals worked on in a folder, one session at a time. Needs a CLI: Claude or Codex.", kQuestRoutes,
     std::nullopt},
    {Action::mail, "Reading mail",
     "Summaries, what you owe, and whether it was answered. Every conversation in your mailbox.", kMailRoutes,
     "Always on this computer. Reading a whole mailbox on a paid model spends one call per conversation, "
     "unattended, and once drained a subscription in a day."},
}};

template <class E>
std::string_view name_of(E e) {
  // The enumerator's value is the index, so Action::brief (2) gives "brief"; at() throws for a
  // value past the end. The array is a temporary, but the views in it point at string literals and
  // outlive it.
  return json_variant_names(text::Tag<E>{}).at(static_cast<std::size_t>(e));
}

}  // namespace

std::string_view action_name(Action a) { return name_of(a); }
std::string_view provider_name(Provider p) { return name_of(p); }
std::string_view flavour_name(Flavour f) { return name_of(f); }

std::string_view route_label(model::Route r) {
  switch (r) {
    case Route::local:
      return "Local LLM";
    case Route::claude:
      return "Claude";
    case Route::ovel:
      return "Ovel AI";
    case Route::openai:
      return "OpenAI";
  }
  return "";
}

std::span<const ActionSpec> action_specs() { return kSpecs; }
const ActionSpec& spec(Action a) { return kSpecs.at(static_cast<std::size_t>(a)); }

namespace setting {
// These keys are built from the JSON names, for example "ai.brief.route". Renaming a variant would
// therefore leave its stored settings unread.
std::string route(Action a) { return fmt::format("ai.{}.route", action_name(a)); }
std::string model(Action a) { return fmt::format("ai.{}.model", action_name(a)); }
std::string flavour(Provider p) { return fmt::format("ai.{}.flavour", provider_name(p)); }
std::string cap(Provider p) { return fmt::format("ai.{}.cap", provider_name(p)); }
}  // namespace setting

std::string_view key_account(Provider p) { return p == Provider::claude ? "anthropic-api-key" : "openai-api-key"; }

}  // namespace ovel::providers
