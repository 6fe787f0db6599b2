// The message upsert (see upsert.h).
#include "store/mail/upsert.h"

#include <algorithm>

#include <fmt/format.h>

#include "store/sentences.h"

namespace ovel::store {
namespace {

constexpr std::string_view kExists = "SELECT 1 FROM messages WHERE id = ?1";

// The update list names subject, snippet, from_name and from_email, so the
// full-text trigger re-indexes a known row on every listing. A new row also
// takes what its list mark and classification would fill (?19 the direction
// worked out, ?20 bulk, ?21 noise_class; all NULL for a plain upsert), so
// that those updates find nothing left to do; a known row keeps its own.
constexpr std::string_view kUpsert =
    "INSERT INTO messages (id, account, thread_id, subject, from_email, from_name, received_at, snippet, "
    "is_read, is_starred, has_attachments, importance, intent, urgency, needs_reply, analysis_summary, "
    "first_seen_at, direction, bulk, noise_class) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, COALESCE(?18, ?19), ?20, ?21) "
    "ON CONFLICT(id) DO UPDATE SET account = excluded.account, thread_id = excluded.thread_id, "
    "subject = excluded.subject, from_email = excluded.from_email, from_name = excluded.from_name, "
    "received_at = excluded.received_at, snippet = excluded.snippet, is_read = excluded.is_read, "
    "is_starred = excluded.is_starred, has_attachments = excluded.has_attachments, "
    "importance = excluded.importance, intent = excluded.intent, urgency = excluded.urgency, "
    "needs_reply = excluded.needs_reply, analysis_summary = excluded.analysis_summary, "
    "direction = COALESCE(?18, messages.direction)";

}  // namespace

Result<ReceivedAt> ReceivedAt::parse(std::string_view rfc3339) {
  auto at = text::read_rfc3339(rfc3339);
  if (!at) return fail(std::move(at.error()));
  return ReceivedAt(*at);
}

std::string normalise_direction(std::string_view direction) {
  if (direction == "inbound") return "in";
  if (direction == "outbound") return "out";
  return std::string(direction);
}

Result<UpsertCounts> upsert_rows(Conn& conn, std::span<const NewMessage> page, const std::string& first_seen,
                                 std::span<const InsertFill> fills) {
  auto exists = conn.prepare(kExists);
  if (!exists) return fail(exists.error());
  auto upsert = conn.prepare(kUpsert);
  if (!upsert) return fail(upsert.error());

  UpsertCounts counts;
  for (std::size_t i = 0; i < page.size(); ++i) {
    const NewMessage& m = page[i];
    exists->bind(1, m.id);
    auto known = exists->step();
    if (!known) return fail(known.error());
    exists->reset();

    std::optional<std::string> direction;
    if (m.direction) direction = normalise_direction(*m.direction);
    upsert->reset();
    upsert->bind_all(m.id, m.account, m.thread_id, m.subject, m.from_email, m.from_name, m.received_at.text(),
                     m.snippet, m.is_read, m.is_starred, m.has_attachments, m.importance, m.intent, m.urgency,
                     m.needs_reply, m.analysis_summary, first_seen, direction);
    const InsertFill f = fills.empty() ? InsertFill{} : fills[i];
    upsert->bind(19, f.direction);
    upsert->bind(20, f.bulk);
    upsert->bind(21, f.noise_class);
    if (auto s = upsert->run(); !s) return fail(fmt::format(sentence::kCannotStoreMessage, m.id, s.error()));
    ++(*known ? counts.updated : counts.inserted);
  }
  return counts;
}

namespace {

// One page in one transaction, new rows stamped `first_seen`.
Result<UpsertCounts> upsert_page(Store& store, std::span<const NewMessage> page, const std::string& first_seen,
                                 std::stop_token stop) {
  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  auto counts = upsert_rows(conn, page, first_seen, {});
  if (!counts) return fail(counts.error());
  if (auto s = tx->commit(); !s) return fail(s.error());
  return counts;
}

}  // namespace

Result<UpsertCounts> upsert_messages(Store& store, std::span<const NewMessage> page, std::stop_token stop) {
  return upsert_page(store, page, now_iso(), std::move(stop));
}

Result<UpsertCounts> upsert_listing(Store& store, std::span<const NewMessage> listing, std::stop_token stop) {
  const std::string first_seen = now_iso();
  UpsertCounts counts;
  for (std::size_t at = 0; at < listing.size(); at += kListingPage) {
    auto page = upsert_page(store, listing.subspan(at, std::min(kListingPage, listing.size() - at)), first_seen, stop);
    if (!page) return fail(page.error());
    counts.inserted += page->inserted;
    counts.updated += page->updated;
  }
  return counts;
}

}  // namespace ovel::store
