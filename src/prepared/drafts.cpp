// The statements of the drafts table (see drafts.h for the life cycle they
// encode).
#include "prepared/drafts.h"

#include <fmt/format.h>

#include "prepared/sentences.h"

namespace ovel::prepared {
namespace {

using store::Conn;
using store::Stmt;

// One helper serves Status and each Result type used here, because std::unexpected converts to
// whichever expected type the calling function returns.
std::unexpected<std::string> fail(std::string why) { return std::unexpected(std::move(why)); }

// The trailing space lets a VALUES list follow directly. The three puts fill these eighteen
// columns by position, so adding or moving a column means changing each of their VALUES lists too.
constexpr std::string_view kInsertColumns =
    "INSERT INTO prepared_drafts (obligation_id, account, chain_id, evidence_message_id, revision, state, "
    "to_email, subject, body, review_note, reason, edited_at, dismissed_revision, attempts, model, verified_at, "
    "created_at, updated_at) ";

// Runs one writing statement under the lock; answers the rows it changed.
template <class... A>
Result<std::int64_t> write(store::Store& store, std::stop_token stop, std::string_view sql, const A&... args) {
  // The guard lives until the return value has been built, so the statement runs and its row count
  // is taken while the lock is still held. If the lock is not obtained, the statement is not run.
  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  return guard->conn().run(sql, args...);
}

// Collects the whole result in memory, so callers can let go of their reader once this returns. A
// failed walk drops the rows gathered so far; callers get a full list or an error.
Result<std::vector<PreparedDraft>> rows_of(Stmt& st) {
  std::vector<PreparedDraft> out;
  auto walked = st.rows([&](const Stmt& r) -> Status {
    auto d = row(r);
    if (!d) return fail(std::move(d.error()));
    out.push_back(std::move(*d));
    return {};
  });
  if (!walked) return fail(std::move(walked.error()));
  return out;
}

}  // namespace

// Reads by position, so the SELECT must list its columns exactly as kColumns does. A column
// inserted in the middle shifts each index after it, both in the checks and in the initializer.
Result<PreparedDraft> row(const Stmt& st) {
  static constexpr std::string_view kNames[] = {"obligation_id", "account",  "chain_id", "evidence_message_id",
                                                "revision",      "state"};
  // Columns 0 to 5 are the required texts; kNames runs in the same order, so the index that finds
  // a NULL also names it. With a NULL at index 2 the error reads "prepared draft without
  // chain_id".
  std::string required[6];
  for (int i = 0; i < 6; ++i) {
    auto v = st.text(i);
    if (!v) return fail(fmt::format("prepared draft without {}", kNames[i]));
    required[i] = std::move(*v);
  }
  // These three are read ahead of the initializer because they must be tested before being
  // dereferenced there. The columns read inside the initializer may be NULL and simply become
  // empty optionals.
  auto attempts = st.int64(13);
  auto created = st.text(16);
  auto updated = st.text(17);
  if (!attempts) return fail("prepared draft without attempts");
  if (!created) return fail("prepared draft without created_at");
  if (!updated) return fail("prepared draft without updated_at");
  return PreparedDraft{
      .obligation_id = std::move(required[0]),
      .account = std::move(required[1]),
      .chain_id = std::move(required[2]),
      .evidence_message_id = std::move(required[3]),
      .revision = std::move(required[4]),
      .state = std::move(required[5]),
      .to_email = st.text(6),
      .subject = st.text(7),
      .body = st.text(8),
      .review_note = st.text(9),
      .reason = st.text(10),
      .edited_at = st.text(11),
      .dismissed_revision = st.text(12),
      .attempts = *attempts,
      .model = st.text(14),
      .verified_at = st.text(15),
      .created_at = std::move(*created),
      .updated_at = std::move(*updated),
  };
}

Status put_prepared(store::Store& store, const store::LedgerEntry& entry, std::string_view account,
                    std::string_view revision, std::string_view to_email, std::string_view subject,
                    std::string_view body, const std::optional<std::string>& review_note, std::string_view model,
                    std::stop_token stop) {
  // Formatted once, on the first call, then reused. ?11 is one instant used for verified_at,
  // created_at and updated_at. The update leaves created_at out, so a replaced row keeps its first
  // one, and the WHERE tests the stored edited_at, not the incoming NULL.
  static const std::string sql = fmt::format(
      "{}VALUES (?1, ?2, ?3, ?4, ?5, 'prepared', ?6, ?7, ?8, ?9, NULL, NULL, NULL, 0, ?10, ?11, ?11, ?11) "
      "ON CONFLICT(obligation_id) DO UPDATE SET account = excluded.account, chain_id = excluded.chain_id, "
      "evidence_message_id = excluded.evidence_message_id, revision = excluded.revision, "
      "to_email = excluded.to_email, subject = excluded.subject, body = excluded.body, "
      "review_note = excluded.review_note, model = excluded.model, state = 'prepared', reason = NULL, "
      "dismissed_revision = NULL, attempts = 0, verified_at = excluded.verified_at, "
      "updated_at = excluded.updated_at "
      "WHERE prepared_drafts.edited_at IS NULL",
      kInsertColumns);
  auto done = write(store, stop, sql, entry.id.view(), account, entry.chain_id.view(), entry.evidence_message_id,
                    revision, to_email, subject, body, review_note, model, store::now_iso());
  if (!done) return fail(std::move(done.error()));
  // Success also covers a row count of zero, which is what an edited row gives when the WHERE
  // turns the update away. The caller is not told that nothing was stored.
  return {};
}

Status put_declined(store::Store& store, const store::LedgerEntry& entry, std::string_view account,
                    std::string_view revision, std::string_view why, std::stop_token stop) {
  // A new row starts with no recipient, subject or text and with attempts 0. On conflict only the
  // listed columns change: the revision moves to the one just judged, and the body is cleared so
  // that a declined row carries no draft.
  static const std::string sql = fmt::format(
      "{}VALUES (?1, ?2, ?3, ?4, ?5, 'declined', NULL, NULL, NULL, NULL, ?6, NULL, NULL, 0, NULL, NULL, ?7, ?7) "
      "ON CONFLICT(obligation_id) DO UPDATE SET state = 'declined', reason = excluded.reason, "
      "revision = excluded.revision, body = NULL, review_note = NULL, updated_at = excluded.updated_at "
      "WHERE prepared_drafts.edited_at IS NULL AND prepared_drafts.state <> 'dismissed'",
      kInsertColumns);
  // The model's words are put into the sentence template before binding, so the stored reason is
  // the finished sentence. put_failed, by contrast, stores its reason as given.
  auto done = write(store, stop, sql, entry.id.view(), account, entry.chain_id.view(), entry.evidence_message_id,
                    revision, fmt::format(fmt::runtime(sentence::kDeclinedTemplate), why), store::now_iso());
  if (!done) return fail(std::move(done.error()));
  return {};
}

Status put_failed(store::Store& store, const store::LedgerEntry& entry, std::string_view account,
                  std::string_view revision, std::string_view reason, std::stop_token stop) {
  // SET reads the row as it was, so the revision compared is the stored one.
  static const std::string sql = fmt::format(
      "{}VALUES (?1, ?2, ?3, ?4, ?5, 'failed', NULL, NULL, NULL, NULL, ?6, NULL, NULL, 1, NULL, NULL, ?7, ?7) "
      "ON CONFLICT(obligation_id) DO UPDATE SET state = 'failed', reason = excluded.reason, "
      "revision = excluded.revision, "
      "attempts = CASE WHEN prepared_drafts.revision = excluded.revision THEN prepared_drafts.attempts + 1 "
      "ELSE 1 END, updated_at = excluded.updated_at "
      "WHERE prepared_drafts.edited_at IS NULL AND prepared_drafts.state <> 'dismissed'",
      kInsertColumns);
  // A first failure inserts attempts 1. If the stored row has attempts 2 at the same revision,
  // this write makes it 3; if a new message has changed the revision, it goes back to 1.
  auto done = write(store, stop, sql, entry.id.view(), account, entry.chain_id.view(), entry.evidence_message_id,
                    revision, reason, store::now_iso());
  if (!done) return fail(std::move(done.error()));
  return {};
}

Result<bool> invalidate(store::Store& store, const ObligationId& id, std::string_view reason,
                        std::stop_token stop) {
  // The state test sits inside the UPDATE, so there is no gap between checking and changing. A
  // second call finds the row already invalidated, changes nothing and leaves the first reason in
  // place.
  auto changed = write(store, stop,
                       "UPDATE prepared_drafts SET state = 'invalidated', reason = ?2, updated_at = ?3 "
                       "WHERE obligation_id = ?1 AND state IN ('prepared', 'failed')",
                       id.view(), reason, store::now_iso());
  if (!changed) return fail(std::move(changed.error()));
  // False means either that the obligation has no row or that its row is in another state; the two
  // are not told apart.
  return *changed > 0;
}

Result<bool> retire(store::Store& store, const ObligationId& id, std::string_view reason, std::stop_token stop) {
  // Testing edited_at here matters even when the caller has already looked at the draft: an edit
  // stored after that look still keeps the row from being retired.
  auto changed = write(store, stop,
                       "UPDATE prepared_drafts SET state = 'invalidated', reason = ?2, updated_at = ?3 "
                       "WHERE obligation_id = ?1 AND state IN ('prepared', 'failed') AND edited_at IS NULL",
                       id.view(), reason, store::now_iso());
  if (!changed) return fail(std::move(changed.error()));
  return *changed > 0;
}

Result<std::optional<PreparedDraft>> get(store::Store& store, const ObligationId& id, std::stop_token stop) {
  // Declared before the statement and so destroyed after it; the statement must not outlive the
  // connection it was prepared on.
  auto reader = store.read(stop);
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(fmt::format("SELECT {} FROM prepared_drafts WHERE obligation_id = ?1", kColumns));
  if (!st) return fail(std::move(st.error()));
  st->bind(1, id.view());
  auto found = rows_of(*st);
  if (!found) return fail(std::move(found.error()));
  // An absent row is a successful empty optional, which keeps it apart from a failed read. The
  // upserts' conflict target needs obligation_id to be unique, so there is at most one row to
  // take.
  if (found->empty()) return std::optional<PreparedDraft>{};
  return std::optional<PreparedDraft>{std::move(found->front())};
}

Result<std::vector<PreparedDraft>> live(store::Store& store, std::stop_token stop) {
  auto reader = store.read(stop);
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(
      fmt::format("SELECT {} FROM prepared_drafts WHERE state IN ('prepared', 'failed')", kColumns));
  if (!st) return fail(std::move(st.error()));
  // Edited rows are included, so a caller that wants to spare them has to test edited() itself, as
  // retire_unanswerable does.
  return rows_of(*st);
}

Result<std::vector<PreparedDraft>> ready(store::Store& store, std::string_view account) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  // The state list keeps the search on prepared_by_account; the second test
  // then keeps only the edited invalidated rows.
  auto st = reader->conn().prepare(fmt::format(
      "SELECT {} FROM prepared_drafts WHERE account = ?1 AND state IN ('prepared', 'invalidated') "
      "AND (state = 'prepared' OR edited_at IS NOT NULL) ORDER BY updated_at DESC, obligation_id ASC LIMIT ?2",
      kColumns));
  if (!st) return fail(std::move(st.error()));
  // Binds by position: the account is ?1 and the limit ?2. Since edit renews updated_at, a draft
  // that was just edited moves towards the front of this list.
  st->bind_all(account, kReadyLimit);
  return rows_of(*st);
}

