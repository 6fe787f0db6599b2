// The message upsert (see upsert.h).
#include "store/mail/upsert.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "store/mail/field_caps.h"
#include "store/sentences.h"

namespace ovel::store {
namespace {

constexpr std::string_view kExists = "SELECT 1 FROM messages WHERE id = ?1";

// A listing that cannot tell whether a message has attachments (?11 NULL)
// stores false for a new row and leaves a known row's flag, which its body
// set, alone.
//
// The update list names subject, snippet, from_name and from_email, so the
// full-text trigger re-indexes a known row on every listing. A new row also
// takes what its list mark and classification would fill (?19 the direction
// worked out, ?20 bulk, ?21 noise_class; all NULL for a plain upsert), so
// that those updates find nothing left to do; a known row keeps its own.
constexpr std::string_view kUpsert =
    "INSERT INTO messages (id, account, thread_id, subject, from_email, from_name, received_at, snippet, "
    "is_read, is_starred, has_attachments, importance, intent, urgency, needs_reply, analysis_summary, "
    "first_seen_at, direction, bulk, noise_class) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, COALESCE(?11, 0), ?12, ?13, ?14, ?15, ?16, ?17, "
    "COALESCE(?18, ?19), ?20, ?21) "
    "ON CONFLICT(id) DO UPDATE SET account = excluded.account, thread_id = excluded.thread_id, "
    "subject = excluded.subject, from_email = excluded.from_email, from_name = excluded.from_name, "
    "received_at = excluded.received_at, snippet = excluded.snippet, is_read = excluded.is_read, "
    "is_starred = excluded.is_starred, has_attachments = COALESCE(?11, messages.has_attachments), "
    "importance = excluded.importance, intent = excluded.intent, urgency = excluded.urgency, "
    "needs_reply = excluded.needs_reply, analysis_summary = excluded.analysis_summary, "
    "direction = COALESCE(?18, messages.direction)";

// The plain insert of new rows: each row takes kInsertParams values, in
// kUpsert's order with the listed and the worked-out direction folded into
// one.
constexpr std::string_view kInsertColumns =
    "INSERT INTO messages (id, account, thread_id, subject, from_email, from_name, received_at, snippet, "
    "is_read, is_starred, has_attachments, importance, intent, urgency, needs_reply, analysis_summary, "
    "first_seen_at, direction, bulk, noise_class) VALUES ";
constexpr int kInsertParams = 20;

// Rows inserted by one statement when a page holds only new ids. Each
// statement inside a transaction opens a savepoint, and the full-text index
// writes out what it has gathered at every savepoint: one row a statement
// made one small full-text segment (and its merging) per message, and one
// statement journal (spilled to a temporary file past 64 KiB) per message.
// The statement's text holds kInsertChunk * kInsertParams parameters, within
// SQLite's limit of 32,766.
constexpr std::size_t kInsertChunk = 50;

void bind_new_row(Stmt& st, int base, const NewMessage& row, const std::string& first_seen, const InsertFill& f) {
  const std::optional<NewMessage> cut = capped(row);
  const NewMessage& m = cut ? *cut : row;
  std::optional<std::string_view> direction = f.direction;
  std::string normalised;
  if (m.direction) direction = normalised = normalise_direction(*m.direction);
  st.bind(base + 1, m.id).bind(base + 2, m.account).bind(base + 3, m.thread_id).bind(base + 4, m.subject);
  st.bind(base + 5, m.from_email).bind(base + 6, m.from_name).bind(base + 7, m.received_at.text());
  st.bind(base + 8, m.snippet).bind(base + 9, m.is_read).bind(base + 10, m.is_starred);
  st.bind(base + 11, m.has_attachments.value_or(false)).bind(base + 12, m.importance).bind(base + 13, m.intent);
  st.bind(base + 14, m.urgency).bind(base + 15, m.needs_reply).bind(base + 16, m.analysis_summary);
  st.bind(base + 17, first_seen).bind(base + 18, direction).bind(base + 19, f.bulk).bind(base + 20, f.noise_class);
}

// Whether every id of the page is new to the index and listed once, so that
// the page is a run of plain inserts.
Result<bool> all_new(Stmt& exists, std::span<const NewMessage> page) {
  std::unordered_set<std::string_view> seen;
  for (const NewMessage& m : page) {
    if (!seen.insert(m.id).second) return false;
    exists.reset();
    exists.bind(1, m.id);
    auto known = exists.step();
    if (!known) return fail(known.error());
    if (*known) return false;
  }
  return true;
}

// The new rows of `page` in page order, kInsertChunk to a statement, so
// that each is stored exactly as the upsert would insert it (the same
// values, the same rowids in the same order).
Status insert_new_rows(Conn& conn, std::span<const NewMessage> page, const std::string& first_seen,
                       std::span<const InsertFill> fills) {
  std::optional<Stmt> whole;  // compiled once for every whole chunk
  for (std::size_t at = 0; at < page.size(); at += kInsertChunk) {
    const std::size_t n = std::min(kInsertChunk, page.size() - at);
    std::optional<Stmt> last;
    std::optional<Stmt>& slot = n == kInsertChunk ? whole : last;
    if (!slot) {
      auto compiled = conn.prepare(std::string(kInsertColumns) + values_rows(n, kInsertParams));
      if (!compiled) return fail(compiled.error());
      slot.emplace(std::move(*compiled));
    }
    Stmt& st = *slot;
    st.reset();
    for (std::size_t r = 0; r < n; ++r)
      bind_new_row(st, static_cast<int>(r) * kInsertParams, page[at + r], first_seen,
                   fills.empty() ? InsertFill{} : fills[at + r]);
    if (auto s = st.run(); !s) return s;
  }
  return {};
}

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
  // A page of new ids (a first sync) goes in as plain inserts; if they fail
  // they are undone and the page is written again row by row below, so that
  // the failure names its message as ever.
  auto fresh = all_new(*exists, page);
  exists->reset();
  if (!fresh) return fail(fresh.error());
  if (*fresh) {
    auto inserted = in_savepoint(conn, "new_rows", [&] { return insert_new_rows(conn, page, first_seen, fills); });
    if (!inserted) return fail(inserted.error());
    if (*inserted) return UpsertCounts{.inserted = page.size(), .updated = 0};
  }

  auto upsert = conn.prepare(kUpsert);
  if (!upsert) return fail(upsert.error());

  UpsertCounts counts;
  for (std::size_t i = 0; i < page.size(); ++i) {
    const std::optional<NewMessage> cut = capped(page[i]);
    const NewMessage& m = cut ? *cut : page[i];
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
