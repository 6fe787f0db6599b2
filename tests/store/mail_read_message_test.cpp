// The message records, their reader, the text helpers and the reads of
// single messages and of received mail.
#include "store/mail/message.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "text/json.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::minute;
using testing::with_conn;
using Strings = std::vector<std::string>;

// read unwraps a single message for the tests that expect it to exist.
class MessageReadTest : public testing::IndexTest {
 protected:
  StoredMessage read(const std::string& id) {
    auto m = message(store(), id);
    EXPECT_TRUE(m) << m.error();
    // There are two levels to check: the outer one is whether the read worked, the inner one
    // whether the id was found.
    EXPECT_TRUE(m && *m) << "no message " << id;
    // On either failure an empty record is returned, so the caller's comparisons fail normally
    // instead of dereferencing nothing.
    return m && *m ? **m : StoredMessage{};
  }
};

// The dumped text is compared, not the parsed value, so a change in key order or a dropped null
// key fails the test.
TEST_F(MessageReadTest, JsonHasEveryKeyInOrderWithNullForAbsent) {
  insert(db(), MessageRow{.id = "hosted-1",
                          .thread_id = "t1",
                          .subject = std::nullopt,
                          .from_email = "Ana@Example.com",
                          .to_emails = "me@example.com\r\nyou@example.com\n",
                          .received_at = "2026-03-01T09:15:02.123Z",
                          .snippet = "Hi",
                          .body = "",
                          .server_body_state = "available",
                          .needs_reply = std::nullopt});
  // The stored recipients are one text with a line per address and mixed line endings, and they
  // come out as an array. An empty body is still a body, so hasBody is true beside "body":"". The
  // sender's capitals are kept.
  EXPECT_EQ(text::dump_json(text::Json(read("hosted-1"))),
            R"({"id":"hosted-1","chainId":null,"threadId":"t1","subject":null,"fromEmail":"Ana@Example.com",)"
            R"("fromName":null,"toEmails":["me@example.com","you@example.com"],)"
            R"("receivedAt":"2026-03-01T09:15:02.123Z","snippet":"Hi","hasBody":true,)"
            R"("serverBodyState":"available","body":"","intent":null,"urgency":null,"needsReply":null})");
}

// hasBody depends on whether a body is stored, not on its length, and needsReply keeps NULL apart
// from 0.
TEST_F(MessageReadTest, NeedsReplyAndBodyPresence) {
  struct Case {
    std::optional<std::int64_t> needs_reply;
    std::optional<std::string> body;
    text::Json needs_reply_json;
    bool has_body;
  };
  // The last case pairs the odd values: 2 reads as true like any nonzero number, and a missing
  // body gives false although needs_reply is set.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, nullptr, false},
      {0, "", false, true},
      {1, "text", true, true},
      {2, std::nullopt, true, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto id = "m" + std::to_string(i);
    insert(db(), MessageRow{.id = id, .body = cases[i].body, .needs_reply = cases[i].needs_reply});
    // The record is turned into JSON here, so the checks below cover the conversion as well as the
    // read.
    const text::Json j = read(id);
    EXPECT_EQ(j["needsReply"], cases[i].needs_reply_json) << id;
    EXPECT_EQ(j["hasBody"], cases[i].has_body) << id;
    EXPECT_EQ(j["body"], cases[i].body ? text::Json(*cases[i].body) : text::Json(nullptr)) << id;
  }
}

