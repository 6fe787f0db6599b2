// What the brief may say about a source it could not read completely.
//
// A brief that says "no meetings today" is only true when the calendar was
// read this morning. The brief pass records each source's reading in a
// BriefCoverage (mail_coverage() works out the mail's from the mailboxes'
// last read times), and after the model has answered, hold_to_coverage()
// takes out every sentence that claims an absence the coverage does not
// support: "nothing is waiting on you" while the ledger or the mail was not
// fully read, "your inbox was quiet" while the mail was stale. A brief left
// with nothing says why instead (fallback_line()).
//
// Pure functions, safe on any thread; the only shared state is the cache of
// the four compiled absence patterns (rx()). Nothing here fails.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "coverage/coverage.h"
#include "text/regex.h"
#include "text/time.h"

namespace ovel::coverage {

// One connected mailbox: its account id and the last time it was read, as
// stored (none: never read).
struct MailboxRead {
  std::string_view id;
  std::optional<std::string_view> last_sync_at;
};

// The mail source's coverage. The last read time is that of the mailbox
// whose id is byte-for-byte the primary id; when no mailbox has that id (the
// primary may be the hosted mailbox's account), the fallback time stands in.
// A reading more than 12 hours old is stale (exactly 12 hours, or a time in
// the future, is recent); a recent primary is only partial when other
// mailboxes are connected, since the brief reads the primary alone. `items`
// is 0; `as_of` is the last read time as given, whenever there is one.
SourceCoverage mail_coverage(std::optional<std::string_view> primary, std::span<const MailboxRead> mailboxes,
                             std::optional<std::string_view> fallback, text::Instant now);

// Whether `text` claims that a source holds nothing while that source was
// not read completely: a calendar claim ("no meetings", "clear day") against
// the calendar, an owed claim ("nothing is waiting on you", "all caught up")
// against the owed list or the mail, a task claim against the tasks, a mail
// claim ("inbox was quiet") against the mail. With every source complete no
// pattern is even tried.
bool unsupported_absence(std::string_view text, const BriefCoverage& coverage);

// Splits a paragraph into its sentences, each trimmed (the brief's own splitter).
using SentenceSplitter = std::function<std::vector<std::string>(std::string_view)>;

struct Held {
  std::string content;                  // never blank
  std::optional<std::string> headline;  // none: there was none, or it was held back
  std::size_t held = 0;                 // sentences held back; a dropped headline counts one
};

// The brief with every unsupported absence held back. The content is cut
// into paragraphs at "\n\n" and each paragraph into sentences, so it comes
// back re-flowed even when nothing is held: one line per paragraph,
// sentences joined by single blanks, paragraphs by "\n\n", empty paragraphs
// gone. A content with nothing left becomes fallback_line().
Held hold_to_coverage(std::optional<std::string_view> headline, std::string_view content,
                      const BriefCoverage& coverage, const SentenceSplitter& sentences);

// The sentence for a brief with nothing left to say: which sources were not
// fully read ("what is owed", "your mail", "your calendar", "your tasks", in
// that order), or "Nothing to report this morning." when all were.
std::string fallback_line(const BriefCoverage& coverage);

// The process-wide compiled form of a pattern, compiled on the first call
// with that text and kept (never replaced) for the life of the process. The
// pattern must be a program constant: one that does not compile throws, as
// text::Regex's constructor does. The match runs outside the cache's lock.
const text::Regex& rx(std::string_view pattern);

}  // namespace ovel::coverage
