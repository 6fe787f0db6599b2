/*
 * Opens the turn's folder first, then moves it into the one road that the route selects.
 */
#include "harness/run.h"

#include "harness/paid.h"
#include "harness/sentences.h"
#include "text/unicode.h"

namespace ovel::harness {

Status run(const RunParams& params, const Events& events, std::stop_token stop) {
  std::optional<workspace::Workspace> folder;
  // A blank path counts as no folder, not as an error.
  if (params.workspace && !text::trim(*params.workspace).empty()) {
    auto opened = workspace::Workspace::open(*params.workspace);
    if (!opened) return std::unexpected(std::move(opened.error()));
    folder = std::move(*opened);
  }
  switch (params.route) {
    case model::Route::local: {
      if (!params.run_id) {
        turn::run_local(params, std::move(folder), stream::Local{}, events, nullptr, stop);
        return {};
      }
      // guard keeps the run registered and must outlive run_local; handle is what the loop gets in
      // place of nullptr.
      auto [handle, guard] = control::register_run(*params.run_id);
      turn::run_local(params, std::move(folder), stream::Local{}, events, handle, stop);
      return {};
    }
    case model::Route::claude: return run_paid(params, std::move(folder), events, /*openai=*/false, stop);
    case model::Route::openai: return run_paid(params, std::move(folder), events, /*openai=*/true, stop);
    case model::Route::ovel:
      // Reported as an event, so the Status stays a success.
      turn::send(events, Error{std::string(sentence::kOvelFromChat)});
      return {};
  }
  // Reached only by a route value outside the four cases.
  return {};
}

}  // namespace ovel::harness
