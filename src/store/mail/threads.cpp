// Thread reads (see threads.h). Each runs one statement under one hold of
// the lock; messages_by_thread covers every column the grouping and the
// newest-message lookups read.
#include "store/mail/threads.h"

#include <fmt/format.h>

#include "store/mail/row.h"
#include "store/mail/scoped.h"
#include "store/schema/mail_tables.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

// The newest message of the outer thread, by time and then by the larger id.
// It is looked up by thread id alone: the thread's last word is its last
// word whichever account stored it.
constexpr std::string_view kNewest =
    "(SELECT m.{} FROM messages m WHERE m.thread_id = a.thread_id ORDER BY m.received_at DESC, m.id DESC LIMIT 1)";

// {0} {1} {2}: the newest id, sender and direction; {3}: the account clause;
// {4}: with a `since`, the threads active since then, which spares grouping
// the threads the HAVING would drop; with senders, the threads they wrote in,
// so that only those are grouped.
// The grouping names messages_by_thread, which holds every column it reads in
// thread order: left to itself the planner takes an index of the account and
// sorts the whole mailbox by thread first.
constexpr std::string_view kThreadStates =
    "WITH agg AS ("
    " SELECT thread_id, COUNT(*) AS n,"
    " SUM(CASE WHEN direction IN ('out', 'outbound') THEN 1 ELSE 0 END) AS out_n,"
    " MIN(received_at) AS first_at, MAX(received_at) AS last_at,"
    " MAX(CASE WHEN needs_reply = 1 AND COALESCE(direction, 'in') NOT IN ('out', 'outbound', 'draft')"
    " THEN 1 ELSE 0 END) AS needs_reply_any,"
    " MAX(CASE WHEN COALESCE(noise_class, 'human') = 'human' THEN 1 ELSE 0 END) AS human"
    " FROM messages INDEXED BY messages_by_thread WHERE {3}{4}"
    " GROUP BY thread_id"
    " HAVING (?1 = '' OR MAX(received_at) >= ?1))"
    " SELECT a.thread_id, a.n, a.out_n, a.first_at, a.needs_reply_any, a.human, {0}, {1}, {2}, a.last_at"
    " FROM agg a ORDER BY a.last_at DESC, a.thread_id ASC";

bool is_outbound(const std::optional<std::string>& direction) {
  return direction && (*direction == "out" || *direction == "outbound");
}

// "Sent from one of the addresses ?3 up to ?{2 + count}", as
// schema::kFromAddressIs asks it of one address: the trimmed, folded term
// names messages_by_sender_address for the planner, the other decides (an
// address the second term matches satisfies the first too, so the two lists
// need not be matched up element by element).
std::string from_any_address(std::size_t count) {
  std::vector<std::string> trimmed;
  std::vector<std::string> folded;
  for (std::size_t i = 0; i < count; ++i) {
    trimmed.push_back(fmt::format("lower(trim(?{}))", i + 3));
    folded.push_back(fmt::format("LOWER(?{})", i + 3));
  }
  return fmt::format("(lower(trim(from_email)) IN ({}) AND LOWER(from_email) IN ({}))", fmt::join(trimmed, ", "),
                     fmt::join(folded, ", "));
}

Result<std::vector<ThreadState>> read_states(Stmt& st) {
  std::vector<ThreadState> out;
  auto walked = st.rows([&](const Stmt& r) -> Status {
    ThreadState t;
    for (auto [col, field] : {std::pair{0, &t.thread_id}, {3, &t.first_at}, {6, &t.last_id}, {9, &t.last_at}}) {
      auto v = row::required_text(r, col);
      if (!v) return fail(v.error());
      *field = std::move(*v);
    }
    t.message_count = r.int64(1).value_or(0);
    t.outbound_count = r.int64(2).value_or(0);
    t.needs_reply = r.int64(4) == 1;
    t.human = r.int64(5) == 1;
    auto from = row::required_text(r, 7);
    if (!from) return fail(from.error());
    t.last_from = text::to_lower(*from);
    t.last_outbound = is_outbound(r.text(8));
    out.push_back(std::move(t));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

std::string thread_states_sql(std::string_view in_scope, std::string_view narrowed) {
  return fmt::format(kThreadStates, fmt::format(kNewest, "id"), fmt::format(kNewest, "from_email"),
                     fmt::format(kNewest, "direction"), in_scope, narrowed);
}

}  // namespace

Result<std::vector<TailMessage>> thread_tail(Store& store, std::string_view thread_id, std::int64_t limit) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(
      "SELECT id, direction FROM messages WHERE thread_id = ?1 ORDER BY received_at DESC, id DESC LIMIT ?2");
  if (!st) return fail(st.error());
  st->bind_all(thread_id, limit);
  std::vector<TailMessage> out;
  auto walked = st->rows([&](const Stmt& r) -> Status {
    auto id = row::required_text(r, 0);
    if (!id) return fail(id.error());
    out.push_back({std::move(*id), is_outbound(r.text(1))});
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

Result<std::set<std::string>> thread_ids_from(Store& store, std::string_view address) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    return thread_ids_from(conn, scope, address);
  });
}

Result<std::vector<ThreadState>> thread_states(Store& store, std::string_view since) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    return thread_states(conn, scope, since);
  });
}

