// Forgetting a chain, an account or everything, and removing an account with
// its mail: what goes, what stays, and that no forgotten text survives in the
// file, the full-text index or the write-ahead log.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "store/mail/accounts.h"
#include "store/mail/forget.h"
#include "store/mail/search.h"
#include "store/settings.h"
#include "support/temp_home.h"

namespace ovel::store {
namespace {

using testing::ChainRow;
using testing::MessageRow;

// The tables forgetting may touch and the ones it must leave, each listed by
// a key column; what a table holds reads as its keys in order.
const std::vector<std::pair<std::string, std::string>> kTables = {
    {"messages", "id"},
    {"chains", "id"},
    {"era_evidence", "chain_id || '>' || era_id"},
    {"era_considered", "chain_id"},
    {"eras", "id"},
    {"era_decisions", "era_id || ':' || verdict"},
    {"wa_messages", "id"},
    {"sync_items", "id"},
    {"mail_accounts", "id"},
    {"integrations", "id"},
    {"spam_messages", "id"},
    {"obligations", "id"},
    {"obligation_decisions", "obligation_id"},
    {"prepared_drafts", "obligation_id"},
    {"notifications", "title"},
    {"agents", "id"},
};
using Contents = std::map<std::string, std::string>;

// Seeds two accounts and the tables around them, then compares the whole contents before and after
// a call. A test names just the tables it expects to change; any other table in kTables must still
// read as it did in the snapshot.
class ForgetTest : public testing::IndexTest {
 protected:
  // Two accounts, A with chains A|1 and A|2, B with chain B|3. A's era eA
  // holds A|1; B's era eB holds A|2 and B|3, so one of A's chains is evidence
  // of the other account's era.
  void SetUp() override {
    IndexTest::SetUp();
    Conn& c = db();
    insert(c, MessageRow{.id = "a1", .account = "A", .chain_id = "A|1", .body = "first of A"});
    insert(c, MessageRow{.id = "a2", .account = "A", .chain_id = "A|1", .body = "second of A"});
    insert(c, MessageRow{.id = "a3", .account = "A", .chain_id = "A|2", .body = "third of A"});
    insert(c, MessageRow{.id = "b1", .account = "B", .chain_id = "B|3", .body = "only of B"});
    // Has no chain, so forgetting a chain must leave it, while forgetting account A must count and
    // delete it.
    insert(c, MessageRow{.id = "u1", .account = "A", .body = "not in a chain yet"});
    insert(c, ChainRow{.id = "A|1", .account = "A", .summary = "s"});
    insert(c, ChainRow{.id = "A|2", .account = "A"});
    insert(c, ChainRow{.id = "B|3", .account = "B"});
    // The obligation, its decision and the prepared draft all hang on chain A|1 and message a1, so
    // they show whether forgetting that chain reaches further than it should. Era eA gets two
    // verdicts and eB one, which contents() reads as "eA:confirmed eA:inferred eB:inferred".
    testing::exec(c, R"sql(
      INSERT INTO eras (id, account, kind, subject, title, created_at) VALUES
        ('eA', 'A', 'project', 'x', 'X', 't'), ('eB', 'B', 'project', 'y', 'Y', 't');
      INSERT INTO era_evidence VALUES ('A|1', 'eA', 't'), ('A|2', 'eB', 't'), ('B|3', 'eB', 't');
      INSERT INTO era_considered VALUES ('A|1', NULL, 't'), ('A|2', NULL, 't'), ('B|3', NULL, 't');
      INSERT INTO era_decisions (era_id, verdict, source, at) VALUES
        ('eA', 'inferred', 'ovel', 't'), ('eA', 'confirmed', 'person', 't'), ('eB', 'inferred', 'ovel', 't');
      INSERT INTO wa_messages (id, session_jid, session_kind, chain_id, is_from_me, sent_at, msg_type, first_seen_at)
        VALUES ('w1', 'j', 'dm', 'wa:j', 0, 't', 0, 't');
      INSERT INTO sync_items (kind, id, generated_at, updated_at, seq, received_at)
        VALUES ('brief', 's1', 't', 't', 1, 't');
      INSERT INTO mail_accounts (id, provider, address, auth_ref, created_at)
        VALUES ('A', 'imap', 'me@a.example', 'ref', 't');
      INSERT INTO integrations (id, enabled) VALUES ('whatsapp', 1);
      INSERT INTO spam_messages (id, account, from_email, received_at) VALUES ('sp1', 'A', 'x@y', 't');
      INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by,
        ball_in_court, confidence, first_seen_at, last_seen_at)
        VALUES ('o1', 'A', 'A|1', 'send the deck', 'I will send it', 'a1', 'me', 'me', 0.9, 't', 't');
      INSERT INTO obligation_decisions (obligation_id, verdict, source, at) VALUES ('o1', 'open', 'ovel', 't');
      INSERT INTO prepared_drafts (obligation_id, account, chain_id, evidence_message_id, revision, state,
        created_at, updated_at) VALUES ('o1', 'A', 'A|1', 'a1', 'r', 'prepared', 't', 't');
      INSERT INTO notifications (at, kind, title, body, why, urgent, delivery, target)
        VALUES ('t', 'mail', 'n1', 'b', 'w', 0, 'shown', 'thread:a1');
    )sql");
    // A setting is not among kTables, so the test that expects it to go reads it on its own.
    testing::set_state(c, "owner.aliases", "me@else.example");
    // Taken last, since a row inserted after the snapshot would look like a change made by the
    // call under test.
    before_ = contents();
  }

