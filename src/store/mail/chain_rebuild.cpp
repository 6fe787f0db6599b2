// The conversation chain rebuild (see chain_rebuild.h).
//
// Two halves. The first reads every message, the chain rows and the ledger,
// asks the chain key rules for each message's key and works out every write
// (a Plan: message chain ids, vanished chains, chain rows, summary checks,
// extraction watermarks and the ledger realignment); it writes nothing, so a
// failure there leaves the index as it was. The second applies the plan
// under the writer's lock, which is held for the writes alone. Every write is
// skipped when the stored value already matches, so a rebuild with no new
// mail writes nothing at all. Each statement is prepared once and reused for
// every row.
//
// A large plan (the first rebuild of an index writes every chain row and
// re-keys the whole ledger; the first pass over a large mailbox chains all
// of it) is applied in slices, each a transaction of its own with the lock
// released between them, so that no hold grows with the index. Before the
// last slice go only writes that leave part of the index as the rebuild
// ends with it: each chain that no message leaves and no message of another
// chain joins, whole in one slice (the chain ids of the new mail it takes
// in, its row, its summary and watermark writes), so that it then
// describes exactly the messages pointing at it, no message points at a
// chain without a row, and a rebuild of that state plans it the same way
// (new mail is unread, so its chain's watermark goes either way); then the
// realignment of obligations whose evidence chain takes no message from
// another chain. What reads the old grouping of mail that moves between
// chains (the moves, vanished chains and the watermarks they carry) stays in
// the last slice with the rest. Before each slice the commit mark must be
// the one the slice before it left; when another write came in between, the
// rest is planned afresh from the state it left.
#include "store/mail/chain_rebuild.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "chain/chain.h"
#include "store/mail/commit_mark.h"
#include "store/sqlite.h"

