// The limits on one model answer (answer_limits.h).
#include "vocabulary/answer_limits.h"

#include <atomic>
#include <cstdint>

#include <fmt/format.h>

namespace ovel::model {
namespace {

std::atomic<std::int64_t> g_answer_limit_ms{15 * 60 * 1000};

}  // namespace

std::chrono::milliseconds answer_limit() { return std::chrono::milliseconds(g_answer_limit_ms.load()); }

ScopedAnswerLimit::ScopedAnswerLimit(std::chrono::milliseconds limit) : previous_(answer_limit()) {
  g_answer_limit_ms.store(limit.count());
}
ScopedAnswerLimit::~ScopedAnswerLimit() { g_answer_limit_ms.store(previous_.count()); }

std::string duration_text(std::chrono::milliseconds limit) {
  const std::int64_t ms = limit.count();
  if (ms > 0 && ms % 60'000 == 0) {
    const std::int64_t minutes = ms / 60'000;
    return fmt::format("{} minute{}", minutes, minutes == 1 ? "" : "s");
  }
  if (ms % 1000 == 0) return fmt::format("{} second{}", ms / 1000, ms == 1000 ? "" : "s");
  return fmt::format("{:g} seconds", static_cast<double>(ms) / 1000.0);
}

}  // namespace ovel::model
