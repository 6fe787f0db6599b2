// Chain records, the shared chain reader, the chain reads built on it and
// the summary watermark writes (see chains.h).
#include <fmt/format.h>

#include "store/mail/chains.h"
#include "store/mail/row.h"
#include "store/mail/scoped.h"

namespace ovel::store {
namespace {

// The fourteen columns of the record, then the pending count. The tail
// follows the last line.
constexpr std::string_view kSelectChains =
    "SELECT c.id, c.account, c.key, c.title, c.message_count, c.first_message_at, c.last_message_at, "
    "c.summary, c.summary_through_at, c.summary_model, c.summary_updated_at, "
    "c.extracted_through_at, c.extracted_at, c.extracted_model, "
    "(SELECT COUNT(*) FROM messages m WHERE m.chain_id = c.id "
    "AND (c.summary_through_at IS NULL OR m.received_at > c.summary_through_at)) "
    "FROM chains c ";


// Columns are read by position, so the order here must match the SELECT list of kSelectChains; a
// column added in the middle shifts every index after it. Only id, account and key are required,
// and one that cannot be read fails the whole row. The other text columns stay empty when NULL.
Result<StoredChain> read_chain(const Stmt& st) {
  StoredChain c;
  auto id = row::required_text(st, 0);
  if (!id) return fail(id.error());
  auto account = row::required_text(st, 1);
  if (!account) return fail(account.error());
  auto key = row::required_text(st, 2);
  if (!key) return fail(key.error());
  c.id = std::move(*id);
  c.account = std::move(*account);
  c.key = std::move(*key);
  c.title = st.text(3);
  c.message_count = st.int64(4).value_or(0);
  c.first_message_at = st.text(5);
  c.last_message_at = st.text(6);
  c.summary = st.text(7);
  c.summary_through_at = st.text(8);
  c.summary_model = st.text(9);
  c.summary_updated_at = st.text(10);
  c.extracted_through_at = st.text(11);
  c.extracted_at = st.text(12);
  c.extracted_model = st.text(13);
  // Index 14 is the counting subquery, not a column of `chains`. A message with a NULL received_at
  // counts as pending only while the chain has no summary watermark, because the comparison with a
  // watermark is then not true.
  c.pending_messages = st.int64(14).value_or(0);
  return c;
}

// The count the summary watermark keeps beside it: the chain's messages
// received at or before `through`.
Result<std::int64_t> count_through(Conn& conn, std::string_view chain_id, std::string_view through) {
  // The bound is inclusive, the exact complement of the strict `>` in the pending count. With
  // messages at 09:00, 10:00, 10:00 and 11:00 and `through` at 10:00 this gives 3, and one message
  // is pending. `through` must be written in the same form as received_at for the comparison to
  // follow time.
  auto n = conn.scalar<std::int64_t>("SELECT COUNT(*) FROM messages WHERE chain_id = ?1 AND received_at <= ?2",
                                     chain_id, through);
  if (!n) return fail(n.error());
  return n->value_or(0);
}

}  // namespace

void to_json(text::Json& j, const StoredChain& c) {
  // Whatever `j` held before is replaced.
  j = text::Json::object();
  j["id"] = c.id;
  j["account"] = c.account;
  j["key"] = c.key;
  j["title"] = text::nullable(c.title);
  j["messageCount"] = c.message_count;
  j["firstMessageAt"] = text::nullable(c.first_message_at);
  j["lastMessageAt"] = text::nullable(c.last_message_at);
  j["summary"] = text::nullable(c.summary);
  j["summaryThroughAt"] = text::nullable(c.summary_through_at);
  j["summaryModel"] = text::nullable(c.summary_model);
  j["summaryUpdatedAt"] = text::nullable(c.summary_updated_at);
  j["extractedThroughAt"] = text::nullable(c.extracted_through_at);
  j["extractedAt"] = text::nullable(c.extracted_at);
  j["extractedModel"] = text::nullable(c.extracted_model);
  j["pendingMessages"] = c.pending_messages;
}

void ChainParam::bind(Stmt& st, int index) const {
  if (const auto* n = std::get_if<std::int64_t>(&value_)) {
    st.bind(index, *n);
  } else if (const auto* s = std::get_if<std::string>(&value_)) {
    st.bind(index, *s);
  } else {
    // A ChainParam made from nullopt or an empty optional holds monostate and ends here as NULL,
    // which the tails test with `IS NULL` to switch a filter off.
    st.bind(index, std::nullopt);
  }
}

Result<std::vector<StoredChain>> query_chains(Conn& conn, ChainTail tail, std::span<const ChainParam> params) {
  // SQLite reads an unbound parameter as NULL, so without this check a forgotten scope value would
  // turn `?2 IS NULL` true and return the chains of every account. The count compared is the
  // highest number in the tail: one naming only ?1 and ?3 still needs three values.
  if (static_cast<std::size_t>(tail.parameters()) != params.size()) {
    return fail(fmt::format("wrong number of parameters: the query takes {}, {} were given", tail.parameters(),
                            params.size()));
  }
  std::string sql(kSelectChains);
  sql += tail.text();
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  // SQLite numbers parameters from 1, so params[0] goes to ?1.
  for (std::size_t i = 0; i < params.size(); ++i) params[i].bind(*st, static_cast<int>(i + 1));
  std::vector<StoredChain> out;
  auto s = st->rows([&](const Stmt& r) -> Status {
    auto c = read_chain(r);
    if (!c) return fail(c.error());
    out.push_back(std::move(*c));
    return {};
  });
  // Rows read before a failure are dropped; the caller gets the full list or an error.
  if (!s) return fail(s.error());
  return out;
}

Result<std::vector<StoredChain>> query_chains(Conn& conn, ChainTail tail, std::initializer_list<ChainParam> params) {
  // The span only borrows the list's array, which lives until the call ends, so it must not be
  // kept.
  return query_chains(conn, tail, std::span<const ChainParam>(params.begin(), params.size()));
}

Result<std::vector<StoredChain>> query_chains(Store& store, ChainTail tail, std::initializer_list<ChainParam> params) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return query_chains(reader->conn(), tail, params);
}

