// The executor of local answers: one recognised question (an intent) turned
// into one Markdown answer with its sources, by reading the index.
//
// `Cx` is the context of one question. It carries the store, the instant of
// the question with the founder's zone and the local date, and two cells
// (the index statistics and the connected mailboxes) that are read at most
// once per question however many helpers need them; a failed read leaves
// its cell empty and is the question's error. The shared helpers write
// counts, people, subjects, times, message and thread lines, the counting
// line and the sync-health notes the same way in every answer.
//
// Times are compared as text with the stored instants, so every bound an
// answer writes is in the stored form (three fractional digits and "Z"): a
// message stored at exactly local midnight belongs to the day it opens.
// Nothing here writes to the index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answers/answers.h"
#include "intent/intent.h"
#include "store/mail/accounts.h"
#include "store/mail/bounds.h"
#include "store/mail/message.h"
#include "store/mail/senders.h"
#include "store/mail/threads.h"
#include "store/ledger/entries.h"
#include "store/maintenance/stats.h"
#include "store/store.h"
#include "text/result.h"
#include "text/time.h"

namespace date {
class time_zone;
}

namespace ovel::answers::execute {

using Date = intent::Date;

// What an answer method gives: an answer, or none so that the chat asks a
// model; the failure is the sentence of the read that failed.
using Reply = Result<std::optional<LocalAnswer>>;

// One person an answer is about: every address they write from (lower
// case, never empty) and how the answers name them.
struct Resolved {
  std::vector<std::string> addresses;
  std::string label;
  friend bool operator==(const Resolved&, const Resolved&) = default;
};

// A thread as the answers show it: its stored state, and the subject and
// latest sender name that `hydrate` fills from its latest message.
struct Thread {
  store::ThreadState state;
  std::optional<std::string> subject;
  std::optional<std::string> last_from_name;
};

// ---- pure helpers ------------------------------------------------------------

// The calendar date of `t` in `zone`.
Date local_day(text::Instant t, const date::time_zone& zone);
// `d` moved by `days` (negative: back).
Date shifted(Date d, int days);

// "1 message", "0 messages", "2 different people".
std::string plural(std::int64_t n, std::string_view one, std::string_view many);
// The display name trimmed, unless it is blank or, lower-cased, the address
// itself; then the address.
std::string person(const std::optional<std::string>& name, std::string_view address);
// The subject as stored, or "(no subject)" when it is absent or blank.
std::string subject(const store::StoredMessage& message);
// The thread's subject as stored, or "(no subject)" when it has none.
std::string subject(const Thread& thread);
// Newest first by receive time (as text); equal times keep their order.
void newest_first(std::vector<store::StoredMessage>& messages);
// The message sources, in order.
std::vector<tools::Source> sources_of(const std::vector<store::StoredMessage>& messages);
// The thread sources of the first 10.
std::vector<tools::Source> thread_sources(const std::vector<Thread>& threads);
// "\n\n…and {} more." for what is left past `shown`, or nothing.
std::string more(std::size_t total, std::size_t shown);
// Kind "message", the evidence message, the action, the due time or else
// when it was last seen.
tools::Source obligation_source(const store::LedgerEntry& entry);
// Kind "message", the latest message's id, the subject or "(no subject)",
// the latest message's time.
tools::Source thread_source(const Thread& thread);

// ---- the context -------------------------------------------------------------

struct Cx {
  Cx(store::Store& store, text::Instant now, const date::time_zone& zone);

  store::Store& store;
  text::Instant now;
  const date::time_zone& zone;
  Date today;  // the local date of `now`

  // The cells: read on first use, kept for the rest of the question.
  [[nodiscard]] Result<const store::StoreStats*> stats();
  [[nodiscard]] Result<const std::vector<store::MailAccount>*> mail_accounts();

  // "today 14:05", "yesterday 09:30", "3 Mar", "3 Mar 2024"; a text that is
  // not RFC 3339 gives its first 10 characters.
  std::string when(std::string_view stored) const;
  // The local date of an RFC 3339 text; else its first 10 bytes read as
  // YYYY-MM-DD; else none.
  std::optional<Date> local_date(std::string_view stored) const;
  // The instant the local day begins, in the stored form. A day whose
  // midnight the clocks skip begins at the end of the gap; a midnight that
  // happens twice is the earlier one.
  std::string utc_midnight(Date day) const;
  // The stored-time bounds of a Day or a Span; none for Overdue.
  std::optional<store::Window> window(const intent::DayRange& range) const;
  // " " and the range's words, or empty without a range.
  std::string range_words(const std::optional<intent::DayRange>& range) const;
  // Whole days from the local date of `stored` to today; none when unreadable.
  std::optional<std::int64_t> age(std::string_view stored) const;
  // The same, 0 when unreadable.
  std::int64_t days_ago(std::string_view stored) const;
  // plural(days_ago, "day", "days").
  std::string ago(std::string_view stored) const;

  std::string message_line(const store::StoredMessage& message) const;
  std::string thread_line(const Thread& thread) const;
  // The message lines joined by line breaks.
  std::string message_lines(const std::vector<store::StoredMessage>& messages) const;
  // The thread lines of the first 10, joined by line breaks.
  std::string thread_lines(const std::vector<Thread>& threads) const;

  // Fills subject and latest sender name of the first n threads from their
  // latest message; a message no longer indexed leaves its thread as it was.
  [[nodiscard]] Status hydrate(std::vector<Thread>& threads, std::size_t n);
  // The threads any of the addresses wrote in, most recently active first
  // (ties by thread id), from one read.
  [[nodiscard]] Result<std::vector<Thread>> threads_of(const std::vector<std::string>& addresses);

