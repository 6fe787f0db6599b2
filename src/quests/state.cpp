// The moves of a quest after a run (see state.h), its status words and the
// verdict's outcome words.
#include "quests/state.h"

#include <fmt/format.h>

#include "quests/sentences.h"
#include "rt/clock.h"
#include "text/time.h"

namespace ovel::quests {

// Turns statuses and verdicts into their stored words, and decides what a quest does after a run.
// status_text indexes the JSON name array by the enum's value, so the enum and that array must
// keep the same order; status_from_text goes back through the same words. next_state is a chain of
// early returns in which the first match wins, and later turns a delay into the stored time stamp.
// Apart from later's clock fallback, results depend on the arguments alone.
std::string_view status_text(Status status) {
  return json_variant_names(text::Tag<Status>{}).at(static_cast<std::size_t>(status));
}

Status status_from_text(std::string_view text) {
  for (Status s : {Status::paused, Status::stuck, Status::done, Status::stopped}) {
    if (text == status_text(s)) return s;
  }
  return Status::running;
}

std::string_view outcome_text(const Verdict& verdict) {
  struct Word {
    std::string_view operator()(const Continue&) const { return "continue"; }
    std::string_view operator()(const Done&) const { return "done"; }
    std::string_view operator()(const Stuck&) const { return "stuck"; }
    std::string_view operator()(const Failed&) const { return "failed"; }
  };
  return std::visit(Word{}, verdict);
}

const agent_run::Baton* baton_of(const Verdict& verdict) {
  if (const auto* v = std::get_if<Continue>(&verdict)) return &v->baton;
  if (const auto* v = std::get_if<Done>(&verdict)) return &v->baton;
  if (const auto* v = std::get_if<Stuck>(&verdict)) return &v->baton;
  return nullptr;
}

std::string duration_text(std::uint64_t ms) {
  constexpr std::uint64_t kMinute = 60'000;
  constexpr std::uint64_t kHour = 3'600'000;
  // Whole minutes, rounded down: 59,999 ms reads "0m", and 7,260,000 ms is 121 minutes, so "2h
  // 1m".
  if (ms < kHour) return fmt::format("{}m", ms / kMinute);
  return fmt::format("{}h {}m", ms / kHour, (ms / kMinute) % 60);
}

NextState next_state(const Quest& quest, const Verdict& verdict, std::uint32_t runs, std::uint64_t spent_ms,
                     std::uint32_t failures) {
  if (std::holds_alternative<Done>(verdict)) return {.status = Status::done};
  if (const auto* stuck = std::get_if<Stuck>(&verdict)) {
    return {.status = Status::stuck, .reason = stuck->baton.blocked.value_or(stuck->baton.next_action)};
  }
  const auto* failed = std::get_if<Failed>(&verdict);
  // With a tolerance of 2, the third failure stops here; a first or second one falls through, so
  // the budget and the run cap can still end the quest.
  if (failed && failures > kFailuresTolerated) {
    return {.status = Status::stuck, .reason = fmt::format(sentence::kFailedInARow, failures,
                                                           failed->reason)};
  }
  // Reaching the budget exactly counts as spent.
  if (quest.budget_ms && spent_ms >= *quest.budget_ms) {
    return {.status = Status::stuck,
            .reason = fmt::format(sentence::kUsedTimeBudget, duration_text(*quest.budget_ms))};
  }
  // `runs` already includes this run, so with max_runs 5 the fifth run is the last.
  if (runs >= quest.max_runs) {
    return {.status = Status::stuck, .reason = fmt::format(sentence::kReachedRunLimit, quest.max_runs)};
  }
  const bool second_failure = failed && failures == kFailuresTolerated;
  return {.status = Status::running, .delay = second_failure ? kRetryDelay : kNextRunDelay};
}

std::string later(std::string_view instant, std::chrono::nanoseconds delay) {
  const text::Instant from = text::parse_rfc3339(instant).value_or(rt::clock().now());
  return text::iso_millis(from + delay);
}

}  // namespace ovel::quests