  Contents contents() {
    Contents out;
    for (const auto& [table, key] : kTables) {
      // The key and table names are spliced in because SQL cannot bind identifiers; they come from
      // the constant list above. The inner SELECT orders the keys and group_concat joins them, so
      // the seeded era_evidence reads "A|1>eA A|2>eB B|3>eB". An empty table would give NULL,
      // which COALESCE turns into an empty string.
      out[table] = testing::text(
          db(), "SELECT COALESCE(group_concat(k, ' '), '') FROM (SELECT " + key + " AS k FROM " + table +
                    " ORDER BY k)");
    }
    return out;
  }
  // The contents before the call with some tables changed.
  Contents before_with(const Contents& changed) {
    Contents expected = before_;
    // A table name that is not in kTables would add a key that contents() never has, so a misspelt
    // name fails the comparison instead of passing unnoticed.
    for (const auto& [table, rows] : changed) expected[table] = rows;
    return expected;
  }

  Contents before_;
};

TEST_F(ForgetTest, AChainTakesItsMessagesItsLinkAndItsMark) {
  auto n = forget_chain(store(), "A|1");
  ASSERT_TRUE(n) << n.error();
  // The answer counts messages, here a1 and a2, and not the chain row, the evidence link or the
  // considered mark that go with them.
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(contents(), before_with({{"messages", "a3 b1 u1"},
                                     {"chains", "A|2 B|3"},
                                     {"era_evidence", "A|2>eB B|3>eB"},
                                     {"era_considered", "A|2 B|3"}}))
      << "the era eA and its decisions stay, and so does the obligation of the chain";
  EXPECT_EQ(testing::fts_integrity(db()), "");
}

TEST_F(ForgetTest, AnAccountTakesItsMailChainsErasAndTheirMarks) {
  auto n = forget_account(store(), "A");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 4) << "every message of the account, chained or not";
  // A|1>eA goes because eA is an era of account A. A|2>eB stays although chain A|2 itself is
  // deleted, because eB belongs to B. The marks in era_considered follow the chain's account
  // instead, so both of A's go.
  EXPECT_EQ(contents(), before_with({{"messages", "b1"},
                                     {"chains", "B|3"},
                                     {"era_evidence", "A|2>eB B|3>eB"},
                                     {"era_considered", "B|3"},
                                     {"eras", "eB"},
                                     {"era_decisions", "eB:inferred"}}))
      << "the link of A's chain to B's era stays; the account, its spam mirror and its ledger stay";
  EXPECT_EQ(testing::fts_integrity(db()), "");
}

TEST_F(ForgetTest, EverythingTakesTheMailDerivedStateAndTheSettings) {
  auto n = forget_everything(store());
  ASSERT_TRUE(n) << n.error();
  // The five are a1, a2, a3, b1 and u1. The WhatsApp message w1 is deleted as well but is not part
  // of the count.
  EXPECT_EQ(*n, 5);
  EXPECT_EQ(contents(), before_with({{"messages", ""},
                                     {"chains", ""},
                                     {"era_evidence", ""},
                                     {"era_considered", ""},
                                     {"eras", ""},
                                     {"era_decisions", ""},
                                     {"wa_messages", ""},
                                     {"sync_items", ""}}));
  // value() unwraps a read that worked; the nullopt inside it means that the key has no row.
  EXPECT_EQ(sync_get(store(), "owner.aliases").value(), std::nullopt);
  EXPECT_EQ(testing::fts_integrity(db()), "");
}

