// The body queue's memory of failures (body_tries.h).
#include "ingest/body_tries.h"

#include <algorithm>

#include <fmt/format.h>

#include "ingest/sentences.h"

namespace ovel::ingest {

// Decides which message bodies are fetched, in what order, and which failures count against them.
// Past counts come in as arguments, while BodyFailures keeps one run's state: failed() sets
// message-owned failures aside, came() or checked(true) hands them back for counting, and
// checked(false) drops them. A failure stamped exactly at `rested_since` no longer rests.
bool resting(const store::FailedBody& f, std::string_view rested_since) {
  return f.tries >= kBodyTries && !f.at.empty() && f.at > rested_since;
}

std::uint64_t resting_count(const store::FailedBodies& failures, std::string_view rested_since) {
  return static_cast<std::uint64_t>(
      std::ranges::count_if(failures, [&](const auto& entry) { return resting(entry.second, rested_since); }));
}

std::vector<std::string> body_order(std::vector<std::string> waiting, const store::FailedBodies& failures,
                                    std::string_view rested_since, std::size_t limit) {
  auto tries = [&](const std::string& id) -> std::uint32_t {
    auto it = failures.find(id);
    return it == failures.end() ? 0 : it->second.tries;
  };
  // Resting ids go before the cut to `limit`, so they take no places. With limit 2 and a (1 try),
  // b (0), c (resting) and d (0), c is dropped, the sort gives b, d, a, and b and d are returned.
  std::erase_if(waiting, [&](const std::string& id) {
    auto it = failures.find(id);
    return it != failures.end() && resting(it->second, rested_since);
  });
  // Stability keeps the caller's order among ids with equal counts.
  std::stable_sort(waiting.begin(), waiting.end(),
                   [&](const std::string& a, const std::string& b) { return tries(a) < tries(b); });
  if (waiting.size() > limit) waiting.resize(limit);
  return waiting;
}

std::vector<store::SkippedMessage> given_up(std::span<const std::pair<std::string, std::string>> failed,
                                            const store::FailedBodies& now) {
  std::vector<store::SkippedMessage> out;
  for (const auto& [id, sentence] : failed) {
    auto it = now.find(id);
    // `now` must already include this run's failures: an id with two earlier failures is listed
    // only once its count reads 3.
    if (it == now.end() || it->second.tries < kBodyTries) continue;
    out.push_back({.id = id,
                   .folder = {},
                   .uid = {},
                   .reason = fmt::format(fmt::runtime(kBodyGivenUp), it->second.tries, it->second.last),
                   .at = {}});
  }
  return out;
}

BodyFailures::Next BodyFailures::failed(std::string id, std::string sentence, Blame blame) {
  last_blame_ = blame;
  if (blame == Blame::message) held_.emplace_back(std::move(id), std::move(sentence));
  // Failures of either blame lengthen the row: the first two answer go_on, the third asks for a
  // check. Only message-owned ones are held.
  return ++in_a_row_ % kBodyFailuresInARow == 0 ? Next::check : Next::go_on;
}

std::vector<BodyFailures::Failed> BodyFailures::came(std::string_view id, std::size_t bytes) {
  came_ = true;
  in_a_row_ = 0;
  // On equal sizes the earlier body stays the check's choice.
  if (!smallest_ || bytes < smallest_bytes_) {
    smallest_ = std::string(id);
    smallest_bytes_ = bytes;
  }
  return take();
}

std::vector<BodyFailures::Failed> BodyFailures::checked(bool served) {
  // The row restarts whatever the outcome, so after a served check it takes three more failures to
  // ask again.
  in_a_row_ = 0;
  if (!served) {
    held_.clear();
    return {};
  }
  return take();
}

// The exchange empties `held_`, so each failure is handed out for counting once.
std::vector<BodyFailures::Failed> BodyFailures::take() { return std::exchange(held_, {}); }

}  // namespace ovel::ingest