namespace ovel::store {
namespace {

template <class V>
using TextMap = std::unordered_map<std::string, V, chain::StringHash, std::equal_to<>>;

// One message as the rebuild needs it after the keys are known. The
// subject, sender and recipients live in the inputs of the key rules.
struct Message {
  std::string id;
  std::int64_t rowid = 0;
  std::string thread;
  std::optional<std::string> old_chain;
  std::uint32_t account = 0;  // into Messages::accounts
  std::uint32_t group = 0;    // into Grouping::groups
};

struct Messages {
  std::vector<Message> rows;
  std::vector<std::string> accounts;  // each account id once
  std::vector<std::string> subjects;  // "" for a missing subject
  std::vector<bool> has_subject;
  std::vector<chain::Party> parties;
};

Result<Messages> read_rows(Conn& conn) {
  auto st = conn.prepare(
      "SELECT id, account, thread_id, subject, received_at, chain_id, from_email, to_emails, "
      "COALESCE(direction IN ('out', 'outbound'), 0), rowid FROM messages");
  if (!st) return fail(st.error());
  Messages m;
  TextMap<std::uint32_t> account_index;
  auto s = st->rows([&](const Stmt& r) {
    std::string account = r.text(1).value_or("");
    auto [it, added] = account_index.try_emplace(account, static_cast<std::uint32_t>(m.accounts.size()));
    if (added) m.accounts.push_back(account);
    Message row{
        .id = r.text(0).value_or(""),
        .rowid = r.int64(9).value_or(0),
        .thread = r.text(2).value_or(""),
        .old_chain = r.text(5),
        .account = it->second,
        .group = 0,
    };
    auto subject = r.text(3);
    m.has_subject.push_back(subject.has_value());
    m.subjects.push_back(std::move(subject).value_or(""));
    m.parties.push_back(chain::Party{
        .thread = account + "|" + row.thread,
        .from = r.text(6).value_or(""),
        .received = r.text(4).value_or(""),
        .to = r.text(7),
        .outbound = r.flag(8).value_or(false),
    });
    m.rows.push_back(std::move(row));
  });
  if (!s) return fail(s.error());
  return m;
}

struct Group {
  const std::string* id = nullptr;  // the key of its entry in Grouping::index
  std::string key;
  std::uint32_t account = 0;
  std::vector<std::uint32_t> members;  // message positions, in message order
};

struct Grouping {
  TextMap<std::uint32_t> index;  // chain id -> position in groups
  std::vector<Group> groups;     // in order of first appearance
  std::uint64_t thread_fallbacks = 0;
};

Grouping group_messages(Messages& m) {
  const auto total = static_cast<std::uint64_t>(m.rows.size());
  const chain::Frequencies frequencies = chain::document_frequency(m.subjects);
  const chain::Scopes scopes = chain::thread_scopes(m.parties);
  Grouping g;
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    Message& row = m.rows[i];
    const auto scope = scopes.find(m.parties[i].thread);
    std::string key = chain::chain_key(m.has_subject[i] ? std::optional<std::string_view>(m.subjects[i]) : std::nullopt,
                                       row.thread, scope == scopes.end() ? std::string_view() : scope->second,
                                       frequencies, total);
    if (key.starts_with("thread:")) ++g.thread_fallbacks;
    std::string id = m.accounts[row.account] + "|" + key;
    auto [it, added] = g.index.try_emplace(std::move(id), static_cast<std::uint32_t>(g.groups.size()));
    if (added) g.groups.push_back(Group{.id = &it->first, .key = std::move(key), .account = row.account, .members = {}});
    row.group = it->second;
    g.groups[it->second].members.push_back(static_cast<std::uint32_t>(i));
  }
  return g;
}

// A chain row as it stood before this rebuild.
struct Existing {
  const std::string* id = nullptr;  // the key of its entry in ExistingChains::rows
  std::string key;
  std::optional<std::string> title;
  std::int64_t message_count = 0;
  std::optional<std::string> first_message_at;
  std::optional<std::string> last_message_at;
  std::optional<std::string> summary_through_at;
  std::optional<std::int64_t> summarised_count;
  std::optional<std::string> extracted_through_at;
};

struct ExistingChains {
  TextMap<Existing> rows;
  std::vector<const std::string*> order;  // ids in the order the table gave them
};

Result<ExistingChains> read_chains(Conn& conn) {
  auto st = conn.prepare(
      "SELECT id, key, title, message_count, first_message_at, last_message_at, summary_through_at, "
      "summarised_count, extracted_through_at FROM chains");
  if (!st) return fail(st.error());
  ExistingChains out;
  auto s = st->rows([&](const Stmt& r) {
    auto [it, added] = out.rows.try_emplace(r.text(0).value_or(""),
                                            Existing{
                                                .key = r.text(1).value_or(""),
                                                .title = r.text(2),
                                                .message_count = r.int64(3).value_or(0),
                                                .first_message_at = r.text(4),
                                                .last_message_at = r.text(5),
                                                .summary_through_at = r.text(6),
                                                .summarised_count = r.int64(7),
                                                .extracted_through_at = r.text(8),
                                            });
    it->second.id = &it->first;
    if (added) out.order.push_back(&it->first);
  });
  if (!s) return fail(s.error());
  return out;
}

template <class... A>
Result<std::int64_t> rerun(Conn& conn, Stmt& st, const A&... args) {
  st.reset();
  st.bind_all(args...);
  if (auto s = st.run(); !s) return fail(s.error());
  return conn.changes();
}

// The key is refreshed too: a row written by an older build may carry a key
// cut from the id, which goes wrong for account ids holding a "|".
constexpr std::string_view kUpsertChain =
    "INSERT INTO chains (id, account, key, title, message_count, first_message_at, last_message_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
    "ON CONFLICT(id) DO UPDATE SET key = excluded.key, title = excluded.title, "
    "message_count = excluded.message_count, first_message_at = excluded.first_message_at, "
    "last_message_at = excluded.last_message_at";

// The chain statements of a slice, prepared once.
struct Writes {
  Stmt move_message;
  Stmt delete_chain;
  Stmt upsert_chain;
  Stmt clear_summary;
  Stmt carry_summary;
  Stmt set_watermark;