TEST_F(ForgetTest, EverythingKeepsModelRoutingCapsAndThisComputersIdentity) {
  struct Case {
    std::string key;
    bool kept;
  };
  // The keys marked false are mostly near misses of the kept ones. "AI.claude.cap" differs in
  // case, "aix.claude.cap" shares only the letters before the dot, "ai" and "devices" lack the dot
  // and what follows it, and "telemetry.install_id.old" extends a key that is kept only as an
  // exact match. A loose prefix or a case-blind comparison would keep one of them.
  const std::vector<Case> cases = {
      {"ai.claude.route", true},        {"ai.claude.cap", true},
      {"ai.openai.model", true},        {"devices.device_id", true},
      {"devices.registered_at", true},  {"telemetry.install_id", true},
      {"AI.claude.cap", false},         {"aix.claude.cap", false},
      {"ai", false},                    {"devices", false},
      {"telemetry.install_id.old", false}, {"telemetry.sdk.name", false},
      {"pass.mail.at", false},          {"routes_freed", false},
      {"account.id", false},            {"mail.flags.A", false},
  };
  // All keys are set before the single call, so the kept and the deleted ones are told apart
  // within one run.
  for (const Case& c : cases) testing::set_state(db(), c.key, "v");

  ASSERT_TRUE(forget_everything(store()));
  for (const Case& c : cases) {
    EXPECT_EQ(sync_get(store(), c.key).value().has_value(), c.kept) << c.key;
  }
}

TEST_F(ForgetTest, AfterEverythingTheOneTimeRouteRepairRunsAgain) {
  // Both agents start with the route 'local' and differ only in id and created_by, so a difference
  // in their routes afterwards comes from who created them.
  testing::exec(db(), "INSERT INTO agents (id, account, name, role, remit, prompt, tier, route, created_by, "
                      "created_at, updated_at) VALUES ('seeded', 'A', 'n', 'worker', 'r', 'p', 'corpus', 'local', "
                      "'seed', 't', 't'), ('mine', 'A', 'n', 'worker', 'r', 'p', 'corpus', 'local', 'person', "
                      "'t', 't')");
  ASSERT_TRUE(forget_everything(store()));
  // The old store is closed before open() makes a new one, so the agents are read from a store
  // that has been through a fresh opening. The seeded agent then has the route 'default', and the
  // person's own agent keeps 'local'.
  store_.reset();
  open();
  EXPECT_EQ(testing::text(db(), "SELECT group_concat(id || ':' || route, ' ') FROM "
                                "(SELECT * FROM agents ORDER BY id)"),
            "mine:local seeded:default");
}

TEST_F(ForgetTest, AnUnknownChainDeletesNothingAndStillCompacts) {
  // Four rows of 4000 random bytes fill several pages, and dropping the table puts them on the
  // freelist. That gives the compaction something visible to remove even though no message is
  // deleted.
  testing::exec(db(), "CREATE TABLE scratch (x); INSERT INTO scratch SELECT randomblob(4000) FROM "
                      "(SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4); DROP TABLE scratch");
  // Without free pages at this point, a freelist of zero after the call would prove nothing.
  ASSERT_GT(testing::integer(db(), "PRAGMA freelist_count"), 0);

  auto n = forget_chain(store(), "no such chain");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(contents(), before_);
  EXPECT_EQ(testing::integer(db(), "PRAGMA freelist_count"), 0) << "VACUUM rewrote the file";
  // file_size throws when the file is missing, so this asks for a log that still exists and has
  // been cut to zero bytes.
  EXPECT_EQ(std::filesystem::file_size(wal_path()), 0u);
}

// A word that shares no prefix with the other terms of the index, so that
// the full-text segments store it whole and a byte search can find it.
constexpr const char* kWord = "zzquokkazz";
// The middle of kWord without its leading and trailing "zz". Should the index share one or two
// leading letters with a neighbouring term and store only the rest, the needle would still be
// there whole.
constexpr const char* kNeedle = "quokka";

