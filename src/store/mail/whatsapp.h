// The copy of WhatsApp messages the import of the WhatsApp desktop
// application's chat database keeps in `wa_messages`, beside the mail and in
// its own shape (no subject, no addresses).
//
// A message's identity is the pair (session_jid, id): WhatsApp's stanza id is
// unique within one chat only, and its local primary key is never used,
// because WhatsApp reassigns it whenever it rebuilds its own store. The
// import fills every field; nothing here checks or derives one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// One message to store, fields in the column order of wa_messages.
struct WaMessage {
  std::string id;           // the stanza id
  std::string session_jid;  // the chat
  std::string session_kind;  // "dm" or "group"
  std::optional<std::string> session_name;
  std::string chain_id;  // "wa:" + session_jid, shared with the obligation ledger
  std::optional<std::string> sender_jid;  // none on the founder's own messages
  std::optional<std::string> sender_name;
  bool is_from_me = false;
  std::string sent_at;  // now_iso()'s form, so that text order is time order
  std::int64_t msg_type = 0;
  std::optional<std::string> text;
};

struct WaUpsert {
  std::int64_t added = 0;
  std::int64_t updated = 0;  // messages stored before, whether or not anything changed

  friend bool operator==(const WaUpsert&, const WaUpsert&) = default;
};

// Stores a batch whole or not at all, in one write transaction. A message
// already stored (same chat, same stanza id) takes the new values of every
// field but its identity, and keeps its first_seen_at; a new one is stamped
// with one now_iso() shared by the batch. A message given twice in one batch
// counts once as added and once as updated.
[[nodiscard]] Result<WaUpsert> upsert_wa_messages(Store& store, const std::vector<WaMessage>& messages);

// The latest sent_at over every chat, where the next import starts; none when
// nothing is stored.
[[nodiscard]] Result<std::optional<std::string>> wa_watermark(Store& store);

// Deletes every stored WhatsApp message and answers how many, then truncates
// the write-ahead log so that no copy of the text stays in it (see forget.h
// for when another connection keeps it from truncating). The consent row
// of the integration is left alone: forgetting is not revoking, so an import
// still enabled reads everything again from an empty watermark.
[[nodiscard]] Result<std::int64_t> forget_whatsapp(Store& store);

}  // namespace ovel::store
