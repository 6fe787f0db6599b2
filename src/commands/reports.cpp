// Handlers of report_send and otel_state. Neither reports a closed index: a
// report goes without the installation's facts, and nothing is waiting.
#include "commands/reports.h"

#include "commands/index_guard.h"
#include "otel/export.h"
#include "report/report.h"
#include "store/assistant/facts.h"
#include "text/unicode.h"

namespace ovel::commands::reports {
namespace {

struct ReportSend {
  static constexpr std::string_view kCommand = "report_send";
  std::string message;
  std::optional<std::string> diagnostics;
  static constexpr auto kArgs =
      app::args(app::arg<"message">(&ReportSend::message), app::arg<"diagnostics">(&ReportSend::diagnostics));
};

// Turns a failed lookup of the index into null and drops its sentence, so both handlers carry on
// without a store.
store::Store* open_index(const app::Call& call) {
  auto store = index_store(call);
  return store ? *store : nullptr;
}

}  // namespace

void bind(app::Dispatcher& d, app::Application&) {
  app::Area<"commands/reports"> area(d);

  area.bind<ReportSend>([](app::Call& call, ReportSend& a) {
    // The store may be null here, and diagnostics may be absent; both are passed on as they are.
    return app::answer(report::send(call.auth(), open_index(call), a.message, a.diagnostics, call.stop()));
  });
  area.bind<"otel_state">([](app::Call& call) {
    // An endpoint that is empty after trimming is answered as null, not as an empty string.
    const std::string_view endpoint = text::trim(otel::build_collector());
    std::int64_t waiting = 0;
    // A closed index and a failed count both leave 0, so 0 does not prove that the queue was read.
    if (store::Store* s = open_index(call)) waiting = store::unexported_count(*s).value_or(0);
    return app::answer(app::Json{{"endpoint", endpoint.empty() ? app::Json(nullptr) : app::Json(endpoint)},
                                 {"waiting", waiting}});
  });
}

}  // namespace ovel::commands::reports
