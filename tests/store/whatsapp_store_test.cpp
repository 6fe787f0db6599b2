// The WhatsApp copy: batch upsert, watermark and forgetting.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "rt/clock.h"
#include "store/mail/whatsapp.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::store {
namespace {

// Derives the chat's kind from the address: an ending of "@g.us" makes it a group and anything
// else a dm. The chain id is the chat address behind "wa:", so two messages with the same id in
// different chats still get different chains.
WaMessage wa(const std::string& id, const std::string& chat, const std::string& sent_at,
             const std::optional<std::string>& text = "hello") {
  return WaMessage{.id = id,
                   .session_jid = chat,
                   .session_kind = chat.ends_with("@g.us") ? "group" : "dm",
                   .session_name = "Chat " + chat,
                   .chain_id = "wa:" + chat,
                   .sender_jid = "31600000001@s.whatsapp.net",
                   .sender_name = "Ana",
                   .is_from_me = false,
                   .sent_at = sent_at,
                   .msg_type = 0,
                   .text = text};
}

constexpr const char* kDm = "31600000001@s.whatsapp.net";
constexpr const char* kGroup = "120363000000000001@g.us";

class WhatsAppStoreTest : public testing::IndexTest {
 protected:
  // Folds the table into one string for comparison. COALESCE matters because in SQLite joining
  // NULL to text gives NULL, and group_concat skips NULLs, so a message without text would vanish
  // from the result. The inner ORDER BY fixes the order by chat and id.
  std::string rows() {
    return testing::text(db(), "SELECT group_concat(r, ' | ') FROM (SELECT session_jid || ' ' || id || ' ' || "
                               "COALESCE(text, '-') || ' ' || first_seen_at AS r FROM wa_messages "
                               "ORDER BY session_jid, id)");
  }

  // The clock supplies first_seen_at, so pinning it makes that column predictable. It is declared
  // before pin_, which refers to it and is therefore destroyed first.
  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T09:00:00Z")};
  rt::ScopedClock pin_{clock_};
};

TEST_F(WhatsAppStoreTest, AnEmptyBatchStoresNothing) {
  auto n = upsert_wa_messages(store(), {});
  ASSERT_TRUE(n) << n.error();
  // The first number counts messages new to the table and the second counts those already known
  // and rewritten.
  EXPECT_EQ(*n, (WaUpsert{0, 0}));
  EXPECT_EQ(wa_watermark(store()).value(), std::nullopt);
}

TEST_F(WhatsAppStoreTest, AKnownMessageIsRewrittenAndKeepsWhenItWasFirstSeen) {
  auto first = upsert_wa_messages(store(), {wa("A1", kDm, "2026-03-01T08:00:00.000Z", "draft text")});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (WaUpsert{1, 0}));

  // Moving the clock separates the two batches: A1 must keep 09:00 while A2 and A3 get 09:05.
  clock_.advance(std::chrono::minutes(5));
  // Besides the new text, this copy clears two fields and flips a flag, to show that a rewrite
  // also carries over missing values and does not keep the old ones.
  WaMessage edited = wa("A1", kDm, "2026-03-01T08:00:00.000Z", "edited text");
  edited.session_name = std::nullopt;
  edited.is_from_me = true;
  edited.sender_jid = std::nullopt;
  // The known message sits between two new ones, so the counts of 2 new and 1 rewritten cannot
  // come from looking at just the first or last entry.
  auto second = upsert_wa_messages(
      store(), {wa("A2", kDm, "2026-03-01T08:01:00.000Z"), edited, wa("A3", kDm, "2026-03-01T08:02:00.000Z")});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, (WaUpsert{2, 1}));
  EXPECT_EQ(rows(), fmt::format("{0} A1 edited text 2026-03-01T09:00:00.000Z | {0} A2 hello "
                                "2026-03-01T09:05:00.000Z | {0} A3 hello 2026-03-01T09:05:00.000Z",
                                kDm));
  // Reads as a cleared name, is_from_me set to 1, and a cleared sender.
  EXPECT_EQ(testing::text(db(), "SELECT COALESCE(session_name, '-') || is_from_me || COALESCE(sender_jid, '-') "
                                "FROM wa_messages WHERE id = 'A1'"),
            "-1-");
}