  static Result<Writes> prepare(Conn& conn) {
    auto move = conn.prepare("UPDATE messages SET chain_id = ?2 WHERE rowid = ?1");
    if (!move) return fail(move.error());
    auto del = conn.prepare("DELETE FROM chains WHERE id = ?1");
    if (!del) return fail(del.error());
    auto upsert = conn.prepare(kUpsertChain);
    if (!upsert) return fail(upsert.error());
    auto clear = conn.prepare(
        "UPDATE chains SET summary = NULL, summary_through_at = NULL, summary_model = NULL, "
        "summary_updated_at = NULL, summarised_count = NULL WHERE id = ?1");
    if (!clear) return fail(clear.error());
    auto carry = conn.prepare(
        "UPDATE chains SET summary = ?2, summary_through_at = ?3, summary_model = ?4, summary_updated_at = ?5, "
        "summarised_count = ?6 WHERE id = ?1");
    if (!carry) return fail(carry.error());
    // Only the watermark says how much was read; the time and model of the
    // last reading stay with the chain, which was read all the same.
    auto watermark =
        conn.prepare("UPDATE chains SET extracted_through_at = ?2 WHERE id = ?1 AND extracted_through_at IS NOT ?2");
    if (!watermark) return fail(watermark.error());
    return Writes{std::move(*move),  std::move(*del),   std::move(*upsert),
                  std::move(*clear), std::move(*carry), std::move(*watermark)};
  }
};

// A chain row to write.
struct ChainRow {
  std::uint32_t group = 0;
  std::string title;
  const std::string* first = nullptr;  // received times, in Messages::parties
  const std::string* last = nullptr;
};

// A summary that goes over to the chain its messages now make up: every
// column of the summary state of the old chain it was written for.
struct Carried {
  std::uint32_t group = 0;
  std::optional<std::string> summary;
  std::string through;
  std::optional<std::string> model;
  std::optional<std::string> updated_at;
  std::int64_t count = 0;
};

// Writes of a rebuild that go in one transaction.
struct Slice {
  std::vector<std::uint32_t> moved;  // messages whose chain id changes
  std::vector<std::string> gone;     // chain rows without messages
  std::vector<ChainRow> rows;
  std::vector<std::uint32_t> cleared;  // chains whose summary goes
  std::vector<Carried> carried;        // written after the clears
  std::vector<std::pair<std::uint32_t, std::optional<std::string>>> watermarks;
  RealignPlan realign;