  // The last read of the founder's mail as the answers tell it: the worse
  // of the hosted and the direct reads (store::last_read), what made it
  // fail or what it left waiting (without its closing full stop), each
  // trouble of a mailbox connected directly naming its mailbox.
  struct ToldRead {
    store::LastRead::State state = store::LastRead::State::never;
    std::optional<std::string> attempt_at;
    std::optional<std::string> failure;
    std::optional<std::string> waiting;
  };
  [[nodiscard]] Result<ToldRead> told_read();
  // Where the index may be incomplete: mailboxes never synced or synced
  // before today, and what the last read failed on or left waiting.
  [[nodiscard]] Result<std::vector<std::string>> health_notes();
  // The text, the counting line and the notes.
  [[nodiscard]] Result<std::string> finish(std::string text, const std::vector<std::string>& notes);
  // The answer with `body` finished with the notes as its text.
  [[nodiscard]] Reply finished(LocalAnswer answer, std::string body, const std::vector<std::string>& notes);
  // The same with the health notes.
  [[nodiscard]] Reply finished_with_health(LocalAnswer answer, std::string body);

  // Several senders answer to `phrase`: the first six, and which one?
  [[nodiscard]] Reply ambiguous(const std::vector<store::SenderCount>& candidates, std::string_view phrase);

  // Intents that need no mail.
  [[nodiscard]] Reply capabilities();
  LocalAnswer now_answer() const;

  // The mailbox as a whole.
  [[nodiscard]] Reply mailbox_size();
  [[nodiscard]] Reply mailbox_span();
  [[nodiscard]] Reply received(const intent::DayRange& when);
  [[nodiscard]] Reply distinct_senders(const intent::DayRange& when);
  [[nodiscard]] Reply top_senders(const std::optional<intent::DayRange>& when);
  // Without a person over every sender and the window; with one, all time.
  [[nodiscard]] Reply attachments(const Resolved* who, const std::optional<intent::DayRange>& when);
  [[nodiscard]] Reply unread(bool listing);
  [[nodiscard]] Reply newest();
  [[nodiscard]] Reply starred();
  [[nodiscard]] Reply class_breakdown(const std::optional<std::string>& mail_class);

  // One sender, or one sender domain.
  [[nodiscard]] Reply count_from(const Resolved& who, bool unread_only, const std::optional<intent::DayRange>& when);
  [[nodiscard]] Reply list_from(const Resolved& who);
  [[nodiscard]] Reply from_domain(std::string_view domain, const std::optional<intent::DayRange>& when,
                                  bool count_only);
  [[nodiscard]] Reply last_to(const Resolved& who);

  // Threads and replies.
  [[nodiscard]] Reply have_i_replied(const Resolved& who);
  [[nodiscard]] Reply did_they_reply(const Resolved& who);
  [[nodiscard]] Reply awaiting_my_reply(std::optional<std::uint32_t> min_days);
  [[nodiscard]] Reply awaiting_their_reply(const std::optional<intent::DayRange>& when);
  [[nodiscard]] Reply chased_twice();
  [[nodiscard]] Reply threads_with(const Resolved& who);
  [[nodiscard]] Reply first_contact(const Resolved& who);
  [[nodiscard]] Reply active_chains(const std::optional<intent::DayRange>& when);

  // The obligation ledger of the account in scope.
  [[nodiscard]] Reply obligations(intent::Court court);
  [[nodiscard]] Reply obligations_due(const intent::DayRange& when);
  [[nodiscard]] Reply obligations_since(const intent::DayRange& when, intent::Court court);
  [[nodiscard]] Reply obligations_undated();
  [[nodiscard]] Reply obligations_oldest(intent::Court court);
  [[nodiscard]] Reply obligations_with(const Resolved& who, intent::Court court);
  [[nodiscard]] Reply settled_since(const intent::DayRange& when);
  // The head, the lines of the first 10 entries, the notes and the line on
  // how much mail the extractor has read.
  [[nodiscard]] Result<std::string> obligations_text(std::string head, const std::vector<store::LedgerEntry>& entries,
                                                     const std::vector<std::string>& notes);
  std::string obligation_line(const store::LedgerEntry& entry) const;

  // Memory and the brief.
  [[nodiscard]] Reply memory(const intent::MemoryScope& scope);
  [[nodiscard]] Reply brief(bool written);
  [[nodiscard]] Reply overnight();

  // What Ovel itself did on this computer.
  [[nodiscard]] Reply last_sync(bool status_first);
  [[nodiscard]] Reply agents();
  [[nodiscard]] Reply agent_runs(const intent::DayRange& when, bool failures);
  [[nodiscard]] Reply quests();
  [[nodiscard]] Reply notifications(const std::optional<intent::DayRange>& when);
  [[nodiscard]] Reply activity(const std::optional<intent::DayRange>& when);

 private:
  std::optional<store::StoreStats> stats_;
  std::optional<std::vector<store::MailAccount>> accounts_;
};

// The answer to one recognised question as of `now` in the founder's zone:
// the intent's answer with `kind` set to its name when the method left it
// empty; none when there is nothing to say; a read's failure unchanged.
[[nodiscard]] Reply execute(store::Store& store, const intent::Intent& intent, text::Instant now,
                            const date::time_zone& zone);

}  // namespace ovel::answers::execute
