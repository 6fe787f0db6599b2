// How long and how large one model answer may grow before the program stops
// waiting for its end.
//
// A model is asked for at most about a thousand tokens and a well-behaved
// server stops there; a broken or hostile one may stream valid tokens for
// ever, or one byte a second, which no silence time-out ever ends. Each
// streamed answer (a chat or agent round on the local server or a vendor's
// API) and each local one-shot answer is therefore held to a size, counted
// in the bytes the server sent, and a streamed answer also to a time from
// its request to its end. Both are far above what any real answer needs: a
// thousand tokens are a few tens of kilobytes on the wire, and even a slow
// machine writes them in a few minutes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace ovel::model {

inline constexpr std::size_t kMaxAnswerBytes = std::size_t{16} << 20;

// The time one streamed answer may take, from sending the request to the
// end of its stream: 15 minutes for the program; a test scales it with
// ScopedAnswerLimit.
std::chrono::milliseconds answer_limit();

class ScopedAnswerLimit {
 public:
  explicit ScopedAnswerLimit(std::chrono::milliseconds limit);
  ~ScopedAnswerLimit();
  ScopedAnswerLimit(const ScopedAnswerLimit&) = delete;
  ScopedAnswerLimit& operator=(const ScopedAnswerLimit&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

// A limit as a sentence names it: "15 minutes", "1 minute", "90 seconds",
// "1 second", "0.5 seconds".
std::string duration_text(std::chrono::milliseconds limit);

// How far one streamed answer has gone against both bounds, from the moment
// its request is made: the bytes its peer sent (kMaxAnswerBytes) and its
// time (answer_limit(), taken once, as the request's own limit). Each road
// that reads a model's stream (the local server's, a vendor's, the cloud
// relay's) counts its pieces here and ends with the sentence it gives.
class AnswerBounds {
 public:
  AnswerBounds();
  // The time the answer may take: the request's limit.
  std::chrono::milliseconds limit() const { return limit_; }
  // Counts a piece; false once the answer is larger than it may be.
  bool take(std::size_t bytes);
  // Whether a time-out the transport reported now is the answer's own limit
  // rather than a silence of its peer (far shorter than the limit). The
  // transport's clock starts a moment after this one and may tick a little
  // ahead of it, so the limit is taken as met a tenth early (a second at
  // most).
  bool out_of_time(bool timed_out) const;
  // "{peer}'s answer went past 16 MiB without ending, so Ovel stopped it."
  static std::string too_long(std::string_view peer);
  // "{peer}'s answer did not finish within 15 minutes, so Ovel stopped it."
  std::string too_slow(std::string_view peer) const;

 private:
  std::chrono::steady_clock::time_point started_;
  std::chrono::milliseconds limit_;
  std::size_t received_ = 0;
};

}  // namespace ovel::model