Result<std::vector<ThreadState>> thread_states_with(Store& store, const std::vector<std::string>& addresses) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    return thread_states_with(conn, scope, addresses);
  });
}

Result<std::vector<StoredMessage>> outbound_in_threads_with(Store& store, std::string_view address,
                                                            std::int64_t limit) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    return outbound_in_threads_with(conn, scope, address, limit);
  });
}

Result<std::set<std::string>> thread_ids_from(Conn& conn, const std::optional<std::string>& scope,
                                              std::string_view address) {
  auto st = conn.prepare(fmt::format("SELECT DISTINCT thread_id FROM messages WHERE {} AND {}",
                                     schema::kFromAddressIs, row::account_is(scope, "account", 2)));
  if (!st) return fail(st.error());
  st->bind_all(address, scope);
  std::set<std::string> out;
  auto walked = st->rows([&](const Stmt& r) -> Status {
    auto id = row::required_text(r, 0);
    if (!id) return fail(id.error());
    out.insert(std::move(*id));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

Result<std::vector<ThreadState>> thread_states(Conn& conn, const std::optional<std::string>& scope,
                                               std::string_view since) {
  const std::string in_scope = row::account_is(scope, "account", 2);
  const std::string active =
      since.empty() ? std::string()
                    : fmt::format(" AND thread_id IN (SELECT thread_id FROM messages WHERE received_at >= ?1 AND {})",
                                  in_scope);
  auto st = conn.prepare(thread_states_sql(in_scope, active));
  if (!st) return fail(st.error());
  st->bind_all(since, scope);
  return read_states(*st);
}

Result<std::vector<ThreadState>> thread_states_with(Conn& conn, const std::optional<std::string>& scope,
                                                    const std::vector<std::string>& addresses) {
  if (addresses.empty()) return std::vector<ThreadState>{};
  const std::string in_scope = row::account_is(scope, "account", 2);
  // The senders' rows come from messages_by_sender_address; the account is
  // only checked on them ("+account"), since against a list of senders the
  // planner would rather walk the whole account by its index.
  const std::string written = fmt::format(" AND thread_id IN (SELECT thread_id FROM messages WHERE {} AND {})",
                                          from_any_address(addresses.size()), row::account_is(scope, "+account", 2));
  auto st = conn.prepare(thread_states_sql(in_scope, written));
  if (!st) return fail(st.error());
  st->bind_all(std::string_view(), scope);
  for (std::size_t i = 0; i < addresses.size(); ++i) st->bind(static_cast<int>(i) + 3, addresses[i]);
  return read_states(*st);
}

Result<std::vector<StoredMessage>> outbound_in_threads_with(Conn& conn, const std::optional<std::string>& scope,
                                                            std::string_view address, std::int64_t limit) {
  const std::string in_scope = row::account_is(scope, "account", 3);
  auto st = conn.prepare(fmt::format(
      "SELECT {} FROM messages WHERE direction IN ('out', 'outbound') AND {}"
      " AND thread_id IN (SELECT DISTINCT thread_id FROM messages WHERE {} AND {})"
      " ORDER BY received_at DESC, id DESC LIMIT ?2",
      kMessageColumns, in_scope, schema::kFromAddressIs, in_scope));
  if (!st) return fail(st.error());
  st->bind_all(address, limit, scope);
  return read_messages(*st);
}

}  // namespace ovel::store
