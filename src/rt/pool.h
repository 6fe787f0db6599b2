// A bounded pool of worker threads with one queue, for work that arrives in
// bursts and must never cost a thread per item (the window's asynchronous
// commands).
//
// Jobs run in the order they were queued, on at most `workers` threads,
// which are started as the queue first needs them and then kept. A job
// marked long (one that streams for minutes: a chat, a sync) runs only while
// fewer than `long_jobs` long jobs are running, so the other workers always
// stay free for short jobs: a burst of long jobs waits its turn instead of
// starving the short ones behind it. A short job is never held back.
//
//   rt::Pool pool({.workers = 8, .long_jobs = 4});
//   pool.submit([] { answer_the_call(); });
//   pool.submit([] { stream_the_chat(); }, rt::Pool::Long);
//
// Jobs are plain functions: they take no stop token of their own, since the
// work they do carries one (a call's, a pass's). An exception that leaves a
// job is caught on the worker and dropped; the caller's job should catch its
// own. Dropping the pool runs every job still queued and waits for them all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ovel::rt {

class Pool {
 public:
  struct Options {
    std::size_t workers = 8;
    // At most this many long jobs at once, kept between 1 and workers - 1 so
    // that a long job can always run and, with two workers or more, a short
    // job always has a worker.
    std::size_t long_jobs = 4;
  };
  enum Length { Short, Long };

  explicit Pool(Options options);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void submit(std::function<void()> job, Length length = Short);

  // Waits until nothing is queued or running, at most `limit`; true when idle.
  bool wait_idle(std::chrono::nanoseconds limit);

  // What the pool holds now: workers started, jobs running, jobs queued.
  struct Load {
    std::size_t workers = 0;
    std::size_t running = 0;
    std::size_t running_long = 0;
    std::size_t queued = 0;
  };
  Load load() const;

 private:
  struct Item {
    std::function<void()> job;
    Length length;
  };
  void work();
  // The first queued job that may start now, or end() when none may.
  std::deque<Item>::iterator next_runnable();

  const std::size_t max_workers_;
  const std::size_t max_long_;
  mutable std::mutex mu_;
  std::condition_variable ready_;  // a job may start, or the pool is ending
  std::condition_variable idle_;   // a job ended
  std::deque<Item> queue_;
  std::vector<std::jthread> workers_;
  std::size_t waiting_workers_ = 0;
  std::size_t pending_wakes_ = 0;  // waiting workers already told to wake
  std::size_t running_ = 0;
  std::size_t running_long_ = 0;
  bool ending_ = false;
};

}  // namespace ovel::rt
