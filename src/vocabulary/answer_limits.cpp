// The limits on one model answer (answer_limits.h).
#include "vocabulary/answer_limits.h"

#include <atomic>
#include <cstdint>

#include <algorithm>

#include <fmt/format.h>

#include "text/size.h"

namespace ovel::model {
namespace {

// Keeps one process-wide time limit and measures a streamed answer against it and against the byte
// bound. An AnswerBounds copies the limit when it is built, so a later ScopedAnswerLimit affects
// only bounds made after it. The too_slow() sentence names that copy, not the current limit.
std::atomic<std::int64_t> g_answer_limit_ms{15 * 60 * 1000};

// The peer's name, then the bound ("16 MiB", "15 minutes").
constexpr std::string_view kTooLong = "{}'s answer went past {} without ending, so Ovel stopped it.";
constexpr std::string_view kTooSlow = "{}'s answer did not finish within {}, so Ovel stopped it.";

}  // namespace

std::chrono::milliseconds answer_limit() { return std::chrono::milliseconds(g_answer_limit_ms.load()); }

// previous_ is read before the body stores the new limit, so the destructor can put the old one
// back; nested scopes unwind in reverse order.
ScopedAnswerLimit::ScopedAnswerLimit(std::chrono::milliseconds limit) : previous_(answer_limit()) {
  g_answer_limit_ms.store(limit.count());
}
ScopedAnswerLimit::~ScopedAnswerLimit() { g_answer_limit_ms.store(previous_.count()); }

std::string duration_text(std::chrono::milliseconds limit) {
  const std::int64_t ms = limit.count();
  // 90'000 ms is no whole number of minutes and becomes "90 seconds"; ms > 0 makes zero "0
  // seconds" rather than "0 minutes".
  if (ms > 0 && ms % 60'000 == 0) {
    const std::int64_t minutes = ms / 60'000;
    return fmt::format("{} minute{}", minutes, minutes == 1 ? "" : "s");
  }
  if (ms % 1000 == 0) return fmt::format("{} second{}", ms / 1000, ms == 1000 ? "" : "s");
  return fmt::format("{:g} seconds", static_cast<double>(ms) / 1000.0);
}

AnswerBounds::AnswerBounds() : started_(std::chrono::steady_clock::now()), limit_(answer_limit()) {}

bool AnswerBounds::take(std::size_t bytes) {
  received_ += bytes;
  // An answer of exactly 16 MiB still passes; one byte more fails.
  return received_ <= kMaxAnswerBytes;
}

bool AnswerBounds::out_of_time(bool timed_out) const {
  // For 15 minutes a tenth is 90 seconds, so the slack is cut to 1 second; for a 500 ms limit it
  // is 50 ms, and 450 ms count as met.
  const auto slack = std::min<std::chrono::milliseconds>(limit_ / 10, std::chrono::seconds(1));
  return timed_out && std::chrono::steady_clock::now() - started_ >= limit_ - slack;
}

std::string AnswerBounds::too_long(std::string_view peer) {
  return fmt::format(kTooLong, peer, text::size_text(kMaxAnswerBytes));
}

std::string AnswerBounds::too_slow(std::string_view peer) const {
  return fmt::format(kTooSlow, peer, duration_text(limit_));
}

}  // namespace ovel::model
