// The founder's account and moving it (see rehome.h).
#include "store/assistant/rehome.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "agents/agent.h"

namespace ovel::store {
namespace {

// The tables that carry the founder's account, in the order they move.
constexpr std::array<std::string_view, 4> kFounderTables = {"agents", "memory_entries", "gaps", "chat_threads"};

// ?1 is the chief of staff's role.
constexpr std::string_view kPrimary =
    "SELECT account FROM agents WHERE role = ?1 AND archived_at IS NULL ORDER BY created_at ASC LIMIT 1";

}  // namespace

Result<std::uint64_t> rehome_founder(Store& store, const AccountId& from, const AccountId& to) {
  // Checked first because moving an account onto itself would still match its rows and count them
  // as moved.
  if (from.empty() || to.empty() || from == to) return 0;
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  // Declared after the guard, so it ends before the lock is released.
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  std::uint64_t moved = 0;
  for (std::string_view table : kFounderTables) {
    // A table name cannot be a bound parameter, so it is formatted in from the fixed list above;
    // the accounts are bound. If the tables change 1, 12, 3 and 2 rows, the answer is 18.
    auto n = conn.run(fmt::format("UPDATE {} SET account = ?1 WHERE account = ?2", table), to.view(), from.view());
    if (!n) return fail(n.error());
    moved += static_cast<std::uint64_t>(*n);
  }
  if (auto s = tx->commit(); !s) return fail(s.error());
  return moved;
}

Result<std::optional<AccountId>> primary_account(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return primary_account(reader->conn());
}

// Takes no lock or reader of its own. No matching row is an empty optional, not an error.
Result<std::optional<AccountId>> primary_account(Conn& conn) {
  auto account = conn.scalar<std::string>(kPrimary, agents::kRoleChiefOfStaff);
  if (!account) return fail(account.error());
  if (!*account) return std::optional<AccountId>();
  return std::optional<AccountId>(AccountId(std::move(**account)));
}

}  // namespace ovel::store
