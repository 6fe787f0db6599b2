// Index statistics (see stats.h).
#include "store/maintenance/stats.h"

#include <algorithm>
#include <string_view>

#include "store/keys.h"
#include "store/sentences.h"
#include "store/settings.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

// Writes the target only on success; a missing value counts as 0.
Status count_into(Conn& conn, std::string_view sql, std::int64_t& out) {
  auto n = conn.scalar<std::int64_t>(sql);
  if (!n) return fail(n.error());
  out = n->value_or(0);
  return {};
}

// Moves the optional over whole, so an absent value stays absent instead of turning into an empty
// text, as with MIN or MAX over an empty table.
Status text_into(Conn& conn, std::string_view sql, std::optional<std::string>& out) {
  auto v = conn.scalar<std::string>(sql);
  if (!v) return fail(v.error());
  out = std::move(*v);
  return {};
}

using State = LastRead::State;

// A text that says something: present and not empty.
bool said(const std::optional<std::string>& v) { return v && !v->empty(); }

// One of the two reads as stored.
struct Read {
  State state = State::never;
  std::optional<std::string> attempt_at;
  std::optional<std::string> failure;
  std::optional<std::string> partial;
};

// Tells three cases apart: a trouble with text is a failure; a trouble stored empty, or a
// non-empty attempt time without one, is a clean read; neither means never. It never answers
// partial.
Result<Read> hosted_read(Conn& conn) {
  auto attempt = read_state(conn, key::kEmailsLastAttemptAt);
  if (!attempt) return fail(attempt.error());
  auto trouble = read_state(conn, key::kEmailsLastTrouble);
  if (!trouble) return fail(trouble.error());
  Read r{.attempt_at = std::move(*attempt)};
  if (said(*trouble)) {
    r.state = State::failed;
    r.failure = std::move(*trouble);
  } else if (*trouble || said(r.attempt_at)) {
    r.state = State::ok;
  }
  return r;
}

// Tests failure before partial, so a sweep that has both stored is told as failed and what it left
// waiting is dropped.
Result<Read> direct_read(Conn& conn) {
  auto attempt = read_state(conn, key::kMailboxesLastAttemptAt);
  if (!attempt) return fail(attempt.error());
  auto failure = read_state(conn, key::kMailboxesLastFailure);
  if (!failure) return fail(failure.error());
  // Only an absent failure falls back to the older key. One stored empty is an answer in itself:
  // with an empty failure and an old trouble still stored, the sweep does not count as failed.
  if (!*failure) {
    // A sweep by a program that kept no failure of its own: all it told.
    failure = read_state(conn, key::kMailboxesLastTrouble);
    if (!failure) return fail(failure.error());
  }
  auto partial = read_state(conn, key::kMailboxesLastPartial);
  if (!partial) return fail(partial.error());
  Read r{.attempt_at = std::move(*attempt)};
  if (said(*failure)) {
    r.state = State::failed;
    r.failure = std::move(*failure);
  } else if (said(*partial)) {
    r.state = State::partial;
    r.partial = std::move(*partial);
  } else if (*failure || said(r.attempt_at)) {
    r.state = State::ok;
  }
  return r;
}

// Loads both reads, blanks those that do not count, and only then compares them, so that a
// discarded read can lend neither its state nor its time.
Result<LastRead> last_read(Conn& conn) {
  auto hosted = hosted_read(conn);
  if (!hosted) return fail(hosted.error());
  auto direct = direct_read(conn);
  if (!direct) return fail(direct.error());
  auto connected = conn.scalar<std::int64_t>("SELECT EXISTS (SELECT 1 FROM mail_accounts)");
  if (!connected) return fail(connected.error());
  const bool mailboxes = connected->value_or(0) != 0;
  // Without a connected mailbox the stored sweep is set back to never, so an old failure is not
  // told after the last mailbox is gone.
  if (!mailboxes) *direct = Read{};
  // An absent failure compares unequal to the sentence, so a clean hosted read is kept; any other
  // failure text is kept too.
  if (mailboxes && hosted->failure == sentence::kNoHostedSession) *hosted = Read{};

  LastRead out;
  // Relies on the order in which the enumerators of State are declared, from never up to failed:
  // ok beside partial gives partial. Reordering them changes which read wins.
  out.state = std::max(hosted->state, direct->state);
  if (out.state == State::never) return out;
  // Text order is time order, and an empty stamp, kept as stored, the earliest.
  for (Read* r : {&*hosted, &*direct}) {
    // Only a read in the winning state lends its time: hosted failed at 09:00 and direct ok at
    // 10:00 tells 09:00.
    if (r->state != out.state || !r->attempt_at) continue;
    if (!out.attempt_at || *r->attempt_at > *out.attempt_at) out.attempt_at = r->attempt_at;
  }
  // Both branches run when the states are equal, which is how two failures reach trouble()
  // together.
  if (hosted->state == out.state) out.hosted_failure = std::move(hosted->failure);
  if (direct->state == out.state) {
    out.direct_failure = std::move(direct->failure);
    out.partial = std::move(direct->partial);
  }
  return out;
}

}  // namespace

