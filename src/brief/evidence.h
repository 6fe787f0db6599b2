// The morning brief's evidence: what the brief pass gathered (the owed list,
// the conversations that moved, today's meetings, the open tasks, the
// narrative and how much of each source could be read), the selections that
// fill it, and the texts made of it. The evidence text is written to the
// model and is also what the output guards hold the answer to.
//
// Absent and empty differ throughout: an absent list is a source that could
// not be read ("(could not be read this morning)"), an empty one a source
// read with nothing in it. Evidence lines are not fenced: they are the
// program's own account of the founder's data, not mail text.
// Pure functions; nothing here fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>

#include "brief/local_time.h"
#include "cloud/records/calendar.h"
#include "vocabulary/cloud_tasks.h"
#include "coverage/coverage.h"
#include "store/ledger/entries.h"
#include "store/mail/chains.h"
#include "store/mail/simulation.h"

namespace ovel::brief {

// Per conversation id: its messages marked test or sandbox, and all its messages.
using Simulated = std::map<std::string, store::SimulationCount>;

// One of today's meetings as the evidence lists it.
struct Meeting {
  std::string title;                   // "(untitled)" when the event has none; an empty one stays empty
  std::string time;                    // local "HH:MM", "all day", or the start text when unreadable
  std::vector<std::string> attendees;  // at most four, in the event's order

  friend bool operator==(const Meeting&, const Meeting&) = default;
};

// One open task due soon.
struct OpenTask {
  std::string title;
  std::optional<std::string> due;  // as the task list gives it; none even when scheduled

  friend bool operator==(const OpenTask&, const OpenTask&) = default;
};

struct BriefInputs {
  std::string today;                                     // human_day() of the pass's local date
  std::optional<std::string> narrative;                  // the narrative's content, if one reads
  std::vector<store::StoredChain> moved;                 // moved_since()
  std::optional<std::vector<store::LedgerEntry>> owed;   // none: the ledger could not be read
  std::optional<std::vector<Meeting>> meetings;          // none: the calendar could not be read
  std::optional<std::vector<OpenTask>> tasks;            // none: the task list could not be read
  Simulated simulated;
  ::ovel::coverage::BriefCoverage coverage;
};

// How far a conversation's stored summary reaches, as a note that is empty
// or begins with ", ": the watermark's date (its first ten bytes) and how
// many newer messages the summary leaves out; "summary coverage unknown"
// for a summary without a watermark; nothing without a summary.
std::string coverage(const store::StoredChain& chain);

// The ledger entries without those whose evidence mail is test or sandbox
// mail by its subject (noise::simulated); an entry whose evidence subject
// is unknown stays.
std::vector<store::LedgerEntry> without_test_mail(std::vector<store::LedgerEntry> entries);

// Whether the conversation is made only of test or sandbox mail.
bool wholly_simulated(const store::StoredChain& chain, const Simulated& simulated);

// How far back, in hours, the brief looks for conversations that moved.
inline constexpr std::int64_t kMovedWindowHours = 36;

// The conversations that moved: in their given order, at most fifteen, each
// with a summary (an empty one counts), a last message no more than `window`
// hours before `now` (exactly the window still counts; a time in the future
// counts as now; a time that is not RFC 3339 never moved) and not made only
// of test mail. `now` is the pass's wall-clock reading, taken as UTC with
// local_to_utc().
std::vector<store::StoredChain> moved_since(std::span<const store::StoredChain> chains,
                                            const Simulated& simulated, WallClock now, std::int64_t window_hours,
                                            const date::time_zone& zone);

// The open tasks ("todo", "in_progress" or "waiting", exactly) whose due
// date or scheduled date is on or before `limit`: a task due next week but
// scheduled for today is listed, with its due date. A date counts by its
// first ten characters read as YYYY-MM-DD; a missing, shorter or unreadable
// one does not, and the other is tried. Overdue tasks count.
std::vector<OpenTask> open_tasks(std::span<const cloud::TaskListItem> tasks, std::chrono::year_month_day limit);

// One meeting per event, in order, none dropped: local start time (or
// "all day"), title, and the labels of the first four participants that
// have one (a named participant by name, else by address).
std::vector<Meeting> meetings(std::span<const cloud::CalendarEvent> events, const date::time_zone& zone);

// The evidence text: the today line, then the owed, conversations, calendar
// and tasks blocks, each source's coverage noted where it was not read
// completely.
std::string brief_evidence(const BriefInputs& in);

// The user prompt: the today line, the narrative as background, the whole
// evidence, and the closing instruction.
std::string build_brief_prompt(const BriefInputs& in);

}  // namespace ovel::brief
