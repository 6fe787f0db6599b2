// An ordered queue between threads: any number of senders, one or more
// receivers, closed once by whoever knows the stream is over.
//
// Values arrive in the order they were sent (per sender, and in the order the
// sends took the lock across senders). Close is final: later sends fail, and
// receivers get every value already queued before they see the end. The
// queue is unbounded; a producer that can outrun its consumer needs its own
// limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "rt/sleep.h"

namespace ovel::rt {

template <class T>
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues `v`; false (and `v` dropped) when the channel is closed.
  [[nodiscard]] bool send(T v) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return false;
      queue_.push_back(std::move(v));
    }
    cv_.notify_one();
    return true;
  }

  // The oldest value. Blocks until there is one; nullopt when the channel is
  // closed and empty, or when stop is requested (a stop wins over values
  // still queued, so a stopped consumer leaves at once).
  std::optional<T> receive(std::stop_token token = {}) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, token, [&] { return !queue_.empty() || closed_; });
    return take(lock, token);
  }

  // As receive, giving up after `limit` with nullopt.
  std::optional<T> receive_for(std::chrono::nanoseconds limit, std::stop_token token = {}) {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, token, deadline_after(limit), [&] { return !queue_.empty() || closed_; });
    return take(lock, token);
  }

  // The oldest value if one is queued, without waiting.
  std::optional<T> try_receive() {
    std::unique_lock lock(mu_);
    return take(lock, std::stop_token{});
  }

  // Ends the stream and wakes every receiver. Closing twice is harmless.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  std::size_t size() const {
    std::lock_guard lock(mu_);
    return queue_.size();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&, const std::stop_token& token) {
    if (token.stop_requested() || queue_.empty()) return std::nullopt;
    std::optional<T> v(std::move(queue_.front()));
    queue_.pop_front();
    return v;
  }

  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<T> queue_;
  bool closed_ = false;
};

}  // namespace ovel::rt
