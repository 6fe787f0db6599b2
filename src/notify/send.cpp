// Sending one notice, the click on a banner, and the delivery seam.
#include "notify/send.h"

#include "notify/log.h"
#include "notify/prefs.h"
#include "platform/notice.h"
#include "store/index.h"

namespace ovel::notify {
namespace {

// Takes one notice from decision to banner: send opens the store, reads the preferences, settles
// the delivery and logs the row before it hands anything on, because the row's id travels with the
// banner and comes back with the click. The function kept here in a local static replaces the
// desktop's delivery unless it is empty. A click on a desktop banner runs opened, which looks the
// store up again.
Deliver& installed() {
  static Deliver d;
  return d;
}

store::Store* open_store(app::Application& app) {
  auto index = app.state().get<store::Index>(app::Injected::Index);
  if (!index) return nullptr;
  auto s = index->store();
  return s ? *s : nullptr;
}

bool desktop_deliver(app::Application& app, std::int64_t id, const std::string& title, const std::string& body,
                     const std::string& target) {
  // The click can come after this call has returned, so id and target are copied; app is held by
  // reference and must outlive the callback.
  return platform::deliver(platform::Banner{.app_name = "Ovel", .title = title, .body = body},
                           [&app, id, target] { opened(app, id, target); });
}

}  // namespace

bool deliver(app::Application& app, std::int64_t id, const std::string& title, const std::string& body,
             const std::string& target) {
  const Deliver& d = installed();
  return d ? d(app, id, title, body, target) : desktop_deliver(app, id, title, body, target);
}

void set_deliver(Deliver d) { installed() = std::move(d); }

std::string send(app::Application& app, const Notice& notice) {
  store::Store* store = open_store(app);
  if (store == nullptr) return "failed";
  Prefs p;
  // When the read fails, p keeps its defaults (on, no focus hours), so the notice is still shown.
  if (auto read = prefs(*store)) p = *read;
  std::string decided = "shown";
  if (!p.enabled)
    decided = "off";
  else if (!notice.urgent && p.focus && p.focus->within(local_minute()))
    decided = "held";
  auto id = log(*store, Row{.message_id = std::nullopt,
                            .at = store::now_iso(),
                            .kind = notice.kind,
                            .title = notice.title,
                            .body = notice.body,
                            .why = notice.why,
                            .target = notice.target,
                            .delivery = decided,
                            .urgent = notice.urgent});
  // Without a row id a later click could not be recorded, so no banner is raised.
  if (!id || !*id) return "failed";
  if (decided != "shown") return decided;
  if (deliver(app, **id, notice.title, notice.body, notice.target)) return "shown";
  (void)set_delivery(*store, **id);
  return "failed";
}

void opened(app::Application& app, std::int64_t id, const std::string& target) {
  app.present();
  if (store::Store* store = open_store(app)) (void)mark_opened(*store, id, store::now_iso());
  app.emit("ovel://notice-open", text::Json(target));
}

}  // namespace ovel::notify