  std::size_t size() const {
    return moved.size() + gone.size() + rows.size() + cleared.size() + carried.size() + watermarks.size() +
           realign.moves.size();
  }
};

// Every write of a rebuild, worked out from one state of the index without
// writing; write_slice() then applies it as it stands. The plan's own slice
// is the last one; `early` (none for a small plan) go before it, in order.
struct Plan : Slice {
  ChainStats stats;
  std::vector<Slice> early;
};

// The summaries that go over to the chains their messages now make up. A
// subject word crossing the frequency threshold re-keys conversations that
// new mail never joined; each new chain would start with no summary though
// it holds exactly the messages its old one described. A chain left without
// a summary of its own (new, never summarised, or cleared above) takes the
// summary of an old chain when its messages received at or before that
// summary's watermark are exactly the old chain's, as many as the summary
// was written over: later mail is pending, as in a chain that only grew. Any
// other regrouping (older mail joining, the old chain's messages parted)
// carries nothing. A summary goes to one chain at most; the texts of those
// carried are read through `conn`.
Result<std::vector<Carried>> carry_summaries(Conn& conn, const Messages& m, const Grouping& g,
                                             const std::vector<const Existing*>& before,
                                             const std::vector<const Existing*>& olds,
                                             const std::vector<std::uint32_t>& cleared) {
  std::vector<char> bare(g.groups.size(), 0);
  for (std::uint32_t k = 0; k < g.groups.size(); ++k) bare[k] = !before[k] || !before[k]->summary_through_at;
  for (std::uint32_t k : cleared) bare[k] = 1;

  // The one old chain that can give a chain its summary is that of the
  // chain's earliest message: the summary's messages are all in the chain
  // and nothing else in it is as old, so the earliest is one of them.
  std::vector<std::pair<std::uint32_t, const Existing*>> offers;
  std::unordered_map<const Existing*, std::int64_t> through;  // messages at or before the offer's watermark
  for (std::uint32_t k = 0; k < g.groups.size(); ++k) {
    if (!bare[k]) continue;
    std::uint32_t earliest = g.groups[k].members.front();
    for (std::uint32_t i : g.groups[k].members)
      if (m.parties[i].received < m.parties[earliest].received) earliest = i;
    const Existing* donor = olds[earliest];
    if (!donor || donor == before[k] || !donor->summary_through_at || !donor->summarised_count ||
        *donor->summarised_count <= 0)
      continue;
    if (through.try_emplace(donor, 0).second) offers.emplace_back(k, donor);
  }
  if (offers.empty()) return std::vector<Carried>{};
  // Wherever they went: a summary whose messages parted goes nowhere.
  for (std::uint32_t i = 0; i < m.rows.size(); ++i) {
    const auto it = olds[i] ? through.find(olds[i]) : through.end();
    if (it != through.end() && m.parties[i].received <= *olds[i]->summary_through_at) ++it->second;
  }

  std::vector<std::pair<std::uint32_t, const Existing*>> pairs;
  for (const auto& [k, donor] : offers) {
    const std::int64_t count = *donor->summarised_count;
    if (through[donor] != count) continue;
    const std::string& watermark = *donor->summary_through_at;
    std::int64_t inside = 0;
    bool foreign = false;
    for (std::uint32_t i : g.groups[k].members) {
      if (m.parties[i].received > watermark) continue;
      if (olds[i] != donor) {
        foreign = true;
        break;
      }
      ++inside;
    }
    if (!foreign && inside == count) pairs.emplace_back(k, donor);
  }
  if (pairs.empty()) return std::vector<Carried>{};

  auto st = conn.prepare("SELECT summary, summary_model, summary_updated_at FROM chains WHERE id = ?1");
  if (!st) return fail(st.error());
  std::vector<Carried> out;
  for (const auto& [k, donor] : pairs) {
    st->reset();
    st->bind_all(*donor->id);
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) continue;  // read from the state the rows came from, so there
    out.push_back(Carried{.group = k,
                          .summary = st->text(0),
                          .through = *donor->summary_through_at,
                          .model = st->text(1),
                          .updated_at = st->text(2),
                          .count = *donor->summarised_count});
  }
  return out;
}

