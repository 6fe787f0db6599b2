// The listing against a scripted server, for what dovecot will not do on
// request: announce Gmail's extension, refuse CAPABILITY or FETCH, hang up
// mid-answer, leave out INTERNALDATE or UIDVALIDITY, stall. Its EXAMINE
// gives no UIDNEXT, so every listing first asks for the UID of the folder's
// newest message ("UID SEARCH 3", the third of three) and searches up to it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ingest/imap/listing.h"
#include "ingest/imap/source.h"
#include "imap_scripted_kit.h"
#include "support/imap_script.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;
using testkit::ImapCommand;
using testkit::ImapHandler;
using testkit::ImapReply;

// Compared as part of the whole FETCH command, so the order of the header names counts too. PEEK
// lets the server hand over the headers without marking the message read.
constexpr std::string_view kHeaderItems =
    "BODY.PEEK[HEADER.FIELDS (MESSAGE-ID REFERENCES IN-REPLY-TO LIST-UNSUBSCRIBE LIST-ID PRECEDENCE)]";

// One FETCH response of the listing for `uid`.
std::string fetched(std::uint32_t uid, bool with_date = true, std::string_view extra = "") {
  // The literal's announced length is taken from this string; a wrong count would make the reader
  // end the header too early or swallow the closing bracket.
  const std::string header = fmt::format("Message-ID: <m{}@x>\r\n\r\n", uid);
  return fmt::format(
      "* {0} FETCH (UID {0} FLAGS (\\Seen){1}{2} ENVELOPE (NIL \"subject {0}\" ((\"Bob\" NIL \"bob\" \"x.org\")) NIL "
      "NIL NIL NIL NIL NIL NIL) BODY[HEADER.FIELDS (MESSAGE-ID)] {{{3}}}\r\n{4})",
      uid, with_date ? " INTERNALDATE \"01-Feb-2026 10:00:00 +0100\"" : "", extra, header.size(), header);
}

// Scripts the server's side of a listing and holds one source for the whole test, so that a second
// list() can go on with the session of the first or must sign in again. Tests change an answer by
// registering a handler for the same command again, also between two listings.
class ImapScriptedListingTest : public ::testing::Test {
 protected:
  ImapScriptedListingTest() {
    server_.on("LIST", [](const ImapCommand& c) {
      return ImapReply::lines({R"(* LIST (\HasNoChildren) "/" INBOX)", ImapScript::ok(c)});
    });
    examine("INBOX", 9);
  }

  // EXAMINE of `folder` answers this UIDVALIDITY (none: no code at all).
  void examine(std::string folder, std::optional<std::uint32_t> uidvalidity) {
    // Folders add up over calls, and the handler reads the map when the command arrives. A folder
    // that is not in the map, or is there without a value, still gets its EXISTS line and its OK,
    // only no UIDVALIDITY.
    examined_[folder] = uidvalidity;
    server_.on("EXAMINE", [this](const ImapCommand& c) {
      std::vector<std::string> lines = {"* 3 EXISTS"};
      for (const auto& [name, v] : examined_)
        if (c.args == "\"" + name + "\"" && v) lines.push_back(fmt::format("* OK [UIDVALIDITY {}] ok", *v));
      lines.push_back(c.tag + " OK [READ-ONLY] done");
      return ImapReply::lines(lines);
    });
  }
  // Every UID SEARCH answers these UIDs ("3 4 5"; "" for none).
  void search(std::string uids) {
    // The question for the newest message gets this same list, so its highest UID also becomes the
    // upper end of the range searched next: "1 2" leads to UID SEARCH UID 1:2.
    server_.on("UID SEARCH", [uids](const ImapCommand& c) {
      return ImapReply::lines({uids.empty() ? "* SEARCH" : "* SEARCH " + uids, ImapScript::ok(c)});
    });
  }
  void fetch(std::vector<std::string> responses) { testing_kit::fetch_answers(server_, std::move(responses)); }

  ImapSource& source() { return testing_kit::scripted_source(source_, ca_, server_); }
  Result<Listing> list(std::optional<std::string> cursor = std::nullopt) { return source().list_new(cursor, {}); }

