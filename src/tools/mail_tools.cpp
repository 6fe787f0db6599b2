// The mail and index tools over the local store, and `now`.
#include "tools/mail_tools.h"

#include <fmt/format.h>

#include <array>

#include "rt/clock.h"
#include "store/mail/chains.h"
#include "store/mail/per_sender.h"
#include "store/mail/search.h"
#include "text/time.h"
#include "text/unicode.h"
#include "tools/args.h"
#include "tools/sentences.h"

namespace ovel::tools {

namespace {

// Answers questions about stored mail by reading rows from the store and formatting them as text.
// The listing handlers share one path: read the arguments, stop with an error if the store read
// fails, give a fixed sentence if no rows come back, then build one text entry and one source per
// row in the same loop, so both lists keep the same order. Message text goes through
// readable_text, either whole or cut down by preview. Nothing is kept between calls; the store is
// passed in, and now reads only the clock.
constexpr std::size_t kPreviewChars = 220;
constexpr std::int64_t kSearchHits = 25;
constexpr std::uint64_t kChainMessages = 60;

// Only a missing subject is replaced. A subject stored as an empty string comes back empty, unlike
// an empty sender name, which sender_label treats as missing.
std::string subject_of(const std::optional<std::string>& subject) {
  return subject ? *subject : std::string(kNoSubject);
}

// The display name when there is one, otherwise the address.
std::string sender_label(const std::optional<std::string>& name, const std::string& address) {
  return name && !name->empty() ? *name : address;
}

// The separator goes before every part but the first, so a, b, c with ", " gives "a, b, c" with
// nothing trailing, and an empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Every line feed of `text` replaced by `with`.
std::string replace_newlines(std::string_view text, std::string_view with) {
  // Only the line feed is replaced; a carriage return before it stays in the text.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += with;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string readable_text(const store::StoredMessage& m) {
  // Presence decides here, not length: a body that is stored but empty is returned as empty text
  // and does not fall through to the snippet.
  if (m.body) return *m.body;
  if (m.snippet) return *m.snippet;
  if (m.server_body_state == "never_stored") return std::string(kNeverStored);
  if (m.server_body_state == "purged") return std::string(kPurged);
  if (m.server_body_state == "encrypted") return std::string(kEncrypted);
  // Catches every remaining server body state, so a state value added later reads as not fetched
  // until it gets its own test above.
  return std::string(kNotFetched);
}

std::string preview(const store::StoredMessage& m) {
  // Held in a named local because the loop below works on string views, which must not outlive the
  // text they may point into.
  const std::string whole = readable_text(m);
  std::string words;
  for (std::string_view w : text::split_whitespace(whole)) {
    if (!words.empty()) words += ' ';
    words += w;
    // The size is in bytes and a UTF-8 code point takes at most 4, so more than 880 bytes is sure
    // to hold more than 220 code points. Stopping there spares a long body from being copied whole
    // without changing the result.
    if (words.size() > kPreviewChars * 4) break;  // already more characters than kept
  }
  // The loop can overshoot the limit, so the exact cut is made here. It counts code points, which
  // keeps a multi-byte character from being split, but it may end in the middle of a word.
  return std::string(text::take_code_points(words, kPreviewChars));
}

Outcome index_list_mail(store::Store& store, const text::Json& arguments) {
  const std::int64_t limit = args::limit(arguments, "limit", 10);
  const bool unread_only = args::flag(arguments, "unread_only");
  const bool with_preview = args::flag(arguments, "preview");
  auto messages = store::recent_messages_before(store, limit, unread_only, std::nullopt);
  if (!messages) return Outcome::err(messages.error());
  if (messages->empty()) return Outcome::done(std::string(kNoMail), std::string(kNoMailSummary));
  std::vector<std::string> entries;
  std::vector<Source> sources;
  for (const store::StoredMessage& m : *messages) {
    std::string line = fmt::format("{} | {} | {} | {}", m.id, m.received_at, sender_label(m.from_name, m.from_email),
                                   subject_of(m.subject));
    // The preview sits on its own line, indented by four spaces. Since preview joins words with
    // single spaces, a body with many lines still adds just one line to the entry.
    if (with_preview) line = fmt::format("{}\n    {}", line, preview(m));
    entries.push_back(std::move(line));
    sources.push_back(message_source(m));
  }
  return Outcome::done(join(entries, "\n"), fmt::format(kReadMessages, messages->size()), std::move(sources));
}

Outcome index_read_mail(store::Store& store, const text::Json& arguments) {
  const std::string id = args::text(arguments, "id");
  auto found = store::message(store, id);
  if (!found) return Outcome::err(found.error());
  // The result has two layers: the outer one tells whether the read worked, the inner one whether
  // a row exists. Here a missing row is an error, since the caller asked for one particular id,
  // while an empty listing counts as success.
  if (!*found) return Outcome::err(fmt::format(kNoMessage, id));
  const store::StoredMessage& m = **found;
  const std::string subject = subject_of(m.subject);
  // A missing sender name becomes empty text instead of the address, because the address is passed
  // as the next value anyway.
  return Outcome::done(fmt::format(kMailText, m.from_name.value_or(""), m.from_email, join(m.to_emails, ", "),
                                   subject, m.received_at, readable_text(m)),
                       fmt::format(kReadOne, subject), {message_source(m)});
}

Outcome index_search_mail(store::Store& store, const text::Json& arguments) {
  const std::string query = args::text(arguments, "query");
  // Trimming serves only this blank check. The search and the sentences below use the query as it
  // was given, outer spaces included.
  if (text::trim(query).empty()) return Outcome::err(kSearchNeedsQuery);
  auto hits = store::search(store, query, kSearchHits);
  if (!hits) return Outcome::err(hits.error());
  if (hits->empty())
    return Outcome::done(fmt::format(kNothingMatches, query), fmt::format(kSearchedNothing, query));
  std::vector<std::string> entries;
  std::vector<Source> sources;
  for (const store::SearchHit& h : *hits) {
    const std::string subject = subject_of(h.subject);
    // Line feeds in the snippet become spaces so that each hit keeps its indented snippet on one
    // line.
    entries.push_back(fmt::format("{} | {} | {} | {}\n    {}", h.id, h.received_at,
                                  sender_label(h.from_name, h.from_email), subject,
                                  replace_newlines(h.snippet, " ")));
    sources.push_back(Source{"message", h.id, subject, h.received_at});
  }
  return Outcome::done(join(entries, "\n"), fmt::format(kSearchedHits, query, hits->size()), std::move(sources));
}

Outcome list_chains(store::Store& store, const text::Json& arguments) {
  const std::int64_t limit = args::limit(arguments, "limit", 15);
  // The cast needs a limit that is not negative: -1 would turn into the largest 64-bit value and
  // in effect remove the cap.
  auto chains = store::chains(store, static_cast<std::uint64_t>(limit));
  if (!chains) return Outcome::err(chains.error());
  if (chains->empty()) return Outcome::done(std::string(kNoChains), std::string(kNoChainsSummary));
  std::vector<std::string> blocks;
  std::vector<Source> sources;
  for (const store::StoredChain& c : *chains) {
    const std::string title = subject_of(c.title);
    const std::string head = fmt::format("{} | {} | {} message(s) | last {}", c.id, title, c.message_count,
                                         c.last_message_at.value_or(""));
    // Each line feed in the summary gets four spaces after it, so the two lines "a" and "b" both
    // stay indented under the head. The blank line between blocks then marks where the next chain
    // starts.
    blocks.push_back(fmt::format("{}\n    {}", head,
                                 c.summary ? replace_newlines(*c.summary, "\n    ") : std::string(kNotSummarised)));
    sources.push_back(Source{"chain", c.id, title, c.last_message_at});
  }
  return Outcome::done(join(blocks, "\n\n"), fmt::format(kReadChains, chains->size()), std::move(sources));
}

Outcome read_chain(store::Store& store, const text::Json& arguments) {
  const std::string id = args::text(arguments, "id");
  // The id is bound as a parameter and never pasted into the SQL text, so quotes in it cannot
  // change the query.
  auto rows = store::query_chains(store, "WHERE c.id = ?1", {id});
  if (!rows) return Outcome::err(rows.error());
  if (rows->empty()) return Outcome::err(fmt::format(kNoChain, id));
  // Refers into rows, which must stay alive and unchanged until the last use of chain below.
  const store::StoredChain& chain = rows->front();
  auto messages = store::chain_messages(store, chain.id, std::nullopt, kChainMessages);
  if (!messages) return Outcome::err(messages.error());
  std::string text;
  // Without a summary neither heading is written, and the text starts directly with the first
  // message.
  if (chain.summary) text = fmt::format("SUMMARY:\n{}\n\nMESSAGES:\n", *chain.summary);
  std::vector<Source> sources;
  for (const store::StoredMessage& m : *messages) {
    text += fmt::format("\n--- {} <{}> \u2014 {} \u2014 {}\n", m.from_name.value_or(""), m.from_email, m.received_at,
                        subject_of(m.subject));
    text += readable_text(m);
    text += '\n';
    sources.push_back(message_source(m));
  }
  // The count is of the messages read, so it stays at 60 for a longer chain. A chain without a
  // title is named by its id here, not by the no-subject sentence.
  return Outcome::done(std::move(text), fmt::format(kReadChain, chain.title ? *chain.title : id, messages->size()),
                       std::move(sources));
}

Outcome history_with(store::Store& store, const text::Json& arguments) {
  const std::string email = args::text(arguments, "email");
  // A view into email, which therefore has to stay a named local. The store is asked with the
  // trimmed form, while the sentences quote what was typed.
  const std::string_view address = text::trim(email);
  if (address.empty()) return Outcome::err(kHistoryNeedsAddress);
  const std::int64_t limit = args::limit(arguments, "limit", 15);
  auto messages = store::messages_with(store, address, static_cast<std::uint64_t>(limit));
  if (!messages) return Outcome::err(messages.error());
  if (messages->empty())
    return Outcome::done(fmt::format(kNoHistory, email), fmt::format(kNoHistorySummary, email));
  const std::string asked = text::to_lower(address);
  std::vector<std::string> entries;
  std::vector<Source> sources;
  for (const store::StoredMessage& m : *messages) {
    // Both sides are trimmed and lowercased, so case or stray spaces do not turn their mail into
    // yours. Every sender that differs from the asked address gets the other label.
    const bool theirs = text::to_lower(text::trim(m.from_email)) == asked;
    entries.push_back(fmt::format("{} | {} | {} | {}", theirs ? kFromThem : kFromYou, m.received_at,
                                  subject_of(m.subject), preview(m)));
    sources.push_back(message_source(m));
  }
  return Outcome::done(join(entries, "\n"), fmt::format(kHistorySummary, email, messages->size()),
                       std::move(sources));
}

Outcome now() {
  static constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                                "Thursday", "Friday", "Saturday"};
  const rt::Clock& clock = rt::clock();
  // The clock is read once, so the local time, the UTC time and the weekday all describe the same
  // instant even if a minute or midnight passes during the call.
  const text::Instant t = clock.now();
  const text::LocalTime local = text::to_local(t, clock.zone());
  const std::string local_text =
      fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.year, local.month, local.day, local.hour, local.minute);
  // The weekday counts from 0 for Sunday, matching the table above. It belongs to the local date,
  // which near midnight can differ from the UTC date printed beside it. Using at makes an index
  // over 6 throw instead of reading past the table.
  return Outcome::done(fmt::format(kNow, local_text, text::iso_seconds(t), kWeekdays.at(local.weekday)),
                       std::string(kNowSummary));
}

}  // namespace ovel::tools
