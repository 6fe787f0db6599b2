// The bounded worker pool (pool.h).
#include "rt/pool.h"

#include <algorithm>

namespace ovel::rt {

Pool::Pool(Options options)
    : max_workers_(std::max<std::size_t>(options.workers, 1)),
      max_long_(max_workers_ == 1 ? 1 : std::clamp<std::size_t>(options.long_jobs, 1, max_workers_ - 1)) {}

Pool::~Pool() {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  ready_.notify_all();
  workers_.clear();  // joins, once the queue is empty
}

std::deque<Pool::Item>::iterator Pool::next_runnable() {
  return std::ranges::find_if(queue_, [&](const Item& i) { return i.length == Short || running_long_ < max_long_; });
}

void Pool::submit(std::function<void()> job, Length length) {
  std::lock_guard lock(mu_);
  queue_.push_back(Item{std::move(job), length});
  // A waiting worker not yet woken takes it; else a new worker, while there
  // is room for one and the job may start now (a long job over the limit
  // waits for a long one to end, and that one's worker takes it).
  if (waiting_workers_ > pending_wakes_) {
    ++pending_wakes_;
    ready_.notify_one();
  } else if (workers_.size() < max_workers_ && next_runnable() != queue_.end()) {
    workers_.emplace_back([this] { work(); });
  }
}

void Pool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    auto it = next_runnable();
    if (it == queue_.end()) {
      if (ending_ && queue_.empty()) return;
      ++waiting_workers_;
      ready_.wait(lock);
      --waiting_workers_;
      if (pending_wakes_ > 0) --pending_wakes_;
      continue;
    }
    Item item = std::move(*it);
    queue_.erase(it);
    ++running_;
    if (item.length == Long) ++running_long_;
    lock.unlock();
    try {
      item.job();
    } catch (...) {
      // The job's own business; the worker goes on.
    }
    item.job = nullptr;  // what the job captured goes before the next job starts
    lock.lock();
    --running_;
    if (item.length == Long) --running_long_;
    idle_.notify_all();
    // A long job's end may let a queued long job start, and at the end every
    // worker must see the queue empty out.
    if (item.length == Long || ending_) ready_.notify_all();
  }
}

bool Pool::wait_idle(std::chrono::nanoseconds limit) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, limit, [&] { return queue_.empty() && running_ == 0; });
}

Pool::Load Pool::load() const {
  std::lock_guard lock(mu_);
  return Load{workers_.size(), running_, running_long_, queue_.size()};
}

}  // namespace ovel::rt
