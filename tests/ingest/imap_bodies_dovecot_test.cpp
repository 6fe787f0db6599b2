// What the mail pass brings in after the listing, against dovecot: bodies
// (nothing marked read on the server, HTML-only mail, charsets, recipients
// and groups), read and starred states changed elsewhere, and list marks of
// older mail.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "imap_pass_fixture.h"
#include "store/mail/counts.h"

namespace ovel::ingest {
namespace {

// An encoded word carrying `bytes` of `charset`, every byte as =XX.
std::string q_word(std::string_view charset, std::string_view bytes) {
  // Each byte is escaped, letters and spaces included, so no charset can put a raw "?" or space
  // into the header: "\x43\xe9" in ISO-8859-1 becomes =?ISO-8859-1?Q?=43=E9?=.
  std::string out = fmt::format("=?{}?Q?", charset);
  // The loop variable is unsigned so that 0xE9 prints as the two digits E9 whether or not plain
  // char is signed.
  for (unsigned char c : bytes) out += fmt::format("={:02X}", c);
  return out + "?=";
}

class ImapBodiesTest : public ImapPassTest {
 protected:
  // The subject is pasted between single quotes in the SQL, so it must hold no quote itself, and
  // each message in a test needs its own subject to be found by it.
  std::string body_of(std::string_view subject) {
    return text(fmt::format("SELECT body FROM messages WHERE subject = '{}'", subject));
  }
};

TEST_F(ImapBodiesTest, BodiesArriveWithoutMarkingAnythingRead) {
  dovecot_.deliver("INBOX", "From: bob@partner.example\r\nTo: ann@example.org\r\nSubject: plain\r\n"
                            "Date: Mon, 2 Feb 2026 10:00:00 +0000\r\n\r\nJust text.\r\n");
  // This mail has no text part, so its readable body can only come from the HTML; the script
  // element is there to show that its content is dropped and not just its tags.
  dovecot_.deliver("INBOX",
                   "From: bob@partner.example\r\nTo: ann@example.org\r\nSubject: html only\r\n"
                   "Date: Mon, 2 Feb 2026 11:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: text/html; charset=utf-8\r\n\r\n"
                   "<html><body><p>Hello <b>there</b></p><script>x()</script></body></html>\r\n");
  // The To line mixes a named group, a quoted display name inside it and a plain address after it.
  // The Cc group "Friends: ;" is empty and must add no recipient.
  dovecot_.deliver("Sent", "From: ann@example.org\r\nTo: Team: c@x.example, \"D\" <d@x.example>;, e@x.example\r\n"
                           "Cc: Friends: ;, f@x.example\r\nSubject: groups\r\n"
                           "Date: Mon, 2 Feb 2026 12:00:00 +0000\r\n\r\nTo the team.\r\n");
  dovecot_.deliver("INBOX", "From: bob@partner.example\r\nSubject: nobody\r\n"
                            "Date: Mon, 2 Feb 2026 13:00:00 +0000\r\n\r\nNo recipients.\r\n");

  SyncReport report = pass();
  EXPECT_EQ(report.bodies_fetched, 4u);
  EXPECT_TRUE(troubles().empty()) << troubles().front();

  // The flags are asked of the server itself after the pass, since reading BODY[] without PEEK
  // would set \Seen there while the local rows showed nothing of it.
  const std::string flags = dovecot_.doveadm({"-f", "flow", "fetch"}, {"flags", "mailbox", "*", "all"});
  std::size_t listed = 0;
  // Counting the "flags=" fields proves that doveadm listed all four messages; without it, an
  // empty answer would also pass the check that "Seen" is absent.
  for (std::size_t at = flags.find("flags="); at != std::string::npos; at = flags.find("flags=", at + 1)) ++listed;
  EXPECT_EQ(listed, 4u) << flags;
  EXPECT_EQ(flags.find("Seen"), std::string::npos) << flags;

  EXPECT_EQ(body_of("plain"), "Just text.\r\n");
  EXPECT_EQ(text("SELECT body_html FROM messages WHERE subject = 'plain'"), "<none>");
  EXPECT_NE(text("SELECT body_html FROM messages WHERE subject = 'html only'").find("<b>there</b>"),
            std::string::npos);
  const std::string readable = body_of("html only");
  EXPECT_NE(readable.find("Hello there"), std::string::npos) << readable;
  EXPECT_EQ(readable.find('<'), std::string::npos) << readable;
  EXPECT_EQ(readable.find("x()"), std::string::npos) << readable;

  // Addresses are stored one to a line in header order, with group names and display names left
  // out.
  EXPECT_EQ(text("SELECT to_emails FROM messages WHERE subject = 'groups'"), "c@x.example\nd@x.example\ne@x.example");
  EXPECT_EQ(text("SELECT cc_emails FROM messages WHERE subject = 'groups'"), "f@x.example");
  EXPECT_EQ(text("SELECT to_emails FROM messages WHERE subject = 'plain'"), "ann@example.org");
  // COALESCE lets a null and an empty column pass alike. It is needed because || with a null gives
  // null, which would hide what the other column holds.
  EXPECT_EQ(text("SELECT COALESCE(to_emails, '') || '|' || COALESCE(cc_emails, '') FROM messages "
                 "WHERE subject = 'nobody'"),
            "|");
  // The mail without recipients counts as fetched too, so an empty recipient list does not leave a
  // row waiting for its details.
  EXPECT_EQ(count("detail_fetched_at IS NULL"), 0);
}

// Each text travels twice, as an encoded word in the subject and as raw 8bit bytes in the body, so
// header and body decoding are checked separately against the same UTF-8.
TEST_F(ImapBodiesTest, EachCharsetGivesUtf8BodyAndSubject) {
  struct Case {
    std::string charset;
    std::string bytes;  // the text in that charset
    std::string utf8;
  };
  // The windows-1252 row uses 0x80, 0x93 and 0x94, which are control codes in ISO-8859-1, so
  // treating the two charsets as one would fail. ISO-2022-JP switches character sets by escape
  // sequences, which must survive to the decoder.
  const std::vector<Case> cases = {
      {"ISO-8859-1", "\x43\x61\x66\xe9\x20\x63\x72\xe8\x6d\x65", "Café crème"},
      {"windows-1252", "\x93\x71\x75\x6f\x74\x65\x64\x94\x20\x80\x35", "“quoted” €5"},
      {"KOI8-R", "\xf0\xd2\xc9\xd7\xc5\xd4\x20\xcd\xc9\xd2", "Привет мир"},
      {"Shift_JIS", "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd", "こんにちは"},
      {"ISO-2022-JP", "\x1b\x24\x42\x24\x33\x24\x73\x24\x4b\x24\x41\x24\x4f\x40\x24\x33\x26\x1b\x28\x42",
       "こんにちは世界"},
      {"GB2312", "\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7", "你好世界"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The index makes the Message-ID unique and is also the last digit of the seconds, so the Date
    // stays valid for at most ten cases.
    dovecot_.deliver("INBOX",
                     fmt::format("From: bob@partner.example\r\nTo: ann@example.org\r\nSubject: {}\r\n"
                                 "Message-ID: <cs{}@test.example>\r\nDate: Mon, 2 Feb 2026 10:00:0{} +0000\r\n"
                                 "MIME-Version: 1.0\r\nContent-Type: text/plain; charset={}\r\n"
                                 "Content-Transfer-Encoding: 8bit\r\n\r\n{}\r\n",
                                 q_word(c.charset, c.bytes), i, i, c.charset, c.bytes));
  }
  SyncReport report = pass();
  EXPECT_EQ(report.bodies_fetched, cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.charset);
    // Rows are found by the Message-ID inside thread_id because the subject is itself under test.
    // The angle brackets and "@" keep one index from matching a longer one.
    const std::string where = fmt::format("thread_id LIKE '%<cs{}@test.example>%'", i);
    EXPECT_EQ(text(fmt::format("SELECT subject FROM messages WHERE {}", where)), c.utf8);
    EXPECT_EQ(text(fmt::format("SELECT body FROM messages WHERE {}", where)), c.utf8 + "\r\n");
  }
}

class ImapRefreshTest : public ImapPassTest {
 protected:
  // Moves every folder's swept_at of the stored flag sweep back a year.
  void age_sweep() {
    const std::string key = "mail.flags.acct";
    std::string sweep = text(fmt::format("SELECT value FROM sync_state WHERE key = '{}'", key));
    // The search text is 12 characters long, so at + 12 is the first digit of the year. Four
    // digits replace four, which keeps later offsets valid: 2026-02-02 becomes 2000-02-02.
    for (auto at = sweep.find("\"swept_at\":\""); at != std::string::npos; at = sweep.find("\"swept_at\":\"", at + 1))
      sweep.replace(at + 12, 4, "2000");
    // The value is bound and not pasted in, as it is JSON full of quotes. A throw ends the whole
    // test, where a failed ASSERT would only leave this helper.
    if (auto e = db_->run("UPDATE sync_state SET value = ?1 WHERE key = ?2", sweep, key); !e)
      throw std::runtime_error(e.error());
  }
};

TEST_F(ImapRefreshTest, ReadStatesChangedElsewhereComeBackOnceTheSweepIsDue) {
  deliver("INBOX", 5);
  deliver("Sent", 2, kAddress);
  SyncReport first = pass();
  EXPECT_EQ(first.flags_changed, 0u);
  const std::string sweep = text("SELECT value FROM sync_state WHERE key = 'mail.flags.acct'");
  // One brace opens the outer object and one opens each folder's entry, so three means that both
  // INBOX and Sent were recorded.
  EXPECT_EQ(std::ranges::count(sweep, '{'), 3) << sweep;
  // With five messages, top 5 and below 1 span UIDs 1 to 5. The expected text stops at the opening
  // quote of swept_at because the time varies.
  const std::string walked =
      fmt::format(R"("INBOX":{{"uidvalidity":{},"top":5,"below":1,"swept_at":")", uidvalidity("INBOX"));
  EXPECT_NE(sweep.find(walked), std::string::npos)
      << "the first pass walked the whole folder: " << sweep;
  // The mailbox facets read the same text: every unread mark is confirmed.
  auto facets = store::mailbox_facets(*store_);
  ASSERT_TRUE(facets) << facets.error();
  EXPECT_EQ(facets->unread_without_flags, 0);
  ASSERT_TRUE(db_->exec("DELETE FROM sync_state WHERE key = 'mail.flags.acct'"));
  // All 5 inbox and 2 sent messages are unread, and with the sweep record gone none of those marks
  // counts as confirmed.
  EXPECT_EQ(store::mailbox_facets(*store_)->unread_without_flags, 7) << "without a sweep none is";
  // The saved record goes back with its recent swept_at; otherwise the next pass would find no
  // sweep and could not show that a folder rests.
  ASSERT_TRUE(db_->run("INSERT INTO sync_state (key, value, updated_at) VALUES ('mail.flags.acct', ?1, '')", sweep));

  dovecot_.doveadm({"flags", "add"}, {"\\Seen", "mailbox", "INBOX", "uid", "1:3"});
  EXPECT_EQ(pass().flags_changed, 0u) << "a folder walked within the day rests";
  EXPECT_EQ(count("is_read = 1"), 0);

  // Only the stored time changes here. The same three \Seen flags that the last pass left alone
  // are now picked up.
  age_sweep();
  EXPECT_EQ(pass().flags_changed, 3u);
  EXPECT_EQ(count("is_read = 1"), 3);
  EXPECT_TRUE(troubles().empty());
}

TEST_F(ImapRefreshTest, OlderMailGetsItsListMarkOnceAndARenamedFolderDoesNotStopTheRefresh) {
  for (int i = 0; i < 3; ++i)
    dovecot_.deliver("INBOX", fmt::format("From: list@lists.example\r\nTo: ann@example.org\r\nSubject: post {}\r\n"
                                          "List-Id: <dev.lists.example>\r\nMessage-ID: <post{}@lists.example>\r\n"
                                          "Date: Mon, 2 Feb 2026 10:00:00 +0000\r\n\r\nA post.\r\n",
                                          i, i));
  deliver("Sent", 2, kAddress);
  pass();
  // Only the three posts carry a List-Id; the two sent messages stay unmarked.
  EXPECT_EQ(count("bulk = 2"), 3) << "the listing reads the list headers of new mail";

  // Rows stored before the list headers were read, by a version that did
  // not: the walk gives them their mark, once.
  ASSERT_TRUE(db_->exec("UPDATE messages SET bulk = 0"));
  // The walk's record has to go along with the marks: while it says the walk is complete, cleared
  // marks are not restored, as the step after next shows.
  ASSERT_TRUE(db_->exec("DELETE FROM sync_state WHERE key = 'mail.lists.acct'"));
  pass();
  EXPECT_EQ(count("bulk = 2"), 3);
  const std::string walk = text("SELECT value FROM sync_state WHERE key = 'mail.lists.acct'");
  // A below of 1 means the walk reached the lowest possible UID, so nothing older is left to look
  // at.
  EXPECT_NE(walk.find(R"("below":1,"swept_at":")"), std::string::npos) << walk;

  ASSERT_TRUE(db_->exec("UPDATE messages SET bulk = 0"));
  pass();
  EXPECT_EQ(count("bulk = 2"), 0) << "a complete walk is not walked again";

  // The sent folder renamed on the server: its cursor entry stays, EXAMINE
  // answers NO, and the other folders are still swept.
  dovecot_.doveadm({"mailbox", "rename"}, {"Sent", "Sent Old"});
  ASSERT_TRUE(db_->exec("DELETE FROM sync_state WHERE key = 'mail.lists.acct'"));
  age_sweep();
  dovecot_.doveadm({"flags", "add"}, {"\\Flagged", "mailbox", "INBOX", "uid", "2"});
  SyncReport renamed = pass();
  // The refused folder is not reported as a trouble; the checks below show that INBOX still got
  // both its flag sweep and its list walk.
  EXPECT_TRUE(troubles().empty()) << troubles().front();
  EXPECT_EQ(renamed.flags_changed, 1u);
  EXPECT_EQ(count("is_starred = 1"), 1);
  EXPECT_EQ(count("bulk = 2"), 3) << "the inbox is walked again";
}

}  // namespace
}  // namespace ovel::ingest
