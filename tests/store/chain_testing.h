// Rows for the tests of the chain rebuild, the chain reads and queues and the
// ledger realignment: messages, obligations, decisions and filings written
// with plain SQL behind the store's back, the way earlier passes leave them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite.h"

namespace ovel::store::testing {

// One row of `messages`. Unset optionals are stored as NULL.
struct Mail {
  std::string id;
  std::string account = "acct";
  std::string thread = "t1";
  std::optional<std::string> subject;
  std::string received = "2026-02-01T10:00:00.000Z";
  std::string from = "ann@partner.example";
  std::optional<std::string> to = "me@founder.example";
  std::optional<std::string> cc;
  std::optional<std::string> direction = "in";
  std::optional<std::string> snippet = "a few words";
  std::optional<std::string> body;
  std::optional<std::string> noise_class = "human";
  std::optional<std::string> chain_id;
};
void insert(Conn& conn, const Mail& mail);

// One row of `obligations`.
struct Obligation {
  std::string id;
  std::string account = "acct";
  std::string chain_id;
  std::string action = "Send the deck";
  std::string evidence_message_id;
  std::string first_seen = "2026-02-01T10:00:00.000Z";
  std::string last_seen = "2026-02-01T10:00:00.000Z";
  std::optional<std::string> promoted_task_id;
  std::optional<std::string> promoted_at;
};
void insert(Conn& conn, const Obligation& obligation);

// Appends a ruling to the decision log.
void decide(Conn& conn, std::string_view obligation_id, std::string_view verdict, std::string_view source,
            std::string_view at, std::optional<std::string_view> note = std::nullopt);
// Records a task filing, undone when `undone_at` is given.
void file(Conn& conn, std::string_view task_id, std::string_view obligation_id, std::string_view filed_by,
          std::optional<std::string_view> undone_at = std::nullopt);

}  // namespace ovel::store::testing