Result<std::vector<std::optional<std::string>>> recipient_names(store::Store& store,
                                                                std::span<const PreparedDraft> drafts) {
  // Sized up front so that names[i] belongs to drafts[i]. Drafts without a recipient or a match
  // keep their empty slot, and the positions still line up.
  std::vector<std::optional<std::string>> names(drafts.size());
  if (drafts.empty()) return names;
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(
      "SELECT TRIM(from_name) FROM messages WHERE chain_id = ?1 AND from_email = ?2 COLLATE NOCASE "
      "AND TRIM(COALESCE(from_name, '')) <> '' ORDER BY received_at DESC LIMIT 1");
  if (!st) return fail(std::move(st.error()));
  // One prepared statement serves the whole loop, with a lookup per draft. An error on one draft
  // fails the call and discards the names already found.
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    const PreparedDraft& d = drafts[i];
    if (!d.to_email || d.to_email->empty()) continue;
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this must
    // come before bind_all.
    st->reset();
    st->bind_all(d.chain_id, *d.to_email);
    // The query gives at most one row. When it gives none the callback does not run, and the name
    // stays empty.
    auto walked = st->rows([&](const Stmt& r) -> Status {
      names[i] = r.text(0);
      return {};
    });
    if (!walked) return fail(std::move(walked.error()));
  }
  return names;
}

