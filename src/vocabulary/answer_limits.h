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

}  // namespace ovel::model