// Plants a rare word in one chain and ordinary text in another, then looks for the word by query
// and by raw bytes. The query shows what a search would find; the byte search shows what is still
// stored.
class ForgottenTextTest : public testing::IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    // The word is in both the snippet and the body, so the message row holds two copies besides
    // the term in the full-text index.
    insert(db(), MessageRow{.id = "gone", .account = "A", .chain_id = "A|1", .subject = "Plans",
                            .snippet = std::string("Meet at the ") + kWord + " pier",
                            .body = std::string("Meet at the ") + kWord + " pier at noon"});
    insert(db(), MessageRow{.id = "kept", .account = "A", .chain_id = "A|2", .subject = "Lunch",
                            .body = "See you at the harbour"});
    insert(db(), ChainRow{.id = "A|1", .account = "A"});
  }
  std::int64_t hits(const std::string& word) {
    auto st = db().prepare("SELECT COUNT(*) FROM messages_fts WHERE messages_fts MATCH ?1");
    EXPECT_TRUE(st);
    st->bind(1, word);
    EXPECT_EQ(st->step(), true);
    // The fallback of -1 keeps a missing value from passing for a count of zero, which is what the
    // tests expect after forgetting.
    return st->int64(0).value_or(-1);
  }
  bool index_blocks_hold(const std::string& needle) {
    bool found = false;
    // This is the FTS5 shadow table that holds the index segments. A deleted row can stop matching
    // while its terms remain in older segments until those are merged, so a MATCH count of zero
    // does not show that the text is gone.
    auto st = db().prepare("SELECT block FROM messages_fts_data");
    EXPECT_TRUE(st);
    EXPECT_TRUE(st->rows([&](const Stmt& row) {
      if (row.text(0).value_or("").find(needle) != std::string::npos) found = true;
    }));
    return found;
  }
  bool file_holds(const std::filesystem::path& p, const std::string& needle) {
    // A missing file counts as holding nothing, so a write-ahead log that has been removed passes
    // as well as an emptied one.
    return std::filesystem::exists(p) && testkit::read_file(p).find(needle) != std::string::npos;
  }
};

TEST_F(ForgottenTextTest, NoCopyOfAForgottenWordIsLeft) {
  // The checks before the call show that the word can be found by query, in the index blocks and
  // in the log. Without them the negative checks below could pass on a search that never worked.
  ASSERT_EQ(hits(kWord), 1);
  ASSERT_EQ(search(store(), kWord, 10).value().size(), 1u);
  ASSERT_TRUE(index_blocks_hold(kNeedle)) << "the word must be stored whole for the search below to mean anything";
  ASSERT_TRUE(file_holds(wal_path(), kNeedle));

  auto n = forget_chain(store(), "A|1");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(search(store(), kWord, 10).value(), std::vector<SearchHit>{});
  EXPECT_EQ(hits(kWord), 0);
  // The kept message must still match, which rules out an index that was simply emptied.
  EXPECT_EQ(hits("harbour"), 1);
  EXPECT_FALSE(index_blocks_hold(kNeedle));
  EXPECT_FALSE(file_holds(wal_path(), kNeedle));
  // Deleted rows can leave their bytes in free space of the database file, and a checkpoint copies
  // pages there from the log, so the main file is searched as well as the log.
  EXPECT_FALSE(file_holds(path(), kNeedle));
  EXPECT_EQ(testing::fts_integrity(db()), "");
}

// The account's chains go with its mail: their titles are its subjects and
// their summaries its text. Another account's chains stay.
TEST_F(ForgottenTextTest, RemovingAnAccountWithItsMailLeavesNoCopyEither) {
  // Before the call "harbour" matches this message and "kept" of account A; afterwards the one hit
  // left is this one.
  insert(db(), MessageRow{.id = "other", .account = "B", .chain_id = "B|1", .body = "Ferry times for the harbour"});
  // Puts the word into a chain's title and summary too, so deleting the messages alone would leave
  // it in the file.
  insert(db(), ChainRow{.id = "A|2", .account = "A", .title = std::string("Lunch at the ") + kWord,
                        .summary = std::string("They meet at the ") + kWord});
  insert(db(), ChainRow{.id = "B|1", .account = "B", .title = "Ferry times"});
  ASSERT_TRUE(index_blocks_hold(kNeedle));
  ASSERT_TRUE(file_holds(wal_path(), kNeedle));
  auto n = remove_mail_account(store(), "A", /*with_messages=*/true);
  ASSERT_TRUE(n) << n.error();
  // Both of A's messages count, "gone" and "kept"; the two chain rows do not.
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(hits(kWord), 0);
  EXPECT_EQ(hits("harbour"), 1);
  // A|1 came from SetUp and A|2 from this test; both belong to A and go with it.
  EXPECT_EQ(testing::text(db(), "SELECT group_concat(id, ' ') FROM chains"), "B|1");
  EXPECT_FALSE(index_blocks_hold(kNeedle));
  EXPECT_FALSE(file_holds(wal_path(), kNeedle));
  EXPECT_FALSE(file_holds(path(), kNeedle));
  EXPECT_EQ(testing::fts_integrity(db()), "");
}

TEST_F(ForgottenTextTest, ForgettingEverythingLeavesNoCopyEither) {
  ASSERT_TRUE(index_blocks_hold(kNeedle));
  ASSERT_TRUE(forget_everything(store()));
  EXPECT_EQ(hits(kWord), 0);
  EXPECT_FALSE(index_blocks_hold(kNeedle));
  EXPECT_FALSE(file_holds(wal_path(), kNeedle));
  EXPECT_FALSE(file_holds(path(), kNeedle));
}

}  // namespace
}  // namespace ovel::store
