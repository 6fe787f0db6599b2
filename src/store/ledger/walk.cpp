// The ledger in ledger order, one entry at a time (see walk.h).
#include "store/ledger/walk.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "store/mail/row.h"

namespace ovel::store {
namespace {

// Every statement answers these four first: rowid, id, ball, promoted.

// SQLite walks the due index in due order and sorts each run of equal due
// values by the rest of the order as it comes to it, so rows come out as the
// walk goes, not after a sort of every dated entry.
constexpr std::string_view kDated =
    "SELECT o.rowid, o.id, o.ball_in_court, o.promoted_task_id IS NOT NULL "
    "FROM obligations o INDEXED BY obligations_by_due LEFT JOIN chains c ON c.id = o.chain_id "
    "WHERE o.account = ?1 AND o.due_at IS NOT NULL "
    "ORDER BY o.due_at ASC, COALESCE(c.last_message_at, o.first_seen_at) DESC, o.id ASC";

// The undated entries in one sorted statement, for an index holding keys the
// merge cannot compare as text.
constexpr std::string_view kUndatedSorted =
    "SELECT o.rowid, o.id, o.ball_in_court, o.promoted_task_id IS NOT NULL "
    "FROM obligations o LEFT JOIN chains c ON c.id = o.chain_id "
    "WHERE o.account = ?1 AND o.due_at IS NULL "
    "ORDER BY COALESCE(c.last_message_at, o.first_seen_at) DESC, o.id ASC";

// The storage class at both ends of each index whose values the merge
// compares: the chains' times, the account's undated first-seen times, and
// the ids (NULL sorts first, then numbers, then text, then blobs, so two text
// ends mean every value between is text). NULL where an index is empty.
constexpr std::string_view kEnds =
    "SELECT (SELECT typeof(last_message_at) FROM chains INDEXED BY chains_by_time"
    " WHERE last_message_at IS NOT NULL ORDER BY last_message_at DESC LIMIT 1),"
    " (SELECT typeof(last_message_at) FROM chains INDEXED BY chains_by_time"
    " WHERE last_message_at IS NOT NULL ORDER BY last_message_at ASC LIMIT 1),"
    " (SELECT typeof(first_seen_at) FROM obligations INDEXED BY obligations_undated_by_seen"
    " WHERE account = ?1 AND due_at IS NULL ORDER BY first_seen_at DESC LIMIT 1),"
    " (SELECT typeof(first_seen_at) FROM obligations INDEXED BY obligations_undated_by_seen"
    " WHERE account = ?1 AND due_at IS NULL ORDER BY first_seen_at ASC LIMIT 1),"
    " (SELECT typeof(id) FROM obligations ORDER BY id DESC LIMIT 1),"
    " (SELECT typeof(id) FROM obligations ORDER BY id ASC LIMIT 1)";
constexpr int kEndColumns = 6;

// Every chain with a time, newest first (of every account: an entry is placed
// by its chain whoever's the chain is).
constexpr std::string_view kChains =
    "SELECT rowid, last_message_at FROM chains INDEXED BY chains_by_time "
    "WHERE last_message_at IS NOT NULL ORDER BY last_message_at DESC";

// The account's undated entries of one chain.
constexpr std::string_view kOfChain =
    "SELECT o.rowid, o.id, o.ball_in_court, o.promoted_task_id IS NOT NULL "
    "FROM chains c CROSS JOIN obligations o INDEXED BY obligations_by_chain ON o.chain_id = c.id "
    "WHERE c.rowid = ?1 AND o.account = ?2 AND o.due_at IS NULL";

// The account's undated entries by first-seen time, newest first, each with
// whether its chain gives it no time (no row, or a row without one).
constexpr std::string_view kSeen =
    "SELECT o.rowid, o.id, o.ball_in_court, o.promoted_task_id IS NOT NULL, o.first_seen_at, "
    "c.last_message_at IS NULL "
    "FROM obligations o INDEXED BY obligations_undated_by_seen LEFT JOIN chains c ON c.id = o.chain_id "
    "WHERE o.account = ?1 AND o.due_at IS NULL ORDER BY o.first_seen_at DESC";

}  // namespace

Result<LedgerStep> LedgerWalk::step_of(const Stmt& row) {
  LedgerStep s;
  auto rowid = row.int64(0);
  if (!rowid) return fail("an obligation without a rowid");
  s.rowid = *rowid;
  auto id = row::required_text(row, 1);
  if (!id) return fail(id.error());
  s.id = ObligationId(std::move(*id));
  auto ball = row::required_text(row, 2);
  if (!ball) return fail(ball.error());
  s.ball_in_court = std::move(*ball);
  s.promoted = row.int64(3).value_or(0) != 0;
  return s;
}

Result<std::optional<LedgerStep>> LedgerWalk::read_next(Stmt& st) {
  auto row = st.step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<LedgerStep>{};
  auto s = step_of(st);
  if (!s) return fail(s.error());
  return std::optional<LedgerStep>(std::move(*s));
}

Result<std::optional<LedgerStep>> LedgerWalk::next() {
  if (phase_ == Phase::dated) {
    if (!dated_) {
      auto st = conn_.prepare(kDated);
      if (!st) return fail(st.error());
      st->bind(1, account_.view());
      dated_.emplace(std::move(*st));
    }
    auto s = read_next(*dated_);
    if (!s || *s) return s;
    dated_.reset();
    if (auto begun = begin_undated(); !begun) return fail(begun.error());
  }
  if (phase_ == Phase::sorted) {
    auto s = read_next(*sorted_);
    if (!s || *s) return s;
    phase_ = Phase::done;
  }
  if (phase_ == Phase::merged) {
    if (auto s = fill_group(); !s) return fail(s.error());
    if (!group_.empty()) {
      LedgerStep s = std::move(group_.front());
      group_.pop_front();
      return std::optional<LedgerStep>(std::move(s));
    }
  }
  return std::optional<LedgerStep>{};
}

Status LedgerWalk::begin_undated() {
  auto ends = conn_.prepare(kEnds);
  if (!ends) return fail(ends.error());
  ends->bind(1, account_.view());
  auto row = ends->step();
  if (!row) return fail(row.error());
  bool text = true;
  for (int col = 0; *row && col < kEndColumns; ++col) {
    const auto type = ends->text(col);
    if (type && *type != "text") text = false;
  }
  const auto prepare = [&](std::optional<Stmt>& slot, std::string_view sql) -> Status {
    auto st = conn_.prepare(sql);
    if (!st) return fail(st.error());
    slot.emplace(std::move(*st));
    return {};
  };
  if (!text) {
    if (auto s = prepare(sorted_, kUndatedSorted); !s) return s;
    sorted_->bind(1, account_.view());
    phase_ = Phase::sorted;
    return {};
  }
  for (auto [slot, sql] : {std::pair{&chains_, kChains}, {&of_chain_, kOfChain}, {&seen_, kSeen}})
    if (auto s = prepare(*slot, sql); !s) return s;
  seen_->bind(1, account_.view());
  phase_ = Phase::merged;
  return {};
}

Result<bool> LedgerWalk::peek_chain() {
  if (chain_) return true;
  if (chains_done_) return false;
  auto row = chains_->step();
  if (!row) return fail(row.error());
  if (!*row) {
    chains_done_ = true;
    return false;
  }
  chain_.emplace(chains_->int64(0).value_or(0), chains_->text(1).value_or(""));
  return true;
}

// Reads the first-seen walk up to its next entry that its chain gives no
// time, dropping the entries it passes (their chain places them), but never
// past an entry first seen before `at_least`: what comes after that cannot
// beat the key the caller holds.
Status LedgerWalk::read_seen(const std::optional<std::string>& at_least) {
  for (;;) {
    if (!seen_head_) {
      if (seen_done_) return {};
      auto row = seen_->step();
      if (!row) return fail(row.error());
      if (!*row) {
        seen_done_ = true;
        return {};
      }
      auto s = step_of(*seen_);
      if (!s) return fail(s.error());
      seen_head_ = Seen{std::move(*s), seen_->text(4).value_or(""), seen_->int64(5).value_or(0) != 0};
    }
    if (seen_head_->orphan) return {};
    if (at_least && seen_head_->first_seen_at < *at_least) return {};
    seen_head_.reset();
  }
}

// The next run of undated entries with one key, in id order, into group_;
// nothing once both walks are done.
Status LedgerWalk::fill_group() {
  while (group_.empty()) {
    auto has_chain = peek_chain();
    if (!has_chain) return fail(has_chain.error());
    const std::optional<std::string> by_chain = chain_ ? std::optional<std::string>(chain_->second) : std::nullopt;
    if (auto s = read_seen(by_chain); !s) return s;
    const std::optional<std::string> by_seen = seen_head_ && seen_head_->orphan
                                                   ? std::optional<std::string>(seen_head_->first_seen_at)
                                                   : std::nullopt;
    if (!by_chain && !by_seen) {
      phase_ = Phase::done;
      return {};
    }
    const std::string key = !by_seen ? *by_chain : !by_chain ? *by_seen : std::max(*by_chain, *by_seen);
    std::vector<LedgerStep> run;
    while (chain_ && chain_->second == key) {
      of_chain_->reset();
      of_chain_->bind(1, chain_->first).bind(2, account_.view());
      auto walked = of_chain_->rows([&](const Stmt& row) -> Status {
        auto s = step_of(row);
        if (!s) return fail(s.error());
        run.push_back(std::move(*s));
        return {};
      });
      if (!walked) return walked;
      chain_.reset();
      if (auto more = peek_chain(); !more) return fail(more.error());
    }
    for (;;) {
      if (auto s = read_seen(key); !s) return s;
      if (!seen_head_ || !seen_head_->orphan || seen_head_->first_seen_at != key) break;
      run.push_back(std::move(seen_head_->step));
      seen_head_.reset();
    }
    std::ranges::sort(run, {}, [](const LedgerStep& s) { return s.id.view(); });
    group_.assign(std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
  }
  return {};
}

}  // namespace ovel::store
