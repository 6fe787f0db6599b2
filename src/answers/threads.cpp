// Answers about conversations and replies: whether the founder answered a
// person and the other way round, what waits on whom, what the founder
// chased twice, the threads with a person, the first message from them, and
// the conversations active in a window.
//
// The index keeps no recipients for sent mail, so a thread "with" a person
// is one the person wrote in, and "waiting" is read from which side wrote a
// thread's latest message. The answers that rest on that reading say so.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "answers/execute.h"
#include "answers/sentences.h"
#include "store/mail/chains.h"
#include "store/mail/owner.h"
#include "store/mail/per_sender.h"
#include "store/mail/threads.h"
#include "text/unicode.h"
#include "tools/outcome.h"

namespace ovel::answers::execute {
namespace {

using store::StoredMessage;

// Days back from today, counted from UTC midnight. Both awaiting answers pass it to the store and
// to their header sentence, so the span told to the founder follows the span searched. A range
// given to awaiting_their_reply replaces it.
constexpr int kAwaitingLookback = 30;
// In days. Below this age a thread waits on the founder only if there is another sign, and without
// a range it does not yet count as waiting on others.
constexpr std::int64_t kAgeFloor = 2;
constexpr int kChasedLookback = 90;

std::string joined(const Resolved& who) { return fmt::format("{}", fmt::join(who.addresses, ", ")); }

// Sorts in place. The sort is stable, so threads with equal times keep the order they arrived in,
// and the front thread that callers single out does not change between runs over the same input.
void newest_first(std::vector<Thread>& threads) {
  std::stable_sort(threads.begin(), threads.end(),
                   [](const Thread& a, const Thread& b) { return a.state.last_at > b.state.last_at; });
}

// The longest wait comes first. Callers sort before they hydrate the first ten, so the threads
// beyond those ten are the most recent ones.
void oldest_first(std::vector<Thread>& threads) {
  std::stable_sort(threads.begin(), threads.end(),
                   [](const Thread& a, const Thread& b) { return a.state.last_at < b.state.last_at; });
}

// Decides whose turn it is for every answer here: only the side of the last message matters, not
// how many messages either side wrote before it.
bool ends_on_founder(const Thread& t) { return t.state.last_outbound; }

// Taken by value and moved out element by element, so callers hand over their states with
// std::move. The two optional members start empty. The answers using this filter first and hydrate
// only what they keep.
std::vector<Thread> as_threads(std::vector<store::ThreadState> states) {
  std::vector<Thread> out;
  out.reserve(states.size());
  for (store::ThreadState& s : states) out.push_back(Thread{std::move(s), std::nullopt, std::nullopt});
  return out;
}

bool same_ascii_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::to_lower_ascii(a) == text::to_lower_ascii(b);
}

// The threads the person wrote in, most recently active first.
Result<std::vector<Thread>> newest_threads_with(Cx& cx, const Resolved& who) {
  auto found = cx.threads_of(who.addresses);
  if (!found) return fail(found.error());
  // have_i_replied and did_they_reply take front() as the latest thread, and hydration counts from
  // the front, so the order must be settled before the threads are handed back.
  newest_first(*found);
  return found;
}

// Starting point for the answers inferred from thread or conversation state over a period. The
// answers about one person start from a plain LocalAnswer instead.
LocalAnswer approximate() {
  LocalAnswer a;
  a.exactness = "approximate";
  return a;
}

}  // namespace

