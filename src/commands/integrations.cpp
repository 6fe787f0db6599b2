// Handlers of integrations_status, set_integration, whatsapp_sync and
// whatsapp_forget. Two imports never overlap: the import itself runs one at
// a time across the process.
#include "commands/integrations.h"

#include "commands/index_guard.h"
#include "ingest/whatsapp/whatsapp.h"
#include "store/mail/accounts.h"
#include "store/mail/whatsapp.h"

namespace ovel::commands::integrations {
namespace {

using app::Answer;
using app::Call;
using app::Json;

constexpr std::string_view kWhatsApp = "whatsapp";

struct SetIntegration {
  static constexpr std::string_view kCommand = "set_integration";
  std::string id;
  bool enabled = false;
  static constexpr auto kArgs =
      app::args(app::arg<"id">(&SetIntegration::id), app::arg<"enabled">(&SetIntegration::enabled));
};

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/integrations"> area(dispatcher);

  area.bind<"integrations_status">([](Call& call) {
    return on_index(call, [](store::Store& s) -> Answer {
      auto enabled = store::integration_enabled(s, kWhatsApp);
      if (!enabled) return app::answer_error(enabled.error());
      auto opted = store::integration_opted_in_at(s, kWhatsApp);
      if (!opted) return app::answer_error(opted.error());
      return app::answer(Json::array({Json{{"id", kWhatsApp},
                                           {"enabled", *enabled},
                                           {"optedInAt", *opted ? Json(**opted) : Json(nullptr)},
                                           {"available", ingest::whatsapp::is_installed()}}}));
    });
  });
  area.bind<SetIntegration>([](Call& call, SetIntegration& a) -> Answer {
    return on_index(call, [&](store::Store& s) -> Answer {
      if (auto st = store::set_integration(s, a.id, a.enabled); !st) return app::answer_error(st.error());
      return app::answer(nullptr);
    });
  });
  area.bind<"whatsapp_sync">([](Call& call) {
    return on_index(call, [&](store::Store& s) -> Answer {
      const auto container = ingest::whatsapp::container_path();
      if (!container) return app::answer(Json(ingest::whatsapp::WhatsAppPass{}));
      auto dir = call.app().data_dir();
      const std::filesystem::path scratch = dir ? *dir : std::filesystem::path(".");
      auto pass = ingest::whatsapp::run_from(s, *container, scratch, call.stop());
      if (!pass) return app::answer_error(pass.error());
      return app::answer(Json(*pass));
    });
  });
  area.bind<"whatsapp_forget">([](Call& call) {
    return on_index(call, [](store::Store& s) -> Answer {
      auto n = store::forget_whatsapp(s);
      if (!n) return app::answer_error(n.error());
      return app::answer(*n);
    });
  });
}

}  // namespace ovel::commands::integrations