  // For a first listing of INBOX on a fresh connection the order is CAPABILITY, LIST, EXAMINE, the
  // search for the newest message, the range search, the fetch. Tests that look at index 4 mean
  // the range search.
  std::vector<std::string> sent() { return testing_kit::sent_after_login(server_); }

  using ImapScript = testkit::ScriptedImapServer;
  // The order of these members matters: the server is built from the CA, and the source, declared
  // last, is destroyed first, while the server it talks to still exists.
  testkit::TestCa ca_;
  ImapScript server_{ca_};
  std::map<std::string, std::optional<std::uint32_t>> examined_;
  std::optional<ImapSource> source_;
};

// The thread id comes from Gmail's own number where the answer carries one. UID 2 comes without it
// and falls back to its Message-ID, so one missing item does not cost the message.
TEST_F(ImapScriptedListingTest, GmailItemsAreAskedForWhenTheServerAnnouncesThem) {
  server_.on("CAPABILITY", [](const ImapCommand& c) {
    return ImapReply::lines({"* CAPABILITY IMAP4rev1 X-GM-EXT-1", ImapScript::ok(c)});
  });
  search("1 2 3");
  fetch({fetched(1, true, " X-GM-THRID 1234"), fetched(2), fetched(3)});
  auto listing = list();
  ASSERT_TRUE(listing) << listing.error();
  const std::vector<std::string> commands = sent();
  // Must stop the test here if it fails: the next check forms an iterator six places in.
  ASSERT_GE(commands.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 6), (std::vector<std::string>{
                        "CAPABILITY",
                        R"(LIST "" "*")",
                        R"(EXAMINE "INBOX")",
                        "UID SEARCH 3",
                        "UID SEARCH UID 1:3",
                        fmt::format("UID FETCH 1,2,3 (ENVELOPE INTERNALDATE FLAGS X-GM-THRID {})", kHeaderItems),
                    }));
  ASSERT_EQ(listing->messages.size(), 3u);
  EXPECT_EQ(listing->messages[0].id, "imap:a1:INBOX:9:1");
  EXPECT_EQ(listing->messages[0].thread_id, "gmthrid:1234");
  EXPECT_EQ(listing->messages[1].thread_id, "ref:<m2@x>");
  // The scripted date is 10:00 at +0100, which is 09:00 in UTC.
  EXPECT_EQ(listing->messages[1].received_at.text(), "2026-02-01T09:00:00.000Z");
  EXPECT_TRUE(listing->messages[1].is_read);
  EXPECT_EQ(listing->list_marks.size(), 3u);
  EXPECT_EQ(listing->cursor, R"({"INBOX":{"uidvalidity":9,"last_uid":3}})");
  EXPECT_TRUE(listing->inline_bodies.empty() && listing->stale_prefixes.empty() && listing->recovered.empty());
  EXPECT_EQ(server_.connections(), 1u);
}

// A refusal is a complete answer, so the connection stays usable; the listing goes on without the
// Gmail item in its FETCH.
TEST_F(ImapScriptedListingTest, AServerThatRefusesCapabilityIsReadAsAPlainOne) {
  server_.on("CAPABILITY", [](const ImapCommand& c) { return ImapReply::lines({c.tag + " BAD not today"}); });
  search("1");
  fetch({fetched(1)});
  auto listing = list();
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(sent().back(), fmt::format("UID FETCH 1 (ENVELOPE INTERNALDATE FLAGS {})", kHeaderItems));
  EXPECT_EQ(listing->messages.size(), 1u);
  EXPECT_FALSE(listing->gmail || listing->spam);
}

// A CAPABILITY that never answers leaves the stream mid-answer: the listing
// signs in again rather than reading it.
TEST_F(ImapScriptedListingTest, ACapabilityThatTimesOutIsDroppedWithItsConnection) {
  // The handler stays silent on the second connection as well. Two connections in all, and not
  // more, show that the listing does not put the question again after signing in anew.
  server_.on("CAPABILITY", [](const ImapCommand&) { return ImapReply::silence(); });
  search("1");
  fetch({fetched(1)});
  auto listing = list();
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(listing->messages.size(), 1u);
  EXPECT_EQ(server_.connections(), 2u);
}