TEST(MessageText, Split) {
  // Pieces of zero length are dropped wherever they occur, so "a\r\nb\n\n" gives two entries and
  // "\n\n" gives none. Nothing is trimmed, sorted or merged.
  const std::vector<std::pair<std::optional<std::string>, Strings>> cases = {
      {"a\r\nb\n\n", {"a", "b"}},
      {std::nullopt, {}},
      {"", {}},
      {"\n\n", {}},
      {"one", {"one"}},
      {"a\nb", {"a", "b"}},
      {"  \nb", {"  ", "b"}},          // blank lines that are not empty stay
      {"A@x\nA@x\n", {"A@x", "A@x"}},  // duplicates and case kept
      {"a\r", {"a\r"}},                // a carriage return goes only with its line feed
      {"a\r\r\n", {"a\r"}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(split(in), want) << (in ? *in : "<none>");
}

TEST(MessageText, BareAddress) {
  // The address is taken between the last '<' and the last '>', so the second of two bracketed
  // addresses wins. Without a usable pair the whole text is used. Either way the result is trimmed
  // and lowercased. Empty brackets give an empty address and don't fall back to the name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ana Lima <Ana.Lima@Example.COM>", "ana.lima@example.com"},
      {"<a@x.org> <B@Y.org>", "b@y.org"},
      {"  Ben@Example.com\t", "ben@example.com"},
      {"ben> <x", "ben> <x"},  // the last '>' before the last '<': the whole text
      {"Name <>", ""},
      {"ÉLODIE@EXAMPLE.COM", "Élodie@example.com"},  // only ASCII letters fold
      {"Ana < ana@x.org >", "ana@x.org"},
      {"\u00a0ana@x.org\u2003", "ana@x.org"},  // Unicode white space trims
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(bare_address(in), want) << in;
}

TEST(MessageText, IsLocalId) {
  // Only the prefix counts, with its colon and in lower case: "imap:" alone is enough, "imap" is
  // not, and a leading blank spoils the match.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"imap:", true},     {"imap:acct:INBOX:7:42", true}, {"graph:", true}, {"graph:acct:AAMk", true},
      {"IMAP:x", false},   {"Graph:x", false},             {"graph", false}, {"imap", false},
      {"hosted-1", false}, {"", false},                    {" imap:x", false},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(is_local_id(id), want) << id;
}

// The row belongs to another account and is found all the same, since these reads take an id and
// no scope.
TEST_F(MessageReadTest, MessageAndDetailReadAnyAccountAndAbsentIsNotAnError) {
  insert(db(), MessageRow{.id = "imap:other:INBOX:1:5",
                          .account = "other",
                          .thread_id = "t",
                          .chain_id = "other|thread:t",
                          .subject = "Subject",
          .from_name = "Ana",
          .to_emails = "a@x\nb@x",
          .cc_emails = "c@x\r\n",
          .snippet = "s",
          .body = "b",
          .server_body_state = "purged",
          .body_purged_at = minute(3),
          .detail_fetched_at = minute(2),
          .is_read = 1,
          .is_starred = 0,
          .has_attachments = 7,
          .importance = 0.5,
          .intent = "ask",
          .urgency = "high",
          .needs_reply = 0,
          .analysis_summary = "sum",
          .direction = "in",
          .body_html = "<p>b</p>"});

  const auto m = read("imap:other:INBOX:1:5");
  EXPECT_EQ(m.chain_id, "other|thread:t");
  EXPECT_EQ(m.to_emails, (Strings{"a@x", "b@x"}));
  EXPECT_EQ(m.needs_reply, false);

  auto d = indexed_detail(store(), "imap:other:INBOX:1:5");
  ASSERT_TRUE(d && *d);
  // detail_fetched is true because the row has a fetch time; the record carries the fact and not
  // the time itself. received_at was not set on the row, so the fixture's default is expected
  // here.
  IndexedMessage want{.id = "imap:other:INBOX:1:5",
                      .thread_id = "t",
                      .subject = "Subject",
                      .from_email = "sender@example.com",
                      .from_name = "Ana",
                      .to_emails = {"a@x", "b@x"},
                      .cc_emails = {"c@x"},
                      .received_at = "2026-03-01T09:00:00.000Z",
                      .snippet = "s",
                      .body = "b",
                      .server_body_state = "purged",
                      .body_purged_at = minute(3),
                      .is_read = true,
                      .is_starred = false,
                      .has_attachments = true,
                      .importance = 0.5,
                      .direction = "in",
                      .detail_fetched = true,
                      .intent = "ask",
                      .urgency = "high",
                      .needs_reply = false,
                      .analysis_summary = "sum",
                      .body_html = "<p>b</p>"};
  EXPECT_EQ(**d, want);

  // Ids are compared exactly.
  for (const char* id : {"missing", "IMAP:other:INBOX:1:5", " imap:other:INBOX:1:5"}) {
    auto none = message(store(), id);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none) << id;
    auto no_detail = indexed_detail(store(), id);
    ASSERT_TRUE(no_detail) << no_detail.error();
    EXPECT_FALSE(*no_detail) << id;
  }
}

// read_message takes its columns by position, so a SELECT of literals can stand for a table row.
// That allows a NULL in places where an ordinary insert might not.
TEST_F(MessageReadTest, ReaderFailsOnNullInARequiredColumn) {
  with_conn(store(), [](Conn& conn) {
    // Every required column in turn: id, thread_id, from_email, received_at.
    for (int col : {0, 2, 4, 7}) {
      std::string cols;
      // Builds fourteen columns with a single NULL. For col = 2 the list starts 'x', 'x', NULL,
      // 'x'.
      for (int i = 0; i < 14; ++i) cols += (i ? ", " : "") + std::string(i == col ? "NULL" : "'x'");
      auto st = conn.prepare("SELECT " + cols);
      ASSERT_TRUE(st);
      // The statement must be on a row before the reader is called; otherwise a failure would say
      // nothing about the NULL.
      ASSERT_EQ(st->step(), true);
      auto m = read_message(*st);
      EXPECT_FALSE(m) << "column " << col;
    }
  });
}

// The rows surround the window: one on each edge, one just before it, and outgoing mail and a
// draft well inside it that must be left out by direction alone.
TEST_F(MessageReadTest, ReceivedCountsInboundOfTheWindowAndListsTheNewest) {
  insert(db(), MessageRow{.id = "at-since", .received_at = minute(0)});
  insert(db(), MessageRow{.id = "unknown", .received_at = minute(1), .direction = "unknown"});
  insert(db(), MessageRow{.id = "in", .received_at = minute(2), .direction = "in"});
  insert(db(), MessageRow{.id = "out", .received_at = minute(3), .direction = "out"});
  insert(db(), MessageRow{.id = "outbound", .received_at = minute(3), .direction = "outbound"});
  insert(db(), MessageRow{.id = "draft", .received_at = minute(3), .direction = "draft"});
  insert(db(), MessageRow{.id = "other-account", .account = "b", .received_at = minute(3)});
  insert(db(), MessageRow{.id = "at-until", .received_at = minute(10)});
  insert(db(), MessageRow{.id = "before", .received_at = minute(-1)});

  auto got = with_conn(store(), [](Conn& c) { return received(c, std::string("acct"), minute(0), minute(10), 2); });
  ASSERT_TRUE(got) << got.error();
  // The start of the window is included and its end is not: at-since, unknown and in make 3, and
  // at-until is left out. The limit of 2 shortens only the list, never the count.
  EXPECT_EQ(got->count, 3);
  ASSERT_EQ(got->messages.size(), 2u);
  EXPECT_EQ(got->messages[0].id, "in");
  EXPECT_EQ(got->messages[1].id, "unknown");

  auto all = with_conn(store(), [](Conn& c) { return received(c, std::nullopt, minute(0), minute(10), 10); });
  ASSERT_TRUE(all);
  EXPECT_EQ(all->count, 4);  // no scope: every account

  // With equal start and end the window is empty, even though "in" was received at exactly
  // minute(2).
  auto empty = with_conn(store(), [](Conn& c) { return received(c, std::nullopt, minute(2), minute(2), 10); });
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count, 0);
  EXPECT_TRUE(empty->messages.empty());
}