// Reads the chain rows and the ledger through `conn` (the snapshot the
// messages came from, or the writer's own connection) and works out the
// writes.
Result<Plan> plan(Conn& conn, const Messages& m, const Grouping& g) {
  Plan p;
  ChainStats& stats = p.stats;
  stats.messages_read = m.rows.size();
  stats.chains = g.groups.size();
  stats.thread_fallbacks = g.thread_fallbacks;

  for (std::uint32_t i = 0; i < m.rows.size(); ++i) {
    if (m.rows[i].old_chain != *g.groups[m.rows[i].group].id) p.moved.push_back(i);
  }

  auto existing = read_chains(conn);
  if (!existing) return fail(existing.error());
  for (const std::string* id : existing->order) {
    if (!g.index.contains(*id)) p.gone.push_back(*id);
  }

  // Each new chain's row as it stood, looked up once.
  std::vector<const Existing*> before(g.groups.size(), nullptr);
  for (std::size_t k = 0; k < g.groups.size(); ++k) {
    const auto it = existing->rows.find(*g.groups[k].id);
    if (it != existing->rows.end()) before[k] = &it->second;
  }

  for (std::uint32_t k = 0; k < g.groups.size(); ++k) {
    const Group& group = g.groups[k];
    const std::string& id = *group.id;
    const std::uint64_t n = group.members.size();
    if (n > stats.largest) {
      stats.largest = n;
      stats.largest_chain = id;
    }
    if (n == 1) ++stats.singletons;

    // Byte-wise text order of the received times; the newest message (the
    // last in message order among equals) titles the chain.
    std::uint32_t newest = group.members.front();
    const std::string* first = &m.parties[newest].received;
    for (std::uint32_t i : group.members) {
      const std::string& at = m.parties[i].received;
      if (at < *first) first = &at;
      if (at >= m.parties[newest].received) newest = i;
    }
    const std::string& last = m.parties[newest].received;
    std::string title = chain::chain_title(
        group.key, m.has_subject[newest] ? std::optional<std::string_view>(m.subjects[newest]) : std::nullopt);

    const Existing* old = before[k];
    const bool same = old && old->key == group.key && old->title == title &&
                      old->message_count == static_cast<std::int64_t>(n) && old->first_message_at == *first &&
                      old->last_message_at == last;
    if (!same) p.rows.push_back(ChainRow{.group = k, .title = std::move(title), .first = first, .last = &last});
    if (old && old->summary_through_at && old->summarised_count) {
      std::int64_t through = 0;
      for (std::uint32_t i : group.members) through += m.parties[i].received <= *old->summary_through_at ? 1 : 0;
      if (through != *old->summarised_count) p.cleared.push_back(k);
    }
  }
  stats.summaries_invalidated = p.cleared.size();

  // The chain row each message came from, none for new mail or a chain the
  // table no longer had.
  std::vector<const Existing*> olds(m.rows.size(), nullptr);
  for (std::uint32_t i = 0; i < m.rows.size(); ++i) {
    const Message& row = m.rows[i];
    if (row.old_chain == *g.groups[row.group].id) {
      olds[i] = before[row.group];  // the message stayed where it was
    } else if (row.old_chain) {
      const auto it = existing->rows.find(*row.old_chain);
      if (it != existing->rows.end()) olds[i] = &it->second;
    }
  }

  auto carried = carry_summaries(conn, m, g, before, olds, p.cleared);
  if (!carried) return fail(carried.error());
  p.carried = std::move(*carried);
  stats.summaries_carried = p.carried.size();

  // Extraction watermarks over the new grouping: the earliest watermark of
  // the old chains a chain's messages come from, none as soon as one of its
  // messages comes from no read chain (new mail, or a chain never read).
  std::vector<char> unread(g.groups.size(), 0);
  std::vector<const std::string*> carried_watermark(g.groups.size(), nullptr);
  for (std::uint32_t i = 0; i < m.rows.size(); ++i) {
    const Message& row = m.rows[i];
    const Existing* old = olds[i];
    if (!old || !old->extracted_through_at) {
      unread[row.group] = 1;
      continue;
    }
    const std::string*& kept = carried_watermark[row.group];
    if (!kept || *kept > *old->extracted_through_at) kept = &*old->extracted_through_at;
  }
  for (std::uint32_t k = 0; k < g.groups.size(); ++k) {
    std::optional<std::string_view> watermark;
    if (!unread[k] && carried_watermark[k]) watermark = *carried_watermark[k];
    std::optional<std::string_view> stored;
    if (before[k] && before[k]->extracted_through_at) stored = *before[k]->extracted_through_at;
    if (watermark == stored) continue;
    p.watermarks.emplace_back(k, watermark ? std::optional<std::string>(*watermark) : std::nullopt);
  }

  // The ledger against the chains the messages are about to have.
  TextMap<std::uint32_t> position;
  position.reserve(m.rows.size());
  for (std::uint32_t i = 0; i < m.rows.size(); ++i) position.try_emplace(m.rows[i].id, i);
  auto realign = plan_realignment(conn, [&](std::string_view message) -> std::optional<std::string_view> {
    const auto it = position.find(message);
    if (it == position.end()) return std::nullopt;
    return *g.groups[m.rows[it->second].group].id;
  });
  if (!realign) return fail(realign.error());
  p.realign = std::move(*realign);
  stats.realigned = p.realign.counts;
  return p;
}

