// The list of messages left out of the index and the count of failed body
// fetches: what each write keeps, what the cap drops, and what a record that
// no longer reads costs.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "index_rows.h"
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

// Each write answers how many of its messages the list did not name before,
// so that a message left out on every pass counts once.
TEST_F(SkippedTest, AMessageLeftOutAgainCountsOnce) {
  const SkippedMessage first[] = {left_out(1), left_out(2)};
  EXPECT_EQ(record_skipped(store(), "a", first).value(), 2u);
  const SkippedMessage again[] = {left_out(2, "still no sender"), left_out(3), left_out(3)};
  EXPECT_EQ(record_skipped(store(), "a", again).value(), 1u);
  EXPECT_EQ(record_skipped(store(), "a", again).value(), 0u);
  EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2", "3"}));
}

// The list shows the newest kSkippedKept and says how many more it no
// longer shows; a body given up whose entry is no longer shown stays given
// up (its count is kept), rather than being tried first again.
TEST_F(SkippedTest, PastTheCapTheOldestAreCountedNotShownAndTheirBodiesStayGivenUp) {
  testing::insert(db(), testing::MessageRow{.id = "imap:a:INBOX:9:1", .account = "a"});
  const std::vector<std::pair<std::string, std::string>> failed = {{"imap:a:INBOX:9:1", "timed out"}};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(note_body_fetches(store(), "a", failed, {}));
  std::vector<SkippedMessage> many;
  for (std::uint32_t uid = 1; uid <= kSkippedKept + 2; ++uid) many.push_back(left_out(uid));
  EXPECT_EQ(record_skipped(store(), "a", many).value(), kSkippedKept + 2);

  const std::vector<std::string> kept = ids();
  ASSERT_EQ(kept.size(), kSkippedKept);
  EXPECT_EQ(kept.front(), "3");
  EXPECT_EQ(skipped_not_shown(store(), "a").value(), 2u);
  const SkippedMessage one[] = {left_out(900)};
  ASSERT_TRUE(record_skipped(store(), "a", one));
  EXPECT_EQ(skipped_not_shown(store(), "a").value(), 3u);
  EXPECT_EQ(ids().front(), "4");
  auto all = all_skipped(store());
  ASSERT_TRUE(all);
  EXPECT_EQ(all->not_shown, 3u);
  EXPECT_EQ(all->messages.size(), kSkippedKept);
  auto tries = failed_bodies(store(), "a");
  ASSERT_TRUE(tries);
  ASSERT_EQ(tries->size(), 1u) << "the body given up is still counted";
  EXPECT_EQ(tries->begin()->second.tries, 3u);
}

// A list written by an earlier program, a bare array, still reads.
TEST_F(SkippedTest, AListWrittenAsABareArrayStillReads) {
  ASSERT_TRUE(sync_set(store(), key::mail_skipped("a"),
                       R"([{"id":"imap:a:INBOX:9:5","folder":"INBOX","uid":5,"reason":"r","at":"2026-03-01T09:00:00.000Z"}])"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"5"}));
  EXPECT_EQ(skipped_not_shown(store(), "a").value(), 0u);
  const SkippedMessage one[] = {left_out(6)};
  EXPECT_EQ(record_skipped(store(), "a", one).value(), 1u);
  EXPECT_EQ(ids(), (std::vector<std::string>{"5", "6"}));
}

TEST_F(SkippedTest, FailuresAreCountedPerMessageUntilItComesIn) {
  const std::vector<std::pair<std::string, std::string>> twice = {{"m1", "refused"}, {"m2", "timed out"}};
  ASSERT_TRUE(note_body_fetches(store(), "a", twice, {}));
  const std::vector<std::pair<std::string, std::string>> once = {{"m1", "refused again"}};
  const std::vector<std::string> settled = {"m2"};
  auto now = note_body_fetches(store(), "a", once, settled);
  ASSERT_TRUE(now) << now.error();
  ASSERT_EQ(now->size(), 1u);
  EXPECT_EQ(now->begin()->first, "m1");
  EXPECT_EQ(now->begin()->second.tries, 2u);
  EXPECT_EQ(now->begin()->second.last, "refused again");
  EXPECT_FALSE(now->begin()->second.at.empty()) << "each failure is stamped";
  auto read = failed_bodies(store(), "a");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, FailedBodies{}) << "m1 is not in the index: its count goes with it";

  // Nothing left to count removes the record.
  const std::vector<std::string> both = {"m1"};
  ASSERT_TRUE(note_body_fetches(store(), "a", {}, both));
  auto stored = sync_get(store(), key::mail_body_tries("a"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, std::nullopt);
}

// A count goes with its message: one the index no longer holds is
// forgotten; and a message given up whose text came in after all leaves
// the list of messages left out.
TEST_F(SkippedTest, ACountGoesWithItsMessageAndATextThatCameLeavesTheList) {
  for (const char* id : {"imap:a:INBOX:9:1", "imap:a:INBOX:9:2"}) testing::insert(db(), testing::MessageRow{.id = id, .account = "a"});
  const std::vector<std::pair<std::string, std::string>> failed = {
      {"imap:a:INBOX:9:1", "refused"}, {"imap:a:INBOX:9:2", "refused"}, {"imap:a:INBOX:9:3", "refused"}};
  ASSERT_TRUE(note_body_fetches(store(), "a", failed, {}));
  const SkippedMessage given_up[] = {left_out(1, "its text could not be fetched"), left_out(2, "no sender")};
  ASSERT_TRUE(record_skipped(store(), "a", given_up));

  auto tries = failed_bodies(store(), "a");
  ASSERT_TRUE(tries) << tries.error();
  EXPECT_EQ(tries->size(), 2u);
  EXPECT_FALSE(tries->contains("imap:a:INBOX:9:3"));
  EXPECT_EQ(failed_bodies(store(), "a").value().size(), 2u) << "what is gone stays gone";

  const std::vector<std::string> came = {"imap:a:INBOX:9:1"};
  ASSERT_TRUE(note_body_fetches(store(), "a", {}, came));
  EXPECT_EQ(ids(), (std::vector<std::string>{"2"}));
  EXPECT_EQ(failed_bodies(store(), "a").value().size(), 1u);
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
