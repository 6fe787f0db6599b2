// The live-run registry and each run's steering queue and approvals.
#include "commands/run_registry.h"

namespace ovel::commands {

void RunHandle::steer(std::string text) {
  std::lock_guard lock(mu_);
  steering_.push_back(std::move(text));
}

std::vector<std::string> RunHandle::take_steering() {
  std::lock_guard lock(mu_);
  std::vector<std::string> out(std::make_move_iterator(steering_.begin()), std::make_move_iterator(steering_.end()));
  // Moving the strings out leaves their emptied shells in the queue, so it must still be cleared.
  steering_.clear();
  return out;
}

std::future<bool> RunHandle::await_approval(std::string call_id) {
  std::lock_guard lock(mu_);
  std::promise<bool> p;
  auto f = p.get_future();
  // The future is taken before the promise moves into the map. Replacing an entry destroys the old
  // promise, so get() on the earlier future throws broken_promise.
  approvals_.insert_or_assign(std::move(call_id), std::move(p));
  return f;
}

bool RunHandle::resolve_approval(std::string_view call_id, bool approved) {
  std::promise<bool> p;
  {
    std::lock_guard lock(mu_);
    auto it = approvals_.find(call_id);
    if (it == approvals_.end()) return false;
    p = std::move(it->second);
    approvals_.erase(it);
  }
  // Delivered outside the lock, so a woken waiter can use the handle at once. The entry is already
  // erased, so a second answer gets false and never sets the promise twice.
  p.set_value(approved);
  return true;
}

std::shared_ptr<RunHandle> RunRegistry::start(std::string run_id) {
  auto h = std::make_shared<RunHandle>();
  std::unique_lock lock(mu_);
  // A replaced handle lives on for whoever holds it, but `find` no longer reaches it.
  runs_.insert_or_assign(std::move(run_id), h);
  return h;
}

void RunRegistry::finish(std::string_view run_id) {
  std::unique_lock lock(mu_);
  if (auto it = runs_.find(run_id); it != runs_.end()) runs_.erase(it);
}

std::shared_ptr<RunHandle> RunRegistry::find(std::string_view run_id) const {
  std::shared_lock lock(mu_);
  auto it = runs_.find(run_id);
  // The pointer is copied under the lock, so the handle outlives a concurrent finish.
  return it == runs_.end() ? nullptr : it->second;
}

RunRegistry& run_registry() {
  static RunRegistry r;
  return r;
}

}  // namespace ovel::commands