// Moves the writes of a plan larger than one slice that may go first into
// slices of their own (see the file head): each chain that no message
// leaves and only new mail joins, with its row, its summary and watermark
// writes and the new mail it takes in; then the realignment of obligations
// whose evidence chain is settled by then.
void stage(const Messages& m, const Grouping& g, std::size_t slice_rows, Plan& p) {
  const std::size_t most = std::max<std::size_t>(slice_rows, 1);
  if (p.size() <= most) return;

  // Chains a message from another chain joins, and chain ids a message leaves.
  std::vector<char> joined(g.groups.size(), 0);
  std::unordered_set<std::string_view> left;
  for (std::uint32_t i : p.moved) {
    if (!m.rows[i].old_chain) continue;
    joined[m.rows[i].group] = 1;
    left.insert(*m.rows[i].old_chain);
  }
  std::vector<char> early(g.groups.size(), 0);
  for (std::uint32_t k = 0; k < g.groups.size(); ++k) early[k] = !joined[k] && !left.contains(*g.groups[k].id);

  // Every early chain's writes go together, whole in one slice: the chain
  // ids of the mail it takes in, its row, its summary and watermark writes.
  // So no reader ever meets a message pointing at a chain whose row is not
  // written yet, or a row that does not describe the messages pointing at
  // it; a rebuild that stops between two slices leaves whole chains only.
  struct Share {
    std::vector<std::uint32_t> moved, cleared;
    std::vector<Carried> carried;
    std::vector<ChainRow> rows;
    std::vector<std::pair<std::uint32_t, std::optional<std::string>>> watermarks;
  };
  std::unordered_map<std::uint32_t, Share> shares;
  const auto share_of = [&](std::uint32_t k) -> Share* { return early[k] ? &shares[k] : nullptr; };
  Slice last;
  last.gone = std::move(p.gone);
  for (std::uint32_t i : p.moved) {
    Share* s = share_of(m.rows[i].group);
    (s ? s->moved : last.moved).push_back(i);
  }
  for (ChainRow& row : p.rows) {
    Share* s = share_of(row.group);
    (s ? s->rows : last.rows).push_back(std::move(row));
  }
  for (std::uint32_t k : p.cleared) {
    Share* s = share_of(k);
    (s ? s->cleared : last.cleared).push_back(k);
  }
  for (Carried& c : p.carried) {
    Share* s = share_of(c.group);
    (s ? s->carried : last.carried).push_back(std::move(c));
  }
  for (auto& w : p.watermarks) {
    Share* s = share_of(w.first);
    (s ? s->watermarks : last.watermarks).push_back(std::move(w));
  }

  // Chains in group order (the order their first messages come in the
  // table), as many to a slice as fit; a chain larger than a slice gets one
  // of its own. Within a slice the chain ids are written in row order, so
  // that a slice of a first rebuild rewrites runs of the table's pages
  // rather than pages all over the file.
  const auto into_slice = [&](std::size_t writes) -> Slice& {
    if (p.early.empty() || (p.early.back().size() > 0 && p.early.back().size() + writes > most)) p.early.emplace_back();
    return p.early.back();
  };
  for (std::uint32_t k = 0; k < g.groups.size(); ++k) {
    const auto it = shares.find(k);
    if (it == shares.end()) continue;
    Share& share = it->second;
    Slice& into = into_slice(share.moved.size() + share.rows.size() + share.cleared.size() + share.carried.size() +
                             share.watermarks.size());
    into.moved.insert(into.moved.end(), share.moved.begin(), share.moved.end());
    into.cleared.insert(into.cleared.end(), share.cleared.begin(), share.cleared.end());
    for (Carried& c : share.carried) into.carried.push_back(std::move(c));
    for (ChainRow& row : share.rows) into.rows.push_back(std::move(row));
    for (auto& w : share.watermarks) into.watermarks.push_back(std::move(w));
  }
  for (Slice& slice : p.early) std::ranges::sort(slice.moved, {}, [&](std::uint32_t i) { return m.rows[i].rowid; });

  // The realignment comes group by group, the survivor first. A group whose
  // final id is still held by a row of another group must wait for that
  // one; a plan with any such pair stays whole in the last slice.
  RealignPlan& realign = p.realign;
  last.realign.counts = realign.counts;
  std::unordered_set<std::string_view> old_ids;
  for (const RealignPlan::Move& move : realign.moves) old_ids.insert(move.old_id);
  std::vector<std::pair<std::size_t, std::size_t>> groups;  // [begin, end) of each group
  bool whole = false;
  for (std::size_t b = 0; b < realign.moves.size() && !whole;) {
    std::size_t e = b + 1;
    while (e < realign.moves.size() && realign.moves[e].new_id == realign.moves[b].new_id) ++e;
    const std::string& id = realign.moves[b].new_id;
    bool own = false;
    for (std::size_t k = b; k < e; ++k) own = own || realign.moves[k].old_id == id;
    whole = !own && old_ids.contains(id);
    groups.emplace_back(b, e);
    b = e;
  }
  if (whole) {
    last.realign.moves = std::move(realign.moves);
    groups.clear();
  }
  bool first = true;
  for (const auto& [b, e] : groups) {
    // Settled: no chain from elsewhere joins it (a chain outside the grouping
    // takes no message at all).
    const RealignPlan::Move& survivor = realign.moves[b];
    const auto target = survivor.chain_id ? g.index.find(*survivor.chain_id) : g.index.end();
    RealignPlan* into = &last.realign;
    if (target == g.index.end() || !joined[target->second]) {
      if (first || p.early.back().size() >= most) p.early.emplace_back();
      first = false;
      into = &p.early.back().realign;
    }
    for (std::size_t k = b; k < e; ++k) into->moves.push_back(std::move(realign.moves[k]));
  }
  static_cast<Slice&>(p) = std::move(last);
}

