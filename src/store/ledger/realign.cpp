// The identity realignment of the obligation ledger (see realign.h).
//
// Two phases keep the renames collision-free without deferred constraints:
// first every row that will move takes a temporary id no group claims, then
// each group's survivor takes its final id and the others are deleted.
// Decisions and filings move with their row in both phases.
#include "store/ledger/realign.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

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
  std::string temp;  // set by the rename phase
};

Result<std::vector<Row>> read_ledger(Conn& conn) {
  auto st = conn.prepare(
      "SELECT o.id, o.chain_id, o.action_text, o.first_seen_at, o.last_seen_at, "
      "o.promoted_task_id, o.promoted_at, m.chain_id "
      "FROM obligations o LEFT JOIN messages m "
      "ON m.id = o.evidence_message_id AND m.account = o.account");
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
        .temp = {},
    };
    row.target_chain = r.text(7).value_or(row.chain);
    rows.push_back(std::move(row));
  });
  if (!s) return fail(s.error());
  return rows;
}

// Runs a prepared single-row write again with new arguments.
template <class... A>
Status rerun(Stmt& st, const A&... args) {
  st.reset();
  st.bind_all(args...);
  return st.run();
}

// Moves what names an obligation id (its decisions and its task filings)
// from one id to another.
class Followers {
 public:
  static Result<Followers> prepare(Conn& conn) {
    auto decisions = conn.prepare("UPDATE obligation_decisions SET obligation_id = ?2 WHERE obligation_id = ?1");
    if (!decisions) return fail(decisions.error());
    auto filings = conn.prepare("UPDATE task_filings SET obligation_id = ?2 WHERE obligation_id = ?1");
    if (!filings) return fail(filings.error());
    return Followers(std::move(*decisions), std::move(*filings));
  }
  Status move(const std::string& from, const std::string& to) {
    if (auto s = rerun(decisions_, from, to); !s) return s;
    return rerun(filings_, from, to);
  }

 private:
  Followers(Stmt decisions, Stmt filings) : decisions_(std::move(decisions)), filings_(std::move(filings)) {}
  Stmt decisions_;
  Stmt filings_;
};

}  // namespace

Result<RealignCounts> realign_obligations(Conn& conn) {
  auto read = read_ledger(conn);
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
  RealignCounts counts;
  if (groups.empty()) return counts;

  auto followers = Followers::prepare(conn);
  if (!followers) return fail(followers.error());

  auto rename = conn.prepare("UPDATE obligations SET id = ?2 WHERE id = ?1");
  if (!rename) return fail(rename.error());
  std::size_t next_temp = 0;
  for (const auto& [target, members] : groups) {
    for (std::size_t i : members) {
      Row& row = rows[i];
      row.temp = fmt::format("realigning:{}", next_temp++);
      if (auto s = rerun(*rename, row.id, row.temp); !s) return fail(s.error());
      if (auto s = followers->move(row.id, row.temp); !s) return fail(s.error());
    }
  }

  auto survive = conn.prepare(
      "UPDATE obligations SET id = ?2, chain_id = ?3, first_seen_at = ?4, promoted_task_id = ?5, promoted_at = ?6 "
      "WHERE id = ?1");
  if (!survive) return fail(survive.error());
  auto drop = conn.prepare("DELETE FROM obligations WHERE id = ?1");
  if (!drop) return fail(drop.error());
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
    const Row* promoted = nullptr;
    for (std::size_t i : order) {
      const Row& row = rows[i];
      first_seen = std::min(first_seen, row.first_seen);
      if (!promoted && row.task) promoted = &row;
    }
    const std::optional<std::string> task = promoted ? promoted->task : std::nullopt;
    const std::optional<std::string> promoted_at = promoted ? promoted->promoted_at : std::nullopt;
    if (auto s = rerun(*survive, survivor.temp, target, survivor.target_chain, first_seen, task, promoted_at); !s) {
      return fail(s.error());
    }
    for (std::size_t k = 1; k < order.size(); ++k) {
      if (auto s = rerun(*drop, rows[order[k]].temp); !s) return fail(s.error());
      ++counts.merged;
    }
    for (std::size_t i : order) {
      if (auto s = followers->move(rows[i].temp, target); !s) return fail(s.error());
    }
    if (survivor.id != target) ++counts.ids_changed;
    for (std::size_t i : order) {
      if (rows[i].chain != rows[i].target_chain) ++counts.chains_changed;
    }
  }
  return counts;
}

}  // namespace ovel::store
