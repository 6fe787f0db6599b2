// The application handle: events through the page's gate, the data folder
// and restart hooks, and the deep-link subscribers.
#include "app/application.h"

namespace ovel::app {

// Passes events to the outbox and forwards requests to the platform hooks. One mutex guards the
// event gate and the deep-link subscribers; both are copied under it and called after it is
// released, so a callback may set a gate or subscribe without deadlocking. The hooks are fixed at
// construction and read without the lock; a missing one gives a failure, false or no action.
Application::Application(std::shared_ptr<Outbox> outbox, Hooks hooks)
    : outbox_(std::move(outbox)), hooks_(std::move(hooks)) {}

void Application::set_event_gate(std::function<bool(std::string_view)> gate) {
  std::lock_guard lock(mu_);
  event_gate_ = std::move(gate);
}

void Application::emit(std::string_view event, Json payload) {
  std::function<bool(std::string_view)> gate;
  {
    std::lock_guard lock(mu_);
    gate = event_gate_;
  }
  if (gate && !gate(event)) return;
  Json message = Json::object();
  message["event"] = event;
  message["payload"] = std::move(payload);
  outbox_->post(std::move(message));
}

Result<std::filesystem::path> Application::data_dir() const {
  if (!hooks_.data_dir) return fail("no application data folder is known");
  return hooks_.data_dir();
}

void Application::restart() {
  if (hooks_.restart) hooks_.restart();
}

bool Application::window_open() const { return hooks_.window_open && hooks_.window_open(); }

void Application::present() const {
  if (hooks_.present) hooks_.present();
}

void Application::on_deep_link(DeepLinkSubscriber subscriber) {
  std::lock_guard lock(mu_);
  deep_link_subscribers_.push_back(std::move(subscriber));
}

void Application::deliver_deep_links(const std::vector<std::string>& urls) {
  std::vector<DeepLinkSubscriber> subscribers;
  {
    std::lock_guard lock(mu_);
    // The copy fixes who is called: a subscriber added during this delivery first hears of the
    // next one.
    subscribers = deep_link_subscribers_;
  }
  for (const auto& s : subscribers) s(urls);
}

}  // namespace ovel::app
