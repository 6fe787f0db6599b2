// The flag sweep and the list-mark walk against a scripted server: how the
// answers are read, folders that cannot be read, refusals and what a failed
// refresh keeps.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ingest/imap/source.h"
#include "rt/clock.h"
#include "imap_scripted_kit.h"
#include "support/imap_script.h"
#include "text/time.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;
using testkit::ImapCommand;
using testkit::ImapReply;
using ImapScript = testkit::ScriptedImapServer;

// Runs ImapSource's flag sweep and list-mark walk against canned server answers and compares both
// the results and the exact commands sent. A refresh takes a cursor with each folder's last known
// UID and the progress stored by an earlier run, reads UIDs in windows from the top down, and
// returns its findings with the new progress. The EXAMINE handler answers from examined_, and each
// test scripts UID FETCH for itself. Time is pinned to this instant, so the swept_at stamps in the
// expected JSON are exact.
constexpr std::string_view kNow = "2026-02-02T10:00:00.000Z";
// Compared literally with the command the server saw, so the order and spelling of the items
// matter. PEEK keeps the read from setting \Seen on the server.
constexpr std::string_view kListItems = "(BODY.PEEK[HEADER.FIELDS (LIST-UNSUBSCRIBE LIST-ID PRECEDENCE)])";

class ImapScriptedRefreshTest : public ::testing::Test {
 protected:
  ImapScriptedRefreshTest() {
    examine("INBOX", 9);
    // The handler looks into examined_ when a command arrives, not when it is installed, so a test
    // can add or change folders with examine() at any later point.
    server_.on("EXAMINE", [this](const ImapCommand& c) {
      for (const auto& [name, v] : examined_) {
        if (c.args != "\"" + name + "\"") continue;
        if (!v) return ImapReply::lines({c.tag + " NO [NONEXISTENT] Mailbox doesn't exist"});
        // The 3 in EXISTS plays no part in the windows: these come from the cursor's last_uid,
        // which is why a test can have 12000 UIDs read from this folder.
        return ImapReply::lines({"* 3 EXISTS", fmt::format("* OK [UIDVALIDITY {}] ok", *v), c.tag + " OK done"});
      }
      // A folder that no test registered gets the same answer as one registered without a
      // UIDVALIDITY, so leaving a folder out is enough to make it missing.
      return ImapReply::lines({c.tag + " NO [NONEXISTENT] Mailbox doesn't exist"});
    });
  }

  // EXAMINE of `folder` answers this UIDVALIDITY; none: NO [NONEXISTENT].
  void examine(std::string folder, std::optional<std::uint32_t> uidvalidity) { examined_[folder] = uidvalidity; }
  void fetch(std::vector<std::string> responses) { testing_kit::fetch_answers(server_, std::move(responses)); }

  // Creates the source on the first call and returns the same one afterwards, so a session opened
  // by one refresh is there for the next within a test.
  ImapSource& source() { return testing_kit::scripted_source(source_, ca_, server_); }
  auto flags(std::string_view cursor, std::optional<std::string> stored = std::nullopt) {
    return source().refresh_flags(cursor, stored, {});
  }
  auto lists(std::string_view cursor, std::optional<std::string> stored = std::nullopt) {
    return source().refresh_list_marks(cursor, stored, {});
  }

  std::vector<std::string> sent() { return testing_kit::sent_after_login(server_); }

  // Members are built in this order and destroyed in reverse: the clock exists before scoped_
  // takes it, the CA before the server that uses it, and the source goes first, while its server
  // still stands.
  rt::FakeClock clock_{*text::parse_rfc3339(kNow)};
  rt::ScopedClock scoped_{clock_};
  testkit::TestCa ca_;
  ImapScript server_{ca_};
  std::map<std::string, std::optional<std::uint32_t>> examined_;
  std::optional<ImapSource> source_;
};