// The first two cases leave a stream that could still be used, the last two one that is closed or
// stuck mid-answer; the listing drops the session in all four. Each case then lists again with a
// working fetch and no cursor, so both messages must come back.
TEST_F(ImapScriptedListingTest, FailedFetchesEndTheListingAndTheSession) {
  struct Case {
    std::string name;
    ImapHandler handler;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"refused", [](const ImapCommand& c) { return ImapReply::lines({c.tag + " NO [SERVERBUG] try later"}); },
       "the mail server refused the fetch request (No)"},
      {"bad", [](const ImapCommand& c) { return ImapReply::lines({c.tag + " BAD what"}); },
       "the mail server refused the fetch request (Bad)"},
      {"closed", [](const ImapCommand&) { return ImapReply::lines({"* 1 FETCH (UID 1 FLAGS ("}, ImapReply::End::close); },
       "the mail server closed the connection while reading message details"},
      {"stalled", [](const ImapCommand&) { return ImapReply::silence(); },
       "the mail server did not answer (fetch 'INBOX' message details) within 1s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    search("1 2");
    server_.on("UID FETCH", c.handler);
    auto listing = list();
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error(), c.error);
    EXPECT_FALSE(source().live_session()) << "a failed listing drops its session";
    fetch({fetched(1), fetched(2)});
    // Counted after the failure, so the difference is the sign-in of the second listing alone.
    const std::size_t before = server_.connections();
    auto again = list();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->messages.size(), 2u);
    EXPECT_EQ(server_.connections(), before + 1) << "the next listing signs in afresh";
    // The successful listing leaves a live session; dropping it makes the next case fail on a
    // session of its own.
    source().drop_session();
  }
}

TEST_F(ImapScriptedListingTest, AMessageWithoutInternalDateIsLeftOutButItsUidCounts) {
  search("1 2 3");
  // The last response carries no UID, as when a server reports a flag change on its own; it can be
  // matched to no message and is passed over.
  fetch({fetched(1), fetched(2), fetched(3, false), "* 4 FETCH (FLAGS (\\Seen))"});
  auto listing = list();
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->messages.size(), 2u);
  EXPECT_EQ(listing->messages[1].id, "imap:a1:INBOX:9:2");
  EXPECT_EQ(listing->cursor, R"({"INBOX":{"uidvalidity":9,"last_uid":3}})") << "UID 3 is not searched again";
}

// The folder marked \Sent is chosen over the one merely named Sent, which is never examined.
// Without a UIDVALIDITY its UIDs cannot be tied to a generation, so no search is sent there, and
// the old entry stays so that a later listing can go on from UID 10.
TEST_F(ImapScriptedListingTest, AFolderWithoutUidvalidityIsSkippedAndKeepsItsEntry) {
  server_.on("LIST", [](const ImapCommand& c) {
    return ImapReply::lines(
        {R"(* LIST () "/" INBOX)", R"(* LIST (\Sent) "/" "Sent Items")", R"(* LIST () "/" Sent)", ImapScript::ok(c)});
  });
  examine("Sent Items", std::nullopt);
  search("");
  auto listing = list(R"({"INBOX":{"uidvalidity":9,"last_uid":0},"Sent Items":{"uidvalidity":4,"last_uid":10}})");
  ASSERT_TRUE(listing) << listing.error();
  // The newest message's search finds nothing either: the range stays open.
  EXPECT_EQ(sent(), (std::vector<std::string>{"CAPABILITY", R"(LIST "" "*")", R"(EXAMINE "INBOX")", "UID SEARCH 3",
                                              "UID SEARCH UID 1:*", R"(EXAMINE "Sent Items")"}));
  EXPECT_EQ(listing->cursor,
            R"({"INBOX":{"uidvalidity":9,"last_uid":0},"Sent Items":{"uidvalidity":4,"last_uid":10}})");
}

