// Handlers of notify_prefs, notify_set_prefs, notify_history and notify_test.
#include "commands/notifications.h"

#include "commands/index_guard.h"
#include "notify/log.h"
#include "notify/prefs.h"
#include "notify/send.h"

namespace ovel::commands::notifications {
namespace {

using app::Answer;
using app::Call;
using app::Json;

constexpr std::size_t kHistoryLimit = 50;

struct SetPrefs {
  static constexpr std::string_view kCommand = "notify_set_prefs";
  bool enabled = true;
  std::optional<std::string> focus;
  static constexpr auto kArgs =
      app::args(app::arg<"enabled">(&SetPrefs::enabled), app::arg<"focus">(&SetPrefs::focus));
};

Answer prefs_answer(const Result<notify::Prefs>& p) {
  if (!p) return app::answer_error(p.error());
  return app::answer(Json{{"enabled", p->enabled}, {"focus", p->focus ? Json(p->focus->text()) : Json(nullptr)}});
}

const notify::Notice& test_notice() {
  static const notify::Notice n{.title = "Ovel can reach you",
                                .body = "This is what a notification looks like. Click it to open Settings.",
                                .target = "settings:notifications",
                                .why = "You asked for a test from Settings.",
                                .kind = "test",
                                .urgent = true};
  return n;
}

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/notifications"> area(dispatcher);

  area.bind<"notify_prefs">([](Call& call) {
    return on_index(call, [](store::Store& s) { return prefs_answer(notify::prefs(s)); });
  });
  area.bind<SetPrefs>([](Call& call, SetPrefs& a) -> Answer {
    return on_index(call, [&](store::Store& s) { return prefs_answer(notify::set_prefs(s, a.enabled, a.focus)); });
  });
  area.bind<"notify_history">([](Call& call) {
    return on_index(call, [](store::Store& s) -> Answer {
      auto rows = notify::history(s, kHistoryLimit);
      if (!rows) return app::answer_error(rows.error());
      Json out = Json::array();
      for (const notify::Logged& l : *rows) out.push_back(l);
      return app::answer(std::move(out));
    });
  });
  area.bind<"notify_test">([](Call& call) { return app::answer(notify::send(call.app(), test_notice())); });
}

}  // namespace ovel::commands::notifications
