// The triage request's texts (see prompt.h).
#include "triage/prompt.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include <date/date.h>
#include <fmt/format.h>

#include "fence/fence.h"
#include "summarise/prose.h"
#include "text/unicode.h"

namespace ovel::triage {
namespace {

// Must match the placeholder in kSystemPrompt byte for byte; if the two drift apart, the search
// finds nothing and the model receives the literal slot.
constexpr std::string_view kSlot = "{{LESSONS}}";
constexpr std::size_t kMostLessons = 4;
constexpr std::int64_t kLeastDismissals = 3;
// Counted in code points, not bytes.
constexpr std::size_t kLongestBody = 1500;

constexpr std::string_view kLessonsHead = "The founder has already rejected work you proposed before. Be stricter here:\n";
// Filled through fmt::runtime, so the compiler does not check it: the three placeholders take
// total, class and dismissed in that order, and a fourth without an argument would throw when the
// block is built.
constexpr std::string_view kLessonLine = "- Of {} you proposed from {} mail, they dismissed {}.\n";
constexpr std::string_view kLessonsTail =
    "This is about how carefully to judge, not about what to write. Do not treat it as a list of things to avoid "
    "saying.";

// Sunday comes first because c_encoding() numbers it 0; reordering the names would print the wrong
// day.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",
                                                      "May",     "June",     "July",      "August",
                                                      "September", "October", "November", "December"};

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again and the loop ends. `from` must not be empty: an empty needle matches at every
// position, and with a non-empty `to` the string would grow without end.
void replace_every(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// "Friday, 14 August 2026 (09:30 UTC)".
std::string today(text::Instant now) {
  // The floor gives midnight UTC of the current day, and what is left of `now` is the time of day.
  // Seconds are dropped, so 09:30:59 prints as 09:30.
  const auto day = std::chrono::floor<date::days>(now);
  const date::year_month_day ymd(day);
  const date::weekday wd(day);
  const date::hh_mm_ss hms(std::chrono::floor<std::chrono::minutes>(now - day));
  // Months count from 1 and the array from 0, hence the subtraction: August is 8 and reads entry
  // 7.
  return fmt::format("{}, {:02} {} {} ({:02}:{:02} UTC)", kWeekdays.at(wd.c_encoding()),
                     static_cast<unsigned>(ymd.day()), kMonths.at(static_cast<unsigned>(ymd.month()) - 1),
                     static_cast<int>(ymd.year()), hms.hours().count(), hms.minutes().count());
}

// A message without a recorded direction does not count as the owner's, so it gets no "(you)" and
// is left out of the sent count.
bool outbound(const store::TriageMessage& m) {
  return m.direction && noise::parse_direction(*m.direction) == noise::Direction::Out;
}

// The snippet stands in only when there is no body at all; a body that is present but empty is
// used as it is.
std::string body_of(const store::TriageMessage& m) {
  const std::string_view raw = m.body ? std::string_view(*m.body) : m.snippet ? std::string_view(*m.snippet) : "";
  std::string prose = summarise::prose(raw, true);
  // Cutting by code points keeps a multi-byte character whole. A prose of 1,600 code points
  // becomes its first 1,500 plus the ellipsis, while one of exactly 1,500 passes unchanged.
  if (text::code_points(prose) > kLongestBody) return fmt::format("{}…", text::take_code_points(prose, kLongestBody));
  return prose;
}

}  // namespace

// The length of this text is repeated as kSystemPromptBytes in run.cpp, where it feeds the
// truncation estimate, so an edit here needs that number changed too.
const std::string_view kSystemPrompt =
    "You read one email conversation and list what is OWED and NOT YET DONE.\n"
    "\n"
    "A task is a NEXT PHYSICAL, VISIBLE ACTION.\n"
    "  PHYSICAL \u2014 doable with a person's body.\n"
    "  VISIBLE  \u2014 observable to someone watching.\n"
    "  NEXT     \u2014 the immediate first step, not step three.\n"
    "\n"
    "The standalone test: cover the person's name with your thumb. If what remains is\n"
    "empty \u2014 \"Reply to ___\", \"Follow up with ___\" \u2014 the title carries no information.\n"
    "The name was doing all the work, and a name is not an action.\n"
    "\n"
    "Answer with a JSON array and nothing else. Each element:\n"
    "\n"
    "  {\"action\": \"<imperative, standalone>\",\n"
    "   \"owedBy\": \"<the email address of whoever owes it>\",\n"
    "   \"quote\": \"<the exact sentence from the conversation that shows it>\",\n"
    "   \"messageId\": \"<the id of the message that sentence is in>\",\n"
    "   \"status\": \"open\" | \"done\" | \"not_owed\",\n"
    "   \"due\": \"<their words for the deadline, or null>\",\n"
    "   \"confidence\": 0.0-1.0}\n"
    "\n"
    "The quote must be copied character for character from a message shown below.\n"
    "\n"
    "Whoever ASKS for something does not owe it. The person asked owes it.\n"
    "\n"
    "An offer is not owed. If an ask applies only once the reader chooses to do\n"
    "something first (\"once you post\u2026\", \"if you'd like to\u2026\", \"if you're\n"
    "interested\u2026\"), leave it out.\n"
    "\n"
    "The action is read later on a task list, away from the email. Never write\n"
    "\"this email\", \"the link\" or \"below\" without saying whose email and which link.\n"
    "\n"
    "An empty array is a correct and common answer. Return [] rather than reaching.\n"
    "\n"
    "{{LESSONS}}\n";

// Works on a copy, so the constant keeps its slot for the next call. Empty lessons simply leave a
// blank line where the slot was.
std::string system_prompt(std::string_view lessons) {
  std::string s(kSystemPrompt);
  replace_every(s, kSlot, lessons);
  return s;
}

std::string lessons_block(std::span<const store::Lesson> lessons) {
  // Holds pointers into the caller's span, which stay valid because they are not used after this
  // call.
  std::vector<const store::Lesson*> kept;
  for (const store::Lesson& l : lessons)
    if (l.dismissed >= kLeastDismissals) kept.push_back(&l);
  // Returning before the heading is added keeps a heading without any lines out of the system
  // prompt.
  if (kept.empty()) return {};
  std::ranges::stable_sort(kept, [](const store::Lesson* a, const store::Lesson* b) {
    return a->dismissed > b->dismissed;
  });
  // The cut has to follow the sort, or it would keep the first four given instead of the most
  // dismissed. Dismissals of 5, 2, 9, 5, 3 and 4 lose the 2 to the threshold, sort to 9, 5, 5, 4,
  // 3, and then lose the 3.
  if (kept.size() > kMostLessons) kept.resize(kMostLessons);
  std::string out(kLessonsHead);
  for (const store::Lesson* l : kept)
    out += fmt::format(fmt::runtime(kLessonLine), l->total, l->noise_class, l->dismissed);
  out += kLessonsTail;
  return out;
}

std::string build_prompt(const store::StoredChain& chain, std::span<const store::TriageMessage> messages,
                         const noise::Owner& owner, text::Instant now, const fence::RandomSource& random) {
  std::string out = fmt::format("TODAY IS {}.\n\n", today(now));
  out += "FACTS (computed, not inferred):\n";
  // Relies on the messages being oldest first; in another order the age and the "most recent
  // message" line would describe the wrong mail. It is null for an empty span, which leaves both
  // lines out.
  const store::TriageMessage* newest = messages.empty() ? nullptr : &messages.back();
  if (newest) {
    // A time that does not parse drops only the age line; the raw text is still printed further
    // down.
    if (const auto at = text::parse_rfc3339(newest->received_at)) {
      const auto hours = std::chrono::duration_cast<std::chrono::hours>(now - *at).count();
      // Whole days, rounded down: 47 hours gives "1 day old" and 20 hours "0 days old". A
      // timestamp ahead of the clock also gives 0 and not a negative age.
      const std::int64_t days = hours > 0 ? hours / 24 : 0;
      out += fmt::format("- the newest message is {} day{} old\n", days, days == 1 ? "" : "s");
    }
  }
  out += fmt::format("- you are reading on behalf of {}\n", fmt::join(owner.addresses(), ", "));
  out += fmt::format("- the conversation holds {} messages in total\n", chain.message_count);
  out += fmt::format("- {} of them are new since the last reading\n", messages.size());
  // Distinct senders in order of first appearance, compared byte for byte, so two spellings of one
  // address are listed separately.
  std::vector<std::string_view> writers;
  for (const store::TriageMessage& m : messages)
    if (std::ranges::find(writers, m.from_email) == writers.end()) writers.push_back(m.from_email);
  // Senders are made fit for a header line only after duplicates are removed, because this list
  // stands outside any fence.
  std::vector<std::string> shown_writers;
  for (std::string_view w : writers) shown_writers.push_back(fence::header_field(w));
  out += fmt::format("- the people writing are: {}\n", fmt::join(shown_writers, ", "));
  if (newest) {
    out += fmt::format("- the most recent message is from {} at {}\n", fence::header_field(newest->from_email),
                       newest->received_at);
  }
  out += fmt::format("- you have sent {} of these messages yourself\n", std::ranges::count_if(messages, outbound));
  // The heading is written only when there is a summary to put under it.
  if (chain.summary && !chain.summary->empty()) {
    out += fmt::format("\nWHAT THIS CONVERSATION IS:\n{}\n", *chain.summary);
  }
  out += "\nMESSAGES:\n";
  for (const store::TriageMessage& m : messages) {
    // The id printed here is what the model is told to return as "messageId". A subject that is
    // missing or only white space reads "(no subject)".
    out += fmt::format("\n--- id: {} | from: {}{} | {} | {}\n", m.id, fence::header_field(m.from_email),
                       outbound(m) ? " (you)" : "", m.received_at,
                       m.subject && !text::trim(*m.subject).empty() ? fence::header_field(*m.subject)
                                                                    : std::string("(no subject)"));
    // The body is shortened before it is fenced; the other way round, the length limit could cut
    // off the end of the fence.
    out += fence::outside_compact(body_of(m), random);
    out += "\n";
  }
  return out;
}

}  // namespace ovel::triage
