// The brief pass's body (see brief.h).
#include "scheduler/brief.h"

#include <fmt/format.h>


#include "app/auth_state.h"
#include "brief/run.h"
#include "hosts/hosts.h"
#include "ollama/base.h"
#include "providers/catalogue.h"
#include "providers/routing.h"
#include "rt/clock.h"
#include "scheduler/dispatch.h"
#include "scheduler/says.h"
#include "scheduler/sentences.h"

namespace ovel::scheduler {

// Gathers what brief::run needs and turns its report into the pass's outcome. brief looks up the
// route first, since brief_model falls back on it when no model was chosen, then adds the sign-in,
// the model server's base and the clock. A failed index step ends the run before any of this is
// read.
std::optional<std::string> brief_model(model::Route route, providers::Flavour claude_flavour,
                                       std::optional<std::string> chosen) {
  // A chosen model wins on every route, local included, so the switch below supplies defaults
  // alone.
  if (chosen) return chosen;
  switch (route) {
    case model::Route::claude:
      if (claude_flavour == providers::Flavour::api) return std::string(providers::kDefaultClaudeModel);
      // No model is named here; brief::run receives the empty optional as it is.
      return std::nullopt;
    case model::Route::openai:
      return std::string(providers::kBriefOpenAiModel);
    default:
      return std::nullopt;
  }
}

PassOutcome brief(app::Application& app, const RunContext& /*context*/, std::stop_token stop) {
  auto opened = index_step(app);
  if (!opened) return declined(std::move(opened.error()));
  store::Store& store = **opened;
  const model::Route route = providers::action_route(store, providers::Action::brief);
  const auto model = brief_model(route, providers::flavour_in(&store, providers::Provider::claude),
                                 providers::action_model(store, providers::Action::brief));
  // Local-only mode is tested first, so the session is not even asked for then.
  const bool signed_in = !hosts::local_only() && seams()->session() == SessionRead::stored;
  // Held in this scope until brief::run returns, because RunArgs gets just the raw pointer, which
  // is null when not signed in.
  auto auth = signed_in ? app.state().required<app::AuthState>(app::Injected::AuthState) : nullptr;

  auto report = brief::run(store,
                           brief::RunArgs{.base = ollama_base(),
                                          .auth = auth.get(),
                                          .model = model,
                                          .route = route,
                                          .now = rt::clock().now(),
                                          .zone = &rt::clock().zone()},
                           stop);
  if (!report) return declined(fmt::format(fmt::runtime(sentence::kCouldNotWriteBrief), report.error()));
  return brief_says(BriefFigures{.note = report->skipped,
                                 .written = report->written,
                                 .unsupported = report->left_out,
                                 .unread = report->unread_sources,
                                 .narrative_updated = report->narrative_updated});
}

}  // namespace ovel::scheduler
