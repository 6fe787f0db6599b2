// Ledger pages by view and ledger counts (see pages.h).
#include "store/ledger/pages.h"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "store/ledger/access.h"
#include "store/ledger/decisions.h"
#include "store/ledger/filing_asks.h"
#include "store/ledger/walk.h"

namespace ovel::store {
namespace {

// Sorts an account's obligations into view pages and tallies, using the same tests in both:
// whether it has a task, whether its standing is settled, and whether its kind is hidden.
// ledger_page walks the ledger in order, keeps only the rowid and standing of entries that belong
// on the page, then loads those in full. ledger_counts loads the decision logs, the rows and the
// hidden set first, then tallies in one loop. These names are indexed by LedgerView's value for
// both naming and parsing, so the order must match the enum's.
constexpr std::array<std::string_view, 4> kViewNames = {"mine", "theirs", "all", "decided"};

// Whether an entry that is page-open or not (no task and an open standing)
// with this ball is listed under the view.
bool passes(bool page_open, std::string_view ball, LedgerView view) {
  switch (view) {
    case LedgerView::mine: return page_open && ball == "me";
    case LedgerView::theirs: return page_open && ball == "them";
    case LedgerView::all: return page_open;
    case LedgerView::decided: return !page_open;
  }
  // Reached only by a value outside the four enumerators, which is listed nowhere.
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
  // Stays empty when the obligation has no task or its task has no filing row; neither then counts
  // as added by the assistant.
  r.filed_by = row.text(3);
  return r;
}

}  // namespace

std::string_view name(LedgerView view) { return kViewNames[static_cast<std::size_t>(view)]; }

Result<LedgerView> parse_ledger_view(std::string_view text) {
  // The matching index is the enum value: "theirs" is found at 1, which is LedgerView::theirs. The
  // comparison is exact, so case matters.
  for (std::size_t i = 0; i < kViewNames.size(); ++i)
    if (kViewNames[i] == text) return static_cast<LedgerView>(i);
  return fail(fmt::format("unknown view `{}`: expected one of mine, theirs, all, decided", text));
}

Result<LedgerView> ledger_view_of(const text::Json& value) {
  if (value.is_string()) return parse_ledger_view(value.get_ref<const std::string&>());
  // Only the key is looked at; the value beside it is ignored. An object with no keys or several
  // falls through to the error below.
  if (value.is_object() && value.size() == 1) return parse_ledger_view(value.begin().key());
  return fail(fmt::format("unknown view `{}`: expected one of mine, theirs, all, decided", text::dump_json(value)));
}

Result<std::vector<LedgerEntry>> ledger_page(Store& store, const AccountId& account, LedgerView view,
                                             std::size_t offset, std::size_t limit) {
  auto hidden = HiddenKinds::load(store);
  if (!hidden) return fail(hidden.error());
  // Taken once, so every entry on the page is read against the same time.
  const std::string now = now_iso();
  return ledger_access::reader(store, [&](Conn& conn) -> Result<std::vector<LedgerEntry>> {
    // The entries in ledger order, each placed as it comes, until the page
    // is full: the page reads as far into the ledger as it reaches.
    struct Kept {
      std::int64_t rowid;
      std::optional<Standing> standing;
    };
    std::vector<Kept> kept;
    LedgerWalk walk(conn, account);
    DecisionReader decisions(conn);
    std::size_t skipped = 0;
    // A limit of 0 never enters the loop and gives an empty page.
    while (kept.size() < limit) {
      auto step = walk.next();
      if (!step) return fail(step.error());
      if (!*step) break;
      auto log = decisions.of((*step)->id);
      if (!log) return fail(log.error());
      std::optional<Standing> standing = Standing::of(*log);
      // An entry with no standing at all counts as open, just like one whose standing is not
      // settled.
      const bool open = !(*step)->promoted && (!standing || !standing->settled());
      if (!passes(open, (*step)->ball_in_court, view)) continue;
      // Only now, as it costs the evidence message's row: a hidden kind
      // drops only page-open entries, which the view would list.
      if (open) {
        auto hides = hidden->hidden(conn, (*step)->rowid);
        if (!hides) return fail(hides.error());
        if (*hides) continue;
      }
      // The offset counts only entries that passed both the view and the hidden test. With a to e
      // in order, b hidden, offset 2 and limit 2, a and c are skipped and d and e are kept.
      if (skipped < offset) {
        ++skipped;
        continue;
      }
      kept.push_back({(*step)->rowid, std::move(standing)});
    }
    std::vector<LedgerEntry> page;
    if (kept.empty()) return page;
    static const std::string kByRowid = fmt::format("{}WHERE o.rowid = ?1", kLedgerSelect);
    // One statement is prepared and then reset and rebound for each kept entry, in the order they
    // were kept, which preserves ledger order.
    auto st = conn.prepare(kByRowid);
    if (!st) return fail(st.error());
    page.reserve(kept.size());
    for (Kept& k : kept) {
      st->reset();
      st->bind(1, k.rowid);
      auto row = st->step();
      if (!row) return fail(row.error());
      if (!*row) return fail("an obligation of the page is gone");
      auto e = read_ledger_entry(*st, now);
      if (!e) return fail(e.error());
      // The standing worked out during the walk is reused, so the decision log is not read a
      // second time.
      e->standing = std::move(k.standing);
      page.push_back(std::move(*e));
    }
    return page;
  });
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
    // Settled is tested before promotion, so an entry that is both counts under settled and not
    // under on_task_list.
    if (standing && standing->settled()) {
      ++c.settled;
      continue;
    }
    // Counts every open entry with this ball, including promoted and hidden ones, so it can exceed
    // suggested_mine.
    if (r.ball == "me") ++c.mine;
    ++c.open;
    if (r.promoted) {
      ++c.on_task_list;
      continue;
    }
    // Tested after promotion, so an entry on the task list is never counted as hidden, whatever
    // its kind.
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
  // The two parts cannot overlap, because settled entries left the loop early. Of 10 entries with
  // 3 settled (one of them promoted), 2 open with a task and 1 hidden, decided is 5, open is 7 and
  // suggested is 4.
  c.decided = c.on_task_list + c.settled;
  return c;
}

}  // namespace ovel::store
