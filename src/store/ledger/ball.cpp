// Re-deriving whose move every obligation is (see ball.h).
#include "store/ledger/ball.h"

#include <string>
#include <utility>
#include <vector>

#include "obligations/debtor.h"
#include "text/unicode.h"

namespace ovel::store {

// Settles whose move an obligation is, either from its debtor or, failing that, from who wrote
// last in the conversation. Claims read from mail go through whose_move_for, which falls back on
// whose_move_after and its sorting of messages by writer. Stored rows go through ball_for, which
// sees no messages and so falls back on the ball already in the row. The recomputation applies
// ball_for to the whole table, collecting the differences first and writing them afterwards,
// inside the transaction that the Store form opens and commits.
std::string_view as_str(Ball ball) {
  switch (ball) {
    case Ball::me: return "me";
    case Ball::them: return "them";
    case Ball::shared: break;
  }
  return "shared";
}

namespace {

enum class Writer : std::uint8_t { founder, others, nobody };

// Whose a message is for the ball: by its direction when that reads, by its
// sender when it does not (or, for the others' side, when it reads unknown).
Writer writer_of(const TriageMessage& m, const noise::Owner& owner) {
  const std::string sender = text::to_lower(text::trim(m.from_email));
  const bool founders = !sender.empty() && owner.is_me(sender);
  if (!m.direction) return founders ? Writer::founder : Writer::others;
  const auto d = noise::parse_direction(*m.direction);
  if (!d.has_value()) return founders ? Writer::founder : Writer::others;
  switch (*d) {
    case noise::Direction::Out: return Writer::founder;
    case noise::Direction::In: return Writer::others;
    // An unknown direction with a founder's address as sender is no evidence for either side, so
    // it moves nothing. A missing or unparsable direction trusts that same address and counts for
    // the founder.
    case noise::Direction::Unknown: return founders ? Writer::nobody : Writer::others;
    case noise::Direction::Draft: break;
  }
  return Writer::nobody;
}

}  // namespace

Ball whose_move_after(std::span<const TriageMessage> messages, const noise::Owner& owner,
                      std::optional<std::string_view> after) {
  std::optional<std::string_view> founder_last;
  std::optional<std::string_view> others_last;
  auto later = [](std::optional<std::string_view>& last, std::string_view at) {
    // Keeps the greatest timestamp whatever order the messages come in. The view points into the
    // message, so nothing is copied.
    if (!last || at > *last) last = at;
  };
  for (const TriageMessage& m : messages) {
    // The comparison is strict, so the message that sets the bound is left out, as is any other
    // stamped at the same instant.
    if (after && !(m.received_at > *after)) continue;
    switch (writer_of(m, owner)) {
      case Writer::founder: later(founder_last, m.received_at); break;
      case Writer::others: later(others_last, m.received_at); break;
      case Writer::nobody: break;
    }
  }
  if (founder_last && others_last) {
    if (*founder_last > *others_last) return Ball::them;
    if (*others_last > *founder_last) return Ball::me;
    return Ball::shared;
  }
  if (founder_last) return Ball::them;
  if (others_last) return Ball::me;
  return Ball::shared;
}

Ball whose_move_for(const obligations::Claim& claim, std::span<const TriageMessage> messages,
                    const noise::Owner& owner) {
  if (auto side = obligations::owes_from(claim.owed_by, owner)) {
    return *side == obligations::Side::Me ? Ball::me : Ball::them;
  }
  // Stays empty when no message has the claim's id, which lets the whole conversation count.
  std::optional<std::string_view> after;
  for (const TriageMessage& m : messages) {
    if (m.id == claim.message_id) {
      after = m.received_at;
      break;
    }
  }
  return whose_move_after(messages, owner, after);
}

std::string_view ball_for(std::string_view owed_by, std::string_view current, const noise::Owner& owner) {
  if (auto side = obligations::owes_from(owed_by, owner)) return obligations::as_str(*side);
  // Static text only: callers keep the answer past the row it was read from.
  if (current == "me") return "me";
  if (current == "them") return "them";
  return "shared";
}

Result<std::int64_t> recompute_ball_in_court(Conn& conn, const noise::Owner& owner) {
  // Ids are copied because they must outlive their row. The balls can stay views, since ball_for
  // answers with static text even when it keeps the current value.
  std::vector<std::pair<std::string, std::string_view>> changes;
  {
    // NULL reads as the empty string, so a row with no ball and a debtor that cannot be placed
    // becomes "shared" and is counted as a change.
    auto st = conn.prepare("SELECT id, COALESCE(owed_by, ''), COALESCE(ball_in_court, '') FROM obligations");
    if (!st) return fail(st.error());
    auto walked = st->rows([&](const Stmt& row) {
      const std::string owed_by = row.text(1).value_or("");
      const std::string current = row.text(2).value_or("");
      const std::string_view ball = ball_for(owed_by, current, owner);
      if (ball != current) changes.emplace_back(row.text(0).value_or(""), ball);
    });
    if (!walked) return fail(walked.error());
  }
  std::int64_t changed = 0;
  if (changes.empty()) return changed;
  auto update = conn.prepare("UPDATE obligations SET ball_in_court = ?2 WHERE id = ?1");
  if (!update) return fail(update.error());
  for (const auto& [id, ball] : changes) {
    update->reset().bind_all(id, ball);
    if (auto ran = update->run(); !ran) return fail(ran.error());
    changed += conn.changes();
  }
  return changed;
}

Result<std::int64_t> recompute_ball_in_court(Store& store, const noise::Owner& owner, std::stop_token stop) {
  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  auto tx = Tx::write(guard->conn());
  if (!tx) return fail(tx.error());
  auto changed = recompute_ball_in_court(tx->conn(), owner);
  // Leaving here skips the commit, so updates already made are rolled back with the transaction.
  if (!changed) return changed;
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return changed;
}

}  // namespace ovel::store
