// How long a piece of store work holds the writer's lock at most: the
// longest wait of a second thread that takes the lock in a loop meanwhile,
// give or take one short hold of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "store/store.h"

namespace ovel::bench {

template <class F>
double longest_hold_ms(store::Store& store, F&& fn) {
  std::atomic<bool> done{false};
  std::atomic<std::int64_t> longest_ns{0};
  std::jthread prober([&] {
    while (!done.load()) {
      const auto t0 = std::chrono::steady_clock::now();
      { auto g = store.lock(); }
      const auto waited = (std::chrono::steady_clock::now() - t0).count();
      if (waited > longest_ns.load()) longest_ns.store(waited);
      std::this_thread::yield();
    }
  });
  fn();
  done.store(true);
  prober.join();
  return static_cast<double>(longest_ns.load()) / 1e6;
}

}  // namespace ovel::bench
