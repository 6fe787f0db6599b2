// The ledger commands in the real program, over obligations the test wrote
// into the index before the program started.
#include <gtest/gtest.h>

#include "harness.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/index/seed.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

TEST(LedgerCommands, ReadsRulesAndShowsTheRuling) {
  Desktop desktop;
  {
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    // The seed has to come before the UPDATE below, which has no WHERE and changes just the
    // messages already in the table.
    ASSERT_TRUE(testkit::seed_index(*seeded));
    // The connection is reached through this guard. It is declared after the store, so at the end
    // of the block it is released first, and both are gone before the program starts.
    auto guard = seeded->lock();
    ASSERT_TRUE(guard) << guard.error();
    // Mail of people, so that no filing kind the founder hides by default
    // keeps the asks out of the views.
    auto written = guard->conn().exec(
        "UPDATE messages SET noise_class = 'human';"
        "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by, "
        "ball_in_court, confidence, first_seen_at, last_seen_at, addressed) VALUES "
        "('o1', 'acct-1', 'c-1', 'Send the signed contract', 'Please send it.', 'imap:acct-1:INBOX:7:4', "
        "'founder@example.com', 'me', 0.9, '2026-02-03T09:15:00.000Z', '2026-02-03T09:15:00.000Z', 'directly'), "
        "('o2', 'acct-1', 'c-2', 'Book the venue', 'Can you book it?', 'imap:acct-1:INBOX:7:1', "
        "'founder@example.com', 'me', 0.9, '2026-02-01T10:00:00.000Z', '2026-02-01T10:00:00.000Z', 'directly'), "
        "('o3', 'acct-1', 'c-3', 'Review the deck', 'I will review it.', 'imap:acct-1:INBOX:7:1', "
        "'ana@example.com', 'them', 0.9, '2026-02-01T10:00:00.000Z', '2026-02-01T10:00:00.000Z', 'directly')");
    ASSERT_TRUE(written) << written.error();
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));

  Json mine = s->invoke("ledger_page", {{"account", "acct-1"}, {"view", "mine"}});
  ASSERT_TRUE(mine.contains("ok")) << mine.dump();
  // o1 and o2 have the ball in the court of 'me' and o3 in that of 'them', so this view holds two
  // of the three.
  EXPECT_EQ(mine["ok"].size(), 2u);

  Json ruled = s->invoke("ledger_rule", {{"id", "o1"}, {"verdict", "done"}});
  ASSERT_TRUE(ruled.contains("ok")) << ruled.dump();
  // A ruling that succeeds has no value to return: the reply has the key "ok" with null in it, so
  // success is told by the key being there and not by its value.
  EXPECT_TRUE(ruled["ok"].is_null());

  Json counts = s->invoke("ledger_counts", {{"account", "acct-1"}});
  ASSERT_TRUE(counts.contains("ok")) << counts.dump();
  // Nothing was settled in the rows as written, so the one counted here is o1, ruled done just
  // above.
  EXPECT_EQ(counts["ok"]["settled"], Json(1));
  Json evidence = s->invoke("ledger_evidence", {{"id", "o1"}});
  ASSERT_TRUE(evidence.contains("ok")) << evidence.dump();
  EXPECT_EQ(evidence["ok"]["entry"]["standing"]["verdict"], Json("done"));
  // The single ruling shows up twice: as the entry's standing verdict and as one entry in its list
  // of decisions.
  EXPECT_EQ(evidence["ok"]["decisions"].size(), 1u);
  Json after = s->invoke("ledger_page", {{"account", "acct-1"}, {"view", "mine"}});
  ASSERT_TRUE(after.contains("ok")) << after.dump();
  // The ruling takes o1 out of the view: of the two listed before, only o2 is left.
  EXPECT_EQ(after["ok"].size(), 1u);
}

}  // namespace
}  // namespace ovel::e2e
