// Which account the founder's assistant state lives under, and moving it.
//
// Before the founder signs in, the chief of staff is seeded under the local
// mailbox account; after sign-in the founder's agents, memory, open
// questions and chat threads move to the cloud account in one transaction.
// Rows are moved, never merged: a to-account that already holds the same
// memory path, or the same question about the same subject, makes the move
// fail on that table's unique index and nothing moves. Chat turns follow
// their thread and carry no account.
#pragma once

#include <cstdint>
#include <optional>

#include "store/sqlite.h"
#include "store/store.h"
#include "text/id.h"
#include "text/result.h"

namespace ovel::store {

using text::AccountId;

// Moves every row of `from` (archived agents, forgotten entries and closed
// questions included) in agents, memory_entries, gaps and chat_threads to
// `to`, and answers how many rows moved. Accounts are compared exactly
// (" a" and "a" differ). An empty account on either side, or the same
// account twice, answers 0 without taking the lock. A failure rolls the
// whole move back and answers SQLite's text.
[[nodiscard]] Result<std::uint64_t> rehome_founder(Store& store, const AccountId& from, const AccountId& to);

// The account of the oldest active chief of staff over all accounts: the
// founder's account wherever none is given. None when no chief of staff is
// active.
[[nodiscard]] Result<std::optional<AccountId>> primary_account(Store& store);
// The same, through a connection the caller holds (the writer's, to look and
// seed under one hold).
[[nodiscard]] Result<std::optional<AccountId>> primary_account(Conn& conn);

}  // namespace ovel::store