// Leaves a partial read's text out, so a caller that wants it must read the field itself.
std::optional<std::string> LastRead::trouble() const {
  if (hosted_failure && direct_failure) return *hosted_failure + " \u00b7 " + *direct_failure;
  if (hosted_failure) return hosted_failure;
  return direct_failure;
}

// The reader lives until the inner overload has returned, since that one works on its connection.
Result<LastRead> last_read(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return last_read(reader->conn());
}

void to_json(text::Json& j, const StoreStats& s) {
  j = text::Json::object();
  j["path"] = s.path;
  j["messages"] = s.messages;
  j["withBody"] = s.with_body;
  j["bodiesOnlyHere"] = s.bodies_only_here;
  j["chains"] = s.chains;
  j["summarisedChains"] = s.summarised_chains;
  j["extractedChains"] = s.extracted_chains;
  j["oldestMessage"] = text::nullable(s.oldest_message);
  j["newestMessage"] = text::nullable(s.newest_message);
  j["bytes"] = s.bytes;
  j["lastAttemptAt"] = text::nullable(s.last_attempt_at);
  j["lastTrouble"] = text::nullable(s.last_trouble);
}

// One reader serves the counts, the dates, the last read and the size. The first error returns at
// once and the half-filled figures are discarded.
Result<StoreStats> stats(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  Conn& conn = reader->conn();

  StoreStats s;
  s.path = text::to_valid_utf8(store.path().string());
  // Pairs each query with the address of the field it fills, so the struct has to stay in place
  // until the loop below is done.
  const std::pair<std::string_view, std::int64_t*> counts[] = {
      {"SELECT COUNT(*) FROM messages", &s.messages},
      {"SELECT COUNT(*) FROM messages WHERE body IS NOT NULL", &s.with_body},
      {"SELECT COUNT(*) FROM messages WHERE body IS NOT NULL AND server_body_state = 'purged'",
       &s.bodies_only_here},
      {"SELECT COUNT(*) FROM chains", &s.chains},
      {"SELECT COUNT(*) FROM chains WHERE summary IS NOT NULL", &s.summarised_chains},
      // Read once is read: new mail in a chain clears its watermark, not the
      // time of that reading.
      {"SELECT COUNT(*) FROM chains WHERE COALESCE(extracted_through_at, extracted_at) IS NOT NULL",
       &s.extracted_chains},
  };
  for (const auto& [sql, out] : counts) {
    if (auto ok = count_into(conn, sql, *out); !ok) return fail(ok.error());
  }
  if (auto ok = text_into(conn, "SELECT MIN(received_at) FROM messages", s.oldest_message); !ok) {
    return fail(ok.error());
  }
  if (auto ok = text_into(conn, "SELECT MAX(received_at) FROM messages", s.newest_message); !ok) {
    return fail(ok.error());
  }

  // Calls the overload on the connection already held; the one taking the store would open a
  // second reader, whose figures might not match the counts.
  auto read = last_read(conn);
  if (!read) return fail(read.error());
  s.last_attempt_at = std::move(read->attempt_at);
  s.last_trouble = read->trouble();

  // Multiplied inside SQLite in one statement: 1000 pages of 4096 bytes give 4096000.
  if (auto ok = count_into(conn, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()",
                           s.bytes);
      !ok) {
    return fail(ok.error());
  }
  return s;
}

}  // namespace ovel::store
