// Chain records and reads: the shared reader behind every chain list, the
// pending count against the summary watermark, the scoped lists, a chain's
// messages, and the two watermark writes of the summary pass.
#include "store/mail/chains.h"

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "chain_testing.h"
#include "rt/clock.h"
#include "store/keys.h"
#include "store/mail/chain_rebuild.h"
#include "store/settings.h"
#include "store/store.h"
#include "store_testing.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::ChainRow;
using testing::at;
using testing::exec;
using testing::partner_note;
using testing::text;

// Only constant text makes a tail.
static_assert(std::is_constructible_v<ChainTail, const char (&)[8]>);
static_assert(!std::is_constructible_v<ChainTail, std::string>);
static_assert(!std::is_constructible_v<ChainTail, std::string_view>);
static_assert(!std::is_constructible_v<ChainTail, const char*>);

class ChainRecordsTest : public testing::ChainTest {
 protected:
  StoredChain only(std::string_view id) {
    auto c = chain(store(), id);
    EXPECT_TRUE(c) << c.error();
    EXPECT_TRUE(c && *c) << id;
    return c && *c ? **c : StoredChain{};
  }
  using ChainTest::ids;
  static std::vector<std::string> ids(const Result<std::vector<StoredMessage>>& messages) {
    EXPECT_TRUE(messages) << messages.error();
    std::vector<std::string> out;
    if (messages) {
      for (const auto& m : *messages) out.push_back(m.id);
    }
    return out;
  }

  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T12:00:00.250Z")};
  rt::ScopedClock pin_{clock_};
};

TEST_F(ChainRecordsTest, TheRecordAsTheFrontEndReadsIt) {
  insert(db(), partner_note({.id = "m1", .thread_id = "t", .received_at = at(1)}));
  insert(db(), partner_note({.id = "m2", .thread_id = "t", .received_at = at(2)}));
  rebuild();
  EXPECT_EQ(text::dump_json(text::Json(only("acct|thread:t"))),
            R"j({"id":"acct|thread:t","account":"acct","key":"thread:t","title":"(no subject)","messageCount":2,)j"
            R"j("firstMessageAt":"2026-02-01T10:01:00.000Z","lastMessageAt":"2026-02-01T10:02:00.000Z",)j"
            R"j("summary":null,"summaryThroughAt":null,"summaryModel":null,"summaryUpdatedAt":null,)j"
            R"j("extractedThroughAt":null,"extractedAt":null,"extractedModel":null,"pendingMessages":2})j");
}

TEST_F(ChainRecordsTest, PendingMessagesFollowTheSummaryWatermark) {
  for (int i = 1; i <= 3; ++i) insert(db(), partner_note({.id = "m" + std::to_string(i), .thread_id = "t",
                                                          .received_at = at(i)}));
  rebuild();
  // Mail stored since the rebuild has no chain yet: in no count, in no read.
  insert(db(), partner_note({.id = "unchained", .thread_id = "t", .received_at = at(9)}));
  EXPECT_EQ(only("acct|thread:t").pending_messages, 3);
  EXPECT_EQ(ids(chain_messages(store(), "acct|thread:t", std::nullopt, 10)),
            (std::vector<std::string>{"m1", "m2", "m3"}));

  // Through the second message's instant: that message counts as covered.
  ASSERT_TRUE(set_summary(store(), "acct|thread:t", "So far.", at(2), "model-a"));
  StoredChain c = only("acct|thread:t");
  EXPECT_EQ(c.pending_messages, 1);
  EXPECT_EQ(c.summary, "So far.");
  EXPECT_EQ(c.summary_through_at, at(2));
  EXPECT_EQ(c.summary_model, "model-a");
  EXPECT_EQ(c.summary_updated_at, "2026-03-01T12:00:00.250Z");
  EXPECT_EQ(text(db(), "SELECT summarised_count FROM chains"), "2");

  // The watermark moves on; the text, model and time stay.
  clock_.advance(std::chrono::minutes(5));
  ASSERT_TRUE(set_summary_watermark(store(), "acct|thread:t", at(3)));
  c = only("acct|thread:t");
  EXPECT_EQ(c.pending_messages, 0);
  EXPECT_EQ(c.summary, "So far.");
  EXPECT_EQ(c.summary_model, "model-a");
  EXPECT_EQ(c.summary_updated_at, "2026-03-01T12:00:00.250Z");
  EXPECT_EQ(text(db(), "SELECT summarised_count FROM chains"), "3");

  rebuild();
  EXPECT_EQ(only("acct|thread:t").pending_messages, 1);
  // Neither write fails for a chain that is not there.
  EXPECT_TRUE(set_summary(store(), "acct|thread:none", "x", at(1), "m"));
  EXPECT_TRUE(set_summary_watermark(store(), "acct|thread:none", at(1)));
}

