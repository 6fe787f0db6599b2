// The executor frame (see execute.h): the context and its cells, the shared
// helpers, the dispatch of an intent to its answer, the ambiguous-person
// answer, and the two answers that need no mail.
#include "answers/execute.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "answers/people.h"
#include "answers/sentences.h"
#include "store/mail/per_sender.h"
#include "text/unicode.h"
#include "tools/outcome.h"

namespace ovel::answers::execute {
namespace {

using std::chrono::sys_days;

// Carries out a parsed intent for one question. execute builds a Cx and picks the `answer`
// overload for the intent, which calls a Cx method, going through for_person first when the intent
// names somebody. The Cx keeps the statistics and mailboxes it has read, so the parts of one
// answer draw on the same data. Threads start without subject or sender name, and hydrate has to
// fill them before they become lines or sources. finish closes a body with the message count, the
// last sync and any notes.
constexpr std::array<std::string_view, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Full names for the answer to what day it is; the short ones above serve the dates in lists. Both
// are indexed by month minus one.
constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                      "July",    "August",   "September", "October", "November",
                                                      "December"};
// Starts at Sunday because now_answer uses the local weekday number directly as the index.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// Drops the time of day and keeps the calendar date as the zone shows it.
Date date_of(const text::LocalTime& t) {
  return Date{std::chrono::year{t.year}, std::chrono::month{static_cast<unsigned>(t.month)},
              std::chrono::day{static_cast<unsigned>(t.day)}};
}

// "+01:00", "-05:30".
std::string offset_text(std::chrono::seconds offset) {
  // The sign is written apart from the digits, so an offset under an hour keeps it: -1800 seconds
  // gives 30 minutes and "-00:30". Seconds beyond a whole minute are dropped.
  const auto total = offset.count();
  const auto minutes = (total < 0 ? -total : total) / 60;
  return fmt::format("{}{:02}:{:02}", total < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

// "" for a whole second, else "." and 3, 6 or 9 digits.
std::string fraction_text(text::Instant t) {
  // floor rounds towards the past, so the remainder is not negative even for instants before 1970.
  const auto ns = (t - std::chrono::floor<std::chrono::seconds>(t)).count();
  if (ns == 0) return "";
  // The shortest exact form wins: 250 ms gives ".250", while 1.5 ms is no whole number of
  // milliseconds and gives ".001500".
  if (ns % 1'000'000 == 0) return fmt::format(".{:03}", ns / 1'000'000);
  if (ns % 1'000 == 0) return fmt::format(".{:06}", ns / 1'000);
  return fmt::format(".{:09}", ns);
}

// YYYY-MM-DD at the start of `s`, strictly: four digits, two, two, a real date.
std::optional<Date> leading_date(std::string_view s) {
  // The fixed positions read below, up to index 9, rely on this length check.
  if (s.size() < 10) return std::nullopt;
  // Returns -1 at the first character that is not a digit, a value no run of digits can produce.
  const auto digits = [&](std::size_t from, std::size_t n) {
    unsigned v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return static_cast<int>(v);
  };
  const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (y < 0 || m < 0 || d < 0 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const Date date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                  std::chrono::day{static_cast<unsigned>(d)}};
  // Digits in the right places are not enough: 2023-02-29 passes the checks above and is rejected
  // here.
  if (!date.ok()) return std::nullopt;
  return date;
}

// The answer of an intent that carries a person phrase: nobody gives no
// answer, several people the question back, one person `then`.
template <class Then>
Reply for_person(Cx& cx, const intent::Who& who, Then then) {
  // `then` runs before this function returns, so the callers' lambdas may capture by reference and
  // may pass on the address of the person, which lives in `resolution`.
  auto resolution = people::resolve(cx.store, who);
  if (!resolution) return fail(resolution.error());
  if (std::holds_alternative<people::Nobody>(*resolution)) return std::optional<LocalAnswer>{};
  if (const auto* several = std::get_if<people::Ambiguous>(&*resolution))
    return cx.ambiguous(several->candidates, who.text);
  return then(std::get<people::One>(*resolution).person);
}

// One overload per intent answered here.
Reply answer(Cx& cx, const intent::MailboxSize&) { return cx.mailbox_size(); }
// These overloads only unpack the intent and choose the arguments. Several intents share one
// method and differ by a flag or an empty range.
Reply answer(Cx& cx, const intent::MailboxSpan&) { return cx.mailbox_span(); }
Reply answer(Cx& cx, const intent::Received& i) { return cx.received(i.when); }
Reply answer(Cx& cx, const intent::DistinctSenders& i) { return cx.distinct_senders(i.when); }
Reply answer(Cx& cx, const intent::TopSenders& i) { return cx.top_senders(i.when); }
// A null person means attachments from anybody; AttachmentsFrom passes the resolved person
// instead.
Reply answer(Cx& cx, const intent::Attachments& i) { return cx.attachments(nullptr, i.when); }
Reply answer(Cx& cx, const intent::UnreadCount&) { return cx.unread(false); }
Reply answer(Cx& cx, const intent::UnreadList&) { return cx.unread(true); }
Reply answer(Cx& cx, const intent::Newest&) { return cx.newest(); }
Reply answer(Cx& cx, const intent::Starred&) { return cx.starred(); }
Reply answer(Cx& cx, const intent::ClassBreakdown& i) { return cx.class_breakdown(i.mail_class); }
Reply answer(Cx& cx, const intent::CountFrom& i) {
  return for_person(cx, i.who, [&](const Resolved& p) { return cx.count_from(p, false, i.when); });
}
Reply answer(Cx& cx, const intent::LastFrom& i) {
  return for_person(cx, i.who, [&](const Resolved& p) { return cx.list_from(p); });
}
Reply answer(Cx& cx, const intent::UnreadFrom& i) {
  return for_person(cx, i.who, [&](const Resolved& p) { return cx.count_from(p, true, std::nullopt); });
}
Reply answer(Cx& cx, const intent::ListFrom& i) {
  return for_person(cx, i.who, [&](const Resolved& p) { return cx.count_from(p, false, i.when); });
}
Reply answer(Cx& cx, const intent::FromDomain& i) { return cx.from_domain(i.domain, i.when, false); }
Reply answer(Cx& cx, const intent::CountFromDomain& i) { return cx.from_domain(i.domain, i.when, true); }
Reply answer(Cx& cx, const intent::AttachmentsFrom& i) {
  return for_person(cx, i.who, [&](const Resolved& p) { return cx.attachments(&p, std::nullopt); });
}
Reply answer(Cx& cx, const intent::LastTo& i) {
  return for_person(cx, i.who, [&](const Resolved& p) { return cx.last_to(p); });
}
Reply answer(Cx& cx, const intent::HaveIReplied& i) {
  return for_person(cx, i.who, [&](const Resolved& p) { return cx.have_i_replied(p); });
}
Reply answer(Cx& cx, const intent::DidTheyReply& i) {
  return for_person(cx, i.who, [&](const Resolved& p) { return cx.did_they_reply(p); });
}
Reply answer(Cx& cx, const intent::AwaitingMyReply& i) { return cx.awaiting_my_reply(i.min_days); }
Reply answer(Cx& cx, const intent::AwaitingTheirReply& i) { return cx.awaiting_their_reply(i.when); }
Reply answer(Cx& cx, const intent::ChasedTwice&) { return cx.chased_twice(); }
Reply answer(Cx& cx, const intent::ThreadsWith& i) {
  return for_person(cx, i.who, [&](const Resolved& p) { return cx.threads_with(p); });
}
Reply answer(Cx& cx, const intent::FirstContact& i) {
  return for_person(cx, i.who, [&](const Resolved& p) { return cx.first_contact(p); });
}
Reply answer(Cx& cx, const intent::ActiveChains& i) { return cx.active_chains(i.when); }
Reply answer(Cx& cx, const intent::Obligations& i) { return cx.obligations(i.court); }
Reply answer(Cx& cx, const intent::ObligationsDue& i) { return cx.obligations_due(i.when); }
Reply answer(Cx& cx, const intent::ObligationsSince& i) { return cx.obligations_since(i.when, i.court); }
Reply answer(Cx& cx, const intent::ObligationsUndated&) { return cx.obligations_undated(); }
Reply answer(Cx& cx, const intent::ObligationsOldest& i) { return cx.obligations_oldest(i.court); }
Reply answer(Cx& cx, const intent::ObligationsWith& i) {
  return for_person(cx, i.who, [&](const Resolved& p) { return cx.obligations_with(p, i.court); });
}
Reply answer(Cx& cx, const intent::SettledSince& i) { return cx.settled_since(i.when); }
Reply answer(Cx& cx, const intent::Memory& i) { return cx.memory(i.scope); }
Reply answer(Cx& cx, const intent::Brief&) { return cx.brief(false); }
Reply answer(Cx& cx, const intent::BriefWritten&) { return cx.brief(true); }
Reply answer(Cx& cx, const intent::Overnight&) { return cx.overnight(); }
Reply answer(Cx& cx, const intent::LastSync&) { return cx.last_sync(false); }
Reply answer(Cx& cx, const intent::SyncTrouble&) { return cx.last_sync(true); }
// Shares the last-sync answer, whose list already names each mailbox. execute still labels the
// reply with the intent that was asked.
Reply answer(Cx& cx, const intent::Accounts&) { return cx.last_sync(false); }
Reply answer(Cx& cx, const intent::Agents&) { return cx.agents(); }
Reply answer(Cx& cx, const intent::AgentRuns& i) { return cx.agent_runs(i.when, false); }
Reply answer(Cx& cx, const intent::Failures& i) { return cx.agent_runs(i.when, true); }
Reply answer(Cx& cx, const intent::Quests&) { return cx.quests(); }
Reply answer(Cx& cx, const intent::Notifications& i) { return cx.notifications(i.when); }
Reply answer(Cx& cx, const intent::Activity& i) { return cx.activity(i.when); }
Reply answer(Cx& cx, const intent::Capabilities&) { return cx.capabilities(); }
// Needs no store read and cannot fail, so the plain LocalAnswer is wrapped into a Reply here.
Reply answer(Cx& cx, const intent::Now&) { return cx.now_answer(); }

}  // namespace

// ---- pure helpers ------------------------------------------------------------

Date local_day(text::Instant t, const date::time_zone& zone) { return date_of(text::to_local(t, zone)); }

// Goes through a day count, so month and year ends carry over: 31 January plus 1 is 1 February.
// Negative `days` move backwards.
Date shifted(Date d, int days) { return Date{sys_days(d) + std::chrono::days{days}}; }

// Stops at ten, the same limit as thread_lines, so the sources match the threads listed. Hydrate
// the threads first, or their titles fall back to the no-subject text.
std::vector<tools::Source> thread_sources(const std::vector<Thread>& threads) {
  std::vector<tools::Source> out;
  for (std::size_t i = 0; i < threads.size() && i < 10; ++i) out.push_back(thread_source(threads[i]));
  return out;
}

std::string more(std::size_t total, std::size_t shown) {
  // The comparison also guards the unsigned subtraction, which would wrap if fewer existed than
  // the limit: 4 in total with 10 shown gives an empty string.
  return total > shown ? fmt::format(sentence::kMore, total - shown) : std::string();
}

// Only exactly 1 takes the singular, so zero reads as "0 messages".
std::string plural(std::int64_t n, std::string_view one, std::string_view many) {
  if (n == 1) return fmt::format("1 {}", one);
  return fmt::format("{} {}", n, many);
}

// Prefers the name, unless it is blank or merely repeats the address. Only the name is lower-cased
// for that check, so it relies on `address` already being in lower case.
std::string person(const std::optional<std::string>& name, std::string_view address) {
  if (name) {
    const std::string_view trimmed = text::trim(*name);
    if (!trimmed.empty() && text::to_lower(trimmed) != address) return std::string(trimmed);
  }
  return std::string(address);
}

// A missing or blank subject becomes the placeholder; any other is returned as stored, outer
// spaces included.
std::string subject(const store::StoredMessage& message) {
  if (message.subject && !text::trim(*message.subject).empty()) return *message.subject;
  return std::string(sentence::kNoSubject);
}

// A thread that hydrate has not filled has no subject and shows the placeholder.
std::string subject(const Thread& thread) {
  return thread.subject ? *thread.subject : std::string(sentence::kNoSubject);
}

// Messages with equal times keep the order they came in, because the sort is stable.
void newest_first(std::vector<store::StoredMessage>& messages) {
  std::stable_sort(messages.begin(), messages.end(), [](const store::StoredMessage& a, const store::StoredMessage& b) {
    return a.received_at > b.received_at;
  });
}

// Adds a source for each message without a limit, so the caller has to cut the list down
// beforehand.
std::vector<tools::Source> sources_of(const std::vector<store::StoredMessage>& messages) {
  std::vector<tools::Source> out;
  for (const store::StoredMessage& m : messages) out.push_back(tools::message_source(m));
  return out;
}

// Points at the thread's last message and carries that message's time, so the source is of kind
// "message", not a thread.
tools::Source thread_source(const Thread& thread) {
  return tools::Source{"message", thread.state.last_id, subject(thread), thread.state.last_at};
}

// ---- the context -------------------------------------------------------------

Cx::Cx(store::Store& s, text::Instant n, const date::time_zone& z)
    : store(s), now(n), zone(z), today(local_day(n, z)) {}

// Reads on first use and keeps the result for the life of the Cx. A failure is not kept, so the
// next call tries again. The pointer leads into this Cx and must not outlive it.
Result<const store::StoreStats*> Cx::stats() {
  if (!stats_) {
    auto read = store::stats(store);
    if (!read) return fail(read.error());
    stats_ = std::move(*read);
  }
  return &*stats_;
}

// Follows the same pattern as stats(): one successful read, shared by the health notes, told_read
// and the closing line.
Result<const std::vector<store::MailAccount>*> Cx::mail_accounts() {
  if (!accounts_) {
    auto read = store::list_mail_accounts(store);
    if (!read) return fail(read.error());
    accounts_ = std::move(*read);
  }
  return &*accounts_;
}

std::string Cx::when(std::string_view stored) const {
  const auto instant = text::parse_rfc3339(stored);
  // A time that cannot be parsed is still shown, cut to ten characters, which for a text starting
  // with a date leaves just the date.
  if (!instant) return std::string(text::take_code_points(stored, 10));
  const text::LocalTime local = text::to_local(*instant, zone);
  const Date day = date_of(local);
  const std::string hhmm = fmt::format("{:02}:{:02}", local.hour, local.minute);
  if (day == today) return fmt::format(sentence::kToday, hhmm);
  // Compares calendar days in the founder's zone, not elapsed hours: at 00:10, a message from
  // 23:50 counts as yesterday although it is 20 minutes old.
  if (sys_days(day) == sys_days(today) - std::chrono::days{1}) return fmt::format(sentence::kYesterday, hhmm);
  const std::string_view month = kShortMonths[static_cast<std::size_t>(local.month - 1)];
  // The year is left out while it is the current one, so "3 May" means this year and "3 May 2021"
  // an earlier one.
  if (day.year() == today.year()) return fmt::format("{} {}", local.day, month);
  return fmt::format("{} {} {}", local.day, month, local.year);
}

// A full timestamp is converted to the founder's zone first, which can move it to a neighbouring
// day. A bare date such as "2024-05-01" is taken as it stands.
std::optional<Date> Cx::local_date(std::string_view stored) const {
  if (const auto instant = text::parse_rfc3339(stored)) return local_day(*instant, zone);
  const std::string_view head = text::take_code_points(stored, 10);
  // Ten characters must also be ten bytes. A shorter head or one with multi-byte characters cannot
  // be a plain date, and byte indexing would misread it.
  if (head.size() != std::min<std::size_t>(stored.size(), 10)) return std::nullopt;  // not on a boundary
  return leading_date(head);
}

// The UTC instant at which `day` begins in the founder's zone: in a zone one hour ahead of UTC, 10
// May starts at 23:00 on 9 May. Range limits need this form to be compared with stored times.
std::string Cx::utc_midnight(Date day) const {
  return text::iso_millis(text::from_local(static_cast<int>(day.year()), static_cast<int>(unsigned(day.month())),
                                           static_cast<int>(unsigned(day.day())), 0, 0, 0, zone));
}

// Gives the range as a start and an exclusive end. A span of 3 to 5 May runs from midnight on the
// 3rd up to midnight on the 6th, so its last day is included whole. Each end is converted on its
// own, so a day on which the clocks change gets its real length. Any other form has no window, and
// callers must handle that.
std::optional<store::Window> Cx::window(const intent::DayRange& range) const {
  const auto next = [](Date d) { return Date{sys_days(d) + std::chrono::days{1}}; };
  if (const auto* d = std::get_if<when::Day>(&range.form)) return store::Window{utc_midnight(d->date), utc_midnight(next(d->date))};
  if (const auto* s = std::get_if<when::Span>(&range.form)) return store::Window{utc_midnight(s->first), utc_midnight(next(s->last))};
  return std::nullopt;
}

std::string Cx::range_words(const std::optional<intent::DayRange>& range) const {
  // Brings its own leading space, so a template can place it straight after a word and still read
  // well without a range.
  return range ? " " + range->describe(today) : std::string();
}

// Counts calendar days in the founder's zone, so a date in the future gives a negative number.
// None means the stored text holds no readable date.
std::optional<std::int64_t> Cx::age(std::string_view stored) const {
  const auto day = local_date(stored);
  if (!day) return std::nullopt;
  return (sys_days(today) - sys_days(*day)).count();
}

// An unreadable date counts as 0 here, the same as today; use age() where the two must be told
// apart.
std::int64_t Cx::days_ago(std::string_view stored) const { return age(stored).value_or(0); }

std::string Cx::ago(std::string_view stored) const { return plural(days_ago(stored), "day", "days"); }

std::string Cx::message_line(const store::StoredMessage& m) const {
  return fmt::format(sentence::kMessageLine, subject(m), person(m.from_name, m.from_email), when(m.received_at));
}

// When the last message went out from the founder, the line says so instead of naming a sender.
std::string Cx::thread_line(const Thread& t) const {
  const std::string who =
      t.state.last_outbound ? std::string(sentence::kYou) : person(t.last_from_name, t.state.last_from);
  return fmt::format(sentence::kThreadLine, subject(t), who, when(t.state.last_at), ago(t.state.last_at));
}

std::string Cx::message_lines(const std::vector<store::StoredMessage>& messages) const {
  std::vector<std::string> lines;
  for (const store::StoredMessage& m : messages) lines.push_back(message_line(m));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// Lists ten threads at most; a caller that wants to mention the rest adds more() itself.
std::string Cx::thread_lines(const std::vector<Thread>& threads) const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < threads.size() && i < 10; ++i) lines.push_back(thread_line(threads[i]));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// Looks up the last message of the first `n` threads to fill in subject and sender name, at one
// store read per thread. Pass an `n` no smaller than the number of threads to be shown. On a
// failed read the threads before it are already filled.
Status Cx::hydrate(std::vector<Thread>& threads, std::size_t n) {
  for (std::size_t i = 0; i < threads.size() && i < n; ++i) {
    auto m = store::message(store, threads[i].state.last_id);
    if (!m) return fail(m.error());
    // A thread whose last message is not in the store stays in the list, without a subject or
    // name.
    if (!*m) continue;
    threads[i].subject = (*m)->subject;
    threads[i].last_from_name = (*m)->from_name;
  }
  return {};
}

// Only the thread states are loaded. Subject and name stay empty until hydrate, so that threads
// which end up not being shown cost no message reads.
Result<std::vector<Thread>> Cx::threads_of(const std::vector<std::string>& addresses) {
  auto states = store::thread_states_with(store, addresses);
  if (!states) return fail(states.error());
  std::vector<Thread> out;
  out.reserve(states->size());
  for (store::ThreadState& s : *states) out.push_back(Thread{std::move(s), std::nullopt, std::nullopt});
  return out;
}

// Collects warnings that the index may be out of date: one per mailbox that has not synced today,
// then at most one about the last read attempt.
Result<std::vector<std::string>> Cx::health_notes() {
  auto accounts = mail_accounts();
  if (!accounts) return fail(accounts.error());
  std::vector<std::string> notes;
  for (const store::MailAccount& a : **accounts) {
    if (!a.last_sync_at) {
      notes.push_back(fmt::format(sentence::kNeverSynced, a.address));
      continue;
    }
    const auto day = local_date(*a.last_sync_at);
    // The test is by calendar day, so a sync at 23:50 already earns a note at 00:05. A sync time
    // without a readable date adds no note.
    if (day && sys_days(*day) < sys_days(today))
      notes.push_back(fmt::format(sentence::kSyncedLongAgo, a.address, when(*a.last_sync_at)));
  }
  auto read = told_read();
  if (!read) return fail(read.error());
  // told_read sets at most one of the two. The text is cut near 80 characters, since it is only a
  // remark below the answer.
  if (read->failure)
    notes.push_back(fmt::format(sentence::kLastAttemptFailed, text::cut_at_word(*read->failure, 80)));
  else if (read->waiting)
    notes.push_back(fmt::format(sentence::kLastAttemptPartial, text::cut_at_word(*read->waiting, 80)));
  return notes;
}

// Prepares the store's record of the last read for display. `failure` is set in the failed state
// and `waiting` in the partial one when there is a text for it; otherwise both stay empty.
Result<Cx::ToldRead> Cx::told_read() {
  auto accounts = mail_accounts();
  if (!accounts) return fail(accounts.error());
  auto read = store::last_read(store);
  if (!read) return fail(read.error());
  // With one mailbox connected the sweep's sentences do not name it (with
  // several, the sweep names each); the answers always say whose it is,
  // unless the sentence does already.
  const auto direct = [&](const std::string& says) {
    // With no mailbox or several, the sentence passes through unchanged. With one, the address
    // goes in front unless the sentence contains it, so the address is not shown twice.
    if ((*accounts)->size() != 1) return says;
    const std::string& address = (*accounts)->front().address;
    return says.find(address) != std::string::npos ? says : fmt::format("{}: {}", address, says);
  };
  // Strips full stops and spaces from the end, in any mix, so "2 folders wait. " becomes "2
  // folders wait".
  const auto bare = [](std::string says) {
    while (!says.empty() && (says.back() == '.' || says.back() == ' ')) says.pop_back();
    return says;
  };
  ToldRead out{.state = read->state, .attempt_at = std::move(read->attempt_at)};
  if (read->state == store::LastRead::State::failed) {
    std::vector<std::string> parts;
    if (read->hosted_failure) parts.push_back(*read->hosted_failure);
    if (read->direct_failure) parts.push_back(direct(*read->direct_failure));
    // Set even if neither part exists, so its presence alone tells callers that the attempt
    // failed. With both parts, the hosted one comes first.
    out.failure = fmt::format("{}", fmt::join(parts, " \u00b7 "));
  } else if (read->state == store::LastRead::State::partial && read->partial) {
    out.waiting = direct(bare(*read->partial));
  }
  return out;
}

// Appends the closing line and then each note as its own paragraph. If the message count or the
// mailboxes cannot be read, the whole answer fails instead of going out without its footing.
Result<std::string> Cx::finish(std::string text, const std::vector<std::string>& notes) {
  text += "\n\n";
  auto count = store::scoped_message_count(store);
  if (!count) return fail(count.error());
  auto accounts = mail_accounts();
  if (!accounts) return fail(accounts.error());
  std::optional<std::string> latest;
  // Finds the most recent sync over all mailboxes by comparing the times as text, skipping
  // mailboxes that have none. If none has synced, the closing line gives the count alone.
  for (const store::MailAccount& a : **accounts)
    if (a.last_sync_at && (!latest || *a.last_sync_at > *latest)) latest = a.last_sync_at;
  const std::string synced = latest ? fmt::format(sentence::kLastSyncedPart, when(*latest)) : std::string();
  text += fmt::format(sentence::kCounted, plural(*count, "message", "messages"), synced);
  for (const std::string& note : notes) text += "\n\n" + note;
  return text;
}

// Overwrites `answer.text` with the finished body; the kind, summary and sources the caller set
// are kept.
Reply Cx::finished(LocalAnswer answer, std::string body, const std::vector<std::string>& notes) {
  auto text = finish(std::move(body), notes);
  if (!text) return fail(text.error());
  answer.text = std::move(*text);
  return answer;
}

// The variant for answers that should also warn about stale or failed syncing; the notes are
// gathered before the body is closed.
Reply Cx::finished_with_health(LocalAnswer answer, std::string body) {
  auto notes = health_notes();
  if (!notes) return fail(notes.error());
  return finished(std::move(answer), std::move(body), *notes);
}

// Asks back which person was meant. Six candidates at most are listed, but the text and the
// summary give the full number, so eight matches read as 8 above six lines.
Reply Cx::ambiguous(const std::vector<store::SenderCount>& candidates, std::string_view phrase) {
  std::vector<std::string> lines;
  LocalAnswer a;
  for (std::size_t i = 0; i < candidates.size() && i < 6; ++i) {
    const store::SenderCount& c = candidates[i];
    lines.push_back(fmt::format(sentence::kCandidateLine, person(c.name, c.address), c.address,
                                plural(c.count, "message", "messages"),
                                c.last_received_at ? when(*c.last_received_at) : std::string()));
    // Fetches just the newest message of each listed candidate as a source; a candidate without
    // one still gets a line.
    auto newest = store::messages_from(store, c.address, false, std::nullopt, 1);
    if (!newest) return fail(newest.error());
    if (!newest->empty()) a.sources.push_back(tools::message_source(newest->front()));
  }
  // Set here so that execute, which fills only an empty kind, does not replace it with the
  // intent's name.
  a.kind = "person_ambiguous";
  a.text = fmt::format(sentence::kAmbiguous, candidates.size(), phrase, fmt::join(lines, "\n"));
  a.summary = fmt::format(sentence::kAmbiguousSummary, phrase, candidates.size());
  return a;
}

Reply Cx::capabilities() {
  auto s = stats();
  if (!s) return fail(s.error());
  auto accounts = mail_accounts();
  if (!accounts) return fail(accounts.error());
  LocalAnswer a;
  a.kind = intent::Capabilities::kName;
  a.text = fmt::format(sentence::kCapabilities, plural((*s)->messages, "message", "messages"),
                       plural(static_cast<std::int64_t>((*accounts)->size()), "mailbox", "mailboxes"));
  a.summary = sentence::kCapabilitiesSummary;
  return a;
}

LocalAnswer Cx::now_answer() const {
  const text::LocalTime local = text::to_local(now, zone);
  // The time since UTC midnight in whole minutes. Flooring makes 13:45:59 read as 13:45, not
  // 13:46.
  const auto since_midnight = std::chrono::floor<std::chrono::minutes>(now) - std::chrono::floor<std::chrono::days>(now);
  const std::chrono::hh_mm_ss utc(since_midnight);
  const std::string day = fmt::format("{} {} {} {}", kWeekdays[static_cast<std::size_t>(local.weekday)], local.day,
                                      kMonths[static_cast<std::size_t>(local.month - 1)], local.year);
  // A full local timestamp with fraction and offset, for the summary; the text itself shows hours
  // and minutes only, in local time and in UTC.
  const std::string stamp =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", local.year, local.month, local.day, local.hour,
                  local.minute, local.second, fraction_text(now), offset_text(local.offset));
  LocalAnswer a;
  a.kind = intent::Now::kName;
  a.text = fmt::format(sentence::kNow, day, fmt::format("{:02}:{:02}", local.hour, local.minute),
                       fmt::format("{:02}:{:02}", utc.hours().count(), utc.minutes().count()));
  a.summary = fmt::format(sentence::kNowSummary, stamp);
  return a;
}

Reply execute(store::Store& store, const intent::Intent& intent, text::Instant now, const date::time_zone& zone) {
  // One Cx per question: `today` is fixed at construction, and the cached reads end with the
  // question, so the next one sees fresh data.
  Cx cx(store, now, zone);
  // The lambda is compiled for each alternative of Intent, so a new intent without a matching
  // `answer` overload stops the build.
  auto reply = std::visit([&](const auto& i) { return answer(cx, i); }, intent);
  // Labels the reply only when there is an answer and its method left the kind empty. Failures and
  // declined questions pass through untouched.
  if (reply && *reply && (*reply)->kind.empty()) (*reply)->kind = std::string(intent::name(intent));
  return reply;
}

}  // namespace ovel::answers::execute
