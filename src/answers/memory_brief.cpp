// Answers about what the founder told Ovel (memory), today's brief, and
// what happened overnight.
//
// Memory is the chief of staff's account's: only what a person stated,
// never what was inferred. The brief is the one this computer wrote today;
// without one, the overnight answer is what came in since yesterday and
// what Ovel did.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "answers/execute.h"
#include "answers/sentences.h"
#include "brief/local_brief.h"
#include "store/assistant/facts.h"
#include "store/assistant/founder_memory.h"
#include "store/assistant/rehome.h"
#include "text/unicode.h"

namespace ovel::answers::execute {
namespace {

using store::MemoryEntry;

// Builds three answers from what is stored on this computer. memory() loads the stored entries
// with their details, filters them by the asked scope and writes them grouped by namespace.
// brief() writes out today's brief, or says there is none and whether one ran in the last week.
// overnight() looks up the same brief first and hands over to brief(false) when it exists;
// otherwise it joins the texts of received() and activity(). A failed read becomes a failed Reply,
// while an empty optional means there is no answer to give here.
constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                      "July",    "August",   "September", "October", "November",
                                                      "December"};
// Starts on Sunday because c_encoding() numbers Sunday as 0; another order would name the wrong
// day.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// A namespace without a case here is shown under its raw name, so a new one still gets a heading.
std::string heading(std::string_view ns) {
  if (ns == "you") return "About you";
  if (ns == "areas") return "Areas of work";
  if (ns == "people") return "People";
  if (ns == "preferences") return "Preferences";
  return std::string(ns);
}

// " — you said: \"…\"" from the first quoted detail, or nothing.
std::string quote_part(const MemoryEntry& e) {
  // Stops at the first detail that has a quote, even if later ones have more. Trimming comes
  // before the cut, so leading blanks do not use up the 140 code points.
  for (const store::MemoryDetail& d : e.details)
    if (d.quote) return fmt::format(sentence::kYouSaid, text::take_code_points(text::trim(*d.quote), 140));
  return "";
}

// The needle must already be lower case, since only the entry's side is folded here. It matches
// anywhere inside a word, so "ann" also finds "planning". The quotes themselves are not searched,
// only path, summary and detail text.
bool mentions(const MemoryEntry& e, const std::string& needle) {
  if (text::to_lower(e.path).find(needle) != std::string::npos) return true;
  if (text::to_lower(e.summary).find(needle) != std::string::npos) return true;
  return std::any_of(e.details.begin(), e.details.end(), [&](const store::MemoryDetail& d) {
    return text::to_lower(d.detail).find(needle) != std::string::npos;
  });
}

// "Wednesday 12 March".
std::string day_words(Date d) {
  // Needs a valid date: the month is used as an index after subtracting one, so March (3) reads
  // slot 2.
  const std::chrono::weekday w{std::chrono::sys_days(d)};
  return fmt::format("{} {} {}", kWeekdays[w.c_encoding()], static_cast<unsigned>(d.day()),
                     kMonths[static_cast<unsigned>(d.month()) - 1]);
}

// Zero-padded for the summary line, where day_words() serves the text: 5 March 2025 gives
// 2025-03-05.
std::string iso_day(Date d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

}  // namespace

Reply Cx::memory(const intent::MemoryScope& scope) {
  auto account = store::primary_account(store);
  if (!account) return fail(account.error());
  if (!*account) return std::optional<LocalAnswer>{};
  auto entries = store::memory_where(store, **account, std::nullopt);
  if (!entries) return fail(entries.error());
  // The list comes without details; the quotes and the matching need them.
  for (MemoryEntry& e : *entries) {
    // One extra read per entry, done before the selection because mentions() looks into the
    // details. An entry that is not found again stays in the list without them.
    auto full = store::memory_entry(store, **account, e.path);
    if (!full) return fail(full.error());
    if (*full) e.details = std::move((*full)->details);
  }

  // The last branch below reads `about` without a check, so it relies on a form that is neither
  // Everything nor Kind being About.
  const auto* about = std::get_if<intent::MemoryScope::About>(&scope.form);
  const auto* kind = std::get_if<intent::MemoryScope::Kind>(&scope.form);
  const bool everything = std::holds_alternative<intent::MemoryScope::Everything>(scope.form);
  std::vector<MemoryEntry> selected;
  std::string head;
  if (everything) {
    selected = std::move(*entries);
    head = sentence::kMemoryEverything;
  } else if (kind) {
    // The label is compared exactly, without folding case, and must equal the stored namespace.
    std::copy_if(entries->begin(), entries->end(), std::back_inserter(selected),
                 [&](const MemoryEntry& e) { return e.ns == kind->label; });
    head = fmt::format(sentence::kMemoryKind, heading(kind->label));
  } else {
    const std::string needle = text::to_lower(about->who.text);
    std::copy_if(entries->begin(), entries->end(), std::back_inserter(selected),
                 [&](const MemoryEntry& e) { return mentions(e, needle); });
    head = fmt::format(sentence::kMemoryAbout, about->who.text);
  }

  LocalAnswer a;
  // No match for a name gives no answer at all, while an empty kind or an empty memory is itself
  // the answer and is said in words.
  if (selected.empty()) {
    if (about) return std::optional<LocalAnswer>{};
    a.text = kind ? fmt::format(sentence::kNothingStatedUnder, text::to_lower(heading(kind->label)))
                  : std::string(sentence::kNothingStated);
    a.summary = sentence::kMemoryEmptySummary;
    return a;
  }

  // Keeps the namespaces in the order they first appear, which a sorted set would lose.
  std::vector<std::string> groups;
  for (const MemoryEntry& e : selected)
    if (std::find(groups.begin(), groups.end(), e.ns) == groups.end()) groups.push_back(e.ns);
  std::string text = head;
  for (const std::string& ns : groups) {
    // A single group gets no heading unless everything was asked for. With one kind, for example,
    // the head has already named it.
    if (everything || groups.size() >= 2) text += fmt::format(sentence::kMemoryHeading, heading(ns));
    for (const MemoryEntry& e : selected)
      if (e.ns == ns) text += fmt::format(sentence::kMemoryLine, text::trim(e.summary), e.path, quote_part(e));
  }
  text += fmt::format(sentence::kMemoryFooter, plural(static_cast<std::int64_t>(selected.size()), "fact", "facts"),
                      about ? sentence::kThatMention : sentence::kInMemory);
  // Text lines have no limit but sources stop at ten, so 14 entries give 14 lines and 10 sources.
  // They follow the order of `selected`, not the grouped order of the text.
  for (std::size_t i = 0; i < selected.size() && i < 10; ++i)
    a.sources.push_back(tools::Source{"memory", selected[i].path, selected[i].summary, selected[i].updated_at});
  a.text = std::move(text);
  a.summary = fmt::format(sentence::kMemorySummary, everything ? std::string("me") : kind ? kind->label : about->who.text,
                          selected.size());
  // Matching by substring can pick up entries about something else, so the answer does not claim
  // to be exact.
  if (about) a.exactness = "approximate";
  return a;
}

// With `written` set, the answer gives the time and headline but leaves out the content. Without a
// brief, the flag makes no difference.
Reply Cx::brief(bool written) {
  auto found = brief::local_brief(store, today);
  if (!found) return fail(found.error());
  LocalAnswer a;
  if (*found) {
    const cloud::Brief& b = **found;
    if (written)
      a.text = fmt::format(sentence::kBriefWritten, when(b.generated_at),
                           b.headline ? fmt::format(sentence::kBriefWrittenHeadline, *b.headline) : std::string());
    else
      a.text = fmt::format(sentence::kBrief, b.headline ? fmt::format(sentence::kBriefHeadline, *b.headline) : std::string(),
                           text::trim(b.content), when(b.generated_at));
    a.summary = fmt::format(sentence::kBriefSummary, b.for_date, b.headline.value_or("written"));
    return a;
  }
  // Looks back seven days from UTC midnight: on 12 March it counts from 5 March 00:00 UTC. A
  // missing "briefed" row is read as the brief not having run.
  auto facts = store::fact_summary(store, utc_midnight(shifted(today, -7)));
  if (!facts) return fail(facts.error());
  const auto briefed = std::find_if(facts->begin(), facts->end(),
                                    [](const store::FactSummary& f) { return f.event == "briefed"; });
  const std::string note = briefed != facts->end()
                               ? fmt::format(sentence::kBriefRan, plural(briefed->times, "time", "times"))
                               : std::string(sentence::kBriefDidNotRun);
  a.text = fmt::format(sentence::kNoBrief, day_words(today), note);
  a.summary = fmt::format(sentence::kNoBriefSummary, iso_day(today));
  return a;
}

Reply Cx::overnight() {
  auto found = brief::local_brief(store, today);
  if (!found) return fail(found.error());
  // Called only once a brief is known to exist, so brief()'s own "no brief" answer does not appear
  // here.
  if (*found) return brief(false);
  // Covers two calendar days, not the last 24 hours: on 12 March it runs from 11 to 12 March.
  const intent::DayRange since_yesterday(when::Span{shifted(today, -1), today});
  auto r = received(since_yesterday);
  if (!r) return fail(r.error());
  if (!*r) return std::optional<LocalAnswer>{};
  auto done = activity(since_yesterday);
  if (!done) return fail(done.error());
  LocalAnswer a;
  a.text = fmt::format(sentence::kOvernight, (*r)->text, (*done)->text);
  a.summary = fmt::format(sentence::kOvernightSummary, (*r)->summary, (*done)->summary);
  // Only the sources of received() are passed on; activity() adds text and summary alone.
  a.sources = std::move((*r)->sources);
  return a;
}

}  // namespace ovel::answers::execute