// Applies one slice in one transaction of the writer's connection, adding
// the watermarks it moved to `stats`.
Status write_slice(Conn& conn, const Messages& m, const Grouping& g, const Slice& p, ChainStats& stats) {
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  auto w = Writes::prepare(conn);
  if (!w) return fail(w.error());

  for (std::uint32_t i : p.moved) {
    auto n = rerun(conn, w->move_message, m.rows[i].rowid, *g.groups[m.rows[i].group].id);
    if (!n) return fail(n.error());
  }
  for (const std::string& id : p.gone) {
    if (auto n = rerun(conn, w->delete_chain, id); !n) return fail(n.error());
  }
  for (const ChainRow& row : p.rows) {
    const Group& group = g.groups[row.group];
    auto r = rerun(conn, w->upsert_chain, *group.id, m.accounts[group.account], group.key, row.title,
                   static_cast<std::int64_t>(group.members.size()), *row.first, *row.last);
    if (!r) return fail(r.error());
  }
  for (std::uint32_t k : p.cleared) {
    if (auto r = rerun(conn, w->clear_summary, *g.groups[k].id); !r) return fail(r.error());
  }
  for (const Carried& c : p.carried) {
    auto r = rerun(conn, w->carry_summary, *g.groups[c.group].id, c.summary, c.through, c.model, c.updated_at, c.count);
    if (!r) return fail(r.error());
  }
  std::uint64_t moved_watermarks = 0;
  for (const auto& [k, watermark] : p.watermarks) {
    auto r = rerun(conn, w->set_watermark, *g.groups[k].id, watermark);
    if (!r) return fail(r.error());
    moved_watermarks += static_cast<std::uint64_t>(*r);
  }
  if (auto s = apply_realignment(conn, p.realign); !s) return fail(s.error());
  if (auto s = tx->commit(); !s) return fail(s.error());
  stats.watermarks_changed += moved_watermarks;
  return {};
}

