// One notice that is not about a message (a quest, the test banner): logged
// and shown by the rules of the preferences; and the founder's click on any
// banner.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/application.h"
#include "store/store.h"

namespace ovel::notify {

struct Notice {
  std::string title;
  std::string body;
  std::string target;
  std::string why;
  std::string kind;
  bool urgent = false;
};

// Hands one banner on for display without waiting for the founder; true when
// it was (its thread started). The process's own posts to the desktop's
// notification service and routes a click to opened().
using Deliver = std::function<bool(app::Application&, std::int64_t id, const std::string& title,
                                   const std::string& body, const std::string& target)>;
// The delivery in use (the desktop's unless one was installed).
bool deliver(app::Application& app, std::int64_t id, const std::string& title, const std::string& body,
             const std::string& target);
// Installs a delivery (an empty function restores the desktop's). For tests
// and set-up; not synchronised with deliveries under way.
void set_deliver(Deliver deliver);

// "failed" when the index is not open (nothing logged); else "off" when
// banners are off, "shown" for an urgent notice, "held" inside focus hours,
// "shown" otherwise; logged with that delivery, then shown when "shown" —
// a refused banner marks the row and answers "failed". Never an error.
std::string send(app::Application& app, const Notice& notice);

// The click on a banner: brings the main window forward, stamps opened_at
// the first time (errors ignored; nothing when the index is not open), and
// emits ovel://notice-open with the target every time.
void opened(app::Application& app, std::int64_t id, const std::string& target);

// Test aid: replaces the delivery for one scope.
class ScopedDeliver {
 public:
  explicit ScopedDeliver(Deliver d) { set_deliver(std::move(d)); }
  ~ScopedDeliver() { set_deliver({}); }
  ScopedDeliver(const ScopedDeliver&) = delete;
  ScopedDeliver& operator=(const ScopedDeliver&) = delete;
};

}  // namespace ovel::notify
