// The brief's evidence: selections and the evidence and prompt texts.
#include "brief/evidence.h"

#include <fmt/format.h>

#include <algorithm>

#include "brief/evidence_parts.h"
#include "brief/prompts.h"
#include "noise/simulated.h"
#include "text/time.h"
#include "text/unicode.h"

namespace ovel::brief {

namespace detail {

// Empty when the chain has no entry or no simulated messages, so the moved line can take the
// result unconditionally. The template is checked only when it runs: its placeholders must fit
// these two counts in this order, or fmt throws.
std::string test_note(const store::StoredChain& chain, const Simulated& simulated) {
  const auto it = simulated.find(chain.id);
  if (it == simulated.end() || it->second.simulated == 0) return {};
  return fmt::format(fmt::runtime(prompt::kTestNote), it->second.simulated, it->second.messages);
}

std::string_view title_of(const store::StoredChain& chain) {
  return chain.title ? std::string_view(*chain.title) : prompt::kNoSubject;
}

// A missing stamp and one that does not parse both give none, which moved_since treats as a reason
// to skip the chain.
std::optional<text::Instant> last_message(const store::StoredChain& chain) {
  if (!chain.last_message_at) return std::nullopt;
  return text::parse_rfc3339(text::trim(*chain.last_message_at));
}

std::chrono::nanoseconds age(text::Instant then, text::Instant now) {
  // A message stamped ahead of now counts as brand new instead of getting a negative age.
  return then > now ? std::chrono::nanoseconds(0) : now - then;
}

}  // namespace detail

namespace {

constexpr std::size_t kMovedMost = 15;
constexpr std::size_t kAttendeesMost = 4;
// A window beyond a century is as good as no limit, and keeps the
// nanosecond arithmetic in range.
constexpr std::int64_t kWindowHoursMost = 1'000'000;

// A status outside these three, an unfamiliar one included, counts as not open.
bool open_status(std::string_view status) {
  return status == "todo" || status == "in_progress" || status == "waiting";
}

// The first ten characters of a task date read as YYYY-MM-DD.
std::optional<std::chrono::year_month_day> task_date(const std::optional<std::string>& text) {
  if (!text || text::code_points(*text) < 10) return std::nullopt;
  const auto head = text::take_code_points(*text, 10);
  // Ten code points that are also ten bytes must all be ASCII, so the indexing below hits whole
  // characters. "2024-05-01T09:00:00Z" passes as 2024-05-01 and its time is ignored.
  if (head.size() != 10 || head[4] != '-' || head[7] != '-') return std::nullopt;
  int fields[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f)
    for (std::size_t i = 0; i < lengths[f]; ++i) {
      const char c = head[starts[f] + i];
      // Signs and spaces are refused, so each field is plain digits: "05" builds 0, then 0 * 10 +
      // 5 = 5.
      if (c < '0' || c > '9') return std::nullopt;
      fields[f] = fields[f] * 10 + (c - '0');
    }
  const std::chrono::year_month_day d{std::chrono::year(fields[0]),
                                      std::chrono::month(static_cast<unsigned>(fields[1])),
                                      std::chrono::day(static_cast<unsigned>(fields[2]))};
  // Well-formed digits can still name no real day, such as 2023-02-30.
  if (!d.ok()) return std::nullopt;
  return d;
}

// A participant's label; none for an object with no usable name and no address.
std::optional<std::string> attendee_label(const cloud::Attendee& a) {
  // A bare entry is used as it is, without trimming or a check for blank text.
  if (const auto* bare = std::get_if<cloud::Attendee::Bare>(&a.form)) return bare->text;
  const auto& full = std::get<cloud::Attendee::Full>(a.form);
  if (full.name) {
    const auto name = text::trim(*full.name);
    if (!name.empty()) return std::string(name);
  }
  // A missing or blank name falls back to the address, which may itself be absent.
  return full.email;
}

// The coverage line of a source read incompletely, or nothing.
std::string coverage_line(const ::ovel::coverage::SourceCoverage& s) {
  using ::ovel::coverage::Reading;
  const std::string_view reason = s.reason ? std::string_view(*s.reason) : prompt::kNoReason;
  std::string_view phrase;
  switch (s.reading) {
    case Reading::complete:
      return {};
    case Reading::partial:
      phrase = prompt::kPartlyRead;
      break;
    case Reading::stale:
      phrase = prompt::kStaleRead;
      break;
    case Reading::unavailable:
    case Reading::not_checked:
      phrase = prompt::kNotReadThisMorning;
      break;
  }
  // The reason fills the phrase first and the finished phrase fills the line. Both go in as
  // arguments, so braces inside a reason are printed, not read as placeholders.
  return fmt::format(fmt::runtime(prompt::kCoverageLine), fmt::format(fmt::runtime(phrase), reason));
}

// Each line after the first gets two spaces, "a\nb" becoming "a\n  b", so a summary of several
// lines stays visibly inside its chain's entry.
std::string indented(std::string_view summary) {
  std::string out;
  out.reserve(summary.size());
  for (char c : summary) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

void owed_block(std::string& out, const BriefInputs& in) {
  out += prompt::kOwedHeader;
  // A ledger that could not be read is told apart from an empty one, so a failed read never
  // reaches the model as nothing being open.
  if (!in.owed) {
    out += prompt::kUnreadable;
    return;
  }
  if (in.owed->empty()) {
    out += prompt::kNothingOpen;
    return;
  }
  for (const store::LedgerEntry& e : *in.owed) {
    const std::string due = e.due_raw ? fmt::format(fmt::runtime(prompt::kOwedDue), *e.due_raw) : std::string();
    out += fmt::format(fmt::runtime(prompt::kOwedLine), text::trim(e.action_text), e.owed_by, e.ball_in_court, due);
  }
}

void moved_block(std::string& out, const BriefInputs& in) {
  out += prompt::kMovedHeader;
  // Written before the empty check, so a morning without moved chains still says when the mail was
  // read incompletely.
  out += coverage_line(in.coverage.mail);
  if (in.moved.empty()) {
    out += prompt::kNone;
    return;
  }
  for (const store::StoredChain& c : in.moved) {
    const std::string_view latest = c.last_message_at ? std::string_view(*c.last_message_at) : prompt::kUnknown;
    const std::string summary = c.summary ? indented(*c.summary) : std::string(prompt::kNotSummarised);
    out += fmt::format(fmt::runtime(prompt::kMovedLine), detail::title_of(c), c.message_count, latest, coverage(c),
                       detail::test_note(c, in.simulated), summary);
  }
}

void calendar_block(std::string& out, const BriefInputs& in) {
  out += prompt::kCalendarHeader;
  if (!in.meetings) {
    out += prompt::kUnreadable;
    return;
  }
  // There is no return here, unlike in owed_block: the coverage line at the end must still qualify
  // an empty calendar whose source was only partly read.
  if (in.meetings->empty()) out += prompt::kNothingScheduled;
  for (const Meeting& m : *in.meetings) {
    const std::string with = m.attendees.empty()
                                 ? std::string()
                                 : fmt::format(fmt::runtime(prompt::kMeetingWith), fmt::join(m.attendees, ", "));
    out += fmt::format(fmt::runtime(prompt::kMeetingLine), m.time, m.title, with);
  }
  out += coverage_line(in.coverage.calendar);
}

void tasks_block(std::string& out, const BriefInputs& in) {
  out += prompt::kTasksHeader;
  if (!in.tasks) {
    out += prompt::kUnreadable;
    return;
  }
  // As with the calendar, an empty list goes on to the coverage line.
  if (in.tasks->empty()) out += prompt::kNone;
  for (const OpenTask& t : *in.tasks) {
    const std::string due = t.due ? fmt::format(fmt::runtime(prompt::kTaskDue), *t.due) : std::string();
    out += fmt::format(fmt::runtime(prompt::kTaskLine), t.title, due);
  }
  out += coverage_line(in.coverage.tasks);
}

}  // namespace

// Says how far a chain's summary can be relied on. With a through date and nothing pending it adds
// nothing; with messages pending it gives the date and their number; a summary without a through
// date is marked as unknown; without either there is nothing to say.
std::string coverage(const store::StoredChain& chain) {
  if (chain.summary_through_at) {
    if (chain.pending_messages <= 0) return {};
    const auto n = chain.pending_messages;
    return fmt::format(fmt::runtime(prompt::kSummaryThrough), text::date_part(*chain.summary_through_at), n,
                       n == 1 ? "" : "s");
  }
  return chain.summary ? std::string(prompt::kSummaryUnknown) : std::string();
}

std::vector<store::LedgerEntry> without_test_mail(std::vector<store::LedgerEntry> entries) {
  // An entry without an evidence subject cannot be judged and stays. The remaining entries keep
  // their order.
  std::erase_if(entries, [](const store::LedgerEntry& e) {
    return e.evidence_subject && noise::simulated(*e.evidence_subject);
  });
  return entries;
}

bool wholly_simulated(const store::StoredChain& chain, const Simulated& simulated) {
  const auto it = simulated.find(chain.id);
  // The zero check matters because 0 of 0 would otherwise count as wholly simulated. 3 of 3 is
  // true; 2 of 3 is false, and such a chain stays in the brief with a test note.
  return it != simulated.end() && it->second.messages != 0 && it->second.simulated == it->second.messages;
}

std::vector<store::StoredChain> moved_since(std::span<const store::StoredChain> chains,
                                            const Simulated& simulated, WallClock now, std::int64_t window_hours,
                                            const date::time_zone& zone) {
  const text::Instant at = local_to_utc(now, zone);
  // The upper bound is 3.6e18 nanoseconds, under the signed 64-bit limit of about 9.2e18. Any
  // negative window becomes -1 hour, which admits nothing because age() is never below zero.
  const std::chrono::nanoseconds window = std::chrono::hours(std::clamp<std::int64_t>(window_hours, -1, kWindowHoursMost));
  std::vector<store::StoredChain> out;
  for (const store::StoredChain& c : chains) {
    // The cap keeps the first fifteen that qualify in the caller's order; nothing is sorted here,
    // so that order decides which chains are left out.
    if (out.size() == kMovedMost) break;
    if (!c.summary || wholly_simulated(c, simulated)) continue;
    const auto last = detail::last_message(c);
    // A message exactly as old as the window is still kept.
    if (!last || detail::age(*last, at) > window) continue;
    out.push_back(c);
  }
  return out;
}

std::vector<OpenTask> open_tasks(std::span<const cloud::TaskListItem> tasks, std::chrono::year_month_day limit) {
  std::vector<OpenTask> out;
  for (const cloud::TaskListItem& t : tasks) {
    if (!open_status(t.status)) continue;
    // The limit day itself counts, and a date that is missing or does not read never qualifies.
    const auto by_limit = [&](const std::optional<std::string>& date) {
      const auto when = task_date(date);
      return when && std::chrono::sys_days(*when) <= std::chrono::sys_days(limit);
    };
    // Either date is enough. With a limit of 2024-05-10, a task scheduled for 2024-05-09 and due
    // 2024-05-20 is kept.
    if (!by_limit(t.due_date) && !by_limit(t.scheduled_for)) continue;
    // Only the due date is carried on, so a task chosen by its scheduled day shows a later due
    // date, or none.
    out.push_back({t.title, t.due_date});
  }
  return out;
}

std::vector<Meeting> meetings(std::span<const cloud::CalendarEvent> events, const date::time_zone& zone) {
  std::vector<Meeting> out;
  out.reserve(events.size());
  for (const cloud::CalendarEvent& e : events) {
    Meeting m{.title = e.title.value_or(std::string(prompt::kUntitled)),
              .time = e.is_all_day ? std::string(prompt::kAllDay) : local_hhmm(e.start_at, zone)};
    for (const cloud::Attendee& a : e.participants) {
      // The limit counts labels, not participants, so someone without a usable name or address
      // takes no place.
      if (m.attendees.size() == kAttendeesMost) break;
      if (auto label = attendee_label(a)) m.attendees.push_back(std::move(*label));
    }
    out.push_back(std::move(m));
  }
  return out;
}

// The standing narrative stays out of this text and is added by build_brief_prompt alone, so a
// date or amount found only in the narrative is not part of the evidence.
std::string brief_evidence(const BriefInputs& in) {
  std::string out = fmt::format(fmt::runtime(prompt::kToday), in.today);
  owed_block(out, in);
  moved_block(out, in);
  calendar_block(out, in);
  tasks_block(out, in);
  return out;
}

std::string build_brief_prompt(const BriefInputs& in) {
  std::string out = fmt::format(fmt::runtime(prompt::kToday), in.today);
  out += prompt::kNarrativeHeader;
  const auto narrative = in.narrative ? text::trim(*in.narrative) : std::string_view();
  // A narrative of nothing but blanks is treated like an absent one.
  out += narrative.empty() ? prompt::kNoNarrative : narrative;
  out += '\n';
  // Calling the same builder keeps the evidence in the prompt identical to what brief_evidence
  // returns for the same inputs, so an answer can be checked against the text the model saw.
  out += brief_evidence(in);
  out += prompt::kWriteBrief;
  return out;
}

}  // namespace ovel::brief