TEST_F(WhatsAppStoreTest, AStanzaIdIsOneMessagePerChat) {
  // The id alone does not identify a message; the chat is part of its key. Both copies count as
  // new.
  auto n = upsert_wa_messages(store(), {wa("X", kDm, "2026-03-01T08:00:00.000Z"),
                                        wa("X", kGroup, "2026-03-01T08:00:00.000Z")});
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, (WaUpsert{2, 0}));
  // Sorted by chain id, the group comes first because its address starts with 1 and the other with
  // 3.
  EXPECT_EQ(testing::text(db(), "SELECT group_concat(chain_id || ' ' || session_kind, ', ') FROM "
                                "(SELECT * FROM wa_messages ORDER BY chain_id)"),
            fmt::format("wa:{} group, wa:{} dm", kGroup, kDm));

  // Given twice in one batch: stored once, counted once each way.
  n = upsert_wa_messages(store(), {wa("Y", kDm, "2026-03-01T08:03:00.000Z", "one"),
                                   wa("Y", kDm, "2026-03-01T08:03:00.000Z", "two")});
  ASSERT_TRUE(n) << n.error();
  // The second copy finds the first one already there, so it counts as a rewrite, and its text
  // "two" is what remains.
  EXPECT_EQ(*n, (WaUpsert{1, 1}));
  EXPECT_EQ(testing::text(db(), "SELECT COUNT(*) || text FROM wa_messages WHERE id = 'Y'"), "1two");
}

TEST_F(WhatsAppStoreTest, AFailingMessageLeavesTheWholeBatchUnstored) {
  ASSERT_TRUE(upsert_wa_messages(store(), {wa("A1", kDm, "2026-03-01T08:00:00.000Z", "before")}));
  // The trigger makes SQLite refuse a single id. That message stands last in the batch, behind a
  // rewrite of A1 and a new A2, so both kinds of change have to be undone when it fails.
  testing::exec(db(), "CREATE TRIGGER refuse BEFORE INSERT ON wa_messages WHEN new.id = 'bad' "
                      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  auto n = upsert_wa_messages(store(), {wa("A1", kDm, "2026-03-01T08:00:00.000Z", "after"),
                                        wa("A2", kDm, "2026-03-01T08:01:00.000Z"),
                                        wa("bad", kDm, "2026-03-01T08:02:00.000Z")});
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "refused by the test");
  // A1 has its old text back and A2 is absent, which shows that the batch is stored whole or not
  // at all.
  EXPECT_EQ(rows(), fmt::format("{} A1 before 2026-03-01T09:00:00.000Z", kDm));
}

TEST_F(WhatsAppStoreTest, TheWatermarkIsTheLatestSendingOverEveryChat) {
  // The latest sending is in the middle of the batch and in the group, so taking the last message
  // given, or looking at one chat alone, would give a wrong answer.
  ASSERT_TRUE(upsert_wa_messages(store(), {wa("A", kDm, "2026-03-01T08:00:00.000Z"),
                                           wa("B", kGroup, "2026-03-02T07:00:00.000Z"),
                                           wa("C", kDm, "2026-03-01T23:00:00.000Z")}));
  EXPECT_EQ(wa_watermark(store()).value(), "2026-03-02T07:00:00.000Z");
}

TEST_F(WhatsAppStoreTest, ForgettingDeletesEveryMessageButNotTheConsent) {
  testing::exec(db(), "INSERT INTO integrations (id, enabled, opted_in_at) "
                      "VALUES ('whatsapp', 1, '2026-02-01T00:00:00.000Z')");
  // The unusual word gives the raw file search below something that will not turn up in the files
  // by chance.
  ASSERT_TRUE(upsert_wa_messages(store(), {wa("A", kDm, "2026-03-01T08:00:00.000Z", "meet at the zzquokkazz pier"),
                                           wa("B", kGroup, "2026-03-01T08:05:00.000Z")}));
  // Searches the bytes on disk rather than querying, because a deleted row is invisible to SQL
  // while its content may still sit in the file. A file that does not exist holds nothing.
  const auto file_holds = [&](const std::filesystem::path& p) {
    return std::filesystem::exists(p) && testkit::read_file(p).find("quokka") != std::string::npos;
  };
  // Without this check, the two searches at the end could pass simply because the text had never
  // reached the disk.
  ASSERT_TRUE(file_holds(wal_path()) || file_holds(path())) << "the text was never written";

  auto n = forget_whatsapp(store());
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(wa_watermark(store()).value(), std::nullopt);
  // The joined text is the id, enabled as 1, the opt-in time, and a dash for a revoked_at that is
  // still NULL.
  EXPECT_EQ(testing::text(db(), "SELECT id || enabled || opted_in_at || COALESCE(revoked_at, '-') FROM integrations"),
            "whatsapp12026-02-01T00:00:00.000Z-");
  // An ordinary SQLite DELETE can leave old content in free pages and in the write-ahead log, so
  // both files are searched.
  EXPECT_FALSE(file_holds(wal_path()));
  EXPECT_FALSE(file_holds(path()));
}

}  // namespace
}  // namespace ovel::store
