// Admission of the budgeted passes (see admit.h).
#include "budget/admit.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "budget/load.h"
#include "store/mail/work_queues.h"

namespace ovel::budget {
namespace {

// Decides whether a pass may start by testing pace, charge, kind and recent load in turn, then,
// for a queue pass on battery, the age of its waiting chains. admit leaves its verdict and the
// level that will remain in the shared Memory, while holds walks the same checks and records
// nothing, so a changed rule has to go into both. The two share held_before_the_queue, queue_times
// and freshness.
constexpr std::uint64_t kSummariseQueue = 20;
constexpr std::uint64_t kTriageQueue = 12;

// The queue's last message times; none when it cannot be read.
std::optional<std::vector<std::optional<std::string>>> queue_times(store::Store& store, std::string_view key) {
  // Every key except summarise reads the triage queue, so a further queue pass would need its own
  // branch here.
  auto chains = key == "summarise" ? store::chains_needing_summary(store, kSummariseQueue)
                                   : store::chains_needing_triage(store, kTriageQueue);
  if (!chains) return std::nullopt;
  std::vector<std::optional<std::string>> times;
  times.reserve(chains->size());
  for (store::StoredChain& c : *chains) times.push_back(std::move(c.last_message_at));
  return times;
}

// Changes the verdict alone; the queue and after notes stay as they were.
Admission refuse(Memory& memory, State why) {
  memory.remember([&](Remembered& r) { r.last_verdict = why; });
  return Admission::skip();
}

Admission grant(Memory& memory, std::string_view key, Waiting left, std::optional<std::uint32_t> bite) {
  memory.remember([&](Remembered& r) {
    r.last_verdict.reset();
    r.after.set(key, left);
  });
  return Admission{true, bite};
}

}  // namespace

QueueFreshness freshness(std::span<const std::optional<std::string>> last_message_at, text::Instant now) {
  const text::Instant day = now - std::chrono::seconds(86'400);
  const text::Instant fortnight = now - std::chrono::seconds(1'209'600);
  QueueFreshness q;
  for (const auto& text : last_message_at) {
    const std::optional<text::Instant> at = text ? text::parse_rfc3339(*text) : std::nullopt;
    // A time later than now also passes this test and counts as new.
    if (at && *at >= day) {
      q.waiting = Waiting::new_;
      ++q.fresh;
      continue;
    }
    const Waiting level = at && *at >= fortnight ? Waiting::recent : Waiting::backlog;
    // std::max relies on Waiting's enumerators rising with freshness. Chains aged 2 hours, 3 days
    // and one without a time give fresh 1, waiting new_ and left recent.
    q.waiting = std::max(q.waiting, level);
    q.left = std::max(q.left, level);
  }
  return q;
}

namespace {

// The refusals that need no queue, in admission's order.
std::optional<State> held_before_the_queue(store::Store& store, Kind kind, const platform::Power& power,
                                           text::Instant now) {
  const Pace p = pace(store);
  const int share = recent_share(store, now);
  const bool on_battery = power.on_battery();
  if (p == Pace::paused) return State::paused;
  if (power.charge && *power.charge < kLowBattery) return State::low_battery;
  if (on_battery && kind == Kind::heavy) return State::battery_waits;
  if (share >= busy_cap(p, on_battery)) return State::resting;
  return std::nullopt;
}

}  // namespace

Admission admit(store::Store& store, Memory& memory, std::string_view key, const platform::Power& power,
                text::Instant now) {
  const Kind kind = kind_of(key);
  if (kind == Kind::free) return Admission{};
  if (auto why = held_before_the_queue(store, kind, power, now)) return refuse(memory, *why);
  if (kind != Kind::queue) return grant(memory, key, Waiting::none, std::nullopt);

  const bool on_battery = power.on_battery();
  std::optional<QueueFreshness> queue;
  // The note is set before the battery decision, so a pass refused below still refreshes what the
  // reading shows. An unreadable queue leaves the earlier note in place.
  if (auto times = queue_times(store, key)) {
    queue = freshness(*times, now);
    note_queue(memory, key, queue->waiting);
  }
  if (!on_battery) return grant(memory, key, Waiting::none, std::nullopt);
  // With 3 new chains and 2 from last week, the bite is 3 and the after note is recent.
  if (queue && queue->fresh > 0) return grant(memory, key, queue->left, queue->fresh);
  return refuse(memory, State::battery_waits);
}

std::optional<State> holds(store::Store& store, std::string_view key, const platform::Power& power,
                           text::Instant now) {
  const Kind kind = kind_of(key);
  if (kind == Kind::free) return std::nullopt;
  if (auto why = held_before_the_queue(store, kind, power, now)) return why;
  // On mains the queue cannot change the answer, so it is not read.
  if (kind != Kind::queue || !power.on_battery()) return std::nullopt;
  auto times = queue_times(store, key);
  if (times && freshness(*times, now).fresh > 0) return std::nullopt;
  return State::battery_waits;
}

}  // namespace ovel::budget
