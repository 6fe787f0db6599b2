// Messages whose headers never end, through a whole pass against the hostile
// IMAP server: each field is stored cut to its cap and marked, and the cut
// rows are still found, shown and grouped like any other.
#include <gtest/gtest.h>

#include "hostile_pass_fixture.h"
#include "store/mail/field_caps.h"
#include "store/mail/search.h"
#include "text/unicode.h"

namespace ovel::ingest {
namespace {

class LongFieldsPass : public HostilePassTest {};

TEST_F(LongFieldsPass, EachFieldIsStoredCutAndTheRowStillWorks) {
  messages(1);
  testkit::HostileMessage subject = note(2);
  subject.subject_bytes = std::size_t{4} << 20;
  server_.add("INBOX", subject);
  testkit::HostileMessage crowd = note(3);
  crowd.to_addresses = 200'000;
  server_.add("INBOX", crowd);
  const SyncReport report = pass_or_throw(std::chrono::seconds(20));
  EXPECT_EQ(report.seen, 3u);
  EXPECT_EQ(report.bodies_fetched, 3u);

  // The subject: its first 2 KiB, after a word, marked; the same words the
  // server sent, unfolded.
  const std::string stored = text("SELECT subject FROM messages WHERE id = 'imap:acct:INBOX:1:2'");
  ASSERT_TRUE(stored.ends_with(store::kCutMark)) << stored.substr(0, 80);
  EXPECT_LE(stored.size(), store::kSubjectCap);
  EXPECT_GT(stored.size(), store::kSubjectCap - 512);
  EXPECT_TRUE(text::is_valid_utf8(stored));
  const std::string whole = server_.message_bytes("INBOX", 2);
  const std::size_t at = whole.find("Subject: ") + 9;
  std::string sent = whole.substr(at, 3 * store::kSubjectCap);
  for (std::size_t fold = sent.find("\r\n"); fold != std::string::npos; fold = sent.find("\r\n", fold))
    sent.erase(fold, 2);
  const std::string kept = stored.substr(0, stored.size() - store::kCutMark.size());
  EXPECT_EQ(sent.substr(0, kept.size()), kept);

  // Found by a word of it, as any subject is.
  const std::string first_word = kept.substr(0, kept.find(' '));
  auto hits = store::search(*store_, first_word, 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_TRUE(std::ranges::any_of(*hits, [](const store::SearchHit& h) { return h.id == "imap:acct:INBOX:1:2"; }))
      << first_word;

  // The To list: whole addresses in the server's order up to the cap, then
  // the mark; the sender and the subject of that message untouched.
  const std::string to = text("SELECT to_emails FROM messages WHERE id = 'imap:acct:INBOX:1:3'");
  EXPECT_LE(to.size(), store::kAddressListCap);
  EXPECT_TRUE(to.starts_with("recipient0000000@crowd.example\nrecipient0000001@crowd.example\n")) << to.substr(0, 80);
  EXPECT_TRUE(to.ends_with("@crowd.example\n" + std::string(store::kCutMark))) << to.substr(to.size() - 80);
  EXPECT_EQ(text("SELECT from_email || ' ' || subject FROM messages WHERE id = 'imap:acct:INBOX:1:3'"),
            "bob@partner.example note 3");
  EXPECT_EQ(text("SELECT body FROM messages WHERE id = 'imap:acct:INBOX:1:1'"), "Text 1.");
}

}  // namespace
}  // namespace ovel::ingest