// Collects the threads where the person has the last word. If there are none, it reports the
// newest thread as evidence; if there are some, it lists them as sources. No threads at all gets
// its own sentence, because "all answered" would be misleading there.
Reply Cx::have_i_replied(const Resolved& who) {
  auto found = newest_threads_with(*this, who);
  if (!found) return fail(found.error());
  std::vector<Thread>& threads = *found;
  const std::string addrs = joined(who);
  LocalAnswer a;
  if (threads.empty()) {
    a.summary = fmt::format(sentence::kNothingToReplyToSummary, addrs);
    return finished_with_health(std::move(a), fmt::format(sentence::kNothingToReplyTo, who.label, addrs));
  }
  if (auto h = hydrate(threads, 10); !h) return fail(h.error());
  std::vector<Thread> waiting;
  // Two conditions are needed: the founder did not write last, and the last writer is this person.
  // In a thread with several people, a closing message from someone else does not make this person
  // wait. The newest-first order carries over into the list.
  for (const Thread& t : threads)
    if (!ends_on_founder(t) && std::find(who.addresses.begin(), who.addresses.end(), t.state.last_from) !=
                                   who.addresses.end())
      waiting.push_back(t);
  std::string body;
  if (waiting.empty()) {
    // Safe to take the front, since the empty case has already returned.
    const Thread& t = threads.front();
    body = fmt::format(sentence::kAllYours, who.label, subject(t), when(t.state.last_at), sentence::kThreadsNote);
  } else {
    body = fmt::format(sentence::kNotYetReplied, plural(static_cast<std::int64_t>(waiting.size()), "thread", "threads"),
                       who.label, waiting.size() == 1 ? "is" : "are", thread_lines(waiting), sentence::kThreadsNote);
    a.sources = thread_sources(waiting);
  }
  a.summary = fmt::format(sentence::kRepliedSummary, addrs, waiting.size());
  return finished_with_health(std::move(a), std::move(body));
}

// Judges by the newest thread alone and mentions older ones only as a count. If its last message
// is the founder's, there is no reply yet; otherwise someone has replied.
Reply Cx::did_they_reply(const Resolved& who) {
  auto found = newest_threads_with(*this, who);
  if (!found) return fail(found.error());
  std::vector<Thread>& threads = *found;
  // Only the front thread is described and cited below, so one is enough here, against ten in the
  // answers that list threads.
  if (auto h = hydrate(threads, 1); !h) return fail(h.error());
  const std::string addrs = joined(who);
  LocalAnswer a;
  if (threads.empty()) {
    a.summary = fmt::format(sentence::kNoMailAtAllSummary, addrs);
    return finished_with_health(std::move(a), fmt::format(sentence::kNoMailAtAll, who.label, addrs));
  }
  // Counts over all the person's threads, the front one included. Both branches below rely on that
  // when they choose their threshold.
  const auto mine = std::count_if(threads.begin(), threads.end(),
                                  [](const Thread& t) { return ends_on_founder(t) && t.state.outbound_count > 0; });
  const Thread& t = threads.front();
  const std::string subj = subject(t);
  std::string body;
  if (ends_on_founder(t)) {
    // The front thread is itself among those counted in this branch, so only a count of two or
    // more means that others end on the founder too.
    const std::string extra = mine > 1 ? fmt::format(sentence::kMoreEndOnYours, mine) : std::string();
    body = fmt::format(sentence::kNoReplyYet, subj, when(t.state.last_at), who.label, ago(t.state.last_at), extra,
                       sentence::kThreadsNote);
  } else {
    // Here the front thread ends on the other side and is not in the count, so a single one is
    // already worth mentioning.
    const std::string extra =
        mine > 0 ? fmt::format(sentence::kOthersEndOnYours, mine, mine == 1 ? "" : "s") : std::string();
    // Names the actual writer of the last message, who in a shared thread may be someone other
    // than the person asked about.
    body = fmt::format(sentence::kTheyReplied, person(t.last_from_name, t.state.last_from), subj,
                       when(t.state.last_at), extra, sentence::kThreadsNote);
  }
  a.sources = {thread_source(t)};
  a.summary = fmt::format(sentence::kReplySummary, addrs, ends_on_founder(t) ? "mine" : "theirs", t.state.last_at);
  return finished_with_health(std::move(a), std::move(body));
}

