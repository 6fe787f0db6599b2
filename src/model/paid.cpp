// The paid routes (local.h): the founder's own Anthropic or OpenAI account,
// reached through the vendor's command-line tool or its HTTP API as the
// provider's flavour says, within the provider's daily token cap.
//
// The cap is checked first, before the flavour, the tool or the key is
// looked at, and a successful answer is booked after (an absent count as 0);
// a failure books nothing. Nothing is retried, and no failure falls back to
// the other flavour or another route.
#include <fmt/format.h>

#include "api/one_shot.h"
#include "model/cli/one_shot.h"
#include "model/local.h"
#include "model/sentences.h"
#include "providers/catalogue.h"
#include "providers/routing.h"
#include "usage/usage.h"

namespace ovel::model {
namespace {

using providers::Flavour;
using providers::Provider;


}  // namespace

Answer paid(const Request& request, Route route, std::stop_token stop) {
  if (route != Route::claude && route != Route::openai) {
    return std::unexpected(ModelError::failed(fmt::format(fmt::runtime(sentence::kNotPaid), route_name(route))));
  }
  const Provider provider = route == Route::claude ? Provider::claude : Provider::openai;
  store::Store* store = providers::STORE.get();
  if (auto go = usage::check_in(store, provider); !go) return std::unexpected(ModelError::unavailable(go.error()));

  const Flavour flavour = providers::flavour_in(store, provider);
  // A model of another route is dropped without a word: the path's default runs.
  std::optional<std::string> kept;
  if (request.model && providers::belongs(route, *request.model)) kept = request.model;

  Answer answer = [&]() -> Answer {
    if (flavour == Flavour::api) {
      const std::string_view fallback =
          provider == Provider::claude ? providers::kDefaultClaudeModel : providers::kDefaultOpenAiModel;
      return api::one_shot(provider, kept ? std::string_view(*kept) : fallback, request, stop);
    }
    if (provider == Provider::claude) {
      Request settled = request;
      settled.model = kept;
      return claude(settled, stop);
    }
    return codex::one_shot(request, kept ? std::string_view(*kept) : providers::kDefaultOpenAiModel, stop);
  }();

  if (answer) usage::record(provider, flavour, answer->input_tokens.value_or(0), answer->output_tokens.value_or(0));
  return answer;
}

}  // namespace ovel::model
