// The one entry of one-shot model calls: route, time, log (execute.h).
#include "model/execute.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "debuglog/log.h"
#include "model/local.h"
#include "model/sentences.h"
#include "ollama/server.h"
#include "rt/clock.h"

namespace ovel::model {

Answer execute(const Request& request, Route route, std::string_view base, const Session* session,
               std::stop_token stop) {
  const rt::Monotonic started = rt::clock().monotonic();
  Answer answer = [&]() -> Answer {
    switch (route) {
      case Route::local:
        // Whether the server came up is not examined here: one that stays
        // down shows as the chat call's failure.
        ollama::wake(base, stop);
        return local(request, base, stop);
      case Route::ovel:
        return relay(request, session, stop);
      case Route::claude:
      case Route::openai:
        break;
    }
    return paid(request, route, stop);
  }();
  // An abandoned call ends here: nobody reads its answer, and it is no call
  // the founder made.
  if (stop.stop_requested()) return answer;

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(rt::clock().monotonic() - started);
  const std::int64_t ms = std::max<std::int64_t>(elapsed.count(), 0);
  if (answer) {
    answer->ms = static_cast<std::uint64_t>(ms);
    debuglog::ai(route_name(route), answer->model, request.prompt, answer->text, true, ms, std::nullopt);
  } else {
    debuglog::ai(route_name(route), request.model.value_or(std::string(sentence::kRouteDefault)), request.prompt,
                 std::nullopt, false, ms, answer.error().message);
  }
  return answer;
}

}  // namespace ovel::model