// One EXAMINE means that neither the marked inbox is read a second time nor the plain Sent folder
// in its place. The scripted EXAMINE gives a UIDVALIDITY only for the spelling INBOX, so the one
// message listed also shows that the folder was opened under that name.
TEST_F(ImapScriptedListingTest, AnInboxMarkedSentIsReadOnceAndAsTheInbox) {
  server_.on("LIST", [](const ImapCommand& c) {
    return ImapReply::lines({R"(* LIST (\Sent) "/" Inbox)", R"(* LIST () "/" Sent)", ImapScript::ok(c)});
  });
  search("1");
  fetch({fetched(1)});
  auto listing = list();
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(std::ranges::count_if(sent(), [](const std::string& c) { return c.starts_with("EXAMINE"); }), 1);
  ASSERT_EQ(listing->messages.size(), 1u);
  EXPECT_EQ(listing->messages[0].direction, "inbound");
}

TEST_F(ImapScriptedListingTest, AnUnreadableStoredCursorSendsNothing) {
  // Not JSON, an entry without its last_uid, and an empty string, which is a stored value and not
  // the same as having no cursor. The cursor is read before the sign-in, so a bad one costs no
  // connection.
  for (std::string stored : {"not json", R"({"INBOX":{"uidvalidity":9}})", ""}) {
    auto listing = list(stored);
    ASSERT_FALSE(listing) << stored;
    EXPECT_TRUE(listing.error().starts_with("could not read the stored IMAP cursor: ")) << listing.error();
  }
  EXPECT_EQ(server_.connections(), 0u);
}

// UIDs mean something only under their own UIDVALIDITY. With 5 stored and 6 answered, neither
// last_uid 100 nor ceiling 40 may be used: the search starts at 1, where going on from 101 would
// miss both messages.
TEST_F(ImapScriptedListingTest, ARenumberedFolderIsSearchedFromOneWithoutItsOldBacklog) {
  examine("INBOX", 6);
  search("1 2");
  fetch({fetched(1), fetched(2)});
  auto listing = list(R"({"INBOX":{"uidvalidity":5,"last_uid":100,"backfill_ceiling":40}})");
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(sent()[4], "UID SEARCH UID 1:2");
  EXPECT_EQ(sent().size(), 6u) << "no search below the old ceiling";
  // The closing colon keeps the prefix from also matching the ids of another generation, such as
  // 50.
  EXPECT_EQ(listing->stale_prefixes, std::vector<std::string>{"imap:a1:INBOX:5:"});
  EXPECT_EQ(listing->messages[0].id, "imap:a1:INBOX:6:1");
  EXPECT_EQ(listing->cursor, R"({"INBOX":{"uidvalidity":6,"last_uid":2}})");
}

TEST_F(ImapScriptedListingTest, WithoutNewMailTheHighestUidTheServerAnswersIsDropped) {
  search("3");
  auto listing = list(R"({"INBOX":{"uidvalidity":9,"last_uid":3}})");
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(sent().back(), "UID SEARCH 3") << "the newest message is one read: no other search, nothing fetched";
  EXPECT_TRUE(listing->messages.empty());
  EXPECT_EQ(listing->cursor, R"({"INBOX":{"uidvalidity":9,"last_uid":3}})");
}

