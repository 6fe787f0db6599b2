// The summary and triage queues: which chains have unread text for each
// pass, how the watermarks take a chain out and new mail puts it back, and
// the messages the triage pass reads.
#include "store/mail/work_queues.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chain_testing.h"
#include "store/keys.h"
#include "store/mail/chain_rebuild.h"
#include "store/settings.h"
#include "store/store.h"
#include "store_testing.h"

namespace ovel::store {
namespace {

using testing::at;
using testing::partner_note;

// Checks which chains wait for a summary or for triage, and which messages triage then reads. The
// queue tests insert messages, call rebuild to group them into chains, and only then read the
// queues, since a message counts for its chain only after a rebuild. Watermarks record how far
// each pass has read: setting one takes the chain out, and newer mail brings it back. A chain's id
// is its account, "|thread:" and the thread. The last test needs no index and checks the class
// ranks alone.
class ChainQueuesTest : public testing::ChainTest {
 protected:
  // The default limit of 20 is above the number of chains any test here makes, so nothing is cut
  // off unless a test passes its own.
  std::vector<std::string> summary_queue(std::uint64_t limit = 20) { return ids(chains_needing_summary(store(), limit)); }
  std::vector<std::string> triage_queue(std::uint64_t limit = 20) { return ids(chains_needing_triage(store(), limit)); }
};

// One chain per case, each holding the messages listed; newer cases first in
// the queues, so the expected lists read top to bottom.
TEST_F(ChainQueuesTest, WhatPutsAChainIntoEachQueue) {
  // NULL and an empty string are different inputs here, hence the optionals.
  struct Text {
    std::optional<std::string> noise_class;
    std::optional<std::string> snippet;
    std::optional<std::string> body;
  };
  struct Case {
    const char* thread;
    std::vector<Text> messages;
    bool summary, triage;
  };
  // A summary needs one message of any class with a snippet or body that is not NULL; an empty
  // string is enough. Triage needs that text in a human or transactional message itself: in the
  // last case the human message has none, and the marketing text beside it does not help. That
  // gives seven chains for the summary and three for triage.
  const std::vector<Case> cases = {
      {"human", {{"human", "hi", {}}}, true, true},
      {"transactional", {{"transactional", {}, "your invoice"}}, true, true},
      {"empty-snippet", {{"human", "", {}}}, true, true},
      {"marketing", {{"marketing", "sale", {}}, {"marketing", {}, "more sale"}}, true, false},
      {"machine", {{"calendar", "accepted", {}}, {"notification", "fyi", {}}}, true, false},
      {"unclassified", {{{}, "hello", {}}}, true, false},
      {"no-text", {{"human", {}, {}}, {"transactional", {}, {}}}, false, false},
      {"text-only-in-marketing", {{"human", {}, {}}, {"marketing", "sale", {}}}, true, false},
  };
  std::vector<std::string> summary, triage;
  // Counts down across all the messages, from 59 for the first to 48 for the twelfth, so every
  // chain is newer than the ones listed after it.
  int minute = 59;
  for (const Case& c : cases) {
    int n = 0;
    for (const Text& t : c.messages) {
      insert(db(), partner_note({.id = std::string(c.thread) + std::to_string(++n), .thread_id = c.thread,
                                 .received_at = at(minute--), .snippet = t.snippet, .body = t.body,
                                 .noise_class = t.noise_class}));
    }
    const std::string id = std::string("acct|thread:") + c.thread;
    if (c.summary) summary.push_back(id);
    if (c.triage) triage.push_back(id);
  }
  rebuild();
  EXPECT_EQ(summary_queue(), summary);
  EXPECT_EQ(triage_queue(), triage);
  // The limit keeps the newest chains.
  EXPECT_EQ(summary_queue(2), (std::vector<std::string>{summary[0], summary[1]}));
  // Zero means no chains, not no limit.
  EXPECT_EQ(triage_queue(0), (std::vector<std::string>{}));
}

TEST_F(ChainQueuesTest, WatermarksTakeAChainOutAndNewMailPutsItBack) {
  insert(db(), partner_note({.id = "m1", .thread_id = "t", .received_at = at(1)}));
  // Marketing, and later than m1, so the two queues can come apart: it is unread text for the
  // summary but not for triage.
  insert(db(), partner_note({.id = "m2", .thread_id = "t", .received_at = at(2), .noise_class = "marketing"}));
  rebuild();
  const std::vector<std::string> queued = {"acct|thread:t"};
  ASSERT_EQ(summary_queue(), queued);
  ASSERT_EQ(triage_queue(), queued);

  // Through the human message: out of triage, though later marketing is unread.
  ASSERT_TRUE(set_triage_watermark(store(), "acct|thread:t", at(1), "model-a"));
  EXPECT_EQ(triage_queue(), std::vector<std::string>{});
  // The summary watermark equal to the newest message: nothing newer, out.
  ASSERT_TRUE(set_summary(store(), "acct|thread:t", "Summary.", at(2), "model-a"));
  EXPECT_EQ(summary_queue(), std::vector<std::string>{});
  // An earlier watermark queues it again.
  testing::exec(db(), fmt::format("UPDATE chains SET summary_through_at = '{}'", at(1)));
  EXPECT_EQ(summary_queue(), queued);
  // Takes the chain out of the summary queue again. Otherwise it would still be queued from the
  // step before, and the check after the rebuild would prove nothing about m3.
  ASSERT_TRUE(set_summary_watermark(store(), "acct|thread:t", at(2)));

  insert(db(), partner_note({.id = "m3", .thread_id = "t", .received_at = at(3)}));
  // m3 has no chain yet, so the queue cannot see it.
  EXPECT_EQ(triage_queue(), std::vector<std::string>{});  // not before the rebuild gives it the chain
  rebuild();
  EXPECT_EQ(summary_queue(), queued);
  EXPECT_EQ(triage_queue(), queued);
  // The rebuild cleared the extraction watermark: triage reads from the
  // start. The reading it had stays on record.
  auto c = chain(store(), "acct|thread:t");
  ASSERT_TRUE(c && *c);
  EXPECT_EQ((*c)->extracted_through_at, std::nullopt);
  EXPECT_EQ((*c)->extracted_model, "model-a");

  // The model argument is stored as given, even when it names no model, and replaces the earlier
  // "model-a".
  ASSERT_TRUE(set_triage_watermark(store(), "acct|thread:t", at(3), "(starved)"));
  c = chain(store(), "acct|thread:t");
  ASSERT_TRUE(c && *c);
  EXPECT_EQ((*c)->extracted_through_at, at(3));
  EXPECT_EQ((*c)->extracted_model, "(starved)");
  // The test passes no value for this time, so it can only check that one was stored.
  EXPECT_TRUE((*c)->extracted_at.has_value());
  // An unknown chain is not an error.
  EXPECT_TRUE(set_triage_watermark(store(), "acct|thread:none", at(3), "m"));
}

TEST_F(ChainQueuesTest, OtherAccountsAreInNeitherQueue) {
  insert(db(), partner_note({.id = "a", .account = "a1", .thread_id = "t", .received_at = at(1)}));
  // Same thread id but another account, so it forms a chain of its own. It is also the newer one
  // and would head the queues if accounts were mixed.
  insert(db(), partner_note({.id = "b", .account = "a2", .thread_id = "t", .received_at = at(2)}));
  rebuild();
  // The queues follow the account stored under this key, not one passed by the caller.
  ASSERT_TRUE(sync_set(store(), key::kAccountId, "a1"));
  EXPECT_EQ(summary_queue(), (std::vector<std::string>{"a1|thread:t"}));
  EXPECT_EQ(triage_queue(), (std::vector<std::string>{"a1|thread:t"}));
}

TEST_F(ChainQueuesTest, TriageReadsEveryMessageAfterTheWatermarkOldestFirst) {
  // Stored first though it is the newest, so reading oldest first must come from received_at.
  insert(db(), partner_note({.id = "m3", .thread_id = "t", .subject = "Budget", .to_emails = "a@x.example\nb@x.example",
                             .cc_emails = "c@x.example", .received_at = at(3), .snippet = "s", .body = "b",
                             .direction = "out", .noise_class = "human"}));
  insert(db(), partner_note({.id = "m1", .thread_id = "t", .to_emails = std::nullopt, .received_at = at(1),
                             .snippet = std::nullopt, .direction = std::nullopt, .noise_class = std::nullopt}));
  insert(db(), partner_note({.id = "m2", .thread_id = "t", .received_at = at(2), .noise_class = "marketing"}));
  // Older than all the others, so it would be the first message read if the chain were not
  // checked.
  insert(db(), partner_note({.id = "o1", .thread_id = "other", .received_at = at(0)}));
  // Sets the chain by hand in place of a rebuild, as the read below selects by chain_id.
  testing::exec(db(), "UPDATE messages SET chain_id = 'acct|thread:t' WHERE thread_id = 't'");

  // No watermark means from the beginning, and the limit of 2 leaves m3 out. The marketing message
  // m2 is returned too: class decides whether a chain is queued, not which of its messages are
  // read.
  auto read = chain_messages_for_triage(store(), "acct|thread:t", std::nullopt, 2);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].id, "m1");
  EXPECT_EQ((*read)[1].id, "m2");
  // A NULL recipient field becomes an empty list, while the other NULL fields stay empty
  // optionals.
  EXPECT_EQ((*read)[0], (TriageMessage{.id = "m1", .from_email = "ann@partner.example", .subject = std::nullopt,
                                       .body = std::nullopt, .snippet = std::nullopt, .received_at = at(1),
                                       .noise_class = std::nullopt, .direction = std::nullopt, .to_emails = {},
                                       .cc_emails = {}}));

