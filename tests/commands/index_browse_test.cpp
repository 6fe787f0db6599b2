// The index browsing commands over a seeded index, as the page reads them.
#include <vector>

#include <gtest/gtest.h>

#include "index_harness.h"
#include "store/mail/accounts.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/upsert.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// Reads a seeded index through the browsing commands and compares pages, conversations, identity
// and counts with known values. This helper reduces a page to its message ids in order, which is
// how the paging and filter cases are compared. Tests that need more mail upsert it directly, and
// they call reindex_chains when the new messages must belong to a conversation. The seeded mail is
// from early February 2026, and the added messages are dated around it to control what counts as
// newest.
std::vector<std::string> ids(const Json& page) {
  std::vector<std::string> out;
  for (const Json& row : page) out.push_back(row["id"].get<std::string>());
  return out;
}

TEST(IndexMailbox, TheFirstPageByteForByte) {
  IndexCommands c;
  c.seed();
  // The exact text is compared, so a change in key order or number format fails here, not just a
  // change in values. Explicit nulls must then give the same page as keys left out.
  EXPECT_EQ(text::dump_json(c.ok("index_mailbox")), testkit::kSeededFirstPage);
  EXPECT_EQ(c.ok("index_mailbox", R"({"limit":null,"beforeAt":null,"beforeId":null,"filter":null})"),
            c.ok("index_mailbox"));
}

TEST(IndexMailbox, CursorFilterAndMailboxNames) {
  IndexCommands c;
  c.seed();
  // Newest first, the order in which each case expects its ids. Messages 4 and 1 are unread, 1 is
  // starred, 3 has an attachment and 2 is the sent one.
  const std::vector<std::string> all{"imap:acct-1:INBOX:7:4", "imap:acct-1:INBOX:7:3", "imap:acct-1:Sent:7:2",
                                     "imap:acct-1:INBOX:7:1"};
  struct Case {
    std::string_view args;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"limit":2})", {all[0], all[1]}},
      // Half a cursor is no cursor.
      {R"({"beforeAt":"2026-02-02T08:00:00.000Z"})", all},
      {R"({"beforeId":"imap:acct-1:INBOX:7:3"})", all},
      {R"({"beforeAt":"2026-02-02T08:00:00.000Z","beforeId":"imap:acct-1:INBOX:7:3"})", {all[2], all[3]}},
      {R"({"filter":{"mailbox":"inbox"}})", {all[0], all[1], all[3]}},
      {R"({"filter":{"mailbox":" sent "}})", {all[2]}},
      // Names are compared exactly: a capitalised or unknown one is all mail.
      {R"({"filter":{"mailbox":"Inbox"}})", all},
      {R"({"filter":{"mailbox":"nope"}})", all},
      {R"({"filter":{"unread":true}})", {all[0], all[3]}},
      {R"({"filter":{"starred":true,"mailbox":"all"}})", {all[3]}},
      {R"({"filter":{"attachments":true}})", {all[1]}},
      {R"({"filter":{"query":"contract"}})", {all[0]}},
      {R"({"filter":{"query":"  "}})", all},
      // Spam carries neither stars nor classes.
      {R"({"filter":{"mailbox":"spam","starred":true}})", {}},
      {R"({"filter":{"mailbox":"spam","noiseClass":"human"}})", {}},
  };
  // The cursor needs both its time and its id, and the page starts after the message it names: the
  // cursor at message 3 gives 2 and 1. The mailbox name is trimmed before it is compared, so a
  // padded sent works while a capitalised Inbox does not. A query of blanks alone filters nothing.
  for (const auto& k : cases) EXPECT_EQ(ids(c.ok("index_mailbox", k.args)), k.want) << k.args;
}

