// An Outbox that keeps every message, for tests to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "app/application.h"

namespace ovel::app::testing {

class RecordingOutbox : public Outbox {
 public:
  void post(Json message) override {
    {
      std::lock_guard lock(mu_);
      messages_.push_back(std::move(message));
    }
    cv_.notify_all();
  }

  // Waits until `n` messages have arrived (at most `limit`); answers them all.
  std::vector<Json> wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return messages_.size() >= n; });
    return messages_;
  }

  // Waits for the answer to call `id` and returns it (null on time-out).
  Json answer_to(const Json& id, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    Json found;
    cv_.wait_for(lock, limit, [&] {
      for (const Json& m : messages_)
        if (m.contains("id") && m["id"] == id) {
          found = m;
          return true;
        }
      return false;
    });
    return found;
  }

  std::vector<Json> messages() {
    std::lock_guard lock(mu_);
    return messages_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Json> messages_;
};

}  // namespace ovel::app::testing