TEST_F(ImapScriptedRefreshTest, FlagsAreTakenByUidWithinTheWindow) {
  // UIDs 1 to 3 count, whatever the order of the items; UID 3 comes without FLAGS and is taken as
  // unread and unstarred. UID 9 lies outside the requested 1:5, the fourth answer has no UID to
  // file it under, and EXISTS is no FETCH answer, so these three leave no trace.
  fetch({
      "* 1 FETCH (UID 1 FLAGS (\\Seen \\Answered))",
      "* 2 FETCH (FLAGS (\\Flagged) UID 2)",
      "* 3 FETCH (UID 3)",
      "* 9 FETCH (UID 9 FLAGS (\\Seen))",
      "* 4 FETCH (FLAGS (\\Seen))",
      "* 5 EXISTS",
  });
  auto got = flags(R"({"INBOX":{"uidvalidity":9,"last_uid":5}})");
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(*got);
  // An id is built from account, folder, UIDVALIDITY and UID, so UID 1 of INBOX under 9 is
  // "imap:a1:INBOX:9:1". The two flags are read and starred, in that order.
  const std::vector<store::FlagChange> want = {
      {"imap:a1:INBOX:9:1", true, false}, {"imap:a1:INBOX:9:2", false, true}, {"imap:a1:INBOX:9:3", false, false}};
  ASSERT_EQ((*got)->flags.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*got)->flags[i].id, want[i].id);
    EXPECT_EQ((*got)->flags[i].read, want[i].read) << want[i].id;
    EXPECT_EQ((*got)->flags[i].starred, want[i].starred) << want[i].id;
  }
  // "below" is the lowest UID already covered, so 1 means that the folder is done, and only then
  // is swept_at written.
  EXPECT_EQ((*got)->sweep, R"({"INBOX":{"uidvalidity":9,"top":5,"below":1,"swept_at":"2026-02-02T10:00:00.000Z"}})");
  EXPECT_EQ(sent(), (std::vector<std::string>{R"(EXAMINE "INBOX")", "UID FETCH 1:5 (FLAGS)"}));
}

TEST_F(ImapScriptedRefreshTest, NothingToReReadOpensNoConnection) {
  // Finished ten hours before kNow. The cursor has since moved from 5 to 8, yet neither that nor
  // the sweep's age starts a new one, and the stored progress comes back unchanged.
  const std::string done = R"({"INBOX":{"uidvalidity":9,"top":5,"below":1,"swept_at":"2026-02-02T00:00:00.000Z"}})";
  auto got = flags(R"({"INBOX":{"uidvalidity":9,"last_uid":8}})", done);
  ASSERT_TRUE(got && *got);
  EXPECT_TRUE((*got)->flags.empty());
  EXPECT_EQ((*got)->sweep, done);

  auto empty = lists(R"({"INBOX":{"uidvalidity":9,"last_uid":0}})");
  ASSERT_TRUE(empty && *empty);
  EXPECT_TRUE((*empty)->marks.empty());
  // A walk not yet begun has "below" one above "top". With last_uid 0 that gives 0 and 1, which is
  // also the finished state, so an empty folder is complete without being opened.
  EXPECT_EQ((*empty)->walk, R"({"INBOX":{"uidvalidity":9,"top":0,"below":1}})");
  EXPECT_EQ(server_.connections(), 0u);

  auto unreadable = flags("{");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("could not read the IMAP cursor: ")) << unreadable.error();
}

