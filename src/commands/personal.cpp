// Handlers of the personalisation commands. The `prefs` argument is read by
// the record's own reader, with the tolerance of the stored form, before
// the index guard; a refusal stores nothing. personal_get never fails past
// the guard: unreadable stored settings read as the defaults.
#include "commands/personal.h"

#include "commands/arguments.h"
#include "commands/index_guard.h"
#include "personal/personal.h"

template <>
struct ovel::app::ArgRead<ovel::personal::Personalization>
    : ovel::commands::ReadWith<&ovel::text::from_json<ovel::personal::Personalization>> {};

namespace ovel::commands::personal {
namespace {

using app::Answer;
using app::Call;
using ovel::personal::PersonalStatus;
using ovel::personal::Personalization;

struct PersonalSet {
  static constexpr std::string_view kCommand = "personal_set";
  Personalization prefs;
  static constexpr auto kArgs = app::args(app::arg<"prefs">(&PersonalSet::prefs));
};

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/personal"> area(dispatcher);
  area.bind<"personal_get">([](Call& call) {
    return on_index(call, [](store::Store& s) {
      return app::answer(text::Json(PersonalStatus::of(ovel::personal::load(s))));
    });
  });
  area.bind<PersonalSet>([](Call& call, PersonalSet& a) {
    return on_index(call, [&](store::Store& s) -> Answer {
      auto saved = ovel::personal::save(s, a.prefs);
      if (!saved) return app::answer_error(std::move(saved.error()));
      return app::answer(text::Json(PersonalStatus::of(std::move(*saved))));
    });
  });
}

}  // namespace ovel::commands::personal