// Narrows recent threads in steps: last word not the founder's, written by a human, not from one
// of the owner's addresses, with some sign that an answer is due, and old enough if min_days is
// given. Oldest come first.
Reply Cx::awaiting_my_reply(std::optional<std::uint32_t> min_days) {
  // If the owner's addresses cannot be read, the list is empty and the check against it drops
  // nothing; the answer is still given.
  const std::vector<std::string> owners = store::owner_emails(store).value_or(std::vector<std::string>{});
  auto states = store::thread_states(store, utc_midnight(shifted(today, -kAwaitingLookback)));
  if (!states) return fail(states.error());
  std::vector<Thread> kept;
  for (Thread& t : as_threads(std::move(*states))) {
    if (ends_on_founder(t) || !t.state.human) continue;
    // A message can come from one of the founder's own addresses without being marked outbound.
    // Such a thread is not waiting on the founder, so it is dropped here, whatever the case of the
    // letters.
    if (std::any_of(owners.begin(), owners.end(), [&](const std::string& o) { return same_ascii_folded(o, t.state.last_from); }))
      continue;
    const auto days = age(t.state.last_at);
    // Any one sign is enough: the founder has written in the thread before, it is marked
    // needs_reply, or it has rested for two days. A first message that arrived yesterday without
    // the mark is left out; the same message two days old is kept.
    if (!(t.state.outbound_count >= 1 || t.state.needs_reply || (days && *days >= kAgeFloor))) continue;
    // Applies on top of the signs above. With min_days 5, a thread of 4 days is dropped and one of
    // 5 kept. A thread whose age is unknown passes only when min_days is 0.
    if (min_days && !(days ? *days >= *min_days : *min_days == 0)) continue;
    kept.push_back(std::move(t));
  }
  const std::string narrowed = min_days ? fmt::format(sentence::kNarrowed, *min_days) : std::string();
  const std::string header = fmt::format(sentence::kAwaitingMeHeader, kAwaitingLookback, kAgeFloor, narrowed);
  LocalAnswer a = approximate();
  if (kept.empty()) {
    a.summary = sentence::kAwaitingMeNoneSummary;
    return finished_with_health(std::move(a), fmt::format(sentence::kNobodyWaiting, header));
  }
  oldest_first(kept);
  if (auto h = hydrate(kept, 10); !h) return fail(h.error());
  a.sources = thread_sources(kept);
  a.summary = fmt::format(sentence::kAwaitingMeSummary, kept.size());
  return finished_with_health(
      std::move(a), fmt::format(sentence::kWaitingOnYou, plural(static_cast<std::int64_t>(kept.size()), "thread", "threads"),
                                thread_lines(kept), more(kept.size(), 10), header));
}

// A given range selects by the time of the founder's last message and lifts the two-day floor;
// without one, the last 30 days are searched and the floor applies. The sentence parts `sent` and
// `scope` are therefore never both filled.
Reply Cx::awaiting_their_reply(const std::optional<intent::DayRange>& range) {
  const std::optional<store::Window> w = range ? window(*range) : std::nullopt;
  const std::string since = w ? w->from : utc_midnight(shifted(today, -kAwaitingLookback));
  auto states = store::thread_states(store, since);
  if (!states) return fail(states.error());
  std::vector<Thread> kept;
  for (Thread& t : as_threads(std::move(*states))) {
    // Requires at least one message from someone else. With 3 messages, 2 of them outbound, the
    // thread stays; with 2 of 2 outbound it is dropped, since nobody else is known to take part.
    if (!ends_on_founder(t) || t.state.outbound_count >= t.state.message_count) continue;
    // The window is half open: a last message exactly at `to` belongs to the next period.
    if (w && !(t.state.last_at < w->to)) continue;
    if (!range) {
      const auto days = age(t.state.last_at);
      // An unknown age cannot show that two days have passed, so it is dropped as well.
      if (!days || *days < kAgeFloor) continue;
    }
    kept.push_back(std::move(t));
  }
  const std::string sent = range ? fmt::format(sentence::kSent, range->describe(today)) : std::string();
  const std::string scope = range ? std::string() : fmt::format(sentence::kTheirScope, kAgeFloor, kAwaitingLookback);
  const std::string header = fmt::format(sentence::kAwaitingThemHeader, scope);
  LocalAnswer a = approximate();
  if (kept.empty()) {
    a.summary = fmt::format(sentence::kAwaitingThemNoneSummary, sent);
    return finished_with_health(std::move(a),
                                fmt::format(sentence::kNothingWaitingOnOthers, sent, header, sentence::kThreadsNote));
  }
  oldest_first(kept);
  if (auto h = hydrate(kept, 10); !h) return fail(h.error());
  a.sources = thread_sources(kept);
  a.summary = fmt::format(sentence::kAwaitingThemSummary, sent, kept.size());
  return finished_with_health(
      std::move(a),
      fmt::format(sentence::kStillUnanswered, plural(static_cast<std::int64_t>(kept.size()), "thread", "threads"), sent,
                  thread_lines(kept), more(kept.size(), 10), header, sentence::kThreadsNote));
}

