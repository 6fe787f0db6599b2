// The run registry, each run's steering queue and its parked questions.
#include "harness/control.h"

#include <condition_variable>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace ovel::harness::control {

namespace detail {

// One question's answer, shared by its two ends.
struct Slot {
  std::mutex mu;
  std::condition_variable_any cv;
  std::optional<bool> answer;
  bool closed = false;  // the sender went without answering
};

Sender& Sender::operator=(Sender&& other) noexcept {
  if (this != &other) {
    close();
    slot_ = std::move(other.slot_);
  }
  return *this;
}

Sender::~Sender() { close(); }

void Sender::close() {
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->mu);
    if (!slot_->answer) slot_->closed = true;
  }
  slot_->cv.notify_all();
  slot_.reset();
}

void Sender::send(bool approved) && {
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->mu);
    slot_->answer = approved;
  }
  slot_->cv.notify_all();
  slot_.reset();
}

}  // namespace detail

namespace {

struct Registry {
  std::shared_mutex mu;
  std::map<std::string, std::shared_ptr<RunHandle>, std::less<>> runs;
};

// Never destroyed: a guard dropped late in the process's exit still finds it.
Registry& runs() {
  static Registry* registry = new Registry;
  return *registry;
}

// Wakes a waiter on `slot` when the run is cancelled. The lock makes sure a
// waiter between its check and its sleep is not missed.
struct Wake {
  detail::Slot* slot;
  void operator()() const {
    { std::lock_guard lock(slot->mu); }
    slot->cv.notify_all();
  }
};

}  // namespace

Reply Approval::wait(std::chrono::milliseconds limit, std::stop_token stop) const {
  // Registered before the lock is taken: a run cancelled already calls it
  // here, on this thread.
  std::stop_callback<Wake> on_cancel(cancelled_, Wake{slot_.get()});
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(slot_->mu);
  slot_->cv.wait_until(lock, stop, deadline,
                       [&] { return slot_->answer || slot_->closed || cancelled_.stop_requested(); });
  if (cancelled_.stop_requested()) return Reply::cancelled;
  if (slot_->answer) return *slot_->answer ? Reply::approved : Reply::declined;
  if (slot_->closed) return Reply::closed;
  return stop.stop_requested() ? Reply::stopped : Reply::timed_out;
}

void RunHandle::cancel() {
  cancelled_.store(true, std::memory_order_release);
  cancel_.request_stop();
}

void RunHandle::steer(std::string text) {
  std::lock_guard lock(steer_mu_);
  steers_.push_back(std::move(text));
}

bool RunHandle::has_steer() const {
  std::lock_guard lock(steer_mu_);
  return !steers_.empty();
}

std::vector<std::string> RunHandle::drain_steer() {
  std::deque<std::string> taken;
  {
    std::lock_guard lock(steer_mu_);
    taken.swap(steers_);
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

Approval RunHandle::park_approval(std::string call_id) {
  auto slot = std::make_shared<detail::Slot>();
  std::optional<detail::Sender> replaced;  // closed after the lock is let go
  {
    std::lock_guard lock(approvals_mu_);
    auto it = approvals_.find(call_id);
    if (it == approvals_.end()) {
      approvals_.emplace(std::move(call_id), detail::Sender(slot));
    } else {
      replaced.emplace(std::exchange(it->second, detail::Sender(slot)));
    }
  }
  return Approval(std::move(slot), cancel_.get_token());
}

void RunHandle::resolve_approval(std::string_view call_id, bool approved) {
  std::optional<detail::Sender> sender;
  {
    std::lock_guard lock(approvals_mu_);
    auto it = approvals_.find(call_id);
    if (it == approvals_.end()) return;
    sender.emplace(std::move(it->second));
    approvals_.erase(it);
  }
  std::move(*sender).send(approved);
}

Guard::Guard(Guard&& other) noexcept : run_id_(std::move(other.run_id_)), active_(std::exchange(other.active_, false)) {}

Guard::~Guard() {
  if (!active_) return;
  std::shared_ptr<RunHandle> removed;  // let go after the lock
  Registry& r = runs();
  std::unique_lock lock(r.mu);
  if (auto it = r.runs.find(run_id_); it != r.runs.end()) {
    removed = std::move(it->second);
    r.runs.erase(it);
  }
  lock.unlock();
}

Registration register_run(std::string run_id) {
  auto h = std::make_shared<RunHandle>();
  std::shared_ptr<RunHandle> replaced;  // let go after the lock
  {
    Registry& r = runs();
    std::unique_lock lock(r.mu);
    auto [it, fresh] = r.runs.try_emplace(run_id, h);
    if (!fresh) replaced = std::exchange(it->second, h);
  }
  return Registration{std::move(h), Guard(std::move(run_id))};
}

std::shared_ptr<RunHandle> handle(std::string_view run_id) {
  Registry& r = runs();
  std::shared_lock lock(r.mu);
  auto it = r.runs.find(run_id);
  return it == r.runs.end() ? nullptr : it->second;
}

}  // namespace ovel::harness::control