Status edit(store::Store& store, const ObligationId& id, std::string_view subject, std::string_view body) {
  const std::string now = store::now_iso();
  // ?4 fills both edited_at and updated_at, so the two are equal right after an edit. From then on
  // the edited_at tests in the puts and in retire leave the row alone. The empty stop token means
  // this write cannot be cancelled.
  auto changed = write(store, {},
                       "UPDATE prepared_drafts SET subject = ?2, body = ?3, edited_at = ?4, updated_at = ?4 "
                       "WHERE obligation_id = ?1 AND state IN ('prepared', 'invalidated')",
                       id.view(), subject, body, now);
  if (!changed) return fail(std::move(changed.error()));
  // Zero rows is an error here, unlike in the puts and dismiss: the new text was not stored, and
  // the caller has to be told.
  if (*changed == 0) return fail(std::string(sentence::kNoLongerHere));
  return {};
}

Status dismiss(store::Store& store, const ObligationId& id) {
  // The right-hand side reads the stored row, so dismissed_revision receives the revision the row
  // has at this moment. The row count is not looked at, and dismissing twice succeeds both times.
  auto changed = write(store, {},
                       "UPDATE prepared_drafts SET state = 'dismissed', dismissed_revision = revision, "
                       "updated_at = ?2 WHERE obligation_id = ?1",
                       id.view(), store::now_iso());
  if (!changed) return fail(std::move(changed.error()));
  return {};
}

}  // namespace ovel::prepared
