// The sentence builders (see says.h).
#include "scheduler/says.h"

#include <fmt/format.h>

#include "scheduler/sentences.h"

namespace ovel::scheduler {
namespace {

// Turns the figures and failures of a pass into the PassOutcome that is recorded for it. The
// builders choose a pattern, fill it through say and mark the text ok or not; where cases compete
// they are tested in order and the first match decides. Nothing is kept between calls. The
// patterns are checked only at run time, so one whose placeholders ask for more than the arguments
// given throws fmt::format_error when its sentence is built.
template <class... A>
std::string say(std::string_view pattern, const A&... args) {
  return fmt::format(fmt::runtime(pattern), args...);
}

// The text a crash carried, or none.
std::optional<std::string> crash_text(std::exception_ptr crash) {
  // Rethrowing a null exception_ptr is undefined, so it is answered before the try.
  if (!crash) return std::nullopt;
  try {
    std::rethrow_exception(crash);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    // A thrown null pointer falls through to no text, since a std::string cannot be built from
    // null.
    if (s) return std::string(s);
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

PassOutcome timed_out(Pass pass) { return declined(say(sentence::kTimedOut, info(pass).timeout_minutes)); }

PassOutcome crashed(std::exception_ptr crash) {
  std::optional<std::string> text = crash_text(crash);
  if (!text || text->empty()) text = std::string(sentence::kNoReason);
  return declined(say(sentence::kCrashed, *text));
}

PassOutcome brief_says(const BriefFigures& report) {
  const std::string_view narrative = report.narrative_updated ? sentence::kNarrativeUpdated : "";
  // A note wins over every other figure: the run counts as ok even when written is false, and
  // neither unsupported nor unread is mentioned.
  if (report.note) return did(*report.note + std::string(narrative));
  if (!report.written) return declined(std::string(sentence::kNoBrief) + std::string(narrative));
  std::string said(sentence::kBriefWritten);
  if (report.unsupported > 0)
    said += say(sentence::kUnsupportedLeftOut, report.unsupported, report.unsupported == 1 ? "" : "s");
  if (!report.unread.empty()) said += say(sentence::kWithoutFullyReading, fmt::join(report.unread, ", "));
  said += narrative;
  return did(std::move(said));
}

PassOutcome notify_says(const NotifyFigures& report) {
  if (report.first_run) return did(std::string(sentence::kStartedWatching));
  std::vector<std::string> parts;
  // A count of zero adds no part: shown 2 and held_for_focus 1 give "2 shown, 1 held for after
  // focus hours".
  auto part = [&](std::uint64_t n, std::string_view pattern) {
    if (n > 0) parts.push_back(say(pattern, n));
  };
  part(report.shown, sentence::kShown);
  part(report.counted_in_one, sentence::kCountedInOne);
  part(report.held_for_focus, sentence::kHeldForFocus);
  part(report.named_after_focus, sentence::kNamedAfterFocus);
  part(report.waiting_to_sort, sentence::kWaitingToSort);
  std::string text = parts.empty() ? std::string(sentence::kNothingNeededYou) : fmt::format("{}", fmt::join(parts, ", "));
  // One notification that failed to show makes the whole run not ok, though the other counts stay
  // in the text.
  if (report.not_shown > 0) return declined(say(sentence::kNotShown, text, report.not_shown));
  return PassOutcome{std::move(text), true, report.more};
}

PassOutcome triage_says(const TriageFigures& report) {
  const std::string base = say(sentence::kKeptOf, report.kept, report.considered);
  if (report.read == 0 && report.failed > 0) return declined(say(sentence::kNothingRead, base));
  // Without the test for read > 0, a run that read nothing would match here, as 0 equals 0.
  if (report.read > 0 && report.unreadable == report.read) return declined(say(sentence::kUnreadableShape, base));
  if (report.read + report.starved > 0 && report.considered >= 12)
    return PassOutcome{say(sentence::kMoreToRead, base), true, true};
  return did(base);
}

std::string join_reasons(const std::optional<std::string>& first, const std::optional<std::string>& second,
                         const std::optional<std::string>& third, const std::optional<std::string>& fourth) {
  std::vector<std::string_view> parts;
  // mail_says passes an empty first text when the hosted leg failed and no mailbox had news;
  // dropping it avoids a leading separator.
  if (first && !first->empty()) parts.push_back(*first);
  for (const auto* t : {&second, &third, &fourth})
    if (*t) parts.push_back(**t);
  return fmt::format("{}", fmt::join(parts, sentence::kDot));
}

std::optional<std::string> left_out_says(std::uint64_t skipped) {
  if (skipped == 0) return std::nullopt;
  return say(sentence::kLeftOut, skipped, skipped == 1 ? "" : "s");
}

PassOutcome mail_says(std::uint64_t from_mailboxes, const std::optional<std::string>& trouble,
                      const std::optional<std::string>& further, const HostedLeg& hosted) {
  std::string first;
  std::optional<std::string> hosted_failure;
  if (std::holds_alternative<HostedNotRun>(hosted)) {
    first = say(sentence::kFromMailboxes, from_mailboxes);
  } else if (const auto* read = std::get_if<HostedRead>(&hosted)) {
    first = say(sentence::kNew, from_mailboxes + read->count);
  } else {
    // The two other alternatives are ruled out above, so this get finds a HostedFailed.
    hosted_failure = std::get<HostedFailed>(hosted).sentence;
    if (from_mailboxes > 0) first = say(sentence::kFromMailboxes, from_mailboxes);
  }
  // Only trouble and a hosted failure cost the ok; further is shown, ahead of both, without
  // changing it.
  return PassOutcome{join_reasons(first, further, trouble, hosted_failure), !trouble && !hosted_failure, false};
}

}  // namespace ovel::scheduler
