// Handlers of the background pass commands: the status row of every pass,
// running one pass at once, the pace and the work budget's reading, and what
// Ovel is doing right now (with the last model that answered, and the local
// model server when it has stopped answering).
//
// pass_now runs the pass through the scheduler's own frame (its bookkeeping,
// time-out and pass-ran event), waiting first for a run of the same pass
// already under way, and answers the outcome's sentence.
#include "commands/passes.h"

#include <fmt/format.h>

#include "activity/activity.h"
#include "budget/reading.h"
#include "budget/vocabulary.h"
#include "commands/index_guard.h"
#include "ollama/base.h"
#include "ollama/server.h"
#include "scheduler/frame.h"
#include "scheduler/pass.h"
#include "store/assistant/debug_calls.h"
#include "store/settings.h"

namespace ovel::commands::passes {
namespace {

using app::Answer;
using app::Call;
using app::Json;

constexpr std::string_view kUnknownPass = "no pass called `{}`";
constexpr std::string_view kUnknownPace = "no pace called `{}`";
constexpr std::string_view kPaceKey = "budget.pace";

struct PassNow {
  static constexpr std::string_view kCommand = "pass_now";
  std::string key;
  static constexpr auto kArgs = app::args(app::arg<"key">(&PassNow::key));
};

struct SetPace {
  static constexpr std::string_view kCommand = "set_background_pace";
  std::string pace;
  static constexpr auto kArgs = app::args(app::arg<"pace">(&SetPace::pace));
};

// The passes running now, in round order: those with a pass.{}.began.
Json running(store::Store& s) {
  Json out = Json::array();
  for (scheduler::Pass p : scheduler::kRoundOrder) {
    auto began = store::sync_get(s, scheduler::pass_setting(p, "began"));
    if (!began || !*began) continue;
    out.push_back(Json{{"key", scheduler::key(p)}, {"says", scheduler::info(p).says}, {"since", **began}});
  }
  return out;
}

Json last_model(store::Store& s) {
  auto call = store::last_model_call(s);
  if (!call || !*call) return nullptr;
  return Json::array({(*call)->model, (*call)->at});
}

// The local model server that answered earlier and does not now, in its
// sentence; what the latest probe found, so nothing waits on the network.
Json model_trouble() {
  auto stopped = ollama::stopped_answering(ollama_base());
  return stopped ? Json(*stopped) : Json(nullptr);
}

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
  area.bind<SetPace>([](Call& call, SetPace& a) -> Answer {
    if (!budget::parse_pace(a.pace)) return app::answer_error(fmt::format(fmt::runtime(kUnknownPace), a.pace));
    return on_index(call, [&](store::Store& s) -> Answer {
      if (auto st = store::sync_set(s, kPaceKey, a.pace); !st) return app::answer_error(st.error());
      return app::answer(Json(budget::reading(s)));
    });
  });
  area.bind<"background_reading">([](Call& call) {
    return on_index(call, [](store::Store& s) { return app::answer(Json(budget::reading(s))); });
  });
  area.bind<"ovel_doing">([](Call& call) {
    return on_index(call, [](store::Store& s) {
      Json doing = Json::array();
      for (const activity::Doing& d : activity::now()) doing.push_back(d);
      return app::answer(Json{{"doing", std::move(doing)},
                              {"running", running(s)},
                              {"lastModel", last_model(s)},
                              {"modelTrouble", model_trouble()}});
    });
  });
}

}  // namespace ovel::commands::passes
