// Keyset paging over many messages that share a received time: every row
// exactly once, in (received_at DESC, id DESC) order, through both reads
// that page the mail.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "store/mail/mailbox.h"
#include "store/mail/message.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::exec;
using testing::minute;
using testing::with_conn;

class PagingTest : public testing::IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    exec(db(), "BEGIN");
    for (int i = 0; i < 1000; ++i) {
      // Ids out of insertion order, and only 12 distinct instants, one of
      // them shared by 400 messages.
      const std::string id = fmt::format("m{:04}", (i * 7919) % 1000);
      const std::string at = i < 400 ? minute(30) : minute(i % 11);
      // Every message holds "common"; one in ten holds "rare" too.
      const bool rare = i % 10 == 3;
      insert(db(), MessageRow{.id = id, .received_at = at, .snippet = rare ? "a rare common word" : "a common word"});
      want_.push_back({at, id});
      if (rare) rare_.push_back({at, id});
    }
    // Another account's mail is never on a page of this scope.
    insert(db(), MessageRow{.id = "other", .account = "b", .received_at = minute(30)});
    exec(db(), "COMMIT");
    std::ranges::sort(want_, std::greater<>());
    std::ranges::sort(rare_, std::greater<>());
  }

  // Pages through `page` with limit 7 until a short page.
  using Page = std::function<std::vector<std::pair<std::string, std::string>>(const std::optional<MailCursor>&)>;
  std::vector<std::pair<std::string, std::string>> walk(const Page& page) {
    std::vector<std::pair<std::string, std::string>> seen;
    std::optional<MailCursor> before;
    for (int pages = 0; pages < 1000; ++pages) {
      auto rows = page(before);
      EXPECT_LE(rows.size(), 7u);
      seen.insert(seen.end(), rows.begin(), rows.end());
      if (rows.size() < 7) break;
      before = MailCursor{rows.back().first, rows.back().second};
    }
    return seen;
  }

  std::vector<std::pair<std::string, std::string>> want_;
  std::vector<std::pair<std::string, std::string>> rare_;
};

TEST_F(PagingTest, RecentMessagesVisitEveryRowOnceInOrder) {
  const auto seen = walk([&](const std::optional<MailCursor>& before) {
    auto got = with_conn(store(),
                         [&](Conn& c) { return recent_messages_before(c, std::string("acct"), 7, false, before); });
    EXPECT_TRUE(got) << got.error();
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& m : got.value_or(std::vector<StoredMessage>{})) out.emplace_back(m.received_at, m.id);
    return out;
  });
  EXPECT_EQ(seen, want_);
}

TEST_F(PagingTest, MailboxPagesVisitEveryRowOnceInOrder) {
  // A search that matches many messages and one that matches few are paged
  // by different plans; both must keep the order and the cursor.
  const std::vector<std::pair<MailboxFilter, const std::vector<std::pair<std::string, std::string>>*>> cases = {
      {{}, &want_},
      {{.mailbox = "inbox"}, &want_},
      {{.query = "common word"}, &want_},
      {{.query = "rare"}, &rare_},
  };
  for (const auto& [filter, want] : cases) {
    const auto seen = walk([&](const std::optional<MailCursor>& before) {
      auto got = with_conn(store(), [&](Conn& c) { return mailbox_page(c, std::string("acct"), filter, before, 7); });
      EXPECT_TRUE(got) << got.error();
      std::vector<std::pair<std::string, std::string>> out;
      for (const auto& m : got.value_or(std::vector<MailboxRow>{})) out.emplace_back(m.received_at, m.id);
      return out;
    });
    EXPECT_EQ(seen, *want) << filter.mailbox.value_or("") << filter.query.value_or("");
  }
}

// A long conversation read as the open conversation reads it: a page at a
// time from its newest message, across the Inbox and Sent, every message once
// and in order, so that no page leaves a hole before the next; and every row
// of it, on a page of the conversation or of any mailbox, counts the whole
// conversation in its account, as many as the walk finds.
TEST_F(PagingTest, AConversationIsReadWholeFromItsNewestAPageAtATimeAndEveryRowCountsIt) {
  exec(db(), "BEGIN");
  std::vector<std::pair<std::string, std::string>> thread;
  for (int i = 0; i < 300; ++i) {
    const std::string id = fmt::format("long-{:03}", (i * 113) % 300);
    const std::string at = i < 90 ? minute(30) : minute(i % 13);
    insert(db(), MessageRow{.id = id, .thread_id = "long", .received_at = at, .direction = i % 2 ? "out" : "in"});
    thread.push_back({at, id});
  }
  // The same thread key in another account is another conversation.
  insert(db(), MessageRow{.id = "long-elsewhere", .account = "b", .thread_id = "long", .received_at = minute(30)});
  exec(db(), "COMMIT");
  std::ranges::sort(thread, std::greater<>());

  const auto counts_whole = [](const std::vector<MailboxRow>& rows) {
    for (const MailboxRow& r : rows)
      EXPECT_EQ(r.thread_total, r.thread_id == "long" ? 300 : 1) << r.id;
  };
  const auto seen = walk([&](const std::optional<MailCursor>& before) {
    auto got = with_conn(store(), [&](Conn& c) {
      return mailbox_page(c, std::string("acct"), MailboxFilter{.thread_id = "long"}, before, 7);
    });
    EXPECT_TRUE(got) << got.error();
    counts_whole(got.value_or(std::vector<MailboxRow>{}));
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& m : got.value_or(std::vector<MailboxRow>{})) out.emplace_back(m.received_at, m.id);
    return out;
  });
  EXPECT_EQ(seen, thread);

  for (const MailboxFilter& f : {MailboxFilter{}, MailboxFilter{.mailbox = "inbox"}, MailboxFilter{.mailbox = "sent"}}) {
    auto got = with_conn(store(), [&](Conn& c) { return mailbox_page(c, std::string("acct"), f, std::nullopt, -1); });
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(std::ranges::any_of(*got, [](const MailboxRow& r) { return r.thread_id == "long"; }));
    counts_whole(*got);
  }
}

}  // namespace
}  // namespace ovel::store
