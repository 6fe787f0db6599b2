// Ledger pages by view and ledger counts (see pages.h).
#include "store/ledger/pages.h"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "store/ledger/access.h"
#include "store/ledger/decisions.h"
#include "store/ledger/filing_asks.h"

namespace ovel::store {
namespace {

constexpr std::array<std::string_view, 4> kViewNames = {"mine", "theirs", "all", "decided"};

bool page_open(const LedgerEntry& e) { return !e.promoted_task_id && e.open(); }

bool passes(const LedgerEntry& e, LedgerView view) {
  const bool open = page_open(e);
  switch (view) {
    case LedgerView::mine: return open && e.ball_in_court == "me";
    case LedgerView::theirs: return open && e.ball_in_court == "them";
    case LedgerView::all: return open;
    case LedgerView::decided: return !open;
  }
  return false;
}

// One obligation as the counts read it.
struct CountRow {
  ObligationId id;
  std::string ball;
  bool promoted = false;
  std::optional<std::string> filed_by;
};

Result<CountRow> read_count_row(const Stmt& row) {
  CountRow r;
  std::string id;
  if (auto s = ledger_access::required_texts(row, {{0, &id}, {1, &r.ball}}); !s) return fail(s.error());
  r.id = ObligationId(id);
  r.promoted = row.int64(2).value_or(0) != 0;
  r.filed_by = row.text(3);
  return r;
}

}  // namespace

std::string_view name(LedgerView view) { return kViewNames[static_cast<std::size_t>(view)]; }

Result<LedgerView> parse_ledger_view(std::string_view text) {
  for (std::size_t i = 0; i < kViewNames.size(); ++i)
    if (kViewNames[i] == text) return static_cast<LedgerView>(i);
  return fail(fmt::format("unknown view `{}`: expected one of mine, theirs, all, decided", text));
}

Result<LedgerView> ledger_view_of(const text::Json& value) {
  if (value.is_string()) return parse_ledger_view(value.get_ref<const std::string&>());
  if (value.is_object() && value.size() == 1) return parse_ledger_view(value.begin().key());
  return fail(fmt::format("unknown view `{}`: expected one of mine, theirs, all, decided", text::dump_json(value)));
}

Result<std::vector<LedgerEntry>> ledger_page(Store& store, const AccountId& account, LedgerView view,
                                             std::size_t offset, std::size_t limit) {
  auto entries = ledger(store, account, true, std::numeric_limits<std::size_t>::max());
  if (!entries) return fail(entries.error());
  auto hidden = hidden_by_choice(store, account);
  if (!hidden) return fail(hidden.error());
  std::vector<LedgerEntry> page;
  if (limit == 0) return page;
  std::size_t skipped = 0;
  for (LedgerEntry& e : *entries) {
    if (page_open(e) && hidden->contains(e.id)) continue;
    if (!passes(e, view)) continue;
    if (skipped < offset) {
      ++skipped;
      continue;
    }
    page.push_back(std::move(e));
    if (page.size() == limit) break;
  }
  return page;
}

void to_json(text::Json& j, const LedgerCounts& c) {
  j = text::Json::object();
  j["total"] = c.total;
  j["open"] = c.open;
  j["settled"] = c.settled;
  j["mine"] = c.mine;
  j["suggested"] = c.suggested;
  j["suggestedMine"] = c.suggested_mine;
  j["suggestedTheirs"] = c.suggested_theirs;
  j["suggestedShared"] = c.suggested_shared;
  j["onTaskList"] = c.on_task_list;
  j["decided"] = c.decided;
  j["ovelAdded"] = c.ovel_added;
  j["hidden"] = c.hidden;
}

Result<LedgerCounts> ledger_counts(Store& store, const AccountId& account) {
  auto logs = decision_logs(store, account);
  if (!logs) return fail(logs.error());
  auto rows = ledger_access::reader(store, [&](Conn& conn) {
    return ledger_access::all_rows<CountRow>(conn,
                                             "SELECT o.id, o.ball_in_court, o.promoted_task_id IS NOT NULL, f.filed_by "
                                             "FROM obligations o "
                                             "LEFT JOIN task_filings f ON f.task_id = o.promoted_task_id "
                                             "WHERE o.account = ?1",
                                             read_count_row, account.view());
  });
  if (!rows) return fail(rows.error());
  auto hidden = hidden_by_choice(store, account);
  if (!hidden) return fail(hidden.error());

  LedgerCounts c;
  for (const CountRow& r : *rows) {
    if (r.promoted && (r.filed_by == "ovel" || r.filed_by == "ovel_link")) ++c.ovel_added;
    ++c.total;
    const std::optional<Standing> standing = standing_in(*logs, r.id);
    if (standing && standing->settled()) {
      ++c.settled;
      continue;
    }
    if (r.ball == "me") ++c.mine;
    ++c.open;
    if (r.promoted) {
      ++c.on_task_list;
      continue;
    }
    if (hidden->contains(r.id)) {
      ++c.hidden;
      continue;
    }
    ++c.suggested;
    if (r.ball == "me")
      ++c.suggested_mine;
    else if (r.ball == "them")
      ++c.suggested_theirs;
    else
      ++c.suggested_shared;
  }
  c.decided = c.on_task_list + c.settled;
  return c;
}

}  // namespace ovel::store
