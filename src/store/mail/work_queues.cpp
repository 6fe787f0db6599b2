// The summary and triage queues and the triage reads (see work_queues.h).
#include "store/mail/work_queues.h"

#include "noise/classify.h"
#include "store/mail/message.h"
#include "store/mail/row.h"
#include "store/mail/scoped.h"

namespace ovel::store {

std::optional<std::uint8_t> TriageMessage::class_rank() const {
  if (!noise_class) return std::nullopt;
  const auto c = noise::parse_class(*noise_class);
  if (!c) return std::nullopt;
  return static_cast<std::uint8_t>(*c);
}

Result<std::vector<StoredChain>> chains_needing_summary(Store& store, std::uint64_t limit) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    return query_chains(conn,
                        "WHERE (c.summary_through_at IS NULL OR c.last_message_at > c.summary_through_at) "
                        "AND (?2 IS NULL OR c.account = ?2) "
                        "AND EXISTS (SELECT 1 FROM messages m WHERE m.chain_id = c.id "
                        "AND COALESCE(m.body, m.snippet) IS NOT NULL "
                        "AND (c.summary_through_at IS NULL OR m.received_at > c.summary_through_at)) "
                        "ORDER BY c.last_message_at DESC LIMIT ?1",
                        {limit, scope});
  });
}

Result<std::vector<StoredChain>> chains_needing_triage(Store& store, std::uint64_t limit) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    return query_chains(conn,
                        "WHERE (?2 IS NULL OR c.account = ?2) "
                        "AND EXISTS (SELECT 1 FROM messages m WHERE m.chain_id = c.id "
                        "AND COALESCE(m.body, m.snippet) IS NOT NULL "
                        "AND m.noise_class IN ('human', 'transactional') "
                        "AND (c.extracted_through_at IS NULL OR m.received_at > c.extracted_through_at)) "
                        "ORDER BY c.last_message_at DESC LIMIT ?1",
                        {limit, scope});
  });
}

Result<std::vector<TriageMessage>> chain_messages_for_triage(Store& store, std::string_view chain_id,
                                                             const std::optional<std::string>& after,
                                                             std::uint64_t limit) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(
      "SELECT id, from_email, subject, body, snippet, received_at, noise_class, direction, to_emails, cc_emails "
      "FROM messages WHERE chain_id = ?1 AND (?2 IS NULL OR received_at > ?2) "
      "ORDER BY received_at ASC LIMIT ?3");
  if (!st) return fail(st.error());
  st->bind(1, chain_id).bind(2, after);
  ChainParam(limit).bind(*st, 3);
  std::vector<TriageMessage> out;
  auto s = st->rows([&](const Stmt& r) -> Status {
    auto id = row::required_text(r, 0);
    if (!id) return fail(id.error());
    auto from = row::required_text(r, 1);
    if (!from) return fail(from.error());
    auto received = row::required_text(r, 5);
    if (!received) return fail(received.error());
    out.push_back(TriageMessage{
        .id = std::move(*id),
        .from_email = std::move(*from),
        .subject = r.text(2),
        .body = r.text(3),
        .snippet = r.text(4),
        .received_at = std::move(*received),
        .noise_class = r.text(6),
        .direction = r.text(7),
        .to_emails = split(r.text(8)),
        .cc_emails = split(r.text(9)),
    });
    return {};
  });
  if (!s) return fail(s.error());
  return out;
}

Status set_triage_watermark(Store& store, std::string_view chain_id, std::string_view through,
                            std::string_view model) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  auto n = guard->conn().run(
      "UPDATE chains SET extracted_through_at = ?2, extracted_at = ?3, extracted_model = ?4 WHERE id = ?1", chain_id,
      through, now_iso(), model);
  if (!n) return fail(n.error());
  return {};
}

}  // namespace ovel::store
