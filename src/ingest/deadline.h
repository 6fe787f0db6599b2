// How a mail read keeps to its share of a pass's time: a stop that comes by
// itself at a moment, on top of the caller's.
//
// A source's operations take only a stop token, and a body that trickles in
// for half an hour never falls silent long enough for its step limit to end
// it: the only way to end such a wait at a chosen moment is to stop it. A
// StopAt hands out a token that stops when the caller's does or when its
// moment passes, whichever comes first, and says afterwards which it was, so
// that the read can tell its own deadline (the rest waits for the next read)
// from its caller's stop (nothing more is written).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

namespace ovel::ingest {

using SteadyClock = std::chrono::steady_clock;
// When a read must be done by; none for a read without a limit (a read the
// founder asked for runs as long as it needs).
using Until = std::optional<SteadyClock::time_point>;

// The moment a fraction of the time left until `until` has passed, from now:
// `part` of it, `whole` parts making all of it. None without `until`.
Until share_of(const Until& until, int part, int whole);
// The moment `until` less `part` of the time from now to it.
Until short_of(const Until& until, int part, int whole);

class StopAt {
 public:
  // Stops with `outer`, and at `at` when there is one.
  StopAt(std::stop_token outer, Until at);
  ~StopAt();
  StopAt(const StopAt&) = delete;
  StopAt& operator=(const StopAt&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  // Whether the moment came (and the caller had not stopped first).
  bool reached() const;
  // Whether the token has stopped, for either reason.
  bool stopped() const { return source_.stop_requested(); }

 private:
  std::stop_source source_;
  std::stop_token outer_;
  std::optional<std::stop_callback<std::function<void()>>> forward_;
  std::atomic<bool> reached_ = false;
  std::jthread timer_;
};

}  // namespace ovel::ingest
