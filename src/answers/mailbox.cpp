// Answers about the mailbox as a whole: its size and span, what came in,
// who wrote and who writes most, attachments, unread, the newest, starred
// mail and the split by mail class.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "answers/execute.h"
#include "answers/sentences.h"
#include "store/mail/counts.h"
#include "store/mail/mailbox.h"
#include "store/mail/owner.h"
#include "store/mail/per_sender.h"
#include "text/unicode.h"
#include "tools/outcome.h"

namespace ovel::answers::execute {
namespace {

using store::StoredMessage;

// The words for a mail class label; any other label unchanged.
std::string class_words(std::string_view label) {
  if (label == "human") return "from people";
  if (label == "marketing") return "newsletters and marketing";
  if (label == "notification") return "notifications";
  if (label == "transactional") return "receipts and transactional";
  return std::string(label);
}

std::string share(std::int64_t count, std::int64_t classified) {
  return fmt::format("{}%", count * 100 / classified);
}

// A read of the owner's addresses that fails counts as none.
std::vector<std::string> owners(store::Store& store) {
  return store::owner_emails(store).value_or(std::vector<std::string>{});
}

}  // namespace

Reply Cx::mailbox_size() {
  auto s = stats();
  if (!s) return fail(s.error());
  const store::StoreStats& st = **s;
  LocalAnswer a;
  if (st.messages == 0) {
    a.text = sentence::kEmptyIndex;
    a.summary = sentence::kEmptyIndexSummary;
    return a;
  }
  const std::string span = st.oldest_message && st.newest_message
                               ? fmt::format(sentence::kSpanPart, when(*st.oldest_message), when(*st.newest_message))
                               : std::string();
  a.summary = fmt::format(sentence::kMailboxSizeSummary, st.messages, st.chains);
  return finished_with_health(std::move(a), fmt::format(sentence::kMailboxSize, plural(st.messages, "message", "messages"),
                                                        span, plural(st.chains, "conversation", "conversations")));
}

Reply Cx::mailbox_span() {
  auto s = stats();
  if (!s) return fail(s.error());
  const store::StoreStats& st = **s;
  if (!st.oldest_message || !st.newest_message) return mailbox_size();
  LocalAnswer a;
  a.summary = fmt::format(sentence::kMailboxSpanSummary, text::take_code_points(*st.oldest_message, 10),
                          text::take_code_points(*st.newest_message, 10));
  return finished(std::move(a),
                  fmt::format(sentence::kMailboxSpan, when(*st.oldest_message), when(*st.newest_message),
                              plural(st.messages, "message", "messages"),
                              plural(days_ago(*st.oldest_message), "day", "days")),
                  {});
}

Reply Cx::received(const intent::DayRange& range) {
  const auto w = window(range);
  if (!w) return std::optional<LocalAnswer>{};
  auto got = store::received(store, w->from, w->to, 10);
  if (!got) return fail(got.error());
  const std::string words = range.describe(today);
  LocalAnswer a;
  std::string body;
  if (got->count == 0) {
    body = fmt::format(sentence::kReceivedNone, words);
    a.summary = fmt::format(sentence::kReceivedNoneSummary, words);
  } else {
    body = fmt::format(sentence::kReceived, plural(got->count, "message", "messages"), words) + "\n\n" +
           message_lines(got->messages);
    const auto shown = static_cast<std::int64_t>(got->messages.size());
    if (got->count > shown) body += fmt::format(sentence::kMore, got->count - shown);
    a.summary = fmt::format(sentence::kReceivedSummary, words, got->count);
    a.sources = sources_of(got->messages);
  }
  return finished_with_health(std::move(a), std::move(body));
}

Reply Cx::distinct_senders(const intent::DayRange& range) {
  const auto w = window(range);
  if (!w) return std::optional<LocalAnswer>{};
  auto n = store::distinct_senders(store, w->from, w->to, owners(store));
  if (!n) return fail(n.error());
  const std::string words = range.describe(today);
  const auto count = static_cast<std::int64_t>(*n);
  std::string body = count == 0 ? fmt::format(sentence::kNobodyWrote, words)
                                : fmt::format(sentence::kSomeWrote, plural(count, "person", "different people"), words);
  LocalAnswer a;
  a.summary = fmt::format(sentence::kDistinctSummary, words, count);
  return finished_with_health(std::move(a), std::move(body));
}

Reply Cx::top_senders(const std::optional<intent::DayRange>& range) {
  std::optional<store::Window> w;
  if (range) {
    w = window(*range);
    if (!w) return std::optional<LocalAnswer>{};
  }
  auto rows = store::top_senders(store, w, owners(store), 10);
  if (!rows) return fail(rows.error());
  const std::string words = range_words(range);
  LocalAnswer a;
  std::string body;
  if (rows->empty()) {
    body = fmt::format(sentence::kNoTopSender, words);
    a.summary = sentence::kNoTopSenderSummary;
  } else {
    std::vector<std::string> lines;
    for (const store::SenderCount& r : *rows)
      lines.push_back(fmt::format(sentence::kSenderLine, person(r.name, r.address),
                                  plural(r.count, "message", "messages"),
                                  r.last_received_at ? when(*r.last_received_at) : std::string()));
    const store::SenderCount& top = rows->front();
    body = fmt::format(sentence::kTopSenders, person(top.name, top.address), words,
                       plural(top.count, "message", "messages"), fmt::join(lines, "\n"));
    a.summary = fmt::format(sentence::kTopSendersSummary, words, top.address, top.count);
  }
  return finished(std::move(a), std::move(body), {});
}

Reply Cx::attachments(const Resolved* who, const std::optional<intent::DayRange>& range) {
  const std::optional<store::Window> w = range ? window(*range) : std::nullopt;
  store::WithAttachments found;
  std::string suffix;
  if (!who) {
    auto got = store::with_attachments(store, std::nullopt, w, 10);
    if (!got) return fail(got.error());
    found = std::move(*got);
    suffix = range_words(range);
  } else {
    for (const std::string& address : who->addresses) {
      auto got = store::with_attachments(store, address, w, 10);
      if (!got) return fail(got.error());
      found.count += got->count;
      std::move(got->messages.begin(), got->messages.end(), std::back_inserter(found.messages));
    }
    newest_first(found.messages);
    if (found.messages.size() > 10) found.messages.resize(10);
    suffix = fmt::format(sentence::kFromLabel, who->label);
  }
  LocalAnswer a;
  std::string body;
  if (found.count == 0) {
    body = fmt::format(sentence::kNoAttachments, suffix);
    a.summary = fmt::format(sentence::kNoAttachmentsSummary, suffix);
  } else {
    const auto shown = static_cast<std::int64_t>(found.messages.size());
    const std::string more = found.count > shown ? fmt::format(sentence::kMore, found.count - shown) : std::string();
    body = fmt::format(sentence::kAttachments, plural(found.count, "message", "messages"), suffix,
                       message_lines(found.messages), more);
    a.summary = fmt::format(sentence::kAttachmentsSummary, suffix, found.count);
    a.sources = sources_of(found.messages);
  }
  return finished(std::move(a), std::move(body), {});
}

Reply Cx::unread(bool listing) {
  auto facets = store::mailbox_facets(store);
  if (!facets) return fail(facets.error());
  auto notes = health_notes();
  if (!notes) return fail(notes.error());
  if (facets->unread_without_flags > 0)
    notes->push_back(fmt::format(sentence::kUnflaggedNote, facets->unread_without_flags,
                                 facets->unread - facets->unread_without_flags));
  LocalAnswer a;
  std::string body;
  if (facets->unread == 0) {
    auto s = stats();
    if (!s) return fail(s.error());
    body = fmt::format(sentence::kAllRead, plural((*s)->messages, "message", "messages"));
    a.summary = sentence::kUnreadZeroSummary;
  } else {
    body = fmt::format(sentence::kUnread, facets->unread);
    if (listing) {
      auto newest = store::recent_messages_before(store, 10, true, std::nullopt);
      if (!newest) return fail(newest.error());
      body += "\n\n" + message_lines(*newest);
      const auto left = facets->unread - static_cast<std::int64_t>(newest->size());
      if (left > 0) body += fmt::format(sentence::kMore, left);
      a.sources = sources_of(*newest);
    }
    a.summary = fmt::format(sentence::kUnreadSummary, facets->unread);
  }
  return finished(std::move(a), std::move(body), *notes);
}

Reply Cx::newest() {
  auto recent = store::recent_messages_before(store, 10, false, std::nullopt);
  if (!recent) return fail(recent.error());
  if (recent->empty()) return mailbox_size();
  const StoredMessage& top = recent->front();
  const std::vector<StoredMessage> before(recent->begin() + 1, recent->end());
  LocalAnswer a;
  a.summary = fmt::format(sentence::kNewestSummary, subject(top), top.from_email, top.received_at);
  a.sources = sources_of(*recent);
  return finished_with_health(std::move(a), fmt::format(sentence::kNewest, subject(top),
                                                        person(top.from_name, top.from_email), when(top.received_at),
                                                        message_lines(before)));
}

Reply Cx::starred() {
  auto facets = store::mailbox_facets(store);
  if (!facets) return fail(facets.error());
  LocalAnswer a;
  std::string body;
  if (facets->starred == 0) {
    body = sentence::kNothingStarred;
    a.summary = sentence::kStarredZeroSummary;
  } else {
    store::MailboxFilter only_starred;
    only_starred.starred = true;
    auto rows = store::mailbox_page(store, only_starred, std::nullopt, 10);
    if (!rows) return fail(rows.error());
    std::vector<std::string> lines;
    for (const store::MailboxRow& r : *rows) {
      const std::string label = r.subject ? *r.subject : std::string(sentence::kNoSubject);
      lines.push_back(fmt::format(sentence::kMessageLine, label, person(r.from_name, r.from_email), when(r.received_at)));
      a.sources.push_back(tools::Source{"message", r.id, label, r.received_at});
    }
    body = fmt::format(sentence::kStarred, facets->starred, fmt::join(lines, "\n"));
    a.summary = fmt::format(sentence::kStarredSummary, facets->starred);
  }
  return finished(std::move(a), std::move(body), {});
}

Reply Cx::class_breakdown(const std::optional<std::string>& mail_class) {
  auto facets = store::mailbox_facets(store);
  if (!facets) return fail(facets.error());
  auto s = stats();
  if (!s) return fail(s.error());
  std::int64_t classified = 0;
  for (const auto& [label, n] : facets->classes) classified += n;
  const std::int64_t unclassified = (*s)->messages - classified;
  const std::string note = unclassified > 0
                               ? fmt::format(sentence::kUnclassifiedPart,
                                             plural(unclassified, "message is", "messages are"))
                               : std::string();
  LocalAnswer a;
  std::string body;
  if (mail_class) {
    std::int64_t count = 0;
    for (const auto& [label, n] : facets->classes)
      if (label == *mail_class) count = n;
    body = classified == 0 ? std::string(sentence::kNoClassYet)
                           : fmt::format(sentence::kClassShare, share(count, classified), class_words(*mail_class),
                                         plural(count, "message", "messages"), classified, note);
    a.summary = fmt::format(sentence::kClassSummary, *mail_class, count, classified);
  } else if (classified == 0) {
    body = sentence::kNoClassYet;
    a.summary = sentence::kUnclassifiedSummary;
  } else {
    auto pairs = facets->classes;
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    std::vector<std::string> lines, named;
    for (const auto& [label, n] : pairs) {
      lines.push_back(fmt::format(sentence::kClassLine, class_words(label), plural(n, "message", "messages"),
                                  share(n, classified)));
      named.push_back(fmt::format("{} {}", label, n));
    }
    body = fmt::format(sentence::kBreakdown, classified, fmt::join(lines, "\n"), note);
    a.summary = fmt::format(sentence::kBreakdownSummary, fmt::join(named, ", "));
  }
  return finished(std::move(a), std::move(body), {});
}

}  // namespace ovel::answers::execute
