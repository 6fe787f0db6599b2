// The identity realignment of the obligation ledger (see realign.h).
//
// The grouping is worked out in memory (plan_realignment); the moves are then
// a handful of statements over a temporary map of old id to new (see
// kApplyMap), so their cost is the rows they touch, not a statement per row
// and follower.
#include "store/ledger/realign.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "obligations/identity.h"

namespace ovel::store {
namespace {

struct Row {
  std::string id;
  std::string chain;
  std::string target_chain;
  std::string action;
  std::string first_seen;
  std::string last_seen;
  std::optional<std::string> task;
  std::optional<std::string> promoted_at;
  bool has_draft = false;
};

Result<std::vector<Row>> read_ledger(Conn& conn, const EvidenceChain& chain_of) {
  auto st = conn.prepare(
      "SELECT o.id, o.chain_id, o.action_text, o.first_seen_at, o.last_seen_at, "
      "o.promoted_task_id, o.promoted_at, m.chain_id, m.id, d.obligation_id IS NOT NULL "
      "FROM obligations o LEFT JOIN messages m "
      "ON m.id = o.evidence_message_id AND m.account = o.account "
      "LEFT JOIN prepared_drafts d ON d.obligation_id = o.id");
  if (!st) return fail(st.error());
  std::vector<Row> rows;
  auto s = st->rows([&](const Stmt& r) {
    Row row{
        .id = r.text(0).value_or(""),
        .chain = r.text(1).value_or(""),
        .target_chain = {},
        .action = r.text(2).value_or(""),
        .first_seen = r.text(3).value_or(""),
        .last_seen = r.text(4).value_or(""),
        .task = r.text(5),
        .promoted_at = r.text(6),
        .has_draft = r.flag(9).value_or(false),
    };
    std::optional<std::string> evidence_chain = r.text(7);
    if (chain_of) {
      if (auto message = r.text(8)) {
        if (auto known = chain_of(*message)) evidence_chain = std::string(*known);
      }
    }
    row.target_chain = std::move(evidence_chain).value_or(row.chain);
    rows.push_back(std::move(row));
  });
  if (!s) return fail(s.error());
  return rows;
}

// The pass's map of every row it moves: its id now, its final id, whether it
// survives, the id it has when the survivors are renamed, and the survivor's
// final columns. A temporary table in the caller's transaction; a rollback
// takes it away.
constexpr std::string_view kCreateMap =
    "DROP TABLE IF EXISTS temp.realign_map;"
    "CREATE TEMP TABLE realign_map (old_id TEXT PRIMARY KEY, new_id TEXT NOT NULL, keep INTEGER NOT NULL, "
    "at_id TEXT, chain_id TEXT, first_seen_at TEXT, promoted_task_id TEXT, promoted_at TEXT, "
    "draft_chain TEXT)";

// Decisions and filings go straight to their final id (nothing keys on their
// obligation_id, and each row is rewritten once, from its value before the
// statement). Merged-away rows are deleted. A survivor whose id is another
// survivor's final id first steps aside to a temporary id no group claims
// (at_id); then every survivor takes its final id and columns, and no rename
// meets an id still in use.
constexpr std::string_view kApplyMap =
    "UPDATE obligation_decisions SET obligation_id = "
    "(SELECT new_id FROM temp.realign_map WHERE old_id = obligation_decisions.obligation_id) "
    "WHERE obligation_id IN (SELECT old_id FROM temp.realign_map);"
    "UPDATE task_filings SET obligation_id = "
    "(SELECT new_id FROM temp.realign_map WHERE old_id = task_filings.obligation_id) "
    "WHERE obligation_id IN (SELECT old_id FROM temp.realign_map);"
    // A group keeps one draft: the survivor's, else the first merged row's
    // (draft_chain set on the row whose draft stays). The kept drafts step
    // aside to ids no obligation has, any other draft of the group goes, and
    // so does a stray draft under a final id; then each kept draft takes its
    // group's id and chain, and a revision written on its old chain follows
    // it, so re-keying neither brings a dismissed draft back nor counts as the
    // conversation moving.
    "DELETE FROM prepared_drafts WHERE obligation_id IN "
    "(SELECT old_id FROM temp.realign_map WHERE draft_chain IS NULL);"
    "UPDATE prepared_drafts SET obligation_id = 'realigning-draft:' || obligation_id "
    "WHERE obligation_id IN (SELECT old_id FROM temp.realign_map);"
    "DELETE FROM prepared_drafts WHERE obligation_id IN (SELECT new_id FROM temp.realign_map);"
    "UPDATE prepared_drafts SET obligation_id = m.new_id, chain_id = m.draft_chain, "
    "revision = CASE WHEN substr(revision, 1, length(prepared_drafts.chain_id) + 1) = prepared_drafts.chain_id || '|' "
    "THEN m.draft_chain || substr(revision, length(prepared_drafts.chain_id) + 1) ELSE revision END, "
    "dismissed_revision = CASE WHEN substr(dismissed_revision, 1, length(prepared_drafts.chain_id) + 1) = "
    "prepared_drafts.chain_id || '|' "
    "THEN m.draft_chain || substr(dismissed_revision, length(prepared_drafts.chain_id) + 1) "
    "ELSE dismissed_revision END "
    "FROM temp.realign_map AS m WHERE prepared_drafts.obligation_id = 'realigning-draft:' || m.old_id;"
    "DELETE FROM obligations WHERE id IN (SELECT old_id FROM temp.realign_map WHERE keep = 0);"
    "UPDATE obligations SET id = m.at_id FROM temp.realign_map AS m "
    "WHERE m.keep = 1 AND m.at_id <> m.old_id AND obligations.id = m.old_id;"
    "UPDATE obligations SET id = m.new_id, chain_id = m.chain_id, first_seen_at = m.first_seen_at, "
    "promoted_task_id = m.promoted_task_id, promoted_at = m.promoted_at "
    "FROM temp.realign_map AS m WHERE m.keep = 1 AND obligations.id = m.at_id;"
    "DROP TABLE temp.realign_map";

}  // namespace

Result<RealignPlan> plan_realignment(Conn& conn, const EvidenceChain& chain_of) {
  auto read = read_ledger(conn, chain_of);
  if (!read) return fail(read.error());
  std::vector<Row>& rows = *read;

  // Target id -> row positions in read order, iterated in ascending id.
  std::map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    groups[obligations::fingerprint(rows[i].target_chain, rows[i].action)].push_back(i);
  }
  std::erase_if(groups, [&](const auto& group) {
    const auto& [target, members] = group;
    if (members.size() != 1) return false;
    const Row& row = rows[members.front()];
    return row.id == target && row.chain == row.target_chain;
  });
  RealignPlan plan;
  std::size_t next_temp = 0;
  for (auto& [target, members] : groups) {
    std::vector<std::size_t> order = members;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const Row& x = rows[a];
      const Row& y = rows[b];
      if (x.last_seen != y.last_seen) return x.last_seen > y.last_seen;
      if (x.first_seen != y.first_seen) return x.first_seen < y.first_seen;
      return x.id < y.id;
    });
    const Row& survivor = rows[order.front()];
    std::string first_seen = survivor.first_seen;
    if (survivor.id != target) ++plan.counts.ids_changed;
    const Row* promoted = nullptr;
    const Row* drafted = nullptr;
    for (std::size_t i : order) {
      const Row& row = rows[i];
      first_seen = std::min(first_seen, row.first_seen);
      if (!promoted && row.task) promoted = &row;
      if (!drafted && row.has_draft) drafted = &row;
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
      const Row& row = rows[order[k]];
      RealignPlan::Move move{.old_id = row.id, .new_id = target, .keep = k == 0};
      if (move.keep) {
        move.chain_id = row.target_chain;
        move.first_seen_at = first_seen;
        if (promoted) {
          move.promoted_task_id = promoted->task;
          move.promoted_at = promoted->promoted_at;
        }
      } else {
        ++plan.counts.merged;
      }
      if (&row == drafted) move.draft_chain = survivor.target_chain;
      if (row.chain != row.target_chain) ++plan.counts.chains_changed;
      plan.moves.push_back(std::move(move));
    }
  }

  // Survivors holding another survivor's final id step aside first. A
  // merged-away row is gone by then, and a row outside the plan already has
  // its own final id, which no group claims.
  std::unordered_set<std::string_view> finals;
  for (const auto& move : plan.moves) {
    if (move.keep) finals.insert(move.new_id);
  }
  for (auto& move : plan.moves) {
    if (!move.keep) continue;
    move.at_id = move.old_id != move.new_id && finals.contains(move.old_id)
                     ? "realigning:" + std::to_string(next_temp++)
                     : move.old_id;
  }
  return plan;
}

Status apply_realignment(Conn& conn, const RealignPlan& plan) {
  if (plan.moves.empty()) return {};
  if (auto made = conn.exec(kCreateMap); !made) return made;
  auto add = conn.prepare("INSERT INTO temp.realign_map VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!add) return fail(add.error());
  for (const auto& m : plan.moves) {
    add->reset();
    add->bind_all(m.old_id, m.new_id, std::int64_t{m.keep ? 1 : 0}, m.keep ? std::optional(m.at_id) : std::nullopt,
                  m.chain_id, m.first_seen_at, m.promoted_task_id, m.promoted_at, m.draft_chain);
    if (auto s = add->run(); !s) return s;
  }
  return conn.exec(kApplyMap);
}

Result<RealignCounts> realign_obligations(Conn& conn) {
  auto plan = plan_realignment(conn);
  if (!plan) return fail(plan.error());
  if (auto s = apply_realignment(conn, *plan); !s) return fail(s.error());
  return plan->counts;
}

}  // namespace ovel::store
