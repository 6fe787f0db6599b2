// The local model's recent load and the founder's pace (see load.h).
#include "budget/load.h"

#include <algorithm>
#include <chrono>

#include <date/tz.h>

#include "store/settings.h"

namespace ovel::budget {
namespace {

using std::chrono::milliseconds;

// Turns stored call records into a load figure: calls_since fetches them, busy_ms cuts each to a
// window and adds up the milliseconds, and recent_share and minutes_today apply that to the last
// ten minutes and to the local day. The store is read afresh on each call, with nothing cached.
constexpr std::int64_t kWindowMs = 600'000;

}  // namespace

Pace pace(store::Store& store) {
  auto stored = store::sync_get(store, "budget.pace");
  if (!stored || !*stored) return Pace::gentle;
  return parse_pace(**stored).value_or(Pace::gentle);
}

std::vector<Call> calls_since(store::Store& store, text::Instant since) {
  std::vector<Call> calls;
  auto reader = store.read();
  if (!reader) return calls;
  auto st = reader->conn().prepare(kCallsSince);
  if (!st) return calls;
  st->bind(1, text::iso_millis(since));
  auto walked = st->rows([&](const store::Stmt& row) {
    if (row.type(1) != store::Stmt::Type::integer) return;
    auto at = row.text(0);
    if (!at) return;
    auto instant = text::parse_rfc3339(*at);
    if (!instant) return;
    // The type check above makes it sound to dereference the integer here.
    calls.push_back(Call{text::unix_millis(*instant), *row.int64(1)});
  });
  // A walk that fails midway drops the rows already gathered, so a partial list is never counted.
  if (!walked) calls.clear();
  return calls;
}

std::int64_t busy_ms(std::span<const Call> calls, text::Instant from, text::Instant to) {
  const std::int64_t start = text::unix_millis(from);
  const std::int64_t end = text::unix_millis(to);
  std::int64_t total = 0;
  for (const Call& c : calls) {
    // A duration longer than the epoch's age cannot be a real call; holding
    // it there keeps the subtraction in range.
    const std::int64_t ms = std::clamp<std::int64_t>(c.ms, 0, std::max<std::int64_t>(c.at, 0));
    // For a window from 12:00 to 12:10, a call recorded at 12:01 with 180,000 ms began at 11:58
    // and adds 60,000. A call wholly outside gives zero or less and is skipped.
    const std::int64_t overlap = std::min(c.at, end) - std::max(c.at - ms, start);
    if (overlap > 0) total += overlap;
  }
  return total;
}

int recent_share(store::Store& store, text::Instant now) {
  const text::Instant since = now - milliseconds(kWindowMs);
  const std::vector<Call> calls = calls_since(store, since);
  if (calls.empty()) return 0;
  const std::int64_t total = busy_ms(calls, since, now);
  // One percent of the window is 6,000 ms, so 150,000 busy ms give 25, rounded down. Overlapping
  // calls can add up to more than the window, hence the upper clamp.
  return static_cast<int>(std::clamp<std::int64_t>(total / (kWindowMs / 100), 0, 100));
}

text::Instant start_of_today(text::Instant now, const date::time_zone& zone) {
  const auto local = zone.to_local(std::chrono::floor<std::chrono::seconds>(now));
  const date::local_seconds midnight{std::chrono::floor<date::days>(local)};
  const date::local_info info = zone.get_info(midnight);
  switch (info.result) {
    case date::local_info::unique:
    // Subtracting the offset turns local time into UTC: at two hours ahead, midnight is 22:00 UTC
    // the day before.
    case date::local_info::ambiguous:
      // The first offset is the one in force before a repeat: the earlier midnight.
      return text::Instant(midnight.time_since_epoch() - info.first.offset);
    case date::local_info::nonexistent: break;
  }
  return now - std::chrono::hours(24);
}

std::int64_t minutes_today(store::Store& store, text::Instant now, const date::time_zone& zone) {
  const text::Instant from = start_of_today(now, zone);
  return busy_ms(calls_since(store, from), from, now) / 60'000;
}

}  // namespace ovel::budget