// There are 1200 new UIDs, 101 to 1300, and a listing takes 1000: it fetches 301 to 1300 and
// leaves 300 as the new ceiling. Below that, 1 to 40 and 101 to 300 are still unread, while 41 to
// 100 were read earlier and go into listed_below.
TEST_F(ImapScriptedListingTest, AFullWindowOfNewMailPutsTheBacklogOffAndRaisesTheCeiling) {
  std::string uids;
  for (int uid = 101; uid <= 1300; ++uid) uids += fmt::format("{}{}", uid == 101 ? "" : " ", uid);
  search(uids);
  auto listing = list(R"({"INBOX":{"uidvalidity":9,"last_uid":100,"backfill_ceiling":40}})");
  ASSERT_TRUE(listing) << listing.error();
  const std::vector<std::string> commands = sent();
  ASSERT_EQ(commands.size(), 6u) << "the newest message, one search, one fetch, no search below the ceiling";
  EXPECT_EQ(commands[4], "UID SEARCH UID 101:1300");
  EXPECT_TRUE(commands[5].starts_with("UID FETCH 301,302,")) << commands[5].substr(0, 40);
  // What lies between the old ceiling and the new mail was listed before,
  // and the backlog reads around it rather than again.
  EXPECT_EQ(listing->cursor,
            R"({"INBOX":{"uidvalidity":9,"last_uid":1300,"backfill_ceiling":300,"listed_below":[[41,100]]}})");
  // The newest UID answered is now 300, below last_uid, so there is no new mail and the whole
  // window goes to the backlog. The seven UIDs fit in it, and both the ceiling and listed_below
  // leave the cursor.
  search("1 2 3 40 101 102 300");
  auto next = list(listing->cursor);
  ASSERT_TRUE(next) << next.error();
  const std::vector<std::string> after = sent();
  // Counted from the end, since the fetch comes last and the search just before it.
  EXPECT_EQ(after[after.size() - 2], "UID SEARCH UID 1:40,101:300");
  EXPECT_EQ(next->cursor, R"({"INBOX":{"uidvalidity":9,"last_uid":1300}})");
}

// What one envelope answer keeps is bounded in bytes: past its budget it
// keeps nothing, and says what it read, but reads the answer to its end, so
// the session serves the next command; answers for UIDs not asked for, or
// without one, count for nothing and are not kept.
TEST_F(ImapScriptedListingTest, AnEnvelopeAnswerPastItsBudgetKeepsNothingAndReadsToItsEnd) {
  fetch({fetched(1), "* 7 FETCH (UID 99 FLAGS (\\Seen))", "* 8 FETCH (FLAGS (\\Seen))", fetched(2)});
  auto session = source().session({});
  ASSERT_TRUE(session) << session.error();
  // The deadline is one point in time, shared by the three fetches below, not five seconds for
  // each.
  imap::Io io({}, imap::Clock::now() + 5s);
  const std::vector<std::uint32_t> uids = {1, 2};
  auto all = imap::fetch_envelope_answer(**session, uids, false, io);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->fetched.size(), 2u);
  EXPECT_EQ(all->answers, 2u);
  EXPECT_FALSE(all->over);
  EXPECT_EQ(all->bytes, imap::raw_bytes(all->fetched[0]) + imap::raw_bytes(all->fetched[1]));

  // One byte short of what both messages need. The answers and bytes reported are still those of
  // the full answer, so the caller learns what it would have taken.
  auto bounded = imap::fetch_envelope_answer(**session, uids, false, io, all->bytes - 1);
  ASSERT_TRUE(bounded) << bounded.error();
  EXPECT_TRUE(bounded->over);
  EXPECT_TRUE(bounded->fetched.empty());
  EXPECT_EQ(bounded->answers, 2u);
  EXPECT_EQ(bounded->bytes, all->bytes);

  // A budget met exactly is not exceeded. That this fetch works on the same session also shows the
  // one before left nothing unread in the stream.
  auto again = imap::fetch_envelope_answer(**session, uids, false, io, all->bytes);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->over);
  EXPECT_EQ(again->fetched.size(), 2u);
  EXPECT_EQ(server_.connections(), 1u);
}

// 4294967295 is the largest 32-bit value, and adding one to it would wrap round to 0 and search
// the folder from its start. The lower end of the range stays at the largest value instead, and
// the cursor comes back unchanged.
TEST_F(ImapScriptedListingTest, TheLastUidStaysAtTheLargestValue) {
  search("4294967295");
  auto listing = list(R"({"INBOX":{"uidvalidity":9,"last_uid":4294967295}})");
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(sent()[4], "UID SEARCH UID 4294967295:4294967295");
  EXPECT_EQ(listing->cursor, R"({"INBOX":{"uidvalidity":9,"last_uid":4294967295}})");
}

}  // namespace
}  // namespace ovel::ingest
