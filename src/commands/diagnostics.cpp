// Handlers of the diagnostics commands. Each calls one store operation;
// debug_calls is synchronous and answers on the command lane.
#include "commands/diagnostics.h"

#include <algorithm>
#include <chrono>


#include "commands/arguments.h"
#include "commands/index_guard.h"
#include "rt/clock.h"
#include "store/assistant/debug_calls.h"
#include "store/assistant/facts.h"
#include "telemetry/run.h"
#include "text/time.h"

namespace ovel::commands::diagnostics {
namespace {

using app::Answer;
using app::Call;

struct Facts {
  static constexpr std::string_view kCommand = "facts";
  std::optional<std::uint64_t> limit;
  static constexpr auto kArgs = app::args(app::arg<"limit">(&Facts::limit));
};

struct FactSummary {
  static constexpr std::string_view kCommand = "fact_summary";
  std::optional<std::int64_t> days;
  static constexpr auto kArgs = app::args(app::arg<"days">(&FactSummary::days));
};

struct NoteView {
  static constexpr std::string_view kCommand = "note_view";
  std::string view;
  static constexpr auto kArgs = app::args(app::arg<"view">(&NoteView::view));
};

struct DebugCalls {
  static constexpr std::string_view kCommand = "debug_calls";
  std::string kind;
  std::optional<std::uint64_t> limit;
  static constexpr auto kArgs = app::args(app::arg<"kind">(&DebugCalls::kind), app::arg<"limit">(&DebugCalls::limit));
};

constexpr std::uint64_t kFacts = 500;
constexpr std::int64_t kSummaryDays = 7;
constexpr std::uint64_t kDebugCalls = 200;

}  // namespace

std::string days_before(text::Instant now, std::int64_t days) {
  using namespace std::chrono;
  using Millis = sys_time<milliseconds>;
  const Millis first = sys_days(year{1} / January / 1);
  const Millis last = sys_days(year{9999} / December / 31) + hours(24) - milliseconds(1);
  // Past this many days either way the cutoff is outside the years 1 to 9999
  // from any instant the clock can give, and the product would not fit.
  constexpr std::int64_t kFarDays = 4'000'000;
  Millis cutoff;
  if (days > kFarDays) cutoff = first;
  else if (days < -kFarDays) cutoff = last;
  else cutoff = std::clamp(floor<milliseconds>(now) - milliseconds(days * 86'400'000), first, last);

  return text::iso_millis(cutoff);
}

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/diagnostics"> area(dispatcher);

  area.bind<Facts>([](Call& call, Facts& a) {
    return on_index(call, [&](store::Store& s) {
      return app::answer(store::facts(s, as_limit(a.limit.value_or(kFacts))));
    });
  });
  area.bind<FactSummary>([](Call& call, FactSummary& a) {
    return on_index(call, [&](store::Store& s) {
      return app::answer(store::fact_summary(s, days_before(rt::clock().now(), a.days.value_or(kSummaryDays))));
    });
  });
  area.bind<"forget_facts">([](Call& call) {
    return on_index(call, [](store::Store& s) { return app::answer(store::forget_facts(s)); });
  });
  area.bind<"forget_debug_calls">([](Call& call) {
    return on_index(call, [](store::Store& s) { return app::answer(store::forget_debug_calls(s)); });
  });
  // Never reports the guard: a view opened while the index is closed is
  // simply not counted.
  area.bind<NoteView>([](Call& call, NoteView& a) {
    auto s = index_store(call);
    if (s) telemetry::record(**s, telemetry::Event::viewed, telemetry::Name::measured(a.view));
    return app::answer(nullptr);
  });
  area.bind<DebugCalls>([](Call& call, DebugCalls& a) {
    return on_index(call, [&](store::Store& s) {
      return app::answer(store::debug_calls(s, a.kind, as_limit(a.limit.value_or(kDebugCalls))));
    });
  });
}

}  // namespace ovel::commands::diagnostics