Result<std::vector<StoredChain>> chains(Store& store, std::uint64_t limit) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    // Values are listed by parameter number, not by their place in the text: the limit is ?1
    // though it stands last, and the scope is bound once for both uses of ?2.
    return query_chains(conn, "WHERE (?2 IS NULL OR c.account = ?2) ORDER BY c.last_message_at DESC LIMIT ?1",
                        {limit, scope});
  });
}

Result<std::vector<StoredChain>> chains_with(Store& store, std::string_view sender, std::uint64_t limit) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    // The IN test lists a chain once however many of the sender's messages it holds. Of the two
    // address comparisons the untrimmed one is the stricter: an address stored with a leading
    // space passes the first but not the second.
    return query_chains(conn,
                        "WHERE c.id IN (SELECT chain_id FROM messages "
                        // schema::kFromAddressIs, spelt out: a tail is one literal.
                        "WHERE chain_id IS NOT NULL AND "
                        "(lower(trim(from_email)) = lower(trim(?1)) AND LOWER(from_email) = LOWER(?1))) "
                        "AND (?3 IS NULL OR c.account = ?3) "
                        "ORDER BY c.last_message_at DESC LIMIT ?2",
                        {sender, limit, scope});
  });
}

Result<std::optional<StoredChain>> chain(Store& store, std::string_view id) {
  auto found = query_chains(store, "WHERE c.id = ?1", {id});
  if (!found) return fail(found.error());
  if (found->empty()) return std::optional<StoredChain>{};
  return std::move(found->front());
}

Result<std::vector<StoredMessage>> chain_messages(Store& store, std::string_view chain_id,
                                                  const std::optional<std::string>& after, std::uint64_t limit) {
  // Built once, on the first call; only the fixed column list is formatted in, and the values are
  // bound.
  static const std::string kSql = fmt::format(
      "SELECT {} FROM messages WHERE chain_id = ?1 AND (?2 IS NULL OR received_at > ?2) "
      "ORDER BY received_at ASC LIMIT ?3",
      kMessageColumns);
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(kSql);
  if (!st) return fail(st.error());
  st->bind(1, chain_id).bind(2, after);
  // Going through ChainParam caps a limit above INT64_MAX instead of letting it wrap to a negative
  // number.
  ChainParam(limit).bind(*st, 3);
  return read_messages(*st);
}

Status set_summary(Store& store, std::string_view chain_id, std::string_view summary, std::string_view through,
                   std::string_view model) {
  // One hold of the lock covers both the count and the update, so no other user of this lock can
  // add a message between them and leave the stored count out of step with the watermark.
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  auto count = count_through(guard->conn(), chain_id, through);
  if (!count) return fail(count.error());
  auto n = guard->conn().run(
      "UPDATE chains SET summary = ?2, summary_through_at = ?3, summary_model = ?4, summary_updated_at = ?5, "
      "summarised_count = ?6 WHERE id = ?1",
      chain_id, summary, through, model, now_iso(), *count);
  // Only an error is looked at, not the number of rows changed, so an unknown chain id succeeds.
  if (!n) return fail(n.error());
  return {};
}

Status set_summary_watermark(Store& store, std::string_view chain_id, std::string_view through) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  auto count = count_through(guard->conn(), chain_id, through);
  if (!count) return fail(count.error());
  // Watermark and count must move together. If the watermark went from covering 5 messages to 7
  // while the count stayed 5, the next rebuild would see a mismatch and clear the summary.
  auto n = guard->conn().run("UPDATE chains SET summary_through_at = ?2, summarised_count = ?3 WHERE id = ?1",
                             chain_id, through, *count);
  if (!n) return fail(n.error());
  return {};
}

}  // namespace ovel::store
