// Desktop banners: one banner posted to the session's notification service
// (org.freedesktop.Notifications) on a thread of its own, with a click on it
// routed back to the caller.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ovel::platform {

struct Banner {
  std::string app_name;
  std::string title;
  std::string body;  // plain text; escaped for the service's markup here
  std::string desktop_entry = "app.ovel.desktop";
};

// Starts a thread named "ovel-notice" that posts the banner with the action
// "default" and waits: each ActionInvoked(id, "default") calls on_click (on
// that thread); NotificationClosed, a lost bus, no service or any error ends
// the thread silently. True when the thread started. Never waits for the
// founder.
bool deliver(Banner banner, std::function<void()> on_click);

}  // namespace ovel::platform