TEST(IndexChains, AChainShowsItsOldestMessagesUpToTheLimit) {
  IndexCommands c;
  c.seed();
  constexpr std::int64_t kJanuary2025 = 1'735'689'600'000;  // 2025-01-01T00:00:00Z
  std::vector<store::NewMessage> long_thread;
  // One message a minute, so the times are distinct and rise with the id: 1000 is the oldest and
  // 1599 the newest, 599 minutes later. The thread is dated a year before the seeded mail so that
  // it does not become the newest chain.
  for (int i = 0; i < 600; ++i) {
    long_thread.push_back({.id = fmt::format("imap:acct-1:INBOX:7:{}", 1000 + i),
                           .account = "acct-1",
                           .thread_id = "t-long",
                           .subject = "Weekly numbers",
                           .from_email = "ops@example.com",
                           .received_at = store::ReceivedAt(text::from_unix_millis(kJanuary2025 + i * 60'000LL))});
  }
  ASSERT_TRUE(store::upsert_messages(c.store(), long_thread));
  // Upserting alone does not put messages in a chain; without this rebuild the lookup below would
  // answer null.
  ASSERT_TRUE(store::reindex_chains(c.store()));
  const Json chain = c.ok("index_chain_of", R"({"messageId":"imap:acct-1:INBOX:7:1000"})");
  ASSERT_TRUE(chain.is_object());
  // The chain counts all 600 messages, although a view returns only some of them.
  EXPECT_EQ(chain["messageCount"], Json(600));
  const std::string id = chain["id"].get<std::string>();

  const Json view = c.ok("index_chain", R"({"id":")" + id + R"("})");
  EXPECT_EQ(view["chain"], chain);
  // Without a limit the view stops at 500, counted from the oldest: ids 1000 to 1499. With a limit
  // of 10 it ends at 1009, so the messages left out are the latest ones.
  ASSERT_EQ(view["messages"].size(), 500u);
  EXPECT_EQ(view["messages"][0]["id"], Json("imap:acct-1:INBOX:7:1000"));
  EXPECT_EQ(view["messages"][499]["id"], Json("imap:acct-1:INBOX:7:1499"));
  // These are JSON strings, and comparing them as text gives time order because the timestamps
  // share one fixed-width form.
  for (std::size_t i = 1; i < view["messages"].size(); ++i)
    EXPECT_LT(view["messages"][i - 1]["receivedAt"], view["messages"][i]["receivedAt"]);

  const Json ten = c.ok("index_chain", R"({"id":")" + id + R"(","limit":10})");
  ASSERT_EQ(ten["messages"].size(), 10u);
  EXPECT_EQ(ten["messages"][9]["id"], Json("imap:acct-1:INBOX:7:1009"));

  // An unknown chain or message is an answer of null, not an error.
  EXPECT_EQ(c.ok("index_chain", R"({"id":"acct-1|nothing"})"), Json(nullptr));
  EXPECT_EQ(c.ok("index_chain_of", R"({"messageId":"imap:acct-1:INBOX:7:404"})"), Json(nullptr));
  // Stored after the last rebuild: no chain yet.
  ASSERT_TRUE(store::upsert_messages(
      c.store(), std::vector<store::NewMessage>{{.id = "imap:acct-1:INBOX:7:5000", .account = "acct-1",
                                                 .thread_id = "t-new", .from_email = "new@example.com",
                                                 .received_at = store::ReceivedAt(*text::parse_rfc3339("2026-02-04T00:00:00.000Z"))}}));
  EXPECT_EQ(c.ok("index_chain_of", R"({"messageId":"imap:acct-1:INBOX:7:5000"})"), Json(nullptr));
  // Newest chains first, at most the limit.
  const Json newest = c.ok("index_chains", R"({"limit":1})");
  ASSERT_EQ(newest.size(), 1u);
  // The message just stored is dated 4 February, later than this, but it has no chain yet, so the
  // newest chain is still the seeded one of 3 February.
  EXPECT_EQ(newest[0]["lastMessageAt"], Json("2026-02-03T09:15:00.000Z"));
}

TEST(IndexIdentity, WhoseIndexItIs) {
  IndexCommands empty;
  // An index without a mailbox still answers with all four keys: nulls and an empty list.
  EXPECT_EQ(text::dump_json(empty.ok("index_identity")),
            R"({"account":null,"mailAccount":null,"ownerEmails":[],"mailbox":null})");

  IndexCommands c;
  c.seed();
  // A display name of two blanks is no name.
  EXPECT_EQ(text::dump_json(c.ok("index_identity")),
            R"({"account":"acct-1","mailAccount":"acct-1","ownerEmails":["founder@example.com"],)"
            R"("mailbox":{"address":"Founder@Example.com","name":null}})");
  // The second mailbox has a display name and the first has none, so picking the wrong one would
  // change more than the address. Note that the owner list above holds the address in lowercase,
  // while the mailbox keeps its own spelling.
  ASSERT_TRUE(store::add_mail_account(c.store(), {.id = "acct-2", .provider = "imap", .address = "b@example.com",
                                                  .display_name = "Second", .auth_ref = "mail.acct-2",
                                                  .created_at = "2026-01-02T00:00:00.000Z"}));
  // The oldest mailbox is the one shown.
  EXPECT_EQ(c.ok("index_identity")["mailbox"]["address"], Json("Founder@Example.com"));
}

// The mark the Mail page compares before it reads its pages again: the same
// while nothing changes, moved by new mail.
TEST(IndexCounts, TheSizeCarriesThePagesChangeMark) {
  IndexCommands c;
  c.seed();
  // The mark is tested only for equality and for being a string; its content is not something to
  // rely on.
  const Json mark = c.ok("index_mailbox_size")["mark"];
  ASSERT_TRUE(mark.is_string());
  EXPECT_EQ(c.ok("index_mailbox_size")["mark"], mark);
  // The new message falls between seeded times, not at the top, and no chains are rebuilt, yet
  // both the mark and the total (4 to 5) must move.
  ASSERT_TRUE(store::upsert_messages(
      c.store(), std::vector<store::NewMessage>{{.id = "imap:acct-1:INBOX:7:9", .account = "acct-1", .thread_id = "t9",
                                                 .from_email = "ana@example.com",
                                                 .received_at = store::ReceivedAt(*text::parse_rfc3339("2026-02-03T08:00:00.000Z"))}}));
  const Json after = c.ok("index_mailbox_size");
  EXPECT_NE(after["mark"], mark);
  EXPECT_EQ(after["total"], Json(5));
}

TEST(IndexCounts, StatsSizeFacetsProgressAndTheLocalAnswer) {
  IndexCommands c;
  c.seed();
  const Json stats = c.ok("index_stats");
  EXPECT_EQ(stats["messages"], Json(testkit::kSeedMessages));
  // Four messages in three chains, so one conversation holds two of them.
  EXPECT_EQ(stats["chains"], Json(3));
  EXPECT_EQ(stats["oldestMessage"], Json("2026-02-01T10:00:00.000Z"));
  const Json size = c.ok("index_mailbox_size");
  EXPECT_EQ(size["total"], Json(4));
  EXPECT_EQ(size["unanalysed"], Json(2));
  EXPECT_TRUE(size["mark"].is_string());
  const Json facets = c.ok("index_mailbox_facets");
  // The facets must agree with the filters on the same seed: two unread, one starred and one with
  // an attachment.
  EXPECT_EQ(facets["unread"], Json(2));
  EXPECT_EQ(facets["starred"], Json(1));
  EXPECT_EQ(facets["attachments"], Json(1));
  const Json progress = c.ok("mail_progress");
  EXPECT_EQ(progress["account"], Json("acct-1"));
  // Download progress must give the same total as the mailbox size.
  EXPECT_EQ(progress["downloaded"]["total"], Json(4));
  // A question about the mailbox is answered from the index; a request to
  // act goes on to a model.
  const Json unread = c.ok("chat_local_answer", R"({"text":"how many unread emails?"})");
  EXPECT_EQ(unread["kind"], Json("unread_count"));
  // The same 2 as the unread facet, here put into a sentence for the chat.
  EXPECT_EQ(unread["summary"], Json("unread: 2"));
  EXPECT_EQ(c.ok("chat_local_answer", R"({"text":"draft a reply to ana"})"), Json(nullptr));
}

}  // namespace
}  // namespace ovel::commands
