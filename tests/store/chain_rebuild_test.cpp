// The chain rebuild: the grouping it writes, the chain rows, the summary and
// extraction watermarks it keeps or clears, the ledger realignment it runs,
// and the all-or-nothing transaction around them.
#include "store/mail/chain_rebuild.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chain_testing.h"
#include "obligations/identity.h"
#include "store/mail/chains.h"
#include "store/store.h"
#include "store_testing.h"

namespace ovel::store {
namespace {

using testing::ChainRow;
using testing::Obligation;
using testing::at;
using testing::decide;
using testing::exec;
using testing::file;
using testing::integer;
using testing::partner_note;
using testing::text;

constexpr const char* kBudget = "acct|topic:budget@partner.example";

class ChainRebuildTest : public testing::ChainTest {
 protected:
  // Every stored value the rebuild may write: each message's chain and every
  // column of every chain row.
  std::string state() {
    return text(db(), "SELECT (SELECT group_concat(id || '>' || COALESCE(chain_id, '-'), ' ') FROM "
                      "(SELECT * FROM messages ORDER BY id)) || ' # ' || "
                      "(SELECT group_concat(quote(id) || quote(account) || quote(key) || quote(title) || "
                      "quote(message_count) || quote(first_message_at) || quote(last_message_at) || "
                      "quote(summary) || quote(summary_through_at) || quote(summary_model) || "
                      "quote(summary_updated_at) || quote(summarised_count) || quote(extracted_through_at) || "
                      "quote(extracted_at) || quote(extracted_model), ' ') FROM (SELECT * FROM chains ORDER BY id)) || "
                      "' # ' || COALESCE((SELECT group_concat(id || '>' || chain_id, ' ') FROM "
                      "(SELECT * FROM obligations ORDER BY id)), '')");
  }
  std::string chain_column(std::string_view id, std::string_view column) {
    auto v = db().scalar<std::string>(fmt::format("SELECT quote({}) FROM chains WHERE id = ?1", column), id);
    EXPECT_TRUE(v) << v.error();
    return v && *v ? **v : "<no chain>";
  }
  std::int64_t changes_on_store() {
    auto guard = store().lock();
    EXPECT_TRUE(guard);
    return guard ? guard->conn().total_changes() : -1;
  }
};

// The rebuild reads and groups outside the lock; a write that lands between
// its read and its writes, whoever makes it, must not leave a grouping of
// the older state behind.
TEST_F(ChainRebuildTest, AWriteBetweenTheReadAndTheWritesEndsAsARebuildOfTheFinalState) {
  struct Case {
    const char* what;
    bool through_the_store;  // the store's own writer, else another connection
  };
  for (const Case c : {Case{"another connection", false}, Case{"the store's writer", true}}) {
    SCOPED_TRACE(c.what);
    exec(db(), "DELETE FROM messages; DELETE FROM chains");
    insert(db(), partner_note({.id = "b1", .thread_id = "t1", .subject = "Budget", .received_at = at(1)}));
    insert(db(), partner_note({.id = "b2", .thread_id = "t1", .subject = "Re: Budget", .received_at = at(2)}));
    // The write below moves this obligation's evidence to another chain.
    exec(db(), "DELETE FROM obligations");
    insert(db(), Obligation{.id = "legacy-1", .chain_id = "acct|thread:t1", .evidence_message_id = "b1"});
    auto injected = reindex_chains(store(), {}, [&] {
      if (c.through_the_store) {
        auto guard = store().lock();
        ASSERT_TRUE(guard);
        insert(guard->conn(), partner_note({.id = "b3", .thread_id = "t1", .subject = "Re: Budget",
                                            .received_at = at(3)}));
        exec(guard->conn(), "UPDATE messages SET thread_id = 't9', subject = 'Other' WHERE id = 'b1'");
      } else {
        insert(db(), partner_note({.id = "b3", .thread_id = "t1", .subject = "Re: Budget", .received_at = at(3)}));
        exec(db(), "UPDATE messages SET thread_id = 't9', subject = 'Other' WHERE id = 'b1'");
      }
    });
    ASSERT_TRUE(injected) << injected.error();
    EXPECT_EQ(injected->messages_read, 3u);
    const std::string after = state();
    // Every message has its chain, and a rebuild of this final state
    // changes nothing.
    EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM messages WHERE chain_id IS NULL"), 0);
    EXPECT_EQ(text(db(), "SELECT o.chain_id = m.chain_id FROM obligations o JOIN messages m ON m.id = 'b1'"), "1");
    const std::int64_t before_again = changes_on_store();
    rebuild();
    EXPECT_EQ(state(), after);
    EXPECT_EQ(changes_on_store(), before_again);
  }
}

// A rebuild with a bit of everything: new mail joining chains, a message
// moving between chains, chains losing their rows or titles while their
// messages stay, a summary and a watermark to keep or clear, and a ledger
// under old ids to re-key and merge, with rulings and filings to follow. With
// `swap`, two obligations also trade ids, so the realignment cannot be cut.
class SlicedRebuildTest : public ChainRebuildTest {
 protected:
  void seed(bool swap) {
    exec(db(), "DELETE FROM messages; DELETE FROM chains; DELETE FROM obligations; "
               "DELETE FROM obligation_decisions; DELETE FROM task_filings");
    insert(db(), partner_note({.id = "b1", .thread_id = "t1", .subject = "Budget", .received_at = at(1)}));
    insert(db(), partner_note({.id = "b2", .thread_id = "t2", .subject = "Re: budget",
                               .from_email = "bob@partner.example", .received_at = at(3)}));
    insert(db(), partner_note({.id = "l1", .thread_id = "t4", .subject = "Launch", .received_at = at(4)}));
    insert(db(), partner_note({.id = "n1", .thread_id = "t3", .received_at = at(2)}));
    for (int i = 0; i < 6; ++i)
      insert(db(), partner_note({.id = fmt::format("s{}", i), .thread_id = fmt::format("t1{}", i),
                                 .received_at = at(10 + i)}));
    rebuild();
    ASSERT_TRUE(set_summary(store(), kBudget, "The summary.", at(3), "m"));
    exec(db(), fmt::format("UPDATE chains SET extracted_through_at = '{}', extracted_at = 'x', extracted_model = 'm' "
                           "WHERE id = 'acct|topic:launch@partner.example'",
                           at(4)));
    // What this rebuild must take in.
    insert(db(), partner_note({.id = "b3", .thread_id = "t2", .subject = "Re: Budget", .received_at = at(6)}));
    insert(db(), partner_note({.id = "n2", .thread_id = "t3", .received_at = at(7)}));
    exec(db(), "UPDATE messages SET subject = 'Launch' WHERE id = 'b1'");
    // New mail of a chain that has no row yet, in rows between the others'.
    for (int i = 0; i < 4; ++i) {
      insert(db(), partner_note({.id = fmt::format("h{}", i), .thread_id = i % 2 ? "t5" : "t6", .subject = "Hiring",
                                 .received_at = at(30 - i)}));
      if (i == 1) insert(db(), partner_note({.id = "n3", .thread_id = "t3", .received_at = at(8)}));
    }
    exec(db(), "DELETE FROM chains WHERE id IN ('acct|thread:t10', 'acct|thread:t11', 'acct|thread:t12'); "
               "UPDATE chains SET title = 'stale' WHERE id IN ('acct|thread:t13', 'acct|thread:t14')");
    insert(db(), Obligation{.id = "legacy-1", .chain_id = "acct|thread:t10", .evidence_message_id = "s0"});
    insert(db(), Obligation{.id = "legacy-2", .chain_id = "acct|thread:t11", .evidence_message_id = "s1",
                            .last_seen = at(20)});
    insert(db(), Obligation{.id = "legacy-3", .chain_id = "acct|thread:t11", .evidence_message_id = "s1",
                            .promoted_task_id = "task-3", .promoted_at = at(21)});
    insert(db(), Obligation{.id = "legacy-4", .chain_id = kBudget, .evidence_message_id = "b1"});
    decide(db(), "legacy-3", "dismissed", "person", at(22));
    file(db(), "task-3", "legacy-3", "person");
    if (swap) {
      const std::string t12 = "acct|thread:t12", t13 = "acct|thread:t13";
      insert(db(), Obligation{.id = obligations::fingerprint(t12, "Call"), .chain_id = t12, .action = "Call",
                              .evidence_message_id = "s3"});
      insert(db(), Obligation{.id = obligations::fingerprint(t13, "Call"), .chain_id = t13, .action = "Call",
                              .evidence_message_id = "s2"});
      decide(db(), obligations::fingerprint(t12, "Call"), "kept", "person", at(23));
    }
  }
  // state() with the rulings and filings and where they point.
  std::string everything() {
    return state() + " # " +
           text(db(), "SELECT COALESCE((SELECT group_concat(obligation_id || ':' || verdict, ' ') FROM "
                      "(SELECT * FROM obligation_decisions ORDER BY rowid)), '') || ' / ' || "
                      "COALESCE((SELECT group_concat(task_id || ':' || obligation_id, ' ') FROM "
                      "(SELECT * FROM task_filings ORDER BY task_id)), '') || ' / ' || "
                      "COALESCE((SELECT group_concat(id || ':' || first_seen_at || ':' || "
                      "COALESCE(promoted_task_id, '-'), ' ') FROM (SELECT * FROM obligations ORDER BY id)), '')");
  }
};

// Slices of every size end where one transaction ends: the same rows, the
// same ledger, the same counts; and a slice that fails keeps what the
// slices before it wrote, which the next rebuild completes.
TEST_F(SlicedRebuildTest, EndsWhereOneTransactionEnds) {
  for (const bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "obligations trading ids" : "no trade");
    seed(swap);
    const auto whole = reindex_chains(store(), {}, {}, RebuildSlices{.rows = 1'000'000, .between = {}});
    ASSERT_TRUE(whole) << whole.error();
    const std::string want = everything();
    const std::int64_t settled = changes_on_store();
    rebuild();
    ASSERT_EQ(changes_on_store(), settled);  // a fixed point

    for (const std::size_t rows : {1, 2, 3}) {
      SCOPED_TRACE(rows);
      seed(swap);
      int slices = 0;
      const auto cut = reindex_chains(store(), {}, {}, RebuildSlices{.rows = rows, .between = [&] { ++slices; }});
      ASSERT_TRUE(cut) << cut.error();
      EXPECT_EQ(everything(), want);
      EXPECT_EQ(*cut, *whole);
      EXPECT_GT(slices, 0);
    }

    // The realignment fails after the chain rows went in their own slices.
    seed(swap);
    {
      auto guard = store().lock();
      ASSERT_TRUE(guard);
      ASSERT_TRUE(guard->conn().exec("CREATE TEMP TRIGGER ledger_frozen BEFORE UPDATE ON obligations "
                                     "BEGIN SELECT RAISE(ABORT, 'the ledger is frozen'); END"));
    }
    const auto failed = reindex_chains(store(), {}, {}, RebuildSlices{.rows = 1, .between = {}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the ledger is frozen");
    // The settled chain's row stays written; the new mail's chain does not.
    EXPECT_EQ(text(db(), "SELECT title FROM chains WHERE id = 'acct|thread:t13'"), "(no subject)");
    EXPECT_EQ(text(db(), "SELECT quote(chain_id) FROM messages WHERE id = 'b3'"), "NULL");
    {
      auto guard = store().lock();
      ASSERT_TRUE(guard);
      ASSERT_TRUE(guard->conn().exec("DROP TRIGGER temp.ledger_frozen"));
    }
    ASSERT_TRUE(reindex_chains(store(), {}, {}, RebuildSlices{.rows = 1, .between = {}}));
    EXPECT_EQ(everything(), want);
  }
}

// A write between two slices, whoever makes it: the rest is planned from the
// state it left, and the end is a rebuild of the final state.
TEST_F(SlicedRebuildTest, AWriteBetweenSlicesEndsAsARebuildOfTheFinalState) {
  for (const bool through_the_store : {false, true}) {
    SCOPED_TRACE(through_the_store ? "the store's writer" : "another connection");
    seed(false);
    bool written = false;
    const auto write = [&] {
      if (written) return;
      written = true;
      if (through_the_store) {
        auto guard = store().lock();
        ASSERT_TRUE(guard);
        insert(guard->conn(), partner_note({.id = "b4", .thread_id = "t2", .subject = "Re: Budget",
                                            .received_at = at(8)}));
        exec(guard->conn(), "UPDATE messages SET thread_id = 't19', subject = 'Other' WHERE id = 's0'");
      } else {
        insert(db(), partner_note({.id = "b4", .thread_id = "t2", .subject = "Re: Budget", .received_at = at(8)}));
        exec(db(), "UPDATE messages SET thread_id = 't19', subject = 'Other' WHERE id = 's0'");
      }
    };
    const auto cut = reindex_chains(store(), {}, {}, RebuildSlices{.rows = 1, .between = write});
    ASSERT_TRUE(cut) << cut.error();
    ASSERT_TRUE(written);
    EXPECT_EQ(cut->messages_read, 18u);
    EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM messages WHERE chain_id IS NULL"), 0);
    EXPECT_EQ(text(db(), "SELECT group_concat(o.chain_id = m.chain_id) FROM obligations o "
                         "JOIN messages m ON m.id = o.evidence_message_id"),
              "1,1,1");
    const std::string after = everything();
    const std::int64_t before_again = changes_on_store();
    rebuild();
    EXPECT_EQ(everything(), after);
    EXPECT_EQ(changes_on_store(), before_again);
  }
}

// A generated mailbox of several accounts: its first rebuild (every chain
// new) and a later one (new mail into old and new chains, mail regrouped)
// store the same chain ids and chain rows in slices of any size as in one
// transaction.
TEST_F(ChainRebuildTest, SlicesOfAnySizeStoreWhatOneTransactionStoresOnAGeneratedMailbox) {
  std::uint32_t seed = 7;
  const auto next = [&](std::uint32_t n) {
    seed = seed * 1'103'515'245u + 12'345u;
    return (seed >> 8) % n;
  };
  constexpr const char* kWords[] = {"budget", "launch", "hiring", "offsite", "invoice", "roadmap", "10am"};
  const auto add = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const bool out = next(5) == 0;
      const std::string org = fmt::format("org{}.example", next(4));
      std::optional<std::string> subject;
      if (next(6) != 0) subject = fmt::format("{}{} {}", next(3) == 0 ? "Re: " : "", kWords[next(7)], kWords[next(7)]);
      insert(db(), partner_note({.id = fmt::format("m{:03}", i),
                                 .account = next(4) == 0 ? "team|ops" : "acct",
                                 .thread_id = fmt::format("t{}", next(45)),
                                 .subject = subject,
                                 .from_email = out ? "me@founder.example" : fmt::format("p{}@{}", next(3), org),
                                 .to_emails = out ? fmt::format("p{}@{}", next(3), org) : "me@founder.example",
                                 .received_at = at(static_cast<int>(next(60))),
                                 .direction = out ? "out" : "in"}));
    }
  };
  const auto later = [&] {
    add(150, 180);
    exec(db(), "UPDATE messages SET subject = 'Offsite plans' WHERE rowid % 17 = 0");
  };
  const auto first = [&] {
    exec(db(), "DELETE FROM messages; DELETE FROM chains");
    seed = 7;
    add(0, 150);
  };
  struct Case {
    const char* what;
    bool again;  // rebuilt once, then new mail
  };
  for (const Case c : {Case{"the first rebuild", false}, Case{"a rebuild after new mail", true}}) {
    SCOPED_TRACE(c.what);
    const auto prepare = [&] {
      first();
      if (!c.again) return;
      rebuild();
      later();
    };
    prepare();
    const auto whole = reindex_chains(store(), {}, {}, RebuildSlices{.rows = 1'000'000, .between = {}});
    ASSERT_TRUE(whole) << whole.error();
    const std::string want = state();
    ASSERT_EQ(integer(db(), "SELECT COUNT(*) FROM messages WHERE chain_id IS NULL"), 0);
    for (const std::size_t rows : {3, 40}) {
      SCOPED_TRACE(rows);
      prepare();
      int slices = 0;
      const auto cut = reindex_chains(store(), {}, {}, RebuildSlices{.rows = rows, .between = [&] { ++slices; }});
      ASSERT_TRUE(cut) << cut.error();
      EXPECT_EQ(state(), want);
      EXPECT_EQ(*cut, *whole);
      EXPECT_GT(slices, 0);
    }
  }
}

// A rebuild of many slices (a first one of every chain, then one of new
// mail joining old chains and mail moving between them), read from beside
// it: at every slice, and all along from another reader, every message
// points at no chain or at a chain with a row, and every chain row counts
// exactly the messages pointing at it. A rebuild stopped half-way leaves the
// index so, and the next one ends where an unbroken one does.
TEST_F(ChainRebuildTest, ReadersSeeWholeChainsWhileALargeRebuildCommitsInSlices) {
  constexpr const char* kWords[] = {"budget", "launch", "hiring", "offsite", "invoice", "roadmap", "pricing", "visa"};
  std::uint32_t seed = 11;
  const auto next = [&](std::uint32_t n) {
    seed = seed * 1'103'515'245u + 12'345u;
    return (seed >> 8) % n;
  };
  const auto add = [&](int from, int to, int threads) {
    exec(db(), "BEGIN");
    for (int i = from; i < to; ++i) {
      insert(db(), partner_note({.id = fmt::format("m{:05}", i),
                                 .thread_id = fmt::format("t{}", next(static_cast<std::uint32_t>(threads))),
                                 .subject = fmt::format("{} {}", kWords[next(8)], kWords[next(8)]),
                                 .from_email = fmt::format("p{}@org{}.example", next(5), next(9)),
                                 .received_at = at(static_cast<int>(next(5000)))}));
    }
    exec(db(), "COMMIT");
  };
  const auto first = [&] {
    exec(db(), "DELETE FROM messages; DELETE FROM chains");
    seed = 11;
    add(0, 7'000, 3'500);
  };
  const auto later = [&] {
    add(7'000, 8'500, 4'000);  // new mail, some of it in old threads
    exec(db(), "UPDATE messages SET thread_id = 't9', subject = 'visa pricing' WHERE rowid % 23 = 0");
  };
  constexpr std::string_view kBroken =
      "SELECT (SELECT COUNT(*) FROM messages m WHERE m.chain_id IS NOT NULL AND "
      "NOT EXISTS (SELECT 1 FROM chains c WHERE c.id = m.chain_id)) + "
      "(SELECT COUNT(*) FROM chains c WHERE c.message_count <> "
      "(SELECT COUNT(*) FROM messages m WHERE m.chain_id = c.id))";

  struct Case {
    const char* what;
    bool again;
  };
  for (const Case c : {Case{"the first rebuild", false}, Case{"new mail into old chains", true}}) {
    SCOPED_TRACE(c.what);
    // Made once, then put back as it was before each rebuild below.
    first();
    if (c.again) {
      rebuild();
      later();
    }
    exec(db(), "DROP TABLE IF EXISTS temp.kept_messages; DROP TABLE IF EXISTS temp.kept_chains; "
               "CREATE TEMP TABLE kept_messages AS SELECT * FROM messages ORDER BY rowid; "
               "CREATE TEMP TABLE kept_chains AS SELECT * FROM chains");
    const auto prepare = [&] {
      exec(db(), "BEGIN; DELETE FROM messages; DELETE FROM chains; "
                 "INSERT INTO messages SELECT * FROM temp.kept_messages ORDER BY rowid; "
                 "INSERT INTO chains SELECT * FROM temp.kept_chains; COMMIT");
    };
    const ChainStats whole = rebuild();
    if (!c.again) {
      EXPECT_GT(whole.messages_read + whole.chains, 10'000u) << "a rebuild of more than 10,000 writes";
    }
    const std::string want = state();

    // Read all along from another reader, and at every slice.
    prepare();
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, broken{0};
    std::thread reader([&] {
      while (!done.load()) {
        {
          auto r = store().read();
          ASSERT_TRUE(r) << r.error();
          broken += static_cast<int>(integer(r->conn(), kBroken));
          ++reads;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    int slices = 0;
    const auto cut = reindex_chains(store(), {}, {}, RebuildSlices{.rows = 1'000, .between = [&] {
                                                                     ++slices;
                                                                     EXPECT_EQ(integer(db(), kBroken), 0) << slices;
                                                                   }});
    done = true;
    reader.join();
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_GT(slices, 2);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(state(), want);

    // Stopped after its first slices.
    prepare();
    std::stop_source stop;
    slices = 0;
    const auto stopped = reindex_chains(store(), stop.get_token(), {}, RebuildSlices{.rows = 1'000, .between = [&] {
                                                                                      if (++slices == 2) stop.request_stop();
                                                                                    }});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(integer(db(), kBroken), 0);
    EXPECT_GT(integer(db(), "SELECT COUNT(*) FROM messages WHERE chain_id IS NULL"), 0);
    rebuild();
    EXPECT_EQ(state(), want);
  }
}

TEST_F(ChainRebuildTest, AnEmptyIndexDeletesEveryChainAndAnswersZeros) {
  insert(db(), ChainRow{.id = "acct|thread:gone", .key = "thread:gone", .title = "Gone", .message_count = 2});
  insert(db(), ChainRow{.id = "acct|topic:old", .key = "topic:old", .title = "Old", .message_count = 1});
  EXPECT_EQ(rebuild(), ChainStats{});
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM chains"), 0);
}

TEST_F(ChainRebuildTest, GroupsMessagesByTopicThreadAndAccount) {
  // Two threads about the budget with one organisation make one chain.
  insert(db(), partner_note({.id = "b1", .thread_id = "t1", .subject = "Budget", .received_at = at(1)}));
  insert(db(), partner_note({.id = "b2", .thread_id = "t2", .subject = "Re: budget",
                             .from_email = "bob@partner.example", .received_at = at(3)}));
  // No subject, or one without a topic word: the chain of the thread.
  insert(db(), partner_note({.id = "n1", .thread_id = "t3", .received_at = at(2)}));
  insert(db(), partner_note({.id = "n2", .thread_id = "t4", .subject = "Re: 10am", .received_at = at(4)}));
  // One thread in two accounts, one of whose ids holds a "|".
  insert(db(), partner_note({.id = "x1", .account = "a1", .thread_id = "tx", .received_at = at(5)}));
  insert(db(), partner_note({.id = "x2", .account = "team|ops", .thread_id = "tx", .received_at = at(6)}));

  const ChainStats stats = rebuild();
  EXPECT_EQ(stats.messages_read, 6u);
  EXPECT_EQ(stats.chains, 5u);
  EXPECT_EQ(stats.thread_fallbacks, 4u);
  EXPECT_EQ(stats.singletons, 4u);
  EXPECT_EQ(stats.largest, 2u);
  EXPECT_EQ(stats.largest_chain, kBudget);

  EXPECT_EQ(text(db(), "SELECT group_concat(id || '>' || chain_id, ' ') FROM (SELECT * FROM messages ORDER BY id)"),
            "b1>acct|topic:budget@partner.example b2>acct|topic:budget@partner.example n1>acct|thread:t3 "
            "n2>acct|thread:t4 x1>a1|thread:tx x2>team|ops|thread:tx");
  // Each row: the key computed for it (not the id cut at its first "|"), the
  // newest message's subject as title, count and time span.
  EXPECT_EQ(text(db(), "SELECT group_concat(id || ' ' || account || ' ' || key || ' ' || title || ' ' || "
                       "message_count || ' ' || first_message_at || ' ' || last_message_at, ' / ') "
                       "FROM (SELECT * FROM chains ORDER BY id)"),
            fmt::format("a1|thread:tx a1 thread:tx (no subject) 1 {0} {0} / "
                        "acct|thread:t3 acct thread:t3 (no subject) 1 {1} {1} / "
                        "acct|thread:t4 acct thread:t4 Re: 10am 1 {2} {2} / "
                        "acct|topic:budget@partner.example acct topic:budget@partner.example Re: budget 2 {3} {4} / "
                        "team|ops|thread:tx team|ops thread:tx (no subject) 1 {5} {5}",
                        at(5), at(2), at(4), at(1), at(3), at(6)));
}

TEST_F(ChainRebuildTest, TheNewestMessageTitlesTheChainAndVanishedChainsGo) {
  insert(db(), partner_note({.id = "b1", .thread_id = "t1", .subject = "  Budget draft  ", .received_at = at(9)}));
  insert(db(), partner_note({.id = "b2", .thread_id = "t2", .subject = "budget", .received_at = at(1)}));
  rebuild();
  EXPECT_EQ(chain_column(kBudget, "title"), "'Budget draft'");
  EXPECT_EQ(chain_column(kBudget, "first_message_at"), "'" + at(1) + "'");

  // The newest leaves: the title, count and times follow; the chain that
  // only it made up is deleted.
  exec(db(), "UPDATE messages SET subject = 'Offsite' WHERE id = 'b1'");
  rebuild();
  EXPECT_EQ(chain_column(kBudget, "title"), "'budget'");
  EXPECT_EQ(chain_column(kBudget, "message_count"), "1");
  EXPECT_EQ(chain_column(kBudget, "last_message_at"), "'" + at(1) + "'");
  exec(db(), "DELETE FROM messages WHERE id = 'b2'");
  rebuild();
  EXPECT_EQ(text(db(), "SELECT group_concat(id) FROM chains"), "acct|topic:offsite@partner.example");
}

TEST_F(ChainRebuildTest, ASecondRunWithNoNewMailWritesNothing) {
  insert(db(), partner_note({.id = "b1", .thread_id = "t1", .subject = "Budget", .received_at = at(1)}));
  insert(db(), partner_note({.id = "b2", .thread_id = "t2", .subject = "Budget", .received_at = at(2)}));
  insert(db(), partner_note({.id = "n1", .thread_id = "t3", .received_at = at(3)}));
  insert(db(), partner_note({.id = "n2", .thread_id = "t3", .received_at = at(4)}));
  insert(db(), partner_note({.id = "n3", .thread_id = "t3", .received_at = at(5)}));
  insert(db(), Obligation{.id = "legacy", .chain_id = "acct|thread:t1", .evidence_message_id = "b1"});
  const ChainStats first = rebuild();
  EXPECT_EQ(first.realigned, (RealignCounts{1, 1, 0}));
  ASSERT_TRUE(set_summary(store(), kBudget, "They want the budget.", at(1), "m"));
  ASSERT_TRUE(set_summary(store(), "acct|thread:t3", "Chat.", at(4), "m"));
  exec(db(), fmt::format("UPDATE chains SET extracted_through_at = '{}', extracted_at = 'x', "
                         "extracted_model = 'm' WHERE id = 'acct|thread:t3'", at(4)));

  const std::string before = state();
  const auto changes = changes_on_store();
  ChainStats second = rebuild();
  EXPECT_EQ(changes_on_store(), changes);
  EXPECT_EQ(state(), before);
  EXPECT_EQ(second.watermarks_changed, 0u);
  EXPECT_EQ(second.summaries_invalidated, 0u);
  EXPECT_EQ(second.realigned, RealignCounts{});
  second.realigned = first.realigned;
  EXPECT_EQ(second, first);
}

// A chain summarised through T with three messages at or before it.
TEST_F(ChainRebuildTest, ASummaryLastsWhileItsMessagesUpToTheWatermarkStayTheSame) {
  struct Case {
    const char* what;
    const char* change;  // SQL run after the summary, before the next rebuild
    bool kept;
  };
  const std::vector<Case> cases = {
      {"a message after the watermark", "INSERT INTO messages (id, account, thread_id, from_email, received_at, "
                                        "first_seen_at) VALUES ('late', 'acct', 't', 'a@b.example', "
                                        "'2026-02-01T10:04:00.001Z', 'x')",
       true},
      {"a message exactly at the watermark", "INSERT INTO messages (id, account, thread_id, from_email, received_at, "
                                             "first_seen_at) VALUES ('tie', 'acct', 't', 'a@b.example', "
                                             "'2026-02-01T10:04:00.000Z', 'x')",
       false},
      {"older mail arriving late", "INSERT INTO messages (id, account, thread_id, from_email, received_at, "
                                   "first_seen_at) VALUES ('old', 'acct', 't', 'a@b.example', "
                                   "'2026-02-01T09:00:00.000Z', 'x')",
       false},
      {"a message leaving", "DELETE FROM messages WHERE id = 'm2'", false},
      {"a count never stored, whatever happens",
       "UPDATE chains SET summarised_count = NULL; DELETE FROM messages WHERE id = 'm2'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec(db(), "DELETE FROM messages; DELETE FROM chains");
    for (int i = 1; i <= 3; ++i) insert(db(), partner_note({.id = "m" + std::to_string(i), .thread_id = "t",
                                                            .received_at = at(i + 1)}));
    rebuild();
    ASSERT_TRUE(set_summary(store(), "acct|thread:t", "The summary.", at(4), "model-a"));
    ASSERT_EQ(chain_column("acct|thread:t", "summarised_count"), "3");
    exec(db(), c.change);

    const ChainStats stats = rebuild();
    EXPECT_EQ(stats.summaries_invalidated, c.kept ? 0u : 1u);
    EXPECT_EQ(text(db(), "SELECT quote(summary) || quote(summary_through_at) || quote(summary_model) || "
                         "quote(summary_updated_at IS NULL) FROM chains WHERE id = 'acct|thread:t'"),
              c.kept ? "'The summary.''" + at(4) + "''model-a'0" : std::string("NULLNULLNULL1"));
    if (!c.kept) {
      EXPECT_EQ(chain_column("acct|thread:t", "summarised_count"), "NULL");
    }
  }
}

// Ordinary mail re-keys a conversation it does not join: "Design review"
// from another organisation makes "review" the more widely shared word of
// "Budget review", so the partner's three messages move from
// topic:budget@... to topic:review@.... Their summary goes with them while
// the new chain holds the same messages up to its watermark.
TEST_F(ChainRebuildTest, ASummaryFollowsItsMessagesToTheChainANewKeyGivesThem) {
  constexpr const char* kOld = "acct|topic:budget@partner.example";
  constexpr const char* kNew = "acct|topic:review@partner.example";
  const std::string design =
      "INSERT INTO messages (id, account, thread_id, subject, from_email, received_at, first_seen_at, snippet, "
      "noise_class) VALUES ('d1', 'acct', 'td', 'Design review', 'zoe@other.example', '{}', 'x', 'w', 'human')";
  struct Case {
    const char* what;
    std::vector<std::string> change;  // SQL run after the summary, before the next rebuild
    bool kept;
    std::int64_t pending;  // the new chain's messages after the watermark
  };
  const std::vector<Case> cases = {
      {"a delivery elsewhere", {fmt::format(fmt::runtime(design), at(9))}, true, 0},
      {"a delivery elsewhere and a reply after the watermark",
       {fmt::format(fmt::runtime(design), at(9)),
        "INSERT INTO messages (id, account, thread_id, subject, from_email, received_at, first_seen_at, snippet, "
        "noise_class) VALUES ('r1', 'acct', 'tb', 'Re: Budget review', 'ann@partner.example', '" +
            at(8) + "', 'x', 'w', 'human')"},
       true, 1},
      {"older mail of the new key arriving late",
       {fmt::format(fmt::runtime(design), at(9)),
        "INSERT INTO messages (id, account, thread_id, subject, from_email, received_at, first_seen_at, snippet, "
        "noise_class) VALUES ('old', 'acct', 'to', 'Review notes', 'bob@partner.example', '" +
            at(0) + "', 'x', 'w', 'human')"},
       false, 4},
      {"one of its messages leaving for another chain",
       {fmt::format(fmt::runtime(design), at(9)), "UPDATE messages SET subject = 'Offsite' WHERE id = 'b2'"},
       false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec(db(), "DELETE FROM messages; DELETE FROM chains");
    for (int i = 1; i <= 3; ++i)
      insert(db(), partner_note({.id = "b" + std::to_string(i), .thread_id = "tb", .subject = "Budget review",
                                 .received_at = at(i + 1)}));
    rebuild();
    ASSERT_TRUE(set_summary(store(), kOld, "They want the budget reviewed.", at(4), "model-a"));
    const std::string summarised_at = chain_column(kOld, "summary_updated_at");
    for (const std::string& sql : c.change) exec(db(), sql);

    const ChainStats stats = rebuild();
    EXPECT_EQ(text(db(), "SELECT group_concat(chain_id) FROM messages WHERE id = 'b1'"), kNew);
    EXPECT_EQ(chain_column(kOld, "id"), "<no chain>");
    EXPECT_EQ(stats.summaries_carried, c.kept ? 1u : 0u);
    EXPECT_EQ(text(db(), fmt::format("SELECT quote(summary) || quote(summary_through_at) || quote(summary_model) || "
                                     "quote(summary_updated_at) || quote(summarised_count) FROM chains WHERE id = '{}'",
                                     kNew)),
              c.kept ? fmt::format("'They want the budget reviewed.''{}''model-a'{}3", at(4), summarised_at)
                     : std::string("NULLNULLNULLNULLNULL"));
    auto chain = store::chain(store(), kNew);
    ASSERT_TRUE(chain && *chain);
    EXPECT_EQ((*chain)->pending_messages, c.pending);

    // What was carried holds on the next rebuild, which writes nothing.
    const std::string after = state();
    const ChainStats again = rebuild();
    EXPECT_EQ(state(), after);
    EXPECT_EQ(again.summaries_carried, 0u);
    EXPECT_EQ(again.summaries_invalidated, 0u);
  }
}

// The chain is read again from its first message; that it was read, when
// and by which model, stays.
TEST_F(ChainRebuildTest, ANewMessageClearsTheExtractionWatermarkOfItsChain) {
  insert(db(), partner_note({.id = "m1", .thread_id = "t", .received_at = at(1)}));
  insert(db(), partner_note({.id = "o1", .thread_id = "other", .received_at = at(1)}));
  rebuild();
  exec(db(), fmt::format("UPDATE chains SET extracted_through_at = '{}', extracted_at = 'then', "
                         "extracted_model = 'model-a'",
                         at(1)));
  insert(db(), partner_note({.id = "m2", .thread_id = "t", .received_at = at(2)}));

  EXPECT_EQ(rebuild().watermarks_changed, 1u);
  EXPECT_EQ(text(db(), "SELECT quote(extracted_through_at) || quote(extracted_at) || quote(extracted_model) "
                       "FROM chains WHERE id = 'acct|thread:t'"),
            "NULL'then''model-a'");
  // The chain that received nothing keeps all three.
  EXPECT_EQ(text(db(), "SELECT extracted_through_at || extracted_at || extracted_model "
                       "FROM chains WHERE id = 'acct|thread:other'"),
            at(1) + "thenmodel-a");
}

// Chains left by an earlier grouping, read for obligations through W1 < W2,
// whose messages the rebuild puts into one chain.
TEST_F(ChainRebuildTest, MergedChainsKeepTheEarlierExtractionWatermark) {
  struct Case {
    const char* what;
    const char* second_chain;  // where the second thread's message was
    const char* stamps;        // extracted_at || extracted_model of the merged chain
  };
  const Case cases[] = {
      {"into a new chain", "acct|thread:t2", "NULLNULL"},
      {"into one of the two", kBudget, "'then''model-b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec(db(), "DELETE FROM messages; DELETE FROM chains");
    insert(db(), partner_note({.id = "m1", .thread_id = "t1", .chain_id = "acct|thread:t1", .subject = "Budget",
                               .received_at = at(1)}));
    insert(db(), partner_note({.id = "m2", .thread_id = "t2", .chain_id = c.second_chain, .subject = "Budget",
                               .received_at = at(2)}));
    insert(db(), ChainRow{.id = "acct|thread:t1", .key = "thread:t1", .title = "Budget", .message_count = 1,
                          .extracted_through_at = at(1), .extracted_at = "then", .extracted_model = "model-a"});
    insert(db(), ChainRow{.id = c.second_chain, .key = "x", .title = "Budget", .message_count = 1,
                          .extracted_through_at = at(2), .extracted_at = "then", .extracted_model = "model-b"});

    EXPECT_EQ(rebuild().watermarks_changed, 1u);
    EXPECT_EQ(text(db(), "SELECT group_concat(id) FROM chains"), kBudget);
    EXPECT_EQ(chain_column(kBudget, "extracted_through_at"), "'" + at(1) + "'");
    EXPECT_EQ(chain_column(kBudget, "extracted_at") + chain_column(kBudget, "extracted_model"), c.stamps);
  }
}

TEST_F(ChainRebuildTest, AFailingRealignmentLeavesEveryChainAsItWas) {
  insert(db(), partner_note({.id = "b1", .thread_id = "t1", .subject = "Budget", .received_at = at(1)}));
  insert(db(), partner_note({.id = "b2", .thread_id = "t2", .received_at = at(2)}));
  rebuild();
  ASSERT_TRUE(set_summary(store(), kBudget, "The summary.", at(1), "m"));
  // New mail that regroups, moves the budget summary's past and the
  // obligation's evidence chain.
  exec(db(), "UPDATE messages SET subject = 'Launch' WHERE id = 'b1'");
  insert(db(), partner_note({.id = "b3", .thread_id = "t2", .subject = "Budget", .received_at = at(5)}));
  insert(db(), Obligation{.id = obligations::fingerprint(kBudget, "Send the deck"), .chain_id = kBudget,
                          .evidence_message_id = "b1"});
  {
    auto guard = store().lock();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->conn().exec("CREATE TEMP TRIGGER ledger_frozen BEFORE UPDATE ON obligations "
                                   "BEGIN SELECT RAISE(ABORT, 'the ledger is frozen'); END"));
  }
  const std::string before = state();
  const std::string ledger = text(db(), "SELECT id || chain_id FROM obligations");

  auto failed = reindex_chains(store());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the ledger is frozen");
  EXPECT_EQ(state(), before);
  EXPECT_EQ(text(db(), "SELECT id || chain_id FROM obligations"), ledger);

  {
    auto guard = store().lock();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->conn().exec("DROP TRIGGER temp.ledger_frozen"));
  }
  const ChainStats stats = rebuild();
  EXPECT_EQ(stats.realigned, (RealignCounts{1, 1, 0}));
  EXPECT_EQ(stats.summaries_invalidated, 1u);
  EXPECT_EQ(text(db(), "SELECT id || ' ' || chain_id FROM obligations"),
            obligations::fingerprint("acct|topic:launch@partner.example", "Send the deck") +
                " acct|topic:launch@partner.example");
}

}  // namespace
}  // namespace ovel::store
