// The brief's cloud readers (readers.h).
#include "brief/readers.h"

#include "brief/local_time.h"
#include "brief/narrative.h"
#include "cloud/calls.h"
#include "store/settings.h"
#include "text/time.h"

namespace ovel::brief {
namespace {

// Pages through three cloud lists and turns the answers into what the brief pass uses. The
// calendar and the tasks come back with a SourceCoverage that says whether the list is complete,
// partial or unavailable; the corrections carry a mark instead. Nothing is written to the store
// here: the caller stores the mark once the narrative that used the corrections is saved.
constexpr std::string_view kCalendarPartial = "not every event today was read";
constexpr std::string_view kTasksPartial = "not every task was read";

coverage::SourceCoverage read_in(coverage::Reading reading, std::size_t items, std::optional<std::string> why) {
  return {reading, static_cast<std::uint64_t>(items), std::move(why), std::nullopt};
}

}  // namespace

std::string_view unread_reason(cloud::CloudErrorKind kind) {
  using K = cloud::CloudErrorKind;
  // The default covers the remaining error kinds, so a kind without its own phrase still gets a
  // reason. The views point at literals and never expire.
  switch (kind) {
    case K::NotSignedIn:
      return "signed out of Ovel";
    case K::TierRequired:
      return "not included in this plan";
    case K::MissingScope:
      return "Ovel needs permission again";
    case K::RateLimited:
      return "Ovel asked too often; it will try again";
    default:
      return "could not be reached";
  }
}

CorrectionsRead read_corrections(store::Store& store, auth::AuthState& state, std::stop_token stop) {
  auto stored = store::sync_get(store, kCorrectionsSinceKey);
  // A setting that cannot be read is treated like a missing one: the paging starts without a lower
  // bound.
  std::optional<std::string> since = stored ? *stored : std::nullopt;
  CorrectionsRead out;
  std::vector<cloud::Correction> read;
  for (std::size_t page = 0; page < kCorrectionPages; ++page) {
    auto answer = cloud::narrative_corrections(state, since, stop);
    // If the third page fails, the lines of the first two stay and the mark is the latest one they
    // gave, so the later corrections are still ahead of it.
    if (!answer) break;
    read.insert(read.end(), answer->corrections.begin(), answer->corrections.end());
    // The mark comes only from an answer, never from the stored setting, so none means there is
    // nothing new to store.
    if (answer->latest_at) {
      since = answer->latest_at;
      out.mark = answer->latest_at;
    }
    if (!answer->has_more) break;
  }
  out.lines = correction_lines(read);
  // Drops lines from the front: of 45 the first five go. The size check also guards the iterator
  // arithmetic, since with 30 lines end() - 40 would lie before begin().
  if (out.lines.size() > kCorrectionLines)
    out.lines.erase(out.lines.begin(), out.lines.end() - static_cast<std::ptrdiff_t>(kCorrectionLines));
  return out;
}

CalendarRead read_calendar(auth::AuthState& state, std::chrono::year_month_day today, const date::time_zone& zone,
                           std::stop_token stop) {
  const WallClock midnight{std::chrono::sys_days(today).time_since_epoch()};
  // The day is added on the wall clock and each end is converted by itself, so the window ends at
  // the next local midnight even when the UTC offset changes in between.
  const WallClock next{midnight + std::chrono::seconds(86'400)};
  cloud::CalendarQuery query{.from = text::iso_long(local_to_utc(midnight, zone)),
                             .to = text::iso_long(local_to_utc(next, zone)),
                             .cursor = std::nullopt,
                             .limit = kCalendarPageSize};
  std::vector<cloud::CalendarEvent> events;
  bool more = false;
  for (std::size_t page = 0; page < kCalendarPages; ++page) {
    auto answer = cloud::calendar(state, query, stop);
    // Events from earlier pages are discarded too, so a failed read never passes for a short day.
    if (!answer)
      return {std::nullopt, coverage::SourceCoverage::unavailable(std::string(unread_reason(answer.error().kind)))};
    events.insert(events.end(), answer->events.begin(), answer->events.end());
    // Stays true only when the last allowed page still names a next one, that is after 4 pages of
    // 50; the result is then partial.
    more = answer->next_cursor.has_value();
    if (!more) break;
    query.cursor = answer->next_cursor;
  }
  std::vector<Meeting> found = meetings(events, zone);
  // Counted before the move below, which takes the list's contents.
  const std::size_t n = found.size();
  return {std::move(found), more ? read_in(coverage::Reading::partial, n, std::string(kCalendarPartial))
                                 : read_in(coverage::Reading::complete, n, std::nullopt)};
}

TasksRead read_tasks(auth::AuthState& state, std::chrono::year_month_day today, std::stop_token stop) {
  // Going through sys_days carries over month ends: 31 January gives 1 February.
  const std::chrono::year_month_day tomorrow{std::chrono::sys_days(today) + std::chrono::days(1)};
  std::vector<OpenTask> selected;
  std::optional<std::string> cursor;
  bool more = false;
  for (std::size_t page = 0; page < kTaskPages; ++page) {
    auto answer = cloud::tasks(state, cursor, kTaskPageSize, stop);
    if (!answer)
      return {std::nullopt, coverage::SourceCoverage::unavailable(std::string(unread_reason(answer.error().kind)))};
    std::vector<OpenTask> picked = open_tasks(answer->tasks, tomorrow);
    selected.insert(selected.end(), std::make_move_iterator(picked.begin()), std::make_move_iterator(picked.end()));
    more = answer->next_cursor.has_value();
    if (!more) break;
    cursor = answer->next_cursor;
  }
  // The count is taken before the cut: with 12 tasks selected, 8 are returned and the coverage
  // says 12.
  const std::size_t n = selected.size();
  if (selected.size() > kTasksKept) selected.resize(kTasksKept);
  return {std::move(selected), more ? read_in(coverage::Reading::partial, n, std::string(kTasksPartial))
                                    : read_in(coverage::Reading::complete, n, std::nullopt)};
}

}  // namespace ovel::brief
