// Filing candidates, ask kinds, the hidden set, the kinds view and the
// storing of one choice (see filing_asks.h).
#include "store/ledger/filing_asks.h"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "noise/owner.h"
#include "obligations/ask.h"
#include "store/ledger/access.h"
#include "store/ledger/entries.h"
#include "store/ledger/same_ask.h"
#include "store/mail/correspondents.h"
#include "store/mail/owner.h"
#include "store/settings.h"

namespace ovel::filing {

// The Result tells whether the setting could be read, the optional inside it whether anything is
// stored. Nothing stored is no error and gives a default Choices.
Result<Choices> Choices::load(store::Store& store) {
  auto stored = store::sync_get(store, store::kFilingChoicesKey);
  if (!stored) return fail(stored.error());
  if (!*stored) return Choices{};
  return Choices::read(std::string_view(**stored));
}

}  // namespace ovel::filing

namespace ovel::store {
namespace {

using filing::Candidate;
using filing::Choice;
using filing::Choices;
using filing::Kind;

// Eighteen columns that read_candidate() takes by position. ?2 bounds two things: when the
// evidence message was received, and how recent a promotion of another obligation from the same
// sender must be to count. Obligations without an evidence message in the index drop out through
// the inner join. There is no ORDER BY, so callers get no fixed order.
constexpr std::string_view kCandidates =
    "SELECT o.id, o.chain_id, o.action_text, o.due_at, o.confidence, o.owed_by, "
    "o.ball_in_court, COALESCE(o.addressed, 'unknown'), m.from_email, "
    "m.noise_class, m.direction, m.received_at, m.subject, "
    "o.evidence_quote, m.from_name, "
    "EXISTS (SELECT 1 FROM obligations s "
    "WHERE s.chain_id = o.chain_id AND s.id <> o.id "
    "AND s.promoted_task_id IS NOT NULL), "
    "EXISTS (SELECT 1 FROM task_filings f "
    "WHERE f.obligation_id = o.id AND f.undone_at IS NOT NULL), "
    "EXISTS (SELECT 1 FROM obligations s "
    "JOIN messages sm ON sm.id = s.evidence_message_id "
    "WHERE s.account = o.account AND s.id <> o.id "
    "AND s.promoted_task_id IS NOT NULL "
    "AND s.promoted_at >= ?2 "
    "AND lower(sm.from_email) = lower(m.from_email)) "
    "FROM obligations o "
    "JOIN messages m ON m.id = o.evidence_message_id "
    "WHERE o.account = ?1 "
    "AND o.promoted_task_id IS NULL "
    "AND o.ball_in_court = 'me' "
    "AND m.received_at >= ?2";

Result<Candidate> read_candidate(const Stmt& row) {
  Candidate c;
  // The sender is required here, unlike in the kind rows below: a message stored without one fails
  // the read.
  if (auto s = ledger_access::required_texts(row, {{0, &c.id},
                                                   {1, &c.chain_id},
                                                   {2, &c.action_text},
                                                   {5, &c.owed_by},
                                                   {6, &c.ball_in_court},
                                                   {7, &c.addressed},
                                                   {8, &c.from_email},
                                                   {11, &c.received_at},
                                                   {13, &c.evidence_quote}});
      !s) {
    return fail(s.error());
  }
  // A missing confidence is an error, not 0, which would pass for a real but very low score.
  const std::optional<double> confidence = row.real(4);
  if (!confidence) return fail("obligation confidence is not a number");
  c.confidence = *confidence;
  c.due_at = row.text(3);
  c.noise_class = row.text(9);
  c.direction = row.text(10);
  c.subject = row.text(12);
  c.from_name = row.text(14);
  // Columns 15 to 17 are EXISTS results, 1 or 0.
  c.conversation_has_task = row.int64(15).value_or(0) != 0;
  c.refused = row.int64(16).value_or(0) != 0;
  c.sender_has_task = row.int64(17).value_or(0) != 0;
  return c;
}

// One obligation as ask_kinds reads it.
struct KindRowRead {
  ObligationId id;
  std::string ball, owed_by, quote;
  // All four come from the message, which is left-joined, so all are empty when it is gone.
  std::optional<std::string> noise_class, direction, from_email, subject;
};

// Serves both statements built on kKindRows, the account-wide one and the single-row one. Only the
// obligation's own columns are required, so an obligation outlives its message here.
Result<KindRowRead> read_kind_row(const Stmt& row) {
  KindRowRead r;
  std::string id;
  if (auto s = ledger_access::required_texts(row, {{0, &id}, {1, &r.ball}, {2, &r.owed_by}, {7, &r.quote}}); !s)
    return fail(s.error());
  r.id = ObligationId(id);
  r.noise_class = row.text(3);
  r.direction = row.text(4);
  r.from_email = row.text(5);
  r.subject = row.text(6);
  return r;
}

// The ask rows, up to their condition on o.
constexpr std::string_view kKindRows =
    "SELECT o.id, o.ball_in_court, o.owed_by, m.noise_class, m.direction, "
    "m.from_email, m.subject, o.evidence_quote "
    "FROM obligations o "
    "LEFT JOIN messages m ON m.id = o.evidence_message_id "
    "WHERE ";

// The view points into `r` and is valid only as long as the row is. A missing sender gives an
// empty view.
std::string_view sender_of(const KindRowRead& r) {
  return r.from_email ? std::string_view(*r.from_email) : std::string_view();
}

// The Ask holds views into `r`, so it must not be kept beyond this call. `correspondent` is passed
// in instead of looked up, which lets HiddenKinds::hidden() try both answers before it reads the
// correspondents.
std::optional<Kind> kind_of_row(const KindRowRead& r, const noise::Owner& owner, bool correspondent) {
  const filing::Ask ask{
      .ball_in_court = r.ball,
      .owed_by = r.owed_by,
      .from_email = sender_of(r),
      .subject = r.subject ? std::string_view(*r.subject) : std::string_view(),
      .evidence_quote = r.quote,
      .noise_class = r.noise_class ? std::optional<std::string_view>(*r.noise_class) : std::nullopt,
      .direction = r.direction ? std::optional<std::string_view>(*r.direction) : std::nullopt,
      .correspondent = correspondent,
  };
  return filing::kind_of(ask, owner);
}

// False for an entry that is not promoted, and for "person", which the select also supplies when a
// task has no filing row.
bool promoted_by_assistant(const LedgerEntry& e) {
  return e.promoted_by && (*e.promoted_by == "ovel" || *e.promoted_by == "ovel_link");
}

}  // namespace

// The query answers what SQL can decide; the loop then adds what needs code: whether the same ask
// already has a task, the standing, and whether the sender is a correspondent. These are separate
// reads, so a change between them can show in one and not in another.
Result<std::vector<Candidate>> filing_candidates(Store& store, const AccountId& account,
                                                 std::string_view window_start) {
  auto candidates = ledger_access::reader(store, [&](Conn& conn) {
    return ledger_access::all_rows<Candidate>(conn, kCandidates, read_candidate, account.view(), window_start);
  });
  if (!candidates) return fail(candidates.error());
  // Without candidates the account-wide reads below would be wasted.
  if (candidates->empty()) return candidates;

  auto correspondents_set = correspondents(store);
  if (!correspondents_set) return fail(correspondents_set.error());
  auto asks = same_ask_rows(store, account);
  if (!asks) return fail(asks.error());
  // Pointers into *asks, which therefore has to stay alive and unchanged until the loop is done.
  std::vector<const AskRow*> with_task;
  for (const AskRow& row : *asks)
    if (row.ask_rank.promoted) with_task.push_back(&row);

  for (Candidate& c : *candidates) {
    const obligations::AskShape shape =
        obligations::AskShape::of(c.from_email, c.chain_id, c.evidence_quote, c.action_text, c.received_at);
    for (const AskRow* row : with_task) {
      // The ask rows are read after the candidates, so a candidate promoted in between can be
      // among them; the id test keeps it from matching itself.
      if (row->id.view() != c.id && obligations::same_ask(row->ask_shape, shape)) {
        c.same_ask_has_task = true;
        break;
      }
    }
    // One read of the decision log per candidate, so the cost grows with the length of the list.
    auto log = decisions(store, ObligationId(c.id));
    if (!log) return fail(log.error());
    // Looks at the whole log, whatever the verdict: a person's ruling counts even where a later
    // decision has changed the standing.
    for (const Decision& d : *log)
      if (d.source == Source::person) c.person_ruled = true;
    c.standing = Standing::of(*log);
    // The sender goes through correspondent_key() before the lookup, here as in the other lookups
    // of this file, so that the key has the form the set is searched by.
    c.correspondent = correspondents_set->contains(correspondent_key(c.from_email));
  }
  return candidates;
}

// Covers every obligation of the account, settled and promoted ones included. One that fits no
// kind is still in the map, with an empty kind, so callers can tell it from an id that is not
// there.
Result<AskKinds> ask_kinds(Store& store, const AccountId& account) {
  static const std::string kSql = fmt::format("{}o.account = ?1", kKindRows);
  auto rows = ledger_access::reader(store, [&](Conn& conn) {
    return ledger_access::all_rows<KindRowRead>(conn, kSql, read_kind_row, account.view());
  });
  if (!rows) return fail(rows.error());
  auto emails = owner_emails(store);
  if (!emails) return fail(emails.error());
  // Built once from the founder's addresses and shared by all rows.
  const noise::Owner owner(*emails);
  auto correspondents_set = correspondents(store);
  if (!correspondents_set) return fail(correspondents_set.error());

  AskKinds out;
  out.reserve(rows->size());
  for (const KindRowRead& r : *rows)
    out.emplace(r.id, kind_of_row(r, owner, correspondents_set->contains(correspondent_key(sender_of(r)))));
  return out;
}

// When no kind is hidden the addresses are not read and the owner stays empty. That is enough,
// because hidden() then returns before it uses them.
Result<HiddenKinds> HiddenKinds::load(Store& store) {
  auto choices = Choices::load(store);
  if (!choices) return fail(choices.error());
  if (!choices->hides_any()) return HiddenKinds(std::move(*choices), {});
  auto emails = owner_emails(store);
  if (!emails) return fail(emails.error());
  return HiddenKinds(std::move(*choices), std::move(*emails));
}

// Answers for one obligation by its rowid and keeps what it loads for the next call. The statement
// is prepared on the connection of the first call, so later calls have to pass that same
// connection.
Result<bool> HiddenKinds::hidden(Conn& conn, std::int64_t rowid) {
  if (!hides_any()) return false;
  if (!row_) {
    static const std::string kSql = fmt::format("{}o.rowid = ?1", kKindRows);
    auto st = conn.prepare(kSql);
    if (!st) return fail(st.error());
    row_.emplace(std::move(*st));
  }
  // Reset comes first because the previous call left the statement stepped, and SQLite refuses to
  // bind a parameter until it is reset.
  row_->reset();
  row_->bind(1, rowid);
  auto found = row_->step();
  if (!found) return fail(found.error());
  // A rowid that names no obligation is not hidden.
  if (!*found) return false;
  auto r = read_kind_row(*row_);
  if (!r) return fail(r.error());
  const auto hides = [&](bool correspondent) {
    const std::optional<Kind> kind = kind_of_row(*r, owner_, correspondent);
    return kind && choices_.get(*kind) == Choice::hide;
  };
  // The kind is worked out for both possible senders. If the choices hide both or neither, that is
  // the answer and the correspondents are not needed. Only when, say, the stranger's kind is
  // hidden and the correspondent's is shown does the set decide; it is then read once and kept.
  const bool as_stranger = hides(false), as_correspondent = hides(true);
  if (as_stranger == as_correspondent) return as_stranger;
  if (!correspondents_) {
    auto read = correspondents(conn);
    if (!read) return fail(read.error());
    correspondents_.emplace().swap(*read);
  }
  return correspondents_->contains(correspondent_key(sender_of(*r))) ? as_correspondent : as_stranger;
}

// The account-wide counterpart of HiddenKinds::hidden(), by the same rule: an obligation is hidden
// only if it has a kind and that kind's choice is hide.
Result<HiddenSet> hidden_by_choice(Store& store, const AccountId& account) {
  auto choices = Choices::load(store);
  if (!choices) return fail(choices.error());
  HiddenSet hidden;
  // With nothing hidden the set is empty whatever the kinds are, so they are not read.
  if (!choices->hides_any()) return hidden;
  auto kinds = ask_kinds(store, account);
  if (!kinds) return fail(kinds.error());
  for (const auto& [id, kind] : *kinds)
    if (kind && choices->get(*kind) == Choice::hide) hidden.insert(id);
  return hidden;
}

// Starts from one row per kind, so a kind without entries still shows with its choice and zero
// counts, then counts the open ledger entries into those rows.
Result<filing::KindsView> filing_kinds(Store& store, const AccountId& account) {
  auto choices = Choices::load(store);
  if (!choices) return fail(choices.error());
  auto kinds = ask_kinds(store, account);
  if (!kinds) return fail(kinds.error());
  // false keeps settled entries out of the counts; the largest size means no limit.
  auto entries = ledger(store, account, false, std::numeric_limits<std::size_t>::max());
  if (!entries) return fail(entries.error());

  filing::KindsView view;
  // The counting below finds a row by its enum value, so kKinds has to list the kinds in enum
  // order, without gaps.
  for (Kind k : filing::kKinds)
    view.kinds.push_back(filing::KindRow{.kind = k,
                                         .choice = choices->get(k),
                                         .default_choice = filing::default_choice(k),
                                         .offers = filing::offers(k)});
  for (const LedgerEntry& e : *entries) {
    // The kinds were read before the ledger, so an obligation added in between has none yet and is
    // treated as unplaced.
    const auto it = kinds->find(e.id);
    const std::optional<Kind> kind = it == kinds->end() ? std::nullopt : it->second;
    if (!kind) {
      // A promoted entry without a kind is counted nowhere.
      if (!e.promoted_task_id) ++view.unplaced;
      continue;
    }
    filing::KindRow& row = view.kinds[static_cast<std::size_t>(*kind)];
    // Of five entries of one kind, two not promoted, one filed by "ovel", one by "ovel_link" and
    // one by "person", open becomes 2 and added 2. The person's own promotion counts in neither.
    if (!e.promoted_task_id)
      ++row.open;
    else if (promoted_by_assistant(e))
      ++row.added;
  }
  return view;
}

// All choices share one stored value, so changing one means reading, altering and rewriting the
// whole. The lock and the write transaction span all three steps; otherwise two changes at once
// could each start from the old value and the later one would undo the earlier.
Status set_filing_choice(Store& store, Kind kind, Choice choice, std::stop_token stop) {
  // Checked before the lock is taken, so a choice the kind does not offer neither waits nor
  // touches the stored value.
  if (!filing::offered(kind, choice)) return fail(std::string(kChoiceNotOffered));
  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  auto stored = read_state(conn, kFilingChoicesKey);
  if (!stored) return fail(stored.error());
  Choices choices = *stored ? Choices::read(std::string_view(**stored)) : Choices{};
  choices.set(kind, choice);
  // A failed write returns here, before the commit.
  if (auto s = write_state(conn, kFilingChoicesKey, choices.to_json(), now_iso()); !s) return s;
  return tx->commit();
}

}  // namespace ovel::store
