// Rows for the tests of the chain rebuild, the chain reads and queues and the
// ledger realignment: messages (index_rows.h), obligations, decisions and
// filings written with plain SQL behind the store's back, the way earlier
// passes leave them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index_fixture.h"
#include "index_rows.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/chains.h"
#include "store/sqlite.h"

namespace ovel::store::testing {

// The message these tests start from: a human note from ann@partner.example
// to me@founder.example in thread "t1", received 2026-02-01T10:00:00.000Z,
// with "a few words" for the passes to read. Fills the columns `row` leaves
// unset.
MessageRow partner_note(MessageRow row);
// Instants a minute apart from 2026-02-01T10:00:00.000Z, partner_note()'s.
std::string at(int minute);

// An index for the chain tests, with the rebuild that makes its chains.
class ChainTest : public IndexTest {
 protected:
  // Runs the chain rebuild; a failure fails the test (and answers zeros).
  ChainStats rebuild();
  // The ids of the chains read, in order; a failed read fails the test.
  static std::vector<std::string> ids(const Result<std::vector<StoredChain>>& chains);
};

// One row of `obligations`. `due_at_source` and `addressed` are stored as
// given, NULL included.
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
  std::string quote = "the quote";
  std::string owed_by = "me@founder.example";
  std::string ball = "me";
  std::optional<std::string> due_raw;
  std::optional<std::string> due_at;
  std::optional<std::string> due_at_source = "none";
  double confidence = 0.8;
  std::optional<std::string> addressed = "directly";
};
void insert(Conn& conn, const Obligation& obligation);

// Appends a ruling to the decision log.
void decide(Conn& conn, std::string_view obligation_id, std::string_view verdict, std::string_view source,
            std::string_view at, std::optional<std::string_view> note = std::nullopt, bool housekeeping = false);
// Records a task filing, undone when `undone_at` is given.
void file(Conn& conn, std::string_view task_id, std::string_view obligation_id, std::string_view filed_by,
          std::optional<std::string_view> undone_at = std::nullopt);

}  // namespace ovel::store::testing
