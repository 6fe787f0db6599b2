// The ledger screen's reads: one page of a view, and the tallies of how the
// account's ledger divides.
//
// Both use one notion of open, promoted and hidden, so that each view's
// length and its tally agree: suggested is the length of the all view,
// suggestedMine of mine, suggestedTheirs of theirs, decided of decided. The
// counts read the ledger, the decision map and the hidden set separately,
// each with its own hold, so they are not one snapshot; a page reads the
// filing choices and the founder's addresses first, then the rest of it
// under one hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/ledger/entries.h"
#include "store/store.h"
#include "text/id.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

// The four views, in this order.
enum class LedgerView : std::uint8_t { mine, theirs, all, decided };

std::string_view name(LedgerView view);
// Exactly "mine", "theirs", "all" or "decided"; any other text is refused
// with a sentence naming it and the four names.
[[nodiscard]] Result<LedgerView> parse_ledger_view(std::string_view text);
// A JSON string holding one of the names, or the one-key object form
// ({"mine":null}) that enumerations may also be written in.
[[nodiscard]] Result<LedgerView> ledger_view_of(const text::Json& value);

// The entries of the view in ledger order, after skipping `offset` passing
// entries, at most `limit` of them. It reads the ledger only as far as the
// page reaches (walk.h): each entry before the page's last costs its
// standing, and an open one the kind of its evidence message. Page-open means no task and an open
// standing; a page-open entry of a hidden kind is in no view, and the
// hidden set touches nothing else (a promoted or settled one is under
// decided). A ball other than "me" or "them" shows only under all.
[[nodiscard]] Result<std::vector<LedgerEntry>> ledger_page(Store& store, const AccountId& account,
                                                           LedgerView view, std::size_t offset,
                                                           std::size_t limit);

struct LedgerCounts {
  std::uint64_t total = 0;
  std::uint64_t open = 0;
  std::uint64_t settled = 0;
  std::uint64_t mine = 0;
  std::uint64_t suggested = 0;
  std::uint64_t suggested_mine = 0;
  std::uint64_t suggested_theirs = 0;
  std::uint64_t suggested_shared = 0;
  std::uint64_t on_task_list = 0;
  std::uint64_t decided = 0;
  std::uint64_t ovel_added = 0;
  std::uint64_t hidden = 0;

  friend bool operator==(const LedgerCounts&, const LedgerCounts&) = default;
};
// The twelve keys in field order: "total", "open", "settled", "mine",
// "suggested", "suggestedMine", "suggestedTheirs", "suggestedShared",
// "onTaskList", "decided", "ovelAdded", "hidden".
void to_json(text::Json& j, const LedgerCounts& c);

// One pass over the account's obligations. total = open + settled; open =
// onTaskList + hidden + suggested; suggested = its three parts; decided =
// onTaskList + settled. ovelAdded counts a promotion through a filing the
// assistant made or linked, whatever the standing.
[[nodiscard]] Result<LedgerCounts> ledger_counts(Store& store, const AccountId& account);

}  // namespace ovel::store
