// The coverage hold: the mail source's reading, the absence patterns and
// their cache, and the sentence that stands in for an emptied brief.
#include "coverage/hold.h"

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <mutex>

#include "coverage/sentences.h"
#include "text/unicode.h"

namespace ovel::coverage {

namespace {

// The absence claims of each source, matched anywhere in a text,
// case-insensitively, with Unicode word boundaries.
// Calendar: "no meetings", "nothing scheduled", "clear day", "free afternoon".
constexpr std::string_view kCalendar =
    R"re((?i)\b(no (meetings?|calls?|events?)\b|nothing (is )?(scheduled|booked|on (your|the) calendar)|(calendar|schedule|diary) (is |looks )?(clear|empty|open|free)|clear (calendar|schedule|day)|(free|open|empty) (day|calendar|afternoon|morning|evening)|(day|afternoon|morning|evening) (is |looks )?(free|clear|open|empty)))re";
// Owed: nothing waiting on the founder.
constexpr std::string_view kOwed =
    R"re((?i)\b(nothing (is )?(waiting|pending|owed|outstanding|open|needs you|urgent|pressing)|no(thing| one|body) (is )?waiting|no (open |pending |outstanding )?(asks|requests|replies|obligations|follow-?ups)\b|all caught up|quiet morning|nothing (needs|requires) (your )?(attention|a reply|a response)))re";
// Tasks: "no open tasks", "nothing is due".
constexpr std::string_view kTasks =
    R"re((?i)\b(no (open |overdue |pending )?tasks\b|nothing (is )?due|no tasks? (are |is )?due))re";
// Mail: "no new mail", "inbox was quiet", "nothing came in overnight".
constexpr std::string_view kMail =
    R"re((?i)\b(no new (mail|email|messages)|(inbox|mail|mailbox) (is |was )?(quiet|empty|clear)|quiet (inbox|night|overnight)|nothing new (in|from) (your )?(inbox|mail)|nothing (came in|arrived) overnight))re";

constexpr auto kRecent = std::chrono::hours(12);

bool complete(const SourceCoverage& s) { return s.reading == Reading::complete; }

// Cut at each "\n\n"; a longer run of line feeds leaves the extra ones to
// the sentence splitter, which treats them as white space.
std::vector<std::string_view> paragraphs(std::string_view text) {
  static const text::Regex cut("\n\n");
  return cut.split(text);
}

}  // namespace

SourceCoverage mail_coverage(std::optional<std::string_view> primary, std::span<const MailboxRead> mailboxes,
                             std::optional<std::string_view> fallback, text::Instant now) {
  if (!primary) return SourceCoverage::not_checked(std::string(sentence::kNoMailbox));

  std::optional<std::string_view> last_read = fallback;
  for (const MailboxRead& m : mailboxes) {
    if (m.id == *primary) {
      last_read = m.last_sync_at;
      break;
    }
  }
  if (!last_read) return SourceCoverage::not_checked(std::string(sentence::kMailboxNeverRead));

  const auto at = text::parse_rfc3339(*last_read);
  if (!at) {
    auto out = SourceCoverage::not_checked(std::string(sentence::kMailboxTimeUnreadable));
    out.as_of = std::string(*last_read);
    return out;
  }
  SourceCoverage out{.reading = Reading::complete, .as_of = std::string(*last_read)};
  if (now - *at > kRecent) {
    out.reading = Reading::stale;
    out.reason = std::string(sentence::kMailboxStale);
    return out;
  }
  std::size_t others = 0;
  for (const MailboxRead& m : mailboxes) others += m.id != *primary ? 1 : 0;
  if (others == 1) {
    out.reading = Reading::partial;
    out.reason = std::string(sentence::kOneOtherMailbox);
  } else if (others > 1) {
    out.reading = Reading::partial;
    out.reason = fmt::format(fmt::runtime(sentence::kOtherMailboxes), others);
  }
  return out;
}

bool unsupported_absence(std::string_view text, const BriefCoverage& c) {
  if (!complete(c.calendar) && rx(kCalendar).search(text)) return true;
  if ((!complete(c.owed) || !complete(c.mail)) && rx(kOwed).search(text)) return true;
  if (!complete(c.tasks) && rx(kTasks).search(text)) return true;
  return !complete(c.mail) && rx(kMail).search(text);
}

Held hold_to_coverage(std::optional<std::string_view> headline, std::string_view content,
                      const BriefCoverage& coverage, const SentenceSplitter& sentences) {
  Held out;
  if (headline && unsupported_absence(*headline, coverage)) {
    out.held = 1;
  } else if (headline) {
    out.headline = std::string(*headline);
  }

  std::string kept;
  for (std::string_view paragraph : paragraphs(content)) {
    std::string line;
    for (const std::string& s : sentences(paragraph)) {
      if (unsupported_absence(s, coverage)) {
        ++out.held;
        continue;
      }
      if (!line.empty()) line += ' ';
      line += s;
    }
    if (line.empty()) continue;
    if (!kept.empty()) kept += "\n\n";
    kept += line;
  }
  out.content = text::trim(kept).empty() ? fallback_line(coverage) : std::move(kept);
  return out;
}

std::string fallback_line(const BriefCoverage& c) {
  std::vector<std::string_view> unread;
  const SourceCoverage* sources[] = {&c.owed, &c.mail, &c.calendar, &c.tasks};
  for (std::size_t i = 0; i < 4; ++i)
    if (!complete(*sources[i])) unread.push_back(sentence::kLabels[i]);
  if (unread.empty()) return std::string(sentence::kNothingToReport);
  if (unread.size() == 1) return fmt::format(fmt::runtime(sentence::kCouldNotReadOne), unread[0]);
  const auto last = unread.back();
  unread.pop_back();
  return fmt::format(fmt::runtime(sentence::kCouldNotReadMany), fmt::join(unread, ", "), last);
}

const text::Regex& rx(std::string_view pattern) {
  // Nodes of a map never move, so a reference handed out stays good while
  // later patterns are added.
  static std::mutex lock;
  static std::map<std::string, text::Regex, std::less<>> cache;
  const std::lock_guard hold(lock);
  auto it = cache.find(pattern);
  if (it == cache.end()) it = cache.emplace(std::string(pattern), text::Regex(pattern)).first;
  return it->second;
}

}  // namespace ovel::coverage
