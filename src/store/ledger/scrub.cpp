// The one-time-code scrub (see scrub.h).
#include "store/ledger/scrub.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "obligations/redact.h"
#include "store/ledger/access.h"

namespace ovel::store {
namespace {

// Pairs the read and the write for one text column. The loop below reads columns by position and
// binds by number, so a new entry must select the rowid first and the text second, and its update
// must take them in that order.
struct Target {
  std::string_view select;  // ?1 the account; columns rowid, text
  std::string_view update;  // ?1 the rowid, ?2 the rewritten text
};

// A row is worth reading when its text holds four digits in a row, or "pwd"
// or "passw" (LIKE ignores ASCII case).
constexpr std::array<Target, 5> kTargets = {{
    {"SELECT rowid, evidence_quote FROM obligations WHERE account = ?1 "
     "AND (evidence_quote GLOB '*[0-9][0-9][0-9][0-9]*' OR evidence_quote LIKE '%pwd%' OR evidence_quote LIKE '%passw%')",
     "UPDATE obligations SET evidence_quote = ?2 WHERE rowid = ?1"},
    {"SELECT rowid, action_text FROM obligations WHERE account = ?1 "
     "AND (action_text GLOB '*[0-9][0-9][0-9][0-9]*' OR action_text LIKE '%pwd%' OR action_text LIKE '%passw%')",
     "UPDATE obligations SET action_text = ?2 WHERE rowid = ?1"},
    {"SELECT d.rowid, d.note FROM obligation_decisions d JOIN obligations o ON o.id = d.obligation_id WHERE o.account = ?1 "
     "AND (d.note GLOB '*[0-9][0-9][0-9][0-9]*' OR d.note LIKE '%pwd%' OR d.note LIKE '%passw%')",
     "UPDATE obligation_decisions SET note = ?2 WHERE rowid = ?1"},
    {"SELECT rowid, evidence_quote FROM extractions WHERE account = ?1 "
     "AND (evidence_quote GLOB '*[0-9][0-9][0-9][0-9]*' OR evidence_quote LIKE '%pwd%' OR evidence_quote LIKE '%passw%')",
     "UPDATE extractions SET evidence_quote = ?2 WHERE rowid = ?1"},
    {"SELECT rowid, action_text FROM extractions WHERE account = ?1 "
     "AND (action_text GLOB '*[0-9][0-9][0-9][0-9]*' OR action_text LIKE '%pwd%' OR action_text LIKE '%passw%')",
     "UPDATE extractions SET action_text = ?2 WHERE rowid = ?1"},
}};

// Owns its text, so the row stays usable after the select has stepped on and while the same table
// is being updated.
struct Selected {
  std::int64_t rowid = 0;
  std::string text;
};

}  // namespace

Result<std::uint64_t> scrub_one_time_codes(Store& store, const text::AccountId& account, std::stop_token stop) {
  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  std::uint64_t rewritten = 0;
  for (const Target& target : kTargets) {
    // Every row of a target is read before any of them is written.
    auto rows = ledger_access::all_rows<Selected>(
        conn, target.select,
        [](const Stmt& row) -> Result<Selected> {
          return Selected{.rowid = row.int64(0).value_or(0), .text = row.text(1).value_or("")};
        },
        account.view());
    if (!rows) return fail(rows.error());
    // With no candidate rows the update is not even prepared, and the scrub goes on to the next
    // column.
    if (rows->empty()) continue;
    auto update = conn.prepare(target.update);
    if (!update) return fail(update.error());
    for (const Selected& row : *rows) {
      // The SQL pattern only nominates a row: a text with "2024" in it is read, but it is written
      // only if the rule answers a changed text.
      std::optional<std::string> redacted = obligations::redact_one_time_codes(row.text);
      if (!redacted) continue;
      // One prepared update serves every row of the target, and SQLite refuses new bindings on a
      // statement that has been stepped until it is reset.
      update->reset().bind_all(row.rowid, *redacted);
      if (auto ran = update->run(); !ran) return fail(ran.error());
      // Counts per column, so an obligation whose quote and action both change adds two.
      ++rewritten;
    }
  }
  return rewritten;
}

}  // namespace ovel::store