// Covers order, the unread filter, scope, limits and the cursor. Each row is a minute newer than
// the one before, so newest first is the reverse of insertion order.
TEST_F(MessageReadTest, RecentMessagesUnreadOnlyAndLimits) {
  insert(db(), MessageRow{.id = "a", .received_at = minute(1), .is_read = 1});
  insert(db(), MessageRow{.id = "b", .received_at = minute(2)});
  insert(db(), MessageRow{.id = "c", .received_at = minute(3), .is_read = 1});
  insert(db(), MessageRow{.id = "d", .account = "b", .received_at = minute(4)});
  auto ids = [&](std::int64_t limit, bool unread, std::optional<std::string> scope,
                 std::optional<MailCursor> before = std::nullopt) {
    auto got = with_conn(store(), [&](Conn& c) { return recent_messages_before(c, scope, limit, unread, before); });
    EXPECT_TRUE(got) << got.error();
    Strings out;
    for (const auto& m : got.value_or(std::vector<StoredMessage>{})) out.push_back(m.id);
    return out;
  };
  EXPECT_EQ(ids(10, false, "acct"), (Strings{"c", "b", "a"}));
  EXPECT_EQ(ids(10, true, "acct"), (Strings{"b"}));
  EXPECT_EQ(ids(10, false, std::nullopt), (Strings{"d", "c", "b", "a"}));
  EXPECT_EQ(ids(0, false, "acct"), Strings{});
  // As on the mailbox page, zero asks for nothing and a negative limit for everything.
  EXPECT_EQ(ids(-1, false, "acct"), (Strings{"c", "b", "a"}));
  // The empty time is what makes the cursor count as none; its id "zzz" has no effect.
  EXPECT_EQ(ids(10, false, "acct", MailCursor{"", "zzz"}), (Strings{"c", "b", "a"}));  // an empty cursor is none
  // The cursor's own row, c, is not repeated, so pages follow each other without overlap.
  EXPECT_EQ(ids(10, false, "acct", MailCursor{minute(3), "c"}), (Strings{"b", "a"}));

  // The count takes only a scope: it includes read and unread messages alike, 3 in this account
  // and 4 in the whole index.
  auto n = with_conn(store(), [](Conn& c) { return scoped_message_count(c, std::string("acct")); });
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3);
  auto all = with_conn(store(), [](Conn& c) { return scoped_message_count(c, std::nullopt); });
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, 4);
}

}  // namespace
}  // namespace ovel::store