// A folder the server renumbered or no longer has is passed over without an
// error, its walk where it was; the other folders are read, and get the
// UIDs its windows would have taken.
TEST_F(ImapScriptedRefreshTest, AFolderThatCannotBeReadIsPassedOverAndTheOthersAreRead) {
  examine("Archive", std::nullopt);
  examine("Old", 5);  // the cursor still says 4
  examine("Sent", 2);
  // Answers UID 1 to every window. Only windows that include UID 1 may take it, so INBOX's
  // 7001:12000 and 2001:7000 yield nothing, while 1:2000 and Sent's 1:10 yield one flag each.
  server_.on("UID FETCH", [](const ImapCommand& c) {
    return ImapReply::lines({"* 1 FETCH (UID 1 FLAGS (\\Seen))", ImapScript::ok(c)});
  });
  const std::string cursor =
      R"({"Archive":{"uidvalidity":1,"last_uid":30000},"INBOX":{"uidvalidity":9,"last_uid":12000},)"
      R"("Old":{"uidvalidity":4,"last_uid":3},"Sent":{"uidvalidity":2,"last_uid":10}})";
  // Only Archive has earlier progress, 30000 down to 20001, so the result can show that a folder
  // passed over keeps its place instead of starting again.
  const std::string stored = R"({"Archive":{"uidvalidity":1,"top":30000,"below":20001}})";
  auto got = flags(cursor, stored);
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(*got);
  // Windows span at most 5000 UIDs, counted from the top: 12000 gives 7001:12000, 2001:7000 and
  // the rest, 1:2000. Archive and Old are opened but no FETCH follows.
  EXPECT_EQ(sent(), (std::vector<std::string>{R"(EXAMINE "Archive")", R"(EXAMINE "INBOX")",
                                              "UID FETCH 7001:12000 (FLAGS)", "UID FETCH 2001:7000 (FLAGS)",
                                              "UID FETCH 1:2000 (FLAGS)", R"(EXAMINE "Old")", R"(EXAMINE "Sent")",
                                              "UID FETCH 1:10 (FLAGS)"}));
  // Old keeps the cursor's UIDVALIDITY 4 rather than the server's 5, and its "below" of 4 is one
  // above top 3: nothing read. Neither it nor Archive gets a swept_at.
  EXPECT_EQ((*got)->sweep, R"({"Archive":{"uidvalidity":1,"top":30000,"below":20001},)"
                           R"("INBOX":{"uidvalidity":9,"top":12000,"below":1,"swept_at":"2026-02-02T10:00:00.000Z"},)"
                           R"("Old":{"uidvalidity":4,"top":3,"below":4},)"
                           R"("Sent":{"uidvalidity":2,"top":10,"below":1,"swept_at":"2026-02-02T10:00:00.000Z"}})");
  EXPECT_EQ((*got)->flags.size(), 2u) << "UID 1 of INBOX and of Sent";

  // The list-mark walk passes them over the same way.
  auto walked = lists(cursor);
  ASSERT_TRUE(walked) << walked.error();
  ASSERT_TRUE(*walked);
  // No stored walk was handed in this time, so Archive stands at its starting point, 30001, and
  // not at the 20001 of the flag sweep.
  EXPECT_NE((*walked)->walk.find(R"("Archive":{"uidvalidity":1,"top":30000,"below":30001})"), std::string::npos)
      << (*walked)->walk;
}

TEST_F(ImapScriptedRefreshTest, FailuresEndTheRefreshKeepNothingAndDropTheSession) {
  // INBOX needs three windows, which leaves room for a failure after two good ones. Sent is not
  // registered with examine(), so it is passed over as missing and does not disturb the error
  // under test.
  const std::string cursor = R"({"INBOX":{"uidvalidity":9,"last_uid":12000},"Sent":{"uidvalidity":2,"last_uid":9}})";
  struct Case {
    std::string name;
    bool flags = true;
    testkit::ImapHandler fetch;
    std::string error;
  };
  int calls = 0;
  const std::vector<Case> cases = {
      {"flags refused", true,
       [](const ImapCommand& c) { return ImapReply::lines({c.tag + " NO [SERVERBUG] later"}); },
       "the mail server refused the flags request (No)"},
      {"flags refused after two windows", true,
       [&](const ImapCommand& c) {
         // The counter lives outside the handler and lasts from window to window: calls 1 and 2
         // are answered OK, call 3 gets BAD.
         return ImapReply::lines({++calls > 2 ? c.tag + " BAD no" : ImapScript::ok(c)});
       },
       "the mail server refused the flags request (Bad)"},
      {"flags cut off", true,
       [](const ImapCommand&) { return ImapReply::lines({"* 1 FETCH (UID 1)"}, ImapReply::End::close); },
       "the mail server closed the connection while reading flags"},
      {"flags stalled", true, [](const ImapCommand&) { return ImapReply::silence(); },
       "the mail server did not answer (re-read flags in 'INBOX') within 1s"},
      {"lists refused", false, [](const ImapCommand& c) { return ImapReply::lines({c.tag + " NO later"}); },
       "the mail server refused the list-header request (No)"},
      {"lists cut off", false, [](const ImapCommand&) { return ImapReply::hang_up(); },
       "the mail server closed the connection while reading list headers"},
      {"lists stalled", false, [](const ImapCommand&) { return ImapReply::silence(); },
       "the mail server did not answer (read list headers in 'INBOX') within 1s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Signing in beforehand makes the failure hit an existing session, and the connection count
    // taken next already includes it.
    ASSERT_TRUE(source().session({})) << "a live session first";
    const std::size_t before = server_.connections();
    server_.on("UID FETCH", c.fetch);
    // Each lambda is called on the spot and turns the two result types into one string, empty when
    // the refresh unexpectedly succeeded.
    auto error = c.flags ? [&] { auto r = flags(cursor); return r ? std::string() : r.error(); }()
                         : [&] { auto r = lists(cursor); return r ? std::string() : r.error(); }();
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(source().live_session());
    // Replaces the failing handler with one that only says OK, so the next refresh can succeed
    // once it has signed in again.
    fetch({});
    auto again = flags(cursor);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(server_.connections(), before + 1) << "signed in afresh";
    // Leaves no session behind, so the next case opens its own before its handler is installed.
    source().drop_session();
  }

  // An EXAMINE refused otherwise than as a missing folder ends it too.
  server_.on("EXAMINE", [](const ImapCommand& c) { return ImapReply::lines({c.tag + " BAD what"}); });
  auto refused = flags(cursor);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "could not open 'INBOX': Bad what");
}

