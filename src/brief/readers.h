// What the brief pass reads from the founder's cloud account: the
// corrections of the narrative, today's calendar and the open tasks. Each
// reader pages through one cloud list within fixed limits and never fails
// the pass: the corrections degrade to what was read, a calendar or task
// list that fails at any page is absent with a short reason for its kind.
// Blocking; each request carries the stop token.
#pragma once

#include <date/tz.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/state.h"
#include "brief/evidence.h"
#include "cloud/errors.h"
#include "coverage/coverage.h"
#include "store/store.h"

namespace ovel::brief {

inline constexpr std::string_view kCorrectionsSinceKey = "narrative.corrections_since";
inline constexpr std::size_t kCorrectionPages = 10;
inline constexpr std::size_t kCorrectionLines = 40;
inline constexpr std::size_t kCalendarPages = 4;
inline constexpr std::uint32_t kCalendarPageSize = 50;
inline constexpr std::size_t kTaskPages = 5;
inline constexpr std::uint32_t kTaskPageSize = 100;
inline constexpr std::size_t kTasksKept = 8;

// The reason a calendar or task read that failed gives its source.
std::string_view unread_reason(cloud::CloudErrorKind kind);

struct CorrectionsRead {
  std::vector<std::string> lines;   // correction_lines, the last 40
  std::optional<std::string> mark;  // a page's latest_at, only when one came in this read
};
// From narrative.corrections_since (no query without one), up to 10 pages;
// a failure stops the paging and keeps what was read.
CorrectionsRead read_corrections(store::Store& store, auth::AuthState& state, std::stop_token stop = {});

struct CalendarRead {
  std::optional<std::vector<Meeting>> meetings;  // none: the calendar could not be read
  coverage::SourceCoverage coverage;
};
// Today's meetings, the window the local day from 00:00 for 24 hours in
// `zone` ("+00:00" offsets), up to 4 pages of 50.
CalendarRead read_calendar(auth::AuthState& state, std::chrono::year_month_day today, const date::time_zone& zone,
                           std::stop_token stop = {});

struct TasksRead {
  std::optional<std::vector<OpenTask>> tasks;  // none: the task list could not be read; else at most 8
  coverage::SourceCoverage coverage;           // its items: every task selected
};
// The open tasks up to tomorrow, up to 5 pages of 100.
TasksRead read_tasks(auth::AuthState& state, std::chrono::year_month_day today, std::stop_token stop = {});

}  // namespace ovel::brief