  // The watermark is exclusive: m2, received exactly at it, is not read again.
  read = chain_messages_for_triage(store(), "acct|thread:t", at(2), 25);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 1u);
  // Recipients are stored one per line and come back as separate entries.
  EXPECT_EQ(read->front(), (TriageMessage{.id = "m3", .from_email = "ann@partner.example", .subject = "Budget",
                                          .body = "b", .snippet = "s", .received_at = at(3), .noise_class = "human",
                                          .direction = "out", .to_emails = {"a@x.example", "b@x.example"},
                                          .cc_emails = {"c@x.example"}}));
}

TEST(TriageMessageClass, RanksTheExactClassWordsOnly) {
  // Rank 0 for "human" is a real rank and differs from having none, so a caller must test whether
  // there is a value, not whether it is nonzero. Case and surrounding spaces count: neither
  // "Human" nor "human " has a rank.
  const std::pair<std::optional<std::string>, std::optional<std::uint8_t>> cases[] = {
      {"human", 0},     {"transactional", 1}, {"calendar", 2}, {"notification", 3}, {"marketing", 4},
      {"Human", {}},    {" human", {}},       {"human ", {}},  {"spam", {}},        {"", {}},
      {std::nullopt, {}},
  };
  for (const auto& [stored, rank] : cases) {
    EXPECT_EQ(TriageMessage{.noise_class = stored}.class_rank(), rank) << stored.value_or("NULL");
  }
}

}  // namespace
}  // namespace ovel::store
