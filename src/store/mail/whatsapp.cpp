// The WhatsApp message store (see whatsapp.h).
#include "store/mail/whatsapp.h"

#include "store/maintenance/housekeeping.h"

namespace ovel::store {
namespace {

constexpr std::string_view kLookUp = "SELECT 1 FROM wa_messages WHERE session_jid = ?1 AND id = ?2";

constexpr std::string_view kUpsert =
    "INSERT INTO wa_messages (id, session_jid, session_kind, session_name, chain_id, sender_jid, sender_name, "
    "is_from_me, sent_at, msg_type, text, first_seen_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT(session_jid, id) DO UPDATE SET session_kind = excluded.session_kind, "
    "session_name = excluded.session_name, chain_id = excluded.chain_id, sender_jid = excluded.sender_jid, "
    "sender_name = excluded.sender_name, is_from_me = excluded.is_from_me, sent_at = excluded.sent_at, "
    "msg_type = excluded.msg_type, text = excluded.text";

}  // namespace

Result<WaUpsert> upsert_wa_messages(Store& store, const std::vector<WaMessage>& messages) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  auto tx = Tx::write(guard->conn());
  if (!tx) return fail(tx.error());
  const std::string first_seen = now_iso();

  auto look_up = tx->conn().prepare(kLookUp);
  if (!look_up) return fail(look_up.error());
  auto upsert = tx->conn().prepare(kUpsert);
  if (!upsert) return fail(upsert.error());

  WaUpsert counts;
  for (const WaMessage& m : messages) {
    look_up->reset().bind_all(m.session_jid, m.id);
    auto known = look_up->step();
    if (!known) return fail(known.error());
    look_up->reset();

    upsert->reset().bind_all(m.id, m.session_jid, m.session_kind, m.session_name, m.chain_id, m.sender_jid,
                             m.sender_name, m.is_from_me, m.sent_at, m.msg_type, m.text, first_seen);
    if (auto s = upsert->run(); !s) return fail(s.error());
    ++(*known ? counts.updated : counts.added);
  }
  if (auto s = tx->commit(); !s) return fail(s.error());
  return counts;
}

Result<std::optional<std::string>> wa_watermark(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return reader->conn().scalar<std::string>("SELECT max(sent_at) FROM wa_messages");
}

Result<std::int64_t> forget_whatsapp(Store& store) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  auto deleted = guard->conn().run("DELETE FROM wa_messages");
  if (!deleted) return deleted;
  // secure_delete zeroed the rows in their pages; the write-ahead log still
  // holds the pages as they were until it is checkpointed and truncated.
  auto checkpointed = truncate_wal(guard->conn());
  if (!checkpointed) return fail(checkpointed.error());
  return deleted;
}

}  // namespace ovel::store