// Finds threads whose last two messages are both the founder's, in a conversation where someone
// else has written at some point.
Reply Cx::chased_twice() {
  auto states = store::thread_states(store, utc_midnight(shifted(today, -kChasedLookback)));
  if (!states) return fail(states.error());
  std::vector<Thread> kept;
  for (Thread& t : as_threads(std::move(*states))) {
    // Cheap test on counts already at hand, made first because each thread that passes costs
    // another read of the store. Two outbound messages are the least that can form a chase, and a
    // total above the outbound count proves another writer.
    if (!ends_on_founder(t) || t.state.outbound_count < 2 || t.state.message_count <= t.state.outbound_count)
      continue;
    auto tail = store::thread_tail(store, t.state.thread_id, 2);
    if (!tail) return fail(tail.error());
    // Counts alone cannot tell the order. Founder, other, founder has two outbound messages but
    // was followed up only once; other, founder, founder is the case wanted.
    if (tail->size() == 2 && (*tail)[0].outbound && (*tail)[1].outbound) kept.push_back(std::move(t));
  }
  LocalAnswer a = approximate();
  if (kept.empty()) {
    a.summary = sentence::kChasedNoneSummary;
    return finished(std::move(a), fmt::format(sentence::kNotChased, sentence::kChasedHeader), {});
  }
  oldest_first(kept);
  if (auto h = hydrate(kept, 10); !h) return fail(h.error());
  a.sources = thread_sources(kept);
  a.summary = fmt::format(sentence::kChasedSummary, kept.size());
  return finished(std::move(a),
                  fmt::format(sentence::kChased, plural(static_cast<std::int64_t>(kept.size()), "thread", "threads"),
                              thread_lines(kept), sentence::kChasedHeader),
                  {});
}

// Lists the person's threads and splits them by who wrote last. `theirs` covers everything not
// ending on the founder, including threads closed by a third person, so the two figures add up to
// the total.
Reply Cx::threads_with(const Resolved& who) {
  auto found = newest_threads_with(*this, who);
  if (!found) return fail(found.error());
  std::vector<Thread>& threads = *found;
  const std::string addrs = joined(who);
  LocalAnswer a;
  if (threads.empty()) {
    a.summary = fmt::format(sentence::kNoThreadsWithSummary, addrs);
    return finished_with_health(std::move(a), fmt::format(sentence::kNoThreadsWith, who.label, addrs));
  }
  if (auto h = hydrate(threads, 10); !h) return fail(h.error());
  const auto theirs = std::count_if(threads.begin(), threads.end(), [](const Thread& t) { return !ends_on_founder(t); });
  const auto n = static_cast<std::int64_t>(threads.size());
  a.sources = thread_sources(threads);
  a.summary = fmt::format(sentence::kThreadsWithSummary, addrs, n);
  return finished_with_health(std::move(a), fmt::format(sentence::kThreadsWith, plural(n, "thread", "threads"), who.label,
                                                        theirs, n - theirs, thread_lines(threads),
                                                        more(threads.size(), 10)));
}

