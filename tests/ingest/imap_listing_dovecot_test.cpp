// An IMAP account read into the index through the mail pass, against dovecot
// on loopback: the backlog worked off over passes, directions, a renumbered
// folder, and passes that find nothing new.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "imap_pass_fixture.h"

namespace ovel::ingest {
namespace {

// Each pass takes at most 1000 INBOX messages, and the cursor carries the rest over: last_uid is
// the highest UID read, backfill_ceiling the highest UID of the backlog still unread. Of 2500, the
// first pass reads 1501 to 2500 and leaves ceiling 1500. The second takes the 5 new ones first,
// then 995 older, down to 506. The third reads 1 to 505, and the ceiling goes.
TEST_F(ImapPassTest, ABacklogIsWorkedOffNewestFirstOverThreePasses) {
  deliver("INBOX", 2500);
  deliver("Sent", 3, kAddress);
  const std::string v = uidvalidity("INBOX"), w = uidvalidity("Sent");

  SyncReport first = pass();
  EXPECT_EQ(first.seen, 1003u);
  EXPECT_EQ(cursor(), fmt::format(R"({{"INBOX":{{"uidvalidity":{},"last_uid":2500,"backfill_ceiling":1500}},)"
                                  R"("Sent":{{"uidvalidity":{},"last_uid":3}}}})",
                                  v, w));
  // The UID is cut from the end of the id and compared as a number; as text, "900" would sort
  // above "1500".
  EXPECT_EQ(count(fmt::format("id LIKE 'imap:acct:INBOX:{0}:%' AND "
                              "CAST(substr(id, length('imap:acct:INBOX:{0}:') + 1) AS INTEGER) > 1500",
                              v)),
            1000)
      << "the newest thousand";

  deliver("INBOX", 5);
  SyncReport second = pass();
  EXPECT_EQ(second.seen, 1000u) << "5 new and 995 older";
  EXPECT_EQ(second.inserted, 1000u);
  EXPECT_EQ(cursor(), fmt::format(R"({{"INBOX":{{"uidvalidity":{},"last_uid":2505,"backfill_ceiling":505}},)"
                                  R"("Sent":{{"uidvalidity":{},"last_uid":3}}}})",
                                  v, w));

  SyncReport third = pass();
  EXPECT_EQ(third.seen, 505u);
  EXPECT_EQ(cursor(), fmt::format(R"({{"INBOX":{{"uidvalidity":{},"last_uid":2505}},)"
                                  R"("Sent":{{"uidvalidity":{},"last_uid":3}}}})",
                                  v, w));
  // 2505 in INBOX and 3 in Sent: a message listed by two passes, or by none, would show in this
  // total or in the seen counts above.
  EXPECT_EQ(count("1"), 2508);
  EXPECT_EQ(count("received_at NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T*.000Z'"), 0)
      << "every received time in UTC";
  EXPECT_EQ(count("is_read = 1"), 0) << "the listing marks nothing read";
}

// In Sent the folder decides the direction, whoever the sender is; in INBOX the sender's address
// does. The address is matched without regard to case but stored as the message spelled it.
TEST_F(ImapPassTest, SentMailIsOutboundAndTheOwnersOwnInboxMailToo) {
  deliver("Sent", 2, "stranger@elsewhere.example");
  dovecot_.deliver("Sent", mail(kAddress, "own"));
  dovecot_.deliver("INBOX", mail("ANN@Example.ORG", "to-self"));
  deliver("INBOX", 2);
  EXPECT_EQ(pass().seen, 6u);
  EXPECT_EQ(count("id LIKE 'imap:acct:Sent:%' AND direction = 'out'"), 3);
  EXPECT_EQ(count("subject = 'to-self' AND direction = 'out' AND from_email = 'ANN@Example.ORG'"), 1);
  EXPECT_EQ(count("id LIKE 'imap:acct:INBOX:%' AND direction = 'in'"), 2);
}

TEST_F(ImapPassTest, ARenumberedFolderIsReadAfreshAndItsOldRowsGo) {
  deliver("INBOX", 1010);
  // Read before the renumbering, because the check that the old rows are gone needs the old value.
  const std::string v = uidvalidity("INBOX");
  EXPECT_EQ(pass().seen, 1000u);
  ASSERT_NE(cursor().find(R"("backfill_ceiling":10)"), std::string::npos) << cursor();

  // The server renumbers INBOX; only UIDs 1 to 10 remain under the new
  // UIDVALIDITY. Were the old ceiling (10) still honoured, those ten would be
  // listed twice in one pass.
  dovecot_.doveadm({"expunge"}, {"mailbox", "INBOX", "uid", "11:1010"});
  dovecot_.doveadm({"mailbox", "update"}, {"--uid-validity", "777", "INBOX"});
  SyncReport after = pass();
  EXPECT_EQ(after.seen, 10u);
  EXPECT_EQ(count(fmt::format("id LIKE 'imap:acct:INBOX:{}:%'", v)), 0) << "the old generation is gone";
  EXPECT_EQ(count("id LIKE 'imap:acct:INBOX:777:%'"), 10);
  // The brace right after last_uid shows that no backfill_ceiling survived the renumbering.
  EXPECT_NE(cursor().find(R"("INBOX":{"uidvalidity":777,"last_uid":10})"), std::string::npos) << cursor();
}

// In IMAP a range ending in * takes in the folder's highest UID even when its start lies above it,
// so a search for 4:* still answers 3. The listing has to drop that answer itself, or each pass
// would read the last message again.
TEST_F(ImapPassTest, APassWithoutNewMailFetchesNothingAndKeepsTheCursor) {
  deliver("INBOX", 3);
  EXPECT_EQ(pass().seen, 3u);
  const std::string before = cursor();
  EXPECT_EQ(before,
            fmt::format(R"({{"INBOX":{{"uidvalidity":{},"last_uid":3}},"Sent":{{"uidvalidity":{},"last_uid":0}}}})",
                        uidvalidity("INBOX"), uidvalidity("Sent")))
      << "an empty folder: last_uid 0, no ceiling";
  EXPECT_EQ(pass().seen, 0u) << "the search's answer of UID 3 for 4:* is dropped";
  EXPECT_EQ(cursor(), before);
}

class ImapGermanServerTest : public ImapPassTest {
 protected:
  ImapGermanServerTest() : ImapPassTest(testkit::Dovecot::Options{.sent_folder = "Gesendet"}) {}
};

// Mail the founder sent from an alias and filed in the server's sent folder,
// whatever that folder is called, is the founder's own.
TEST_F(ImapGermanServerTest, MailInTheMarkedSentFolderIsOutboundFromAnyAddress) {
  dovecot_.deliver("Gesendet", mail("ann.alias@example.net", "from-alias"));
  dovecot_.deliver("INBOX", mail("ann.alias@example.net", "alias-in-inbox"));
  EXPECT_EQ(pass().seen, 2u);
  EXPECT_EQ(count("id LIKE 'imap:acct:Gesendet:%' AND subject = 'from-alias' AND direction = 'out'"), 1);
  EXPECT_EQ(count("subject = 'alias-in-inbox' AND direction = 'in'"), 1);
}

}  // namespace
}  // namespace ovel::ingest
