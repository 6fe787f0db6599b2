// Answers about the mail one person, or anyone at one domain, sent, and the
// founder's latest message in a thread with a person.
//
// A person may write from several addresses: each address is counted and
// fetched on its own (one count and one small fetch each), the counts added
// and the lists merged newest first, so nothing reads the whole mailbox.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "answers/execute.h"
#include "answers/sentences.h"
#include "store/mail/counts.h"
#include "store/mail/per_sender.h"
#include "store/mail/threads.h"
#include "text/unicode.h"
#include "tools/outcome.h"

namespace ovel::answers::execute {
namespace {

using store::StoredMessage;

// Two addresses come out as one string with a comma and a space between them. Bodies show it in
// brackets after the label, and the summaries use it in place of the label.
std::string joined(const Resolved& who) { return fmt::format("{}", fmt::join(who.addresses, ", ")); }

// From this count on, the answer about a person's mail shows only the most
// recent message (unless it is about unread mail), and the answer about a
// domain counts without listing.
constexpr std::int64_t kMostRecentOnly = 31;
// Set one above the ten messages from_domain fetches: a count-only question with 10 or fewer hits
// is still listed in full, and from 11 on it gets the number alone.
constexpr std::int64_t kCountOnly = 11;

// What `fetch` gives for each of the person's addresses, merged newest first.
template <class Fetch>
Result<std::vector<StoredMessage>> merged(const Resolved& who, Fetch fetch) {
  // The first address that fails ends the merge and its error is returned, so a partial list is
  // not passed off as the whole. No addresses give an empty list.
  std::vector<StoredMessage> list;
  for (const std::string& address : who.addresses) {
    auto some = fetch(address);
    if (!some) return fail(some.error());
    std::move(some->begin(), some->end(), std::back_inserter(list));
  }
  newest_first(list);
  return list;
}

}  // namespace

// Counts and fetches in one walk over the addresses, then picks one of three bodies: nothing
// found, a long total with the newest message, or a list with the remainder.
Reply Cx::count_from(const Resolved& who, bool unread_only, const std::optional<intent::DayRange>& range) {
  std::optional<store::Window> w;
  if (range) {
    w = window(*range);
    // An empty optional is a success that holds no answer, which is not the same as the errors
    // returned through fail.
    if (!w) return std::optional<LocalAnswer>{};  // overdue means nothing for mail that came in
  }
  std::int64_t total = 0;
  // The lambda runs once per address and adds to total by reference, so total is complete only
  // after merged has returned without error. Ten messages per address suffice for the ten newest
  // overall, given that each fetch yields its address's newest.
  auto found = merged(who, [&](const std::string& a) -> Result<std::vector<StoredMessage>> {
    auto n = store::count_from(store, a, unread_only, w);
    if (!n) return fail(n.error());
    total += *n;
    return store::messages_from(store, a, unread_only, w, 10);
  });
  if (!found) return fail(found.error());
  std::vector<StoredMessage>& list = *found;
  // Two addresses can bring in 20 messages; the cut must follow the merge, or one address could
  // crowd out newer mail from the other.
  if (list.size() > 10) list.resize(10);

  // The trailing space belongs to the value because the templates put the next word right against
  // the slot; an empty value then leaves no double space.
  const std::string u = unread_only ? "unread " : "";
  const std::string addrs = joined(who);
  const std::string words = range_words(range);
  LocalAnswer a;
  if (total == 0) {
    auto s = stats();
    if (!s) return fail(s.error());
    const std::string since =
        (*s)->oldest_message ? fmt::format(sentence::kSince, when(*(*s)->oldest_message)) : std::string();
    // This branch collects the health notes itself, so that the unread caveat can join them before
    // finished is called; the other branches leave the notes to finished_with_health.
    auto notes = health_notes();
    if (!notes) return fail(notes.error());
    if (unread_only) {
      auto facets = store::mailbox_facets(store);
      if (!facets) return fail(facets.error());
      if (facets->unread_without_flags > 0) notes->emplace_back(sentence::kUnreadCaveat);
    }
    a.summary = fmt::format(sentence::kFromNoneSummary, u, addrs, words);
    return finished(std::move(a), fmt::format(sentence::kNoMailFrom, u, who.label, addrs, words, since), *notes);
  }

  std::string body =
      fmt::format(sentence::kMailFrom, plural(total, "message", "messages"), u, who.label, addrs, words);
  if (!unread_only && total >= kMostRecentOnly) {
    if (!list.empty()) {
      // kMostRecent sets the message in running text, so the list marker at the front has to come
      // off.
      std::string line = message_line(list.front());
      while (line.starts_with("- ")) line.erase(0, 2);
      body += fmt::format(sentence::kMostRecent, line);
    }
  } else {
    body += "\n\n" + message_lines(list);
    // A total of 14 with 10 listed adds "…and 4 more."; when all are shown, the line is left out.
    const auto shown = static_cast<std::int64_t>(list.size());
    if (total > shown) body += fmt::format(sentence::kMore, total - shown);
  }
  a.sources = sources_of(list);
  a.summary = fmt::format(sentence::kFromSummary, u, addrs, words, total);
  return finished_with_health(std::move(a), std::move(body));
}

// Fetches before counting, so a person with no mail costs no count queries. The body shows the
// newest message, while the total covers all of the person's addresses.
Reply Cx::list_from(const Resolved& who) {
  auto found = merged(who, [&](const std::string& a) { return store::messages_from(store, a, false, std::nullopt, 3); });
  if (!found) return fail(found.error());
  const std::vector<StoredMessage>& list = *found;
  const std::string addrs = joined(who);
  LocalAnswer a;
  if (list.empty()) {
    a.summary = fmt::format(sentence::kLastFromNoneSummary, addrs);
    return finished_with_health(std::move(a), fmt::format(sentence::kNothingFrom, who.label, addrs));
  }
  const StoredMessage& m = list.front();
  std::int64_t total = 0;
  for (const std::string& address : who.addresses) {
    auto n = store::count_from(store, address, false, std::nullopt);
    if (!n) return fail(n.error());
    total += *n;
  }
  std::string body = fmt::format(sentence::kLastEmailed, who.label, when(m.received_at), subject(m), ago(m.received_at));
  if (m.snippet) {
    // A snippet of nothing but whitespace is empty after trimming and adds no quote. The cut is at
    // 220 code points, not bytes, so a multi-byte character is not split.
    const std::string_view snippet = text::trim(*m.snippet);
    if (!snippet.empty()) body += fmt::format(sentence::kQuote, text::take_code_points(snippet, 220));
  }
  body += fmt::format(sentence::kInTotal, plural(total, "message", "messages"));
  a.sources = {tools::message_source(m)};
  a.summary = fmt::format(sentence::kLastFromSummary, addrs, m.received_at, subject(m));
  return finished_with_health(std::move(a), std::move(body));
}

// Unlike count_from, a range without a window still gets an answer here, counted with no time
// limit.
Reply Cx::from_domain(std::string_view domain, const std::optional<intent::DayRange>& range, bool count_only) {
  const std::optional<store::Window> w = range ? window(*range) : std::nullopt;  // overdue: all time
  const std::string words = range_words(range);
  auto n = store::count_from_domain(store, domain, w);
  if (!n) return fail(n.error());
  auto list = store::messages_from_domain(store, domain, w, 10);
  if (!list) return fail(list.error());
  LocalAnswer a;
  if (*n == 0) {
    a.summary = fmt::format(sentence::kDomainNoneSummary, domain, words);
    return finished_with_health(std::move(a), fmt::format(sentence::kNothingFromDomain, domain, words));
  }
  std::string body = fmt::format(sentence::kFromDomain, plural(*n, "message", "messages"), domain, words);
  if (!count_only || *n < kCountOnly) {
    body += "\n\n" + message_lines(*list);
    const auto shown = static_cast<std::int64_t>(list->size());
    if (*n > shown) body += fmt::format(sentence::kMore, *n - shown);
  }
  a.sources = sources_of(*list);
  a.summary = fmt::format(sentence::kDomainSummary, domain, words, *n);
  return finished_with_health(std::move(a), std::move(body));
}

// Looks for the founder's messages in threads with each address, not for mail addressed to it,
// which is why both answers end on kThreadsNote. Only the front of the merged list is used, so a
// message brought in by two addresses does no harm.
Reply Cx::last_to(const Resolved& who) {
  auto found = merged(who, [&](const std::string& a) { return store::outbound_in_threads_with(store, a, 3); });
  if (!found) return fail(found.error());
  const std::vector<StoredMessage>& list = *found;
  const std::string addrs = joined(who);
  LocalAnswer a;
  if (list.empty()) {
    a.summary = fmt::format(sentence::kLastToNoneSummary, addrs);
    return finished_with_health(std::move(a),
                                fmt::format(sentence::kNeverWroteTo, who.label, addrs, sentence::kThreadsNote));
  }
  const StoredMessage& m = list.front();
  a.sources = {tools::message_source(m)};
  a.summary = fmt::format(sentence::kLastToSummary, addrs, m.received_at, subject(m));
  return finished_with_health(std::move(a), fmt::format(sentence::kLastWroteTo, who.label, when(m.received_at),
                                                        subject(m), ago(m.received_at), sentence::kThreadsNote));
}

}  // namespace ovel::answers::execute