TEST_F(ImapScriptedRefreshTest, ListMarksComeFromTheHeaderSection) {
  // The size goes into the IMAP literal and counts every byte, line ends and closing blank line
  // included: this text is announced as {32}. A wrong count would shift where the response ends.
  const std::string list_id = "List-Id: <dev.lists.example>\r\n\r\n";
  const std::string unsubscribe = "List-Unsubscribe: <mailto:u@x>\r\n\r\n";
  fetch({
      fmt::format("* 1 FETCH (UID 1 BODY[HEADER.FIELDS (LIST-UNSUBSCRIBE LIST-ID PRECEDENCE)] {{{}}}\r\n{})",
                  list_id.size(), list_id),
      fmt::format("* 2 FETCH (UID 2 BODY[HEADER.FIELDS (LIST-ID)] {{{}}}\r\n{})", unsubscribe.size(), unsubscribe),
      "* 3 FETCH (UID 3 BODY[HEADER.FIELDS (LIST-ID)] NIL)",
      "* 4 FETCH (UID 4 BODY[HEADER.FIELDS (LIST-ID)] \"\")",
      "* 5 FETCH (UID 5 FLAGS (\\Seen))",
      fmt::format("* 6 FETCH (UID 60 BODY[HEADER.FIELDS (LIST-ID)] {{{}}}\r\n{})", list_id.size(), list_id),
  });
  auto got = lists(R"({"INBOX":{"uidvalidity":9,"last_uid":6}})");
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(*got);
  std::vector<std::string> marks;
  for (const ListMark& m : (*got)->marks) marks.push_back(fmt::format("{} {}", m.id, static_cast<int>(m.bulk)));
  // The digit is the numeric value of bulk: 2 for the List-Id, 1 for List-Unsubscribe alone, 0 for
  // a NIL or empty section. UID 5 carries no header section and gets no mark at all, not a 0; UID
  // 60 is outside 1:6 and is dropped, although its sequence number is 6.
  EXPECT_EQ(marks, (std::vector<std::string>{"imap:a1:INBOX:9:1 2", "imap:a1:INBOX:9:2 1", "imap:a1:INBOX:9:3 0",
                                             "imap:a1:INBOX:9:4 0"}));
  EXPECT_EQ(sent(), (std::vector<std::string>{R"(EXAMINE "INBOX")", fmt::format("UID FETCH 1:6 {}", kListItems)}));
  EXPECT_EQ((*got)->walk, R"({"INBOX":{"uidvalidity":9,"top":6,"below":1,"swept_at":"2026-02-02T10:00:00.000Z"}})");

  // However old its swept_at grows, a complete walk is not walked again.
  clock_.advance(std::chrono::hours(24 * 400));
  // The cursor has grown from 6 to 60 as well, and still neither the new UIDs nor the old ones are
  // asked for.
  auto later = lists(R"({"INBOX":{"uidvalidity":9,"last_uid":60}})", (*got)->walk);
  ASSERT_TRUE(later && *later);
  EXPECT_TRUE((*later)->marks.empty());
  EXPECT_EQ((*later)->walk, (*got)->walk);
}

}  // namespace
}  // namespace ovel::ingest
