// Realignment of obligation identities: every obligation ends under the
// fingerprint of its evidence chain and action, duplicates merge into the
// survivor the rules name, and the decision log and the task filings follow
// every move, in the caller's transaction.
#include "store/ledger/realign.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chain_testing.h"
#include "obligations/identity.h"
#include "store/store.h"
#include "store_testing.h"
#include "support/temp_home.h"

namespace ovel::store {
namespace {

using obligations::fingerprint;
using testing::Obligation;
using testing::integer;
using testing::partner_note;
using testing::text;

// Seeds messages, obligations, decisions, filings and drafts, runs realign_obligations over them
// and reads the tables back through SQL, mostly flattened into one string per table. The expected
// id is fingerprint(chain, action), where the chain is the evidence message's, or the obligation's
// own when the evidence gives none. The pass works inside a transaction its caller holds:
// realign() opens and commits one, while tests that watch the change counter or expect a failure
// open their own and leave it uncommitted. The migration test takes another road and reaches the
// same result by opening an old index file with Store::open.
constexpr const char* kOld1 = "acct|thread:t1";
constexpr const char* kOld2 = "acct|thread:t2";
constexpr const char* kMerged = "acct|topic:deck@partner.example";

// Tests seed and inspect through db(), while the pass itself runs on the connection of store(),
// under its lock.
class RealignTest : public testing::IndexTest {
 protected:
  // Runs the pass in a transaction of the store's connection and commits.
  RealignCounts realign() {
    // The guard is declared before the transaction, so it is destroyed after it: the lock is still
    // held while the transaction commits or rolls back. The checks here are EXPECT because ASSERT
    // leaves with a bare return, which a function returning a value can't compile.
    auto guard = store().lock();
    EXPECT_TRUE(guard);
    auto tx = Tx::write(guard->conn());
    EXPECT_TRUE(tx) << tx.error();
    auto counts = realign_obligations(guard->conn());
    EXPECT_TRUE(counts) << counts.error();
    EXPECT_TRUE(tx->commit());
    // A failed pass has already failed the test above; the zero counts just let the caller's
    // comparison run on without reading an absent value.
    return counts.value_or(RealignCounts{});
  }
  // The decision log as "obligation|verdict|source|note|housekeeping|at", in log order.
  std::string decisions() {
    // In SQLite, joining NULL with || gives NULL, and group_concat skips NULL lines, so without
    // the COALESCE an entry with no note would vanish from the result instead of showing "-". The
    // inner ORDER BY fixes the sequence in which the lines are joined.
    return text(db(), "SELECT group_concat(line, ' / ') FROM (SELECT obligation_id || '|' || verdict || '|' || "
                      "source || '|' || COALESCE(note, '-') || '|' || housekeeping || '|' || at AS line "
                      "FROM obligation_decisions ORDER BY rowid)");
  }
  // The column name is formatted into the statement because SQL can't bind an identifier; the id
  // is bound. A NULL value reads as "<null>", which is what the promotion checks below compare
  // with.
  std::string column(std::string_view id, std::string_view col) {
    auto v = db().scalar<std::string>(fmt::format("SELECT {} FROM obligations WHERE id = ?1", col), id);
    EXPECT_TRUE(v) << v.error();
    return v && *v ? **v : "<null>";
  }
};

// The ids are built from the same chain and action as the rows, so neither obligation has a reason
// to move. The decision gives a needless rewrite of the log something to touch.
TEST_F(RealignTest, AnAlignedLedgerWritesNothing) {
  insert(db(), partner_note({.id = "m1", .chain_id = kMerged}));
  // The action is left at the helper's default, and the id holds only if that default fingerprints
  // like "Send the deck". Several tests below lean on the same default.
  insert(db(), Obligation{.id = fingerprint(kMerged, "Send the deck"), .chain_id = kMerged,
                          .evidence_message_id = "m1"});
  // A WhatsApp obligation: its evidence is no mail message, so its own chain stands.
  const std::string wa = "wa:4915112345678@s.whatsapp.net";
  insert(db(), Obligation{.id = fingerprint(wa, "Call back"), .chain_id = wa, .action = "Call back",
                          .evidence_message_id = "3EB0C767D26A1D4B"});
  testing::decide(db(), fingerprint(kMerged, "Send the deck"), "open", "ovel", "2026-02-01T10:00:00.000Z");

  auto guard = store().lock();
  ASSERT_TRUE(guard);
  auto tx = Tx::write(guard->conn());
  ASSERT_TRUE(tx);
  // SQLite's total_changes also counts rows an UPDATE rewrites with the values they already had.
  // Comparing it catches a pass that reports zero counts yet still writes. The baseline is read
  // after the transaction opens, so just the pass lies between the two readings.
  const auto before = guard->conn().total_changes();
  auto counts = realign_obligations(guard->conn());
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(*counts, (RealignCounts{0, 0, 0}));
  EXPECT_EQ(guard->conn().total_changes(), before);
}

// The message sits on the merged chain while the obligation still names its old one, so both the
// chain and the id derived from it are out of date.
TEST_F(RealignTest, AMovedObligationTakesItsDecisionsAndFilingsToTheNewId) {
  const std::string old_id = fingerprint(kOld1, "Send the deck");
  const std::string new_id = fingerprint(kMerged, "Send the deck");
  insert(db(), partner_note({.id = "m1", .chain_id = kMerged}));
  insert(db(), Obligation{.id = old_id, .chain_id = kOld1, .evidence_message_id = "m1"});
  testing::decide(db(), old_id, "open", "ovel", "2026-02-01T10:00:00.000Z", "the quote");
  testing::decide(db(), old_id, "done", "person", "2026-02-02T10:00:00.000Z");
  // The founder undid this filing: it must keep naming the obligation, or the
  // filing run would file it again under its new id.
  testing::file(db(), "task-1", old_id, "ovel", "2026-02-03T10:00:00.000Z");
  // No obligation has this id, so the pass has no new name for it and the filing must come through
  // unchanged.
  testing::file(db(), "task-other", "some-other-obligation", "person");

  // The counts are chain changes, re-keyed rows and merged rows, in that order. Here one row
  // changes its chain, and its id changes with it.
  EXPECT_EQ(realign(), (RealignCounts{1, 1, 0}));
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM obligations"), 1);
  EXPECT_EQ(column(new_id, "chain_id"), kMerged);
  EXPECT_EQ(decisions(), new_id + "|open|ovel|the quote|0|2026-02-01T10:00:00.000Z / " + new_id +
                             "|done|person|-|0|2026-02-02T10:00:00.000Z");
  EXPECT_EQ(text(db(), "SELECT group_concat(task_id || '>' || obligation_id || '>' || COALESCE(undone_at, '-'), ' ') "
                       "FROM (SELECT * FROM task_filings ORDER BY task_id)"),
            "task-1>" + new_id + ">2026-02-03T10:00:00.000Z task-other>some-other-obligation>-");

  // A second pass finds chain and id in agreement and has nothing left to do, so running it again
  // is harmless.
  EXPECT_EQ(realign(), (RealignCounts{0, 0, 0}));
}

// Two obligations with one action on chains the rebuild merged.
TEST_F(RealignTest, DuplicatesMergeIntoTheSurvivorTheRulesName) {
  // The ids are plain literals instead of fingerprints, so a case can set which one is smaller.
  // Both are stale under the new scheme, which means the survivor is re-keyed whichever side wins.
  struct Side {
    std::string action;  // spelled apart, so the survivor shows in the stored action
    std::string first_seen;
    std::string last_seen;
    std::string id;
    std::optional<std::string> task;
    std::optional<std::string> promoted_at;
  };
  // Holds what the one remaining row must show: the winner's spelling of the action, the
  // first-seen time and the promotion pair, with an empty optional standing for NULL.
  struct Case {
    const char* what;
    Side a, b;
    std::string survivor_action, first_seen;
    std::optional<std::string> task, promoted_at;
  };
  // In each of the first three cases, one rule has to decide against the later ones. In the first,
  // side a wins on last seen (02-09 over 02-08) though b was first seen earlier and has the
  // smaller id; the row then takes b's 02-01 as first seen. In the second, last seen ties and b
  // wins on 02-01 over 02-02 despite its larger id. In the third, just the ids differ. The last
  // two cases treat task and promotion time as one pair: task-a with no time must not pick up
  // task-b's time.
  const std::vector<Case> cases = {
      {"the one seen last survives and takes the earliest first seen",
       {"Send the deck", "2026-02-05T00:00:00.000Z", "2026-02-09T00:00:00.000Z", "id-b", {}, {}},
       {"send the deck.", "2026-02-01T00:00:00.000Z", "2026-02-08T00:00:00.000Z", "id-a", {}, {}},
       "Send the deck", "2026-02-01T00:00:00.000Z", {}, {}},
      {"with equal last seen, the one first seen earlier",
       {"Send the deck", "2026-02-02T00:00:00.000Z", "2026-02-09T00:00:00.000Z", "id-a", {}, {}},
       {"send the deck.", "2026-02-01T00:00:00.000Z", "2026-02-09T00:00:00.000Z", "id-b", {}, {}},
       "send the deck.", "2026-02-01T00:00:00.000Z", {}, {}},
      {"with both equal, the smaller id",
       {"Send the deck", "2026-02-01T00:00:00.000Z", "2026-02-09T00:00:00.000Z", "id-b", {}, {}},
       {"send the deck.", "2026-02-01T00:00:00.000Z", "2026-02-09T00:00:00.000Z", "id-a", {}, {}},
       "send the deck.", "2026-02-01T00:00:00.000Z", {}, {}},
      {"an unpromoted survivor takes the duplicate's promotion",
       {"Send the deck", "2026-02-01T00:00:00.000Z", "2026-02-09T00:00:00.000Z", "id-a", {}, {}},
       {"send the deck.", "2026-02-01T00:00:00.000Z", "2026-02-08T00:00:00.000Z", "id-b", "task-b",
        "2026-02-08T12:00:00.000Z"},
       "Send the deck", "2026-02-01T00:00:00.000Z", "task-b", "2026-02-08T12:00:00.000Z"},
      {"a promoted survivor keeps its own promotion, promoted-at NULL included",
       {"Send the deck", "2026-02-01T00:00:00.000Z", "2026-02-09T00:00:00.000Z", "id-a", "task-a", {}},
       {"send the deck.", "2026-02-01T00:00:00.000Z", "2026-02-08T00:00:00.000Z", "id-b", "task-b",
        "2026-02-08T12:00:00.000Z"},
       "Send the deck", "2026-02-01T00:00:00.000Z", "task-a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases reuse the same message and obligation ids, so rows left from the previous case
    // would collide with the new ones or change the counts.
    testing::exec(db(), "DELETE FROM messages; DELETE FROM obligations; DELETE FROM obligation_decisions; "
                        "DELETE FROM task_filings");
    // Both messages are on the merged chain, though the obligations citing them still name kOld1
    // and kOld2. That makes the two new fingerprints equal and forces the merge.
    insert(db(), partner_note({.id = "m1", .chain_id = kMerged}));
    insert(db(), partner_note({.id = "m2", .chain_id = kMerged}));
    int n = 0;
    for (const Side* side : {&c.a, &c.b}) {
      ++n;
      insert(db(), Obligation{.id = side->id, .chain_id = n == 1 ? kOld1 : kOld2, .action = side->action,
                              .evidence_message_id = n == 1 ? "m1" : "m2", .first_seen = side->first_seen,
                              .last_seen = side->last_seen, .promoted_task_id = side->task,
                              .promoted_at = side->promoted_at});
      testing::decide(db(), side->id, "open", "ovel", side->first_seen);
      // The task name carries the side's id, so the two filings stay distinct rows after both
      // point at the same obligation.
      testing::file(db(), "task-of-" + side->id, side->id, "ovel");
    }

    // Both rows leave their old chains (2), the survivor alone gets a new id (1), and the other
    // row is folded into it (1).
    EXPECT_EQ(realign(), (RealignCounts{2, 1, 1}));
    // One fingerprint serves "Send the deck" and "send the deck.": letter case and the final full
    // stop don't change it, which is why the two spellings count as one action.
    const std::string id = fingerprint(kMerged, "send the deck");
    EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM obligations"), 1);
    EXPECT_EQ(column(id, "action_text"), c.survivor_action);
    EXPECT_EQ(column(id, "chain_id"), kMerged);
    EXPECT_EQ(column(id, "first_seen_at"), c.first_seen);
    EXPECT_EQ(column(id, "promoted_task_id"), c.task.value_or("<null>"));
    EXPECT_EQ(column(id, "promoted_at"), c.promoted_at.value_or("<null>"));
    // Both logs and both filings now name the survivor; none was lost.
    EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM obligation_decisions WHERE obligation_id = '" + id + "'"), 2);
    EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM task_filings WHERE obligation_id = '" + id + "'"), 2);
  }
}

// Three ways for evidence to give no usable chain: a message of another account, a message with no
// chain, and an id that no message has. Following the first would put an obligation of this
// account on "other|thread:x".
TEST_F(RealignTest, EvidenceOutsideTheAccountOrTheChainsKeepsTheObligationsOwnChain) {
  insert(db(), partner_note({.id = "elsewhere", .account = "other", .chain_id = "other|thread:x"}));
  insert(db(), partner_note({.id = "unchained"}));
  struct Case {
    const char* id;
    const char* evidence;
  };
  const Case cases[] = {{"stale-1", "elsewhere"}, {"stale-2", "unchained"}, {"stale-3", "forgotten"}};
  int n = 0;
  for (const Case& c : cases) {
    // Every row has the same default action, so a shared chain would give all three one
    // fingerprint and merge them. Separate chains keep them three rows.
    const std::string chain = "acct|thread:own-" + std::to_string(++n);
    insert(db(), Obligation{.id = c.id, .chain_id = chain, .evidence_message_id = c.evidence});
  }
  // A stale id on the right chain is re-keyed without counting as a chain change.
  EXPECT_EQ(realign(), (RealignCounts{0, 3, 0}));
  for (int k = 1; k <= 3; ++k) {
    const std::string chain = "acct|thread:own-" + std::to_string(k);
    EXPECT_EQ(column(fingerprint(chain, "Send the deck"), "chain_id"), chain);
  }
}

// Two rows that trade places: each one's new id is the other's current id.
TEST_F(RealignTest, ObligationsTradingIdsDoNotCollide) {
  insert(db(), partner_note({.id = "m1", .chain_id = kOld1}));
  insert(db(), partner_note({.id = "m2", .chain_id = kOld2}));
  const std::string on1 = fingerprint(kOld1, "Send the deck");
  const std::string on2 = fingerprint(kOld2, "Send the deck");
  // Judged by its own columns this row is already aligned, since its id is the fingerprint of
  // kOld2. Its evidence m1 is on kOld1, however, so it must become on1, an id the next row still
  // holds.
  insert(db(), Obligation{.id = on2, .chain_id = kOld2, .evidence_message_id = "m1"});
  insert(db(), Obligation{.id = on1, .chain_id = kOld1, .evidence_message_id = "m2"});
  testing::decide(db(), on2, "done", "person", "2026-02-01T10:00:00.000Z", "from m1");
  testing::decide(db(), on1, "open", "ovel", "2026-02-01T11:00:00.000Z", "from m2");

  EXPECT_EQ(realign(), (RealignCounts{2, 2, 0}));
  EXPECT_EQ(column(on1, "chain_id"), kOld1);
  EXPECT_EQ(column(on2, "chain_id"), kOld2);
  // The notes tell which obligation an entry came from. Renaming in two plain steps, on2 to on1
  // and then on1 to on2, would catch the first entry twice and leave both under on2.
  EXPECT_EQ(decisions(), on1 + "|done|person|from m1|0|2026-02-01T10:00:00.000Z / " + on2 +
                             "|open|ovel|from m2|0|2026-02-01T11:00:00.000Z");
}

TEST_F(RealignTest, AFailureIsAnsweredAndTheTransactionRollsItAllBack) {
  insert(db(), partner_note({.id = "m1", .chain_id = kMerged}));
  insert(db(), Obligation{.id = "stale", .chain_id = kOld1, .evidence_message_id = "m1"});
  testing::decide(db(), "stale", "open", "ovel", "2026-02-01T10:00:00.000Z");
  // RAISE(ABORT) undoes just the statement that hit it and leaves the transaction open, so
  // whatever the pass changed earlier is still pending and must be undone by the caller's
  // rollback. The trigger fires per updated row, hence the filing inserted next; inserts don't set
  // it off.
  testing::exec(db(), "CREATE TRIGGER no_filing_moves BEFORE UPDATE ON task_filings "
                      "BEGIN SELECT RAISE(ABORT, 'filings are frozen'); END");
  testing::file(db(), "task-1", "stale", "ovel");
  {
    auto guard = store().lock();
    ASSERT_TRUE(guard);
    // Nothing commits this transaction. Leaving the block destroys it, and the checks after the
    // block read what the rollback left.
    auto tx = Tx::write(guard->conn());
    ASSERT_TRUE(tx);
    auto counts = realign_obligations(guard->conn());
    ASSERT_FALSE(counts);
    EXPECT_EQ(counts.error(), "filings are frozen");
  }
  EXPECT_EQ(text(db(), "SELECT group_concat(id) FROM obligations"), "stale");
  EXPECT_EQ(decisions(), "stale|open|ovel|-|0|2026-02-01T10:00:00.000Z");
}

// An index from before the fingerprint scheme opens with its ledger re-keyed.
TEST(RealignMigration, AVersionTwelveLedgerOpensUnderItsFingerprints) {
  testkit::TempDir dir;
  const auto path = dir / "index.sqlite3";
  testing::load_fixture(path, "v12_stale_ids.sql");
  std::int64_t decisions_before = 0;
  {
    // The inner block closes this raw connection before Store::open starts changing the file.
    Conn conn = testing::raw(path);
    decisions_before = integer(conn, "SELECT COUNT(*) FROM obligation_decisions");
  }
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error();

  Conn conn = testing::raw(path);
  EXPECT_EQ(integer(conn, "PRAGMA user_version"), 28);
  const std::string deck = "acct|topic:deck@partner.example";
  const std::string wa = "wa:4915112345678@s.whatsapp.net";
  // The two deck rows were one obligation of the chain their evidence is in
  // now; the venue is re-keyed on its own chain; the WhatsApp row keeps its chat.
  std::set<std::string> ledger;
  Stmt st = *conn.prepare("SELECT id, chain_id, action_text FROM obligations");
  ASSERT_TRUE(st.rows([&](const Stmt& r) {
    // Checks each row against its own columns; the set comparison below then pins which chains and
    // actions those are.
    EXPECT_EQ(*r.text(0), fingerprint(*r.text(1), *r.text(2)));
    ledger.insert(*r.text(0) + " " + *r.text(1));
  }));
  EXPECT_EQ(ledger, (std::set<std::string>{
                        fingerprint(deck, "send the deck to finance") + " " + deck,
                        fingerprint("acct|thread:thread-3", "book the venue") + " acct|thread:thread-3",
                        fingerprint(wa, "call dana back") + " " + wa,
                    }));
  // The merged deck obligation: the later row survived, promoted, first seen
  // when the earlier one was.
  const std::string id = fingerprint(deck, "send the deck to finance");
  EXPECT_EQ(text(conn, "SELECT action_text || '|' || promoted_task_id || '|' || first_seen_at FROM obligations "
                       "WHERE id = '" + id + "'"),
            "send the deck to finance|task-77|2026-02-10T09:05:00.000Z");
  EXPECT_EQ(integer(conn, "SELECT COUNT(*) FROM obligation_decisions"), decisions_before);
  EXPECT_EQ(integer(conn, "SELECT COUNT(*) FROM obligation_decisions WHERE obligation_id = '" + id + "'"), 3);
  // An unchanged total could still hide entries left under an id that no longer exists, so this
  // looks for orphans as well.
  EXPECT_EQ(integer(conn, "SELECT COUNT(*) FROM obligation_decisions d "
                          "WHERE NOT EXISTS (SELECT 1 FROM obligations o WHERE o.id = d.obligation_id)"),
            0);
}

// A prepared draft follows its obligation: one draft per group, its chain and
// the revisions written on its old chain moved with it.
class RealignDraftsTest : public RealignTest {
 protected:
  // A revision starts with the chain id, as in "acct|thread:t1|m1|0", so moving a draft to another
  // chain means rewriting it. A dismissed draft carries the same string in dismissed_revision, and
  // the two stop matching unless both are rewritten. The last two placeholders are unquoted in the
  // statement because their arguments are either NULL or an already quoted literal.
  void draft(std::string_view id, std::string_view chain, std::string_view body, std::string_view state = "prepared",
             bool edited = false) {
    testing::exec(db(), fmt::format("INSERT INTO prepared_drafts (obligation_id, account, chain_id, "
                                    "evidence_message_id, revision, state, body, edited_at, dismissed_revision, "
                                    "created_at, updated_at) VALUES ('{0}', 'acct', '{1}', 'm1', '{1}|m1|0', '{2}', "
                                    "'{3}', {4}, {5}, 'T', 'T')",
                                    id, chain, state, body, edited ? "'E'" : "NULL",
                                    state == "dismissed" ? fmt::format("'{}|m1|0'", chain) : "NULL"));
  }
  std::string drafts() {
    return text(db(), "SELECT group_concat(line, ' / ') FROM (SELECT obligation_id || '|' || chain_id || '|' || "
                      "revision || '|' || COALESCE(dismissed_revision, '-') || '|' || body AS line "
                      "FROM prepared_drafts ORDER BY obligation_id)");
  }
};

TEST_F(RealignDraftsTest, AReKeyedObligationTakesItsDraftAndRevisionsAlong) {
  const std::string old_id = fingerprint(kOld1, "Send the deck");
  const std::string new_id = fingerprint(kMerged, "Send the deck");
  insert(db(), partner_note({.id = "m1", .chain_id = kMerged}));
  insert(db(), Obligation{.id = old_id, .chain_id = kOld1, .evidence_message_id = "m1"});
  draft(old_id, kOld1, "my edited text", "dismissed", true);
  // This draft already occupies the id the obligation is about to take, though no obligation has
  // that id yet. The moving draft replaces it, and its text is gone from the result below.
  draft(new_id, kOld2, "a stray draft under the new id");
  draft("unrelated", "acct|thread:t9", "left alone");

  EXPECT_EQ(realign(), (RealignCounts{1, 1, 0}));
  EXPECT_EQ(drafts(), new_id + "|" + kMerged + "|" + kMerged + "|m1|0|" + kMerged + "|m1|0|my edited text" +
                          " / unrelated|acct|thread:t9|acct|thread:t9|m1|0|-|left alone");
}

TEST_F(RealignDraftsTest, AMergeKeepsTheSurvivorsDraftElseTheMergedOnes) {
  const std::string target = fingerprint(kMerged, "Send the deck");
  const std::string survivor = fingerprint(kOld1, "Send the deck");
  const std::string merged = fingerprint(kOld2, "Send the deck");
  for (bool survivor_has_one : {true, false}) {
    SCOPED_TRACE(survivor_has_one ? "both have drafts" : "only the merged one has");
    testing::exec(db(), "DELETE FROM obligations; DELETE FROM prepared_drafts; DELETE FROM messages");
    insert(db(), partner_note({.id = "m1", .chain_id = kMerged}));
    // The later last-seen time makes this row the survivor, so the loop varies just one thing:
    // whether the survivor has a draft of its own.
    insert(db(), Obligation{.id = survivor, .chain_id = kOld1, .evidence_message_id = "m1",
                            .last_seen = "2026-02-09T00:00:00.000Z"});
    insert(db(), Obligation{.id = merged, .chain_id = kOld2, .evidence_message_id = "m1",
                            .last_seen = "2026-02-01T00:00:00.000Z"});
    if (survivor_has_one) draft(survivor, kOld1, "the survivor draft");
    draft(merged, kOld2, "the merged draft");
    EXPECT_EQ(realign().merged, 1u);
    // One draft remains either way, under the new id and chain. The merged row's draft is dropped
    // when the survivor has one and adopted when it doesn't.
    EXPECT_EQ(drafts(), fmt::format("{}|{}|{}|m1|0|-|{}", target, kMerged, kMerged,
                                    survivor_has_one ? "the survivor draft" : "the merged draft"));
  }
}

TEST_F(RealignDraftsTest, AFailedDraftMoveRollsEverythingBack) {
  insert(db(), partner_note({.id = "m1", .chain_id = kMerged}));
  insert(db(), Obligation{.id = "stale", .chain_id = kOld1, .evidence_message_id = "m1"});
  testing::decide(db(), "stale", "open", "ovel", "2026-02-01T10:00:00.000Z");
  testing::file(db(), "task-1", "stale", "ovel");
  draft("stale", kOld1, "kept as it was");
  // Blocks the draft update in the same way as the filing trigger above. The decision and the
  // filing are seeded too, so a partial move in any of the four tables would show after the
  // rollback.
  testing::exec(db(), "CREATE TRIGGER no_draft_moves BEFORE UPDATE ON prepared_drafts "
                      "BEGIN SELECT RAISE(ABORT, 'drafts are frozen'); END");
  {
    auto guard = store().lock();
    ASSERT_TRUE(guard);
    auto tx = Tx::write(guard->conn());
    ASSERT_TRUE(tx);
    auto counts = realign_obligations(guard->conn());
    ASSERT_FALSE(counts);
    EXPECT_EQ(counts.error(), "drafts are frozen");
  }
  EXPECT_EQ(text(db(), "SELECT group_concat(id) FROM obligations"), "stale");
  EXPECT_EQ(decisions(), "stale|open|ovel|-|0|2026-02-01T10:00:00.000Z");
  EXPECT_EQ(text(db(), "SELECT obligation_id FROM task_filings"), "stale");
  EXPECT_EQ(drafts(), std::string("stale|") + kOld1 + "|" + kOld1 + "|m1|0|-|kept as it was");
}

}  // namespace
}  // namespace ovel::store
