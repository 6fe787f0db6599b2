// The triage pass's ledger write (see write.h).
#include "store/ledger/write.h"

#include "obligations/identity.h"
#include "store/ledger/ball.h"
#include "store/ledger/decisions.h"
#include "store/ledger/rulings.h"
#include "store/ledger/same_ask.h"

namespace ovel::store {
namespace {

using obligations::Claim;

// Parameter numbers follow the argument order of the run call in write, not the column order:
// due_at is ?12, and ?11 fills both sighting times of a new row. On a conflict first_seen_at is
// left out of the update, so it keeps the first sighting while last_seen_at moves.
constexpr std::string_view kUpsert =
    "INSERT INTO obligations ("
    "id, account, chain_id, action_text, evidence_quote, "
    "evidence_message_id, owed_by, ball_in_court, due_raw, due_at, "
    "confidence, first_seen_at, last_seen_at, addressed, due_at_source"
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?12, ?10, ?11, ?11, ?13, ?14) "
    "ON CONFLICT(id) DO UPDATE SET "
    "evidence_quote = excluded.evidence_quote, "
    "evidence_message_id = excluded.evidence_message_id, "
    "owed_by = excluded.owed_by, "
    "ball_in_court = excluded.ball_in_court, "
    "due_raw = excluded.due_raw, "
    "due_at = excluded.due_at, "
    "due_at_source = excluded.due_at_source, "
    "confidence = excluded.confidence, "
    "last_seen_at = excluded.last_seen_at, "
    "addressed = excluded.addressed";

// Holds what all claims of one write share. It keeps references to the connection, chain and
// owner, so it must not outlive the call that made it.
class Writer {
 public:
  Writer(Conn& conn, const StoredChain& chain, std::span<const TriageMessage> messages, const noise::Owner& owner)
      : conn_(conn), chain_(chain), account_(chain.account), messages_(messages), owner_(owner), now_(now_iso()) {}

  // One claim in a transaction of its own.
  Status claim(const Claim& c, Verdict verdict) {
    auto tx = Tx::write(conn_);
    if (!tx) return fail(tx.error());
    // Counts go into a step of their own and join the total only after the commit, so a claim that
    // fails never shows in them.
    Written step;
    if (auto s = write(c, verdict, step); !s) return s;
    if (auto s = tx->commit(); !s) return fail(s.error());
    add(step);
    return {};
  }

  const Written& written() const { return written_; }

 private:
  Status write(const Claim& c, Verdict verdict, Written& step) {
    // The same action in the same chain gives the same id, so a repeated claim lands on the
    // existing row through the conflict branch.
    const ObligationId id(obligations::fingerprint(chain_.id, c.action));
    // Must come before the grouping below: same_ask_group answers none for an id that is not
    // stored, and it reads the sender through the evidence message set here.
    auto upserted = conn_.run(kUpsert, id.view(), chain_.account, chain_.id, c.action, c.quote, c.message_id,
                              c.owed_by, as_str(whose_move_for(c, messages_, owner_)), c.due, c.confidence, now_,
                              c.due_at, c.addressed.name(), obligations::as_str(c.due_source));
    if (!upserted) return fail(upserted.error());

    auto may_rule = accepts_automated_ruling(conn_, id);
    if (!may_rule) return fail(may_rule.error());
    // Returning success here lets claim commit, so the refreshed columns are kept although no
    // decision is added.
    if (!*may_rule) {
      ++step.person_ruled;
      return {};
    }

    std::optional<SameAskGroup> group;
    // Only an open claim is compared with other asks; a claim with a closed status leaves them as
    // they stand.
    if (verdict == Verdict::open) {
      auto g = same_ask_group(conn_, account_, id);
      if (!g) return fail(g.error());
      group = std::move(*g);
      // The losing claim leaves before the decision step, so no open verdict is logged for it
      // first.
      if (group && group->survivor != id) return close_in_favour_of(id, group->survivor, step);
    }

    auto standing_now = standing(conn_, id);
    if (!standing_now) return fail(standing_now.error());
    // An ask standing open and claimed open again adds no row, but an empty log has no standing
    // and so gets its first decision, even for open.
    if (*standing_now && (*standing_now)->verdict == verdict) {
      ++step.unchanged;
    } else {
      auto n = conn_.run(
          "INSERT INTO obligation_decisions (obligation_id, verdict, source, note, housekeeping, at) "
          "VALUES (?1, ?2, ?3, ?4, 0, ?5)",
          id.view(), verdict.name(), Source(Source::ovel).name(), c.quote, now_);
      if (!n) return fail(n.error());
      ++step.decided;
    }
    // A group still held here has this obligation as its survivor, since the other case returned
    // above. The closures share the claim's transaction, so they are kept or lost together with
    // its decision.
    if (group) {
      for (const ObligationId& other : group->to_close) {
        if (auto s = close_as_duplicate(conn_, other, id); !s) return s;
        ++step.closed_others;
      }
    }
    return {};
  }

  // The claim restates an ask another obligation keeps open.
  Status close_in_favour_of(const ObligationId& id, const ObligationId& survivor, Written& step) {
    auto s = standing(conn_, id);
    if (!s) return fail(s.error());
    // An empty log counts as open. Any other verdict is already a closing one, so a repeated pass
    // adds no second closing row.
    if (!*s || (*s)->verdict == Verdict::open) {
      if (auto closed = close_as_duplicate(conn_, id, survivor); !closed) return closed;
      ++step.closed_duplicates;
    } else {
      ++step.unchanged;
    }
    // The restatement is also a sighting of the ask that survives, so that row's last sighting
    // moves too, even when nothing was closed.
    auto seen = conn_.run("UPDATE obligations SET last_seen_at = ?2 WHERE id = ?1", survivor.view(), now_);
    if (!seen) return fail(seen.error());
    return {};
  }

  // A counter added to Written must be summed here as well, or it stays at zero in the answer.
  void add(const Written& w) {
    written_.decided += w.decided;
    written_.unchanged += w.unchanged;
    written_.person_ruled += w.person_ruled;
    written_.closed_duplicates += w.closed_duplicates;
    written_.closed_others += w.closed_others;
  }

  Conn& conn_;
  const StoredChain& chain_;
  AccountId account_;
  std::span<const TriageMessage> messages_;
  const noise::Owner& owner_;
  std::string now_;
  Written written_;
};

}  // namespace

Result<Written> write_obligations(Store& store, const StoredChain& chain, std::span<const Claim> open,
                                  std::span<const Claim> closed, std::span<const TriageMessage> messages,
                                  const noise::Owner& owner, std::stop_token stop) {
  if (open.empty() && closed.empty()) return Written{};
  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  Writer writer(guard->conn(), chain, messages, owner);
  // Open claims go first, so if both lists hold the same action, the closed status is applied
  // last.
  for (const Claim& c : open)
    if (auto s = writer.claim(c, Verdict::open); !s) return fail(s.error());
  for (const Claim& c : closed)
    if (auto s = writer.claim(c, c.status); !s) return fail(s.error());
  return writer.written();
}

}  // namespace ovel::store
