// The bound on one IMAP step: the caller's stop token and a deadline.
//
// Every network wait of the IMAP layer (the host-name lookup, connect, the
// TLS handshake, reads and writes) takes an Io and wakes when the caller
// stops or the deadline passes. A wait cut short that way fails and marks the
// Io, so `with_io_timeout` can tell a step that ran out of time from one that
// failed on its own, and the stream it was using is never trusted again.
//
// An Io made with an idle limit bounds silence instead of the step: every
// read that brings bytes (touch) moves the deadline to that long after it,
// so a large answer that keeps coming, however slowly, is never cut off for
// its length.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>

#include "rt/stop_fd.h"

namespace ovel::ingest::imap {

using Clock = std::chrono::steady_clock;

class Io {
 public:
  explicit Io(std::stop_token stop, std::optional<Clock::time_point> deadline = std::nullopt,
              std::optional<Clock::duration> idle = std::nullopt)
      : stop_(stop), stop_fd_(std::move(stop)), deadline_(deadline), idle_(idle) {}
  Io(const Io&) = delete;
  Io& operator=(const Io&) = delete;

  const std::stop_token& stop() const { return stop_; }
  const rt::StopFd& stop_fd() const { return stop_fd_; }
  const std::optional<Clock::time_point>& deadline() const { return deadline_; }
  // Time left (nullopt: no deadline); zero once it has passed.
  std::optional<Clock::duration> left() const;
  // Bytes arrived: with an idle limit, the deadline moves to that long from
  // now. Does nothing otherwise.
  void touch() const {
    if (idle_) deadline_ = Clock::now() + *idle_;
  }

  // Set by the wait that found the deadline passed or the stop requested.
  void mark_timed_out() const { timed_out_ = true; }
  void mark_stopped() const { stopped_ = true; }
  bool timed_out() const { return timed_out_; }
  bool stopped() const { return stopped_; }

 private:
  std::stop_token stop_;
  rt::StopFd stop_fd_;  // one eventfd for every wait of the step
  mutable std::optional<Clock::time_point> deadline_;
  std::optional<Clock::duration> idle_;
  mutable std::atomic<bool> timed_out_{false};
  mutable std::atomic<bool> stopped_{false};
};

enum class Ready { yes, failed };

// Waits for `events` on `fd` within `io`. On a stop or the deadline it marks
// `io` and fails with "stopped" or "timed out".
[[nodiscard]] Ready wait_for(int fd, short events, const Io& io);

}  // namespace ovel::ingest::imap
