// The sentence builders with which the passes with composed outcomes turn
// their reports into a PassOutcome, and the frame's own outcomes. Pure.
//
// The reports belong to the passes' own modules; the records here carry only
// what the sentences read, so a pass body fills one from its report.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scheduler/pass.h"

namespace ovel::scheduler {

// "it was still running after {minutes} minutes and was stopped", not ok.
PassOutcome timed_out(Pass pass);

// "it crashed: {text}" with the text the crash carried (an exception's
// what(), a thrown string or string literal), "no reason given" for any
// other throw or an empty text; not ok.
PassOutcome crashed(std::exception_ptr crash);

// What the brief pass's report says.
struct BriefFigures {
  std::optional<std::string> note;   // a sentence that stands for the whole run
  bool written = false;              // today's brief was written
  std::uint64_t unsupported = 0;     // unsupported sentences left out
  std::vector<std::string> unread;   // sources that could not be fully read
  bool narrative_updated = false;
};
PassOutcome brief_says(const BriefFigures& report);

// What the notify pass's report says.
struct NotifyFigures {
  bool first_run = false;  // it only took note of where the mail stood
  std::uint64_t shown = 0;
  std::uint64_t counted_in_one = 0;
  std::uint64_t held_for_focus = 0;
  std::uint64_t named_after_focus = 0;
  std::uint64_t waiting_to_sort = 0;
  std::uint64_t not_shown = 0;  // notifications the system could not show
  bool more = false;
};
PassOutcome notify_says(const NotifyFigures& report);

// What the triage pass's report says.
struct TriageFigures {
  std::uint64_t considered = 0;
  std::uint64_t read = 0;
  std::uint64_t starved = 0;
  std::uint64_t failed = 0;
  std::uint64_t kept = 0;
  std::uint64_t unreadable = 0;
};
PassOutcome triage_says(const TriageFigures& report);

// The texts that are present joined with " · " in the order given; the
// first is dropped when empty, the others stay even when empty.
std::string join_reasons(const std::optional<std::string>& first, const std::optional<std::string>& second,
                         const std::optional<std::string>& third, const std::optional<std::string>& fourth);

// The hosted mailbox leg of the mail pass: not run (local-only), read with k
// new messages, or failed with a sentence.
struct HostedNotRun {};
struct HostedRead {
  std::uint64_t count = 0;
  std::uint64_t skipped = 0;  // messages the read left out of the index
};
struct HostedFailed {
  std::string sentence;
};
using HostedLeg = std::variant<HostedNotRun, HostedRead, HostedFailed>;

// The part of the mail pass's outcome that counts the messages its reads
// left out of the index; none when they left out none.
std::optional<std::string> left_out_says(std::uint64_t skipped);

// The mail pass's outcome from the mailbox count, the joined troubles and
// recoveries (none when there were none) and the hosted leg. ok exactly when
// there is no trouble and the hosted leg did not fail; never more.
PassOutcome mail_says(std::uint64_t from_mailboxes, const std::optional<std::string>& trouble,
                      const std::optional<std::string>& further, const HostedLeg& hosted);

}  // namespace ovel::scheduler
