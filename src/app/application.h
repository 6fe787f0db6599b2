// The running application as commands and background work see it: managed
// state, events to the window, the data folder, restart, and the deep-link
// subscribers. The desktop shell supplies the transport (an Outbox) and the
// platform hooks; everything here is free of GTK so it can be tested alone.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::app {

using Json = text::Json;

// The one ordered path back to the page: answers, channel messages and
// events, delivered in the order they were posted. Implementations are
// thread-safe; post never blocks on the page.
class Outbox {
 public:
  virtual ~Outbox() = default;
  virtual void post(Json message) = 0;
};

class Application {
 public:
  struct Hooks {
    // The per-user data folder; a failure is the platform's sentence.
    std::function<Result<std::filesystem::path>()> data_dir;
    // Restarts the process (never returns when it works).
    std::function<void()> restart;
    // Whether a window of the program is open now; any thread.
    std::function<bool()> window_open;
    // Brings the main window forward (unminimised, shown, focused); any
    // thread: the shell does it on its own main context.
    std::function<void()> present;
  };

  Application(std::shared_ptr<Outbox> outbox, Hooks hooks);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  State& state() { return state_; }
  const State& state() const { return state_; }
  Outbox& outbox() { return *outbox_; }
  const std::shared_ptr<Outbox>& outbox_ptr() const { return outbox_; }

  // Pushes an event (an "ovel://" name) to the window, after everything
  // posted before it, when the page listens to that name.
  void emit(std::string_view event, Json payload);
  // Decides which event names the page wants (the bridge sets it from the
  // page's subscriptions); without a gate every event goes out.
  void set_event_gate(std::function<bool(std::string_view)> gate);

  [[nodiscard]] Result<std::filesystem::path> data_dir() const;
  void restart();
  // False without a hook.
  bool window_open() const;
  // Nothing without a hook.
  void present() const;

  // Deep links: each notification is one list of URL texts in delivery order.
  // Subscribers are called in the order they subscribed, on the thread that
  // delivers; they must not block.
  using DeepLinkSubscriber = std::function<void(const std::vector<std::string>& urls)>;
  void on_deep_link(DeepLinkSubscriber subscriber);
  void deliver_deep_links(const std::vector<std::string>& urls);

 private:
  std::shared_ptr<Outbox> outbox_;
  Hooks hooks_;
  State state_;
  std::mutex mu_;
  std::vector<DeepLinkSubscriber> deep_link_subscribers_;
  std::function<bool(std::string_view)> event_gate_;
};

}  // namespace ovel::app
