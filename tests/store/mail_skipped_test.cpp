// The list of messages left out of the index and the count of failed body
// fetches: what each write keeps, what the cap drops, and what a record that
// no longer reads costs.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "store/keys.h"
#include "store/mail/skipped.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

SkippedMessage left_out(std::uint32_t uid, std::string reason = "no sender") {
  return {.id = fmt::format("imap:a:INBOX:9:{}", uid), .folder = "INBOX", .uid = uid, .reason = std::move(reason),
          .at = "2026-03-01T09:00:00.000Z"};
}

class SkippedTest : public testing::IndexTest {
 protected:
  std::vector<std::string> ids(std::string_view account = "a") {
    auto list = skipped_messages(store(), account);
    EXPECT_TRUE(list) << list.error();
    std::vector<std::string> out;
    for (const auto& m : list.value_or(std::vector<SkippedMessage>{})) out.push_back(m.id.substr(m.id.rfind(':') + 1));
    return out;
  }
};

TEST_F(SkippedTest, AMessageListedAgainMovesToTheEndWithItsNewReasonAndAccountsStayApart) {
  const SkippedMessage first[] = {left_out(1), left_out(2), left_out(3)};
  ASSERT_TRUE(record_skipped(store(), "a", first));
  const SkippedMessage again[] = {left_out(2, "could not be read"), left_out(2, "still no sender")};
  ASSERT_TRUE(record_skipped(store(), "a", again));
  const SkippedMessage other[] = {left_out(7)};
  ASSERT_TRUE(record_skipped(store(), "b", other));

  EXPECT_EQ(ids(), (std::vector<std::string>{"1", "3", "2"}));
  auto list = skipped_messages(store(), "a");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->back().reason, "still no sender");
  EXPECT_EQ(ids("b"), (std::vector<std::string>{"7"}));
  text::Json j = list->back();
  EXPECT_EQ(text::dump_json(j),
            R"({"id":"imap:a:INBOX:9:2","folder":"INBOX","uid":2,"reason":"still no sender","at":"2026-03-01T09:00:00.000Z"})");

  // A generation the index dropped takes its entries with it.
  auto gone = forget_skipped(store(), "a", "imap:a:INBOX:9:", {});
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, 3u);
  EXPECT_TRUE(ids().empty());
  EXPECT_EQ(ids("b"), (std::vector<std::string>{"7"}));
}

// The list keeps the newest kSkippedKept; a body given up whose entry falls
// off the end is forgotten by the failure count too, so that it is tried
// again rather than never.
TEST_F(SkippedTest, TheOldestEntriesGoBeyondTheCapAndTheirBodiesAreTriedAgain) {
  const std::vector<std::pair<std::string, std::string>> failed = {{"imap:a:INBOX:9:1", "timed out"}};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(note_body_fetches(store(), "a", failed, {}));
  std::vector<SkippedMessage> many;
  for (std::uint32_t uid = 1; uid <= kSkippedKept + 2; ++uid) many.push_back(left_out(uid));
  ASSERT_TRUE(record_skipped(store(), "a", many));

  const std::vector<std::string> kept = ids();
  ASSERT_EQ(kept.size(), kSkippedKept);
  EXPECT_EQ(kept.front(), "3");
  auto tries = failed_bodies(store(), "a");
  ASSERT_TRUE(tries);
  EXPECT_TRUE(tries->empty());
}

TEST_F(SkippedTest, FailuresAreCountedPerMessageUntilItComesIn) {
  const std::vector<std::pair<std::string, std::string>> twice = {{"m1", "refused"}, {"m2", "timed out"}};
  ASSERT_TRUE(note_body_fetches(store(), "a", twice, {}));
  const std::vector<std::pair<std::string, std::string>> once = {{"m1", "refused again"}};
  const std::vector<std::string> settled = {"m2"};
  auto now = note_body_fetches(store(), "a", once, settled);
  ASSERT_TRUE(now) << now.error();
  EXPECT_EQ(*now, (FailedBodies{{"m1", {2, "refused again"}}}));
  auto read = failed_bodies(store(), "a");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, *now);

  // Nothing left to count removes the record.
  const std::vector<std::string> both = {"m1"};
  ASSERT_TRUE(note_body_fetches(store(), "a", {}, both));
  auto stored = sync_get(store(), key::mail_body_tries("a"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, std::nullopt);
}

TEST_F(SkippedTest, ARecordThatNoLongerReadsStartsAfresh) {
  ASSERT_TRUE(sync_set(store(), key::mail_skipped("a"), "[{\"id\": 5}, not json"));
  ASSERT_TRUE(sync_set(store(), key::mail_body_tries("a"), "{\"m1\": {\"tries\": -1}}"));
  EXPECT_TRUE(ids().empty());
  auto tries = failed_bodies(store(), "a");
  ASSERT_TRUE(tries);
  EXPECT_TRUE(tries->empty());
  const SkippedMessage one[] = {left_out(4)};
  ASSERT_TRUE(record_skipped(store(), "a", one));
  EXPECT_EQ(ids(), (std::vector<std::string>{"4"}));
}

}  // namespace
}  // namespace ovel::store