TEST_F(ChainRecordsTest, ChainMessagesStartAfterTheInstantUpToTheLimit) {
  for (int i : {3, 1, 2, 4}) insert(db(), partner_note({.id = "m" + std::to_string(i), .thread_id = "t",
                                                        .received_at = at(i)}));
  rebuild();
  struct Case {
    std::optional<std::string> after;
    std::uint64_t limit;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {std::nullopt, 10, {"m1", "m2", "m3", "m4"}},
      {std::nullopt, 2, {"m1", "m2"}},
      {at(2), 10, {"m3", "m4"}},  // a message exactly at the instant is not after it
      {at(4), 10, {}},
      {std::nullopt, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(chain_messages(store(), "acct|thread:t", c.after, c.limit)), c.ids)
        << c.after.value_or("-") << " " << c.limit;
  }
  auto messages = chain_messages(store(), "acct|thread:t", at(3), 1);
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ(messages->front().chain_id, "acct|thread:t");
}

TEST_F(ChainRecordsTest, ListsKeepToTheAccountScopeAndAChainByIdDoesNot) {
  insert(db(), partner_note({.id = "a", .account = "a1", .thread_id = "t1", .from_email = "Ann@Partner.Example",
                             .received_at = at(1)}));
  insert(db(), partner_note({.id = "b", .account = "a1", .thread_id = "t2", .from_email = "bob@partner.example",
                             .received_at = at(3)}));
  insert(db(), partner_note({.id = "c", .account = "a2", .thread_id = "t3", .from_email = "ann@partner.example",
                             .received_at = at(2)}));
  rebuild();
  // Chains without a newest time come last.
  insert(db(), ChainRow{.id = "a1|thread:empty", .account = "a1", .key = "thread:empty", .title = "x"});
  ASSERT_TRUE(sync_set(store(), key::kAccountId, "a1"));

  EXPECT_EQ(ids(chains(store(), 10)), (std::vector<std::string>{"a1|thread:t2", "a1|thread:t1", "a1|thread:empty"}));
  EXPECT_EQ(ids(chains(store(), 1)), (std::vector<std::string>{"a1|thread:t2"}));
  EXPECT_EQ(ids(chains(store(), 0)), (std::vector<std::string>{}));
  EXPECT_EQ(only("a2|thread:t3").account, "a2");
  auto missing = chain(store(), "a2|thread:none");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);

  // The sender is compared with ASCII letters folded on both sides, nothing trimmed.
  struct Case {
    const char* sender;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"ann@partner.example", {"a1|thread:t1"}},
      {"ANN@PARTNER.EXAMPLE", {"a1|thread:t1"}},
      {" ann@partner.example", {}},
      {"Ann", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(chains_with(store(), c.sender, 10)), c.ids) << c.sender;
}

TEST_F(ChainRecordsTest, TheSharedReaderBindsOnlyWhatTheTailAsksFor) {
  insert(db(), partner_note({.id = "m1", .thread_id = "t", .received_at = at(1)}));
  rebuild();
  EXPECT_EQ(ids(query_chains(store(), "WHERE c.key = ?1 AND c.title = ?2", {"thread:t", "(no subject)"})),
            (std::vector<std::string>{"acct|thread:t"}));
  // A value that looks like SQL is only ever a value.
  EXPECT_EQ(ids(query_chains(store(), "WHERE c.id = ?1", {"x' OR '1'='1"})), (std::vector<std::string>{}));
  // Quoted question marks are text, not parameters.
  EXPECT_EQ(ids(query_chains(store(), "WHERE c.title <> '?' AND c.id = ?1", {"acct|thread:t"})),
            (std::vector<std::string>{"acct|thread:t"}));

  auto fewer = query_chains(store(), "WHERE c.key = ?1 AND c.title = ?2", {"thread:t"});
  ASSERT_FALSE(fewer);
  EXPECT_EQ(fewer.error(), "wrong number of parameters: the query takes 2, 1 were given");
  EXPECT_FALSE(query_chains(store(), "WHERE c.key = ?1", {"a", "b"}));
  auto bad = query_chains(store(), "WHERE c.no_such_thing = 1", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no such column: c.no_such_thing");

  // A damaged row (SQLite lets a TEXT primary key be NULL) fails the read.
  exec(db(), "INSERT INTO chains (id, account, key, message_count) VALUES (NULL, 'acct', 'thread:x', 1)");
  auto damaged = chains(store(), 10);
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().find("NULL"), std::string::npos) << damaged.error();
}

}  // namespace
}  // namespace ovel::store