// Takes the earliest message for each address and then the earliest of those, since one person may
// have written from several. The total is likewise summed over the addresses.
Reply Cx::first_contact(const Resolved& who) {
  std::vector<StoredMessage> firsts;
  for (const std::string& address : who.addresses) {
    auto first = store::first_from(store, address);
    if (!first) return fail(first.error());
    // An address with no mail is a successful read with an empty result, so it is skipped; only a
    // real store error ends the answer.
    if (*first) firsts.push_back(std::move(**first));
  }
  std::stable_sort(firsts.begin(), firsts.end(),
                   [](const StoredMessage& x, const StoredMessage& y) { return x.received_at < y.received_at; });
  const std::string addrs = joined(who);
  LocalAnswer a;
  if (firsts.empty()) {
    a.summary = fmt::format(sentence::kNoFirstContactSummary, addrs);
    return finished_with_health(std::move(a), fmt::format(sentence::kNothingFrom, who.label, addrs));
  }
  // Counted only after a first message is known to exist, which spares these reads when there is
  // nothing to tell.
  std::int64_t total = 0;
  for (const std::string& address : who.addresses) {
    auto n = store::count_from(store, address, false, std::nullopt);
    if (!n) return fail(n.error());
    total += *n;
  }
  const StoredMessage& m = firsts.front();
  a.sources = {tools::message_source(m)};
  a.summary = fmt::format(sentence::kFirstContactSummary, addrs, m.received_at);
  return finished(std::move(a),
                  fmt::format(sentence::kFirstContact, who.label, when(m.received_at), subject(m), ago(m.received_at),
                              plural(total, "message", "messages")),
                  {});
}

Reply Cx::active_chains(const std::optional<intent::DayRange>& range) {
  std::optional<store::Window> w = range ? window(*range) : std::nullopt;
  // Six days back plus today makes seven calendar days, matching the sentence used when no range
  // is given.
  const std::string since = w ? w->from : utc_midnight(shifted(today, -6));
  const std::string period = w ? range->describe(today) : std::string(sentence::kLastSevenDays);
  auto chains = store::chains(store, 200);
  if (!chains) return fail(chains.error());
  std::vector<store::StoredChain> kept;
  // Conversations without a last message time cannot be placed in a period and are dropped. Times
  // are compared as text, which gives time order only while both sides share one format. The upper
  // bound applies only with a range and excludes `to` itself.
  for (store::StoredChain& c : *chains)
    if (c.last_message_at && *c.last_message_at >= since && (!w || *c.last_message_at < w->to))
      kept.push_back(std::move(c));
  LocalAnswer a = approximate();
  if (kept.empty()) {
    a.summary = fmt::format(sentence::kNoActiveChainSummary, period);
    return finished_with_health(std::move(a), fmt::format(sentence::kNoActiveChain, period));
  }
  std::vector<std::string> lines;
  // Lines and sources stop together at ten, while the summary and the heading use the full count.
  // With 14 kept, ten are shown and `more` receives 14. The order is the store's; nothing is
  // sorted here.
  for (std::size_t i = 0; i < kept.size() && i < 10; ++i) {
    const store::StoredChain& c = kept[i];
    const std::string title = c.title ? *c.title : std::string(sentence::kUntitled);
    lines.push_back(fmt::format(sentence::kChainLine, title, plural(c.message_count, "message", "messages"),
                                c.last_message_at ? when(*c.last_message_at) : std::string()));
    a.sources.push_back(tools::Source{"chain", c.id, title, c.last_message_at});
  }
  a.summary = fmt::format(sentence::kActiveChainsSummary, period, kept.size());
  return finished_with_health(
      std::move(a), fmt::format(sentence::kActiveChains, plural(static_cast<std::int64_t>(kept.size()), "conversation",
                                                                "conversations"),
                                period, fmt::join(lines, "\n"), more(kept.size(), 10)));
}

}  // namespace ovel::answers::execute
