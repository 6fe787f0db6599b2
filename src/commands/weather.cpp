// The weather command over the weather lookup.
#include "commands/weather.h"

#include "weather/weather.h"

namespace ovel::commands::weather {

void bind(app::Dispatcher& d, app::Application&) {
  app::Area<"commands/weather"> area(d);
  area.bind<"weather">(
      [](app::Call& call) { return app::answer(ovel::weather::to_json_value(ovel::weather::weather(call.stop()))); });
}

}  // namespace ovel::commands::weather
