// Handlers of pass_status and pass_now.
//
// pass_now runs the pass through the scheduler's own frame (its bookkeeping,
// time-out and pass-ran event), waiting first for a run of the same pass
// already under way, and answers the outcome's sentence.
#include "commands/passes.h"

#include <fmt/format.h>

#include "commands/index_guard.h"
#include "scheduler/frame.h"
#include "scheduler/pass.h"

namespace ovel::commands::passes {
namespace {

using app::Answer;
using app::Call;
using app::Json;

constexpr std::string_view kUnknownPass = "not a pass this build knows: {}";

struct PassNow {
  static constexpr std::string_view kCommand = "pass_now";
  std::string key;
  static constexpr auto kArgs = app::args(app::arg<"key">(&PassNow::key));
};

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/passes"> area(dispatcher);

  area.bind<"pass_status">([](Call& call) {
    return on_index(call, [](store::Store& s) {
      Json rows = Json::array();
      for (const scheduler::PassStatus& row : scheduler::pass_status(s, scheduler::kRoundOrder)) rows.push_back(row);
      return app::answer(std::move(rows));
    });
  });
  area.bind<PassNow>([](Call& call, PassNow& a) -> Answer {
    const auto pass = scheduler::parse_pass(a.key);
    if (!pass) return app::answer_error(fmt::format(fmt::runtime(kUnknownPass), a.key));
    return app::answer(scheduler::force(call.app(), *pass));
  });
}

}  // namespace ovel::commands::passes