Result<ChainStats> rebuild_in_one_hold(Conn& conn) {
  auto messages = read_rows(conn);
  if (!messages) return fail(messages.error());
  const Grouping grouping = group_messages(*messages);
  auto p = plan(conn, *messages, grouping);
  if (!p) return fail(p.error());
  ChainStats stats = p->stats;
  if (auto s = write_slice(conn, *messages, grouping, *p, stats); !s) return fail(s.error());
  return stats;
}

// How many times a rebuild plans from a snapshot before, with other writes
// landing between every plan and its writes, it does it all in one hold.
constexpr int kPlans = 3;

// One snapshot's plan, ready to write.
struct Planned {
  CommitMark mark;  // taken before the snapshot began
  Messages messages;
  Grouping grouping;
  Plan plan;
};

Result<Planned> plan_from_snapshot(Store& store, std::size_t slice_rows, std::stop_token stop) {
  auto mark = commit_mark(store, stop);
  if (!mark) return fail(mark.error());
  // The snapshot begins after the mark; if the mark is unchanged once the
  // lock is held again, nothing was committed since, so the snapshot is the
  // state the writes meet.
  auto reader = store.read(std::move(stop));
  if (!reader) return fail(reader.error());
  auto read = read_rows(reader->conn());
  if (!read) return fail(read.error());
  Planned out{.mark = *mark, .messages = std::move(*read), .grouping = {}, .plan = {}};
  out.grouping = group_messages(out.messages);
  auto p = plan(reader->conn(), out.messages, out.grouping);
  if (!p) return fail(p.error());
  out.plan = std::move(*p);
  stage(out.messages, out.grouping, slice_rows, out.plan);
  return out;
}

// Writes a plan slice by slice. None when another write came in before a
// slice: the slices written so far stay, and the rest must be planned again.
Result<std::optional<ChainStats>> write_planned(Store& store, const Planned& x, const std::function<void()>& between,
                                                std::stop_token stop) {
  CommitMark expected = x.mark;
  // Takes the lock for the next slice when nothing else was committed since
  // `expected`.
  const auto hold = [&]() -> Result<std::optional<Store::Guard>> {
    auto guard = store.lock(stop);
    if (!guard) return fail(guard.error());
    auto now = commit_mark(guard->conn());
    if (!now) return fail(now.error());
    if (*now != expected) return std::optional<Store::Guard>();
    return std::optional<Store::Guard>(std::move(*guard));
  };
  ChainStats stats = x.plan.stats;
  for (const Slice& early : x.plan.early) {
    auto guard = hold();
    if (!guard) return fail(guard.error());
    if (!*guard) return std::optional<ChainStats>();
    if (auto s = write_slice((*guard)->conn(), x.messages, x.grouping, early, stats); !s) return fail(s.error());
    auto after = commit_mark((*guard)->conn());
    if (!after) return fail(after.error());
    expected = *after;
    guard->reset();
    if (between) between();
  }
  auto guard = hold();
  if (!guard) return fail(guard.error());
  if (!*guard) return std::optional<ChainStats>();
  if (auto s = write_slice((*guard)->conn(), x.messages, x.grouping, x.plan, stats); !s) return fail(s.error());
  return std::optional(stats);
}

}  // namespace

Result<ChainStats> reindex_chains(Store& store, std::stop_token stop, const std::function<void()>& after_read,
                                  const RebuildSlices& slices) {
  for (int attempt = 0; attempt < kPlans; ++attempt) {
    auto planned = plan_from_snapshot(store, slices.rows, stop);
    if (!planned) return fail(planned.error());
    if (attempt == 0 && after_read) after_read();
    auto written = write_planned(store, *planned, slices.between, stop);
    if (!written) return fail(written.error());
    if (*written) return **written;
  }
  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  return rebuild_in_one_hold(guard->conn());
}

}  // namespace ovel::store
