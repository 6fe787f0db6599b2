// A message of many megabytes on its way from the server into the index:
// its text arrives whole up to the cap, cut at a word or a character past it
// with a line that says so.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "hostile_pass_fixture.h"
#include "ingest/imap/message.h"
#include "ingest/imap/sentences.h"
#include "store/mail/field_caps.h"
#include "text/unicode.h"

namespace ovel::ingest {
namespace {

using imap::kBodyTextCap;

TEST(LargeMessage, TextAndHtmlPastTheCapAreCutAtAWordOrACharacterAndMarked) {
  struct Case {
    std::string name;
    std::string content_type;
    std::string body;
    std::string mark;
    std::size_t kept;  // bytes of the body before the mark
  };
  const std::string lines = [] {
    std::string s;
    while (s.size() < kBodyTextCap + 5000) s += "a line of the report\n";
    return s;
  }();
  std::string accents;  // two bytes a character, no white space at all
  while (accents.size() < kBodyTextCap + 3) accents += "\xc3\xa9";
  const std::string html = "<p>" + lines;
  const std::vector<Case> cases = {
      {"text cut after its last word", "text/plain", lines, std::string(imap::sentence::kTextCutMark),
       lines.find_last_of("\n ", kBodyTextCap)},
      {"text cut at a character", "text/plain", accents, std::string(imap::sentence::kTextCutMark), kBodyTextCap},
      {"HTML cut and marked as HTML", "text/html", html, std::string(imap::sentence::kHtmlCutMark),
       html.find_last_of("\n ", kBodyTextCap)},
      {"text at the cap is kept whole", "text/plain", lines.substr(0, kBodyTextCap), "", kBodyTextCap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = "Subject: big\r\nContent-Type: " + c.content_type + "; charset=utf-8\r\n\r\n" + c.body;
    auto parsed = imap::parse_message_taking(std::move(message));
    ASSERT_TRUE(parsed);
    const std::string& got = c.content_type == "text/html" ? *parsed->html : *parsed->text;
    ASSERT_EQ(got.size(), c.kept + c.mark.size());
    EXPECT_EQ(got.substr(0, c.kept), c.body.substr(0, c.kept));
    EXPECT_EQ(got.substr(c.kept), c.mark);
    EXPECT_TRUE(text::is_valid_utf8(got));
  }
}

// However many parts a message's text comes from, it keeps what one part
// would; a To header of a hundred thousand addresses keeps whole addresses up
// to the list's cap, and says that it was cut.
TEST(LargeMessage, ADigestKeepsOneCapOfTextAndALongToListIsCut) {
  std::string lines;
  while (lines.size() < (std::size_t{4} << 20)) lines += "a line of the digest\n";
  std::string digest = "Subject: digest\r\nTo: ";
  for (int i = 0; i < 100'000; ++i) digest += fmt::format("recipient{:06}@crowd.example,\r\n ", i);
  digest += "ann@x.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/digest; boundary=d\r\n\r\n";
  for (int i = 1; i <= 3; ++i) digest += fmt::format("--d\r\n\r\nSubject: part {}\r\n\r\n", i) + lines + "\r\n";
  digest += "--d--\r\n";
  auto parsed = imap::parse_message_taking(std::move(digest));
  ASSERT_TRUE(parsed && parsed->text);
  const std::string& text = *parsed->text;
  EXPECT_LE(text.size(), kBodyTextCap + imap::sentence::kTextCutMark.size());
  EXPECT_TRUE(text.ends_with(imap::sentence::kTextCutMark));
  EXPECT_TRUE(text.starts_with(lines.substr(0, 1000)));
  EXPECT_NE(text.find("\n\n" + lines.substr(0, 1000)), std::string::npos) << "the second part follows the first";

  ASSERT_GT(parsed->to.size(), 1000u);
  EXPECT_EQ(parsed->to.front(), "recipient000000@crowd.example");
  EXPECT_EQ(parsed->to[1000], "recipient001000@crowd.example");
  EXPECT_EQ(parsed->to.back(), store::kCutMark);
  std::size_t joined = 0;
  for (const std::string& a : parsed->to) joined += a.size() + 1;
  EXPECT_LE(joined, store::kAddressListCap + 1);
}

class LargeMessagePass : public HostilePassTest {};

// Through a whole pass: a message past the cap between two small ones is
// stored cut and marked, and its neighbours whole.
TEST_F(LargeMessagePass, IsStoredCutAndItsNeighboursWhole) {
  messages(3);
  testkit::HostileMessage big = note(2);
  big.text_bytes = kBodyTextCap + (1 << 20);
  server_.add("INBOX", big);
  const SyncReport report = pass_or_throw(std::chrono::seconds(20));
  EXPECT_EQ(report.bodies_fetched, 3u);
  const std::string stored = text("SELECT body FROM messages WHERE id = 'imap:acct:INBOX:1:2'");
  const std::string whole = server_.message_bytes("INBOX", 2);
  const std::string sent = whole.substr(whole.find("\r\n\r\n") + 4);
  ASSERT_TRUE(stored.ends_with(imap::sentence::kTextCutMark));
  const std::size_t kept = stored.size() - imap::sentence::kTextCutMark.size();
  EXPECT_LE(kept, kBodyTextCap);
  EXPECT_GT(kept, kBodyTextCap - 1024);
  EXPECT_EQ(stored.substr(0, kept), sent.substr(0, kept));
  EXPECT_EQ(text("SELECT body FROM messages WHERE id = 'imap:acct:INBOX:1:3'"), "Text 3.");
  EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace ovel::ingest
