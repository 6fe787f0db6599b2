// Handlers of assess_run, wake_gate and relative_time (see assessment.h).
#include "commands/assessment.h"

#include "agent_run/assess.h"
#include "agent_run/wake.h"
#include "commands/arguments.h"
#include "text/json_record.h"

// Turns each command's JSON arguments into a struct, makes one call into agent_run with it and
// sends the result back as JSON. The ArgRead specialisations let the dispatcher decode the record
// arguments through text::from_json; they stand above the command structs because a specialisation
// must be declared before anything instantiates it. Each struct's kArgs ties a JSON key to a
// member, and bind pairs the struct with its handler.
template <>
struct ovel::app::ArgRead<ovel::agent_run::Outcome>
    : ovel::commands::ReadWith<&ovel::text::from_json<ovel::agent_run::Outcome>> {};
template <>
struct ovel::app::ArgRead<ovel::agent_run::Baton>
    : ovel::commands::ReadWith<&ovel::text::from_json<ovel::agent_run::Baton>> {};
template <>
struct ovel::app::ArgRead<ovel::agent_run::WakeCheckInput>
    : ovel::commands::ReadWith<&ovel::text::from_json<ovel::agent_run::WakeCheckInput>> {};

namespace ovel::commands::assessment {
namespace {

using app::Call;
using app::Json;

struct AssessRun {
  static constexpr std::string_view kCommand = "assess_run";
  agent_run::Outcome outcome;
  // Passed on still optional, so what a run without an earlier baton means is settled in
  // assess_after, not here.
  std::optional<agent_run::Baton> previous;
  static constexpr auto kArgs =
      app::args(app::arg<"outcome">(&AssessRun::outcome), app::arg<"previous">(&AssessRun::previous));
};

struct WakeGate {
  static constexpr std::string_view kCommand = "wake_gate";
  agent_run::WakeCheckInput check;
  static constexpr auto kArgs = app::args(app::arg<"check">(&WakeGate::check));
};

struct RelativeTime {
  static constexpr std::string_view kCommand = "relative_time";
  std::int64_t ms = 0;
  static constexpr auto kArgs = app::args(app::arg<"ms">(&RelativeTime::ms));
};

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/assessment"> area(dispatcher);
  area.bind<AssessRun>([](Call&, AssessRun& a) {
    return app::answer(text::to_json(agent_run::assess_after(a.outcome, a.previous)));
  });
  area.bind<WakeGate>([](Call&, WakeGate& a) { return app::answer(text::to_json(agent_run::wake_gate(a.check))); });
  // The result goes into a Json value directly; the other two handlers convert theirs with
  // text::to_json.
  area.bind<RelativeTime>([](Call&, RelativeTime& a) { return app::answer(Json(agent_run::relative(a.ms))); });
}

}  // namespace ovel::commands::assessment
