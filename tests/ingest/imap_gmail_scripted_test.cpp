// Gmail's tabs and the spam mirror against a scripted server that announces
// Gmail's extension: the searches and their order, the marks, the 300-message
// window, and the failures that leave the listing going.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "imap_pass_fixture.h"
#include "ingest/imap/gmail.h"
#include "ingest/imap/source.h"
#include "ingest/pass.h"
#include "store/mail/accounts.h"
#include "store/mail/upsert.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/temp_home.h"
#include "imap_scripted_kit.h"
#include "support/imap_script.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;
using testkit::ImapCommand;
using testkit::ImapReply;
using ImapScript = testkit::ScriptedImapServer;

// One envelope FETCH response of the Gmail item list for `uid`.
std::string fetched(std::uint32_t uid) {
  // The literal's announced size must count each byte, both line ends included, or the client
  // would misread what follows. For uid 7 the header is 18 characters and two CRLF pairs, so {22}
  // is sent.
  const std::string header = fmt::format("Message-ID: <s{}@x>\r\n\r\n", uid);
  // The fields derive from the uid, so a test can tell rows apart: 7 is odd and therefore seen,
  // has thread 1007 and the subject "offer 7"; 8 is unread.
  return fmt::format(
      "* {0} FETCH (UID {0} FLAGS ({1}) X-GM-THRID {2} INTERNALDATE \"01-Feb-2026 10:00:00 +0100\" ENVELOPE (NIL "
      "\"offer {0}\" ((\"Spammer\" NIL \"win\" \"prize.example\")) NIL NIL NIL NIL NIL NIL NIL) "
      "BODY[HEADER.FIELDS (MESSAGE-ID)] {{{3}}}\r\n{4})",
      uid, uid % 2 ? "\\Seen" : "", 1000 + uid, header.size(), header);
}

// "1,2,5" → every UID in it.
std::vector<std::uint32_t> uids_in(std::string_view set) {
  // Takes a plain comma list only. A range such as 1:5 would give just 1, because stoul stops at
  // the first character that is no digit.
  std::vector<std::uint32_t> out;
  for (auto part : std::views::split(set, ',')) out.push_back(std::stoul(std::string(part.begin(), part.end())));
  return out;
}

// Both ends are included and the separator is the space of a SEARCH answer: joined(1, 3) gives "1
// 2 3".
std::string joined(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t> all;
  for (std::uint32_t u = from; u <= to; ++u) all.push_back(u);
  return fmt::format("{}", fmt::join(all, " "));
}

// Scripts a small Gmail account with an inbox, a sent folder and a spam folder. The handlers read
// the members below at the time of each command, so a test changes an answer by setting searches_,
// refusals_, spam_uids_ or spam_examine_ before it calls list(). What the client sent is read back
// from the server's record of commands.
class ImapGmailTest : public ::testing::Test {
 protected:
  ImapGmailTest() {
    server_.on("CAPABILITY", [](const ImapCommand& c) {
      return ImapReply::lines({"* CAPABILITY IMAP4rev1 X-GM-EXT-1", ImapScript::ok(c)});
    });
    server_.on("LIST", [](const ImapCommand& c) {
      return ImapReply::lines({R"(* LIST (\HasNoChildren) "/" INBOX)", R"(* LIST (\Sent) "/" "[Gmail]/Sent Mail")",
                               R"(* LIST (\Junk) "/" "[Gmail]/Spam")", ImapScript::ok(c)});
    });
    // The three folders get different UIDVALIDITY values, 9 for the inbox, 4 for spam and 2 for
    // sent mail, so a message id or a cursor shows which folder it came from. A set spam_examine_
    // takes over the answer for the spam folder alone.
    server_.on("EXAMINE", [this](const ImapCommand& c) {
      if (c.args == R"("[Gmail]/Spam")" && spam_examine_) return spam_examine_(c);
      const std::uint32_t v = c.args == R"("INBOX")" ? 9 : c.args == R"("[Gmail]/Spam")" ? 4 : 2;
      return ImapReply::lines({fmt::format("* OK [UIDVALIDITY {}] ok", v), ImapScript::ok(c)});
    });
    // Answers for whatever UIDs are asked, without regard to the open folder, so the inbox and the
    // sent folder yield rows of the same content.
    server_.on("UID FETCH", [](const ImapCommand& c) {
      std::vector<std::string> lines;
      for (std::uint32_t uid : uids_in(c.args.substr(0, c.args.find(' ')))) lines.push_back(fetched(uid));
      lines.push_back(ImapScript::ok(c));
      return ImapReply::lines(lines);
    });
    // The open folder decides what a search answers.
    server_.on("SELECT", [](const ImapCommand& c) { return ImapReply::lines({c.tag + " BAD not here"}); });
    // UID 4 is found by the listing's search but missing from ALL, which makes it a message that
    // has left the inbox. UID 3 is in two tabs, and ALL is out of order so that sorting shows.
    searches_ = {
        {"UID 1:*", "1 2 3 4 5"},
        {"ALL", "5 3 1 2"},
        {R"(X-GM-RAW "category:updates")", "2 3"},
        {R"(X-GM-RAW "category:forums")", ""},
        {R"(X-GM-RAW "category:promotions")", "3"},
        {R"(X-GM-RAW "category:social")", "5"},
    };
    // A refusal is looked up first and by criteria alone, so one for "ALL" hits the inbox and the
    // spam folder alike. Criteria without an entry are answered as a search that found nothing.
    server_.on("UID SEARCH", [this](const ImapCommand& c) {
      if (auto refusal = refusals_.find(c.args); refusal != refusals_.end())
        return ImapReply::lines({c.tag + " " + refusal->second});
      std::string uids = searches_.contains(c.args) ? searches_.at(c.args) : "";
      // The spam folder is examined after the inbox and the sent folder.
      if (c.args == "ALL" && spam_open(c)) uids = spam_uids_;
      return ImapReply::lines({uids.empty() ? "* SEARCH" : "* SEARCH " + uids, ImapScript::ok(c)});
    });
  }

  // The script keeps no open folder of its own, so this finds the last EXAMINE in the command
  // record. Only the search's own connection counts, since the record also holds the commands of
  // earlier sign-ins.
  bool spam_open(const ImapCommand& search) {
    std::string last;
    for (const ImapCommand& c : server_.commands())
      if (c.connection == search.connection && c.verb == "EXAMINE") last = c.args;
    return last == R"("[Gmail]/Spam")";
  }

  ImapSource& source() { return testing_kit::scripted_source(source_, ca_, server_); }
  // The listing and what it wrote to standard error.
  std::pair<Result<Listing>, std::string> list() {
    ::testing::internal::CaptureStderr();
    // Without a cursor the listing reads the inbox and the sent folder from the start on each
    // call, so repeated calls in one test expect the same messages.
    auto listing = source().list_new(std::nullopt, {});
    return {std::move(listing), ::testing::internal::GetCapturedStderr()};
  }

  std::vector<std::string> sent() { return testing_kit::sent_after_login(server_); }

  // The order of these members matters: server_ is built from ca_, and source_ comes last so that
  // it is destroyed first, while the server is still there.
  testkit::TestCa ca_;
  ImapScript server_{ca_};
  std::map<std::string, std::string> searches_;
  std::map<std::string, std::string> refusals_;  // search criteria → the completion after the tag
  std::string spam_uids_ = "7 8";
  testkit::ImapHandler spam_examine_;
  std::optional<ImapSource> source_;
};

TEST_F(ImapGmailTest, TheTabsAreFiveSearchesOfTheOpenInboxAndTheSpamFolderIsMirrored) {
  auto [listing, err] = list();
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(err, "");
  const std::vector<std::string> commands = sent();
  // Positions 5 to 9 hold the ALL search and the four tabs. They must come before the sent folder
  // is opened at position 10, because a search answers for the folder that is open. One more
  // command ahead of them would shift the positions and fail the test.
  const std::vector<std::string> gmail_steps(commands.begin() + 5, commands.begin() + 10);
  EXPECT_EQ(commands[2], R"(EXAMINE "INBOX")");
  EXPECT_EQ(gmail_steps, (std::vector<std::string>{"UID SEARCH ALL", R"(UID SEARCH X-GM-RAW "category:updates")",
                                                   R"(UID SEARCH X-GM-RAW "category:forums")",
                                                   R"(UID SEARCH X-GM-RAW "category:promotions")",
                                                   R"(UID SEARCH X-GM-RAW "category:social")"}));
  EXPECT_EQ(commands[10], R"(EXAMINE "[Gmail]/Sent Mail")");
  EXPECT_EQ(std::vector<std::string>(commands.end() - 3, commands.end()),
            (std::vector<std::string>{
                R"(EXAMINE "[Gmail]/Spam")", "UID SEARCH ALL",
                "UID FETCH 7,8 (ENVELOPE INTERNALDATE FLAGS X-GM-THRID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID "
                "REFERENCES IN-REPLY-TO LIST-UNSUBSCRIBE LIST-ID PRECEDENCE)])"}));

  ASSERT_TRUE(listing->gmail);
  EXPECT_EQ(listing->gmail->inbox_prefix, "imap:a1:INBOX:9:");
  // The scripted answer "5 3 1 2" comes back sorted, and without 4.
  EXPECT_EQ(listing->gmail->inbox_uids, (std::vector<std::uint32_t>{1, 2, 3, 5}));
  ASSERT_EQ(listing->gmail->tabs.size(), 4u);
  // The tabs keep the order of their searches, and an empty one is still listed. UID 3 stays in
  // both updates and promotions here; which mark it gets is settled only when the marks are
  // stored.
  const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> tabs = {
      {"updates", {2, 3}}, {"forums", {}}, {"promotions", {3}}, {"social", {5}}};
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    EXPECT_EQ(listing->gmail->tabs[i].name, tabs[i].first);
    EXPECT_EQ(listing->gmail->tabs[i].uids, tabs[i].second);
  }

  ASSERT_TRUE(listing->spam);
  ASSERT_EQ(listing->spam->size(), 2u);
  const store::SpamRow& row = listing->spam->front();
  // The id joins account, folder, UIDVALIDITY and UID, here a1, the spam folder, 4 and 7.
  EXPECT_EQ(row.id, "imap:a1:[Gmail]/Spam:4:7");
  EXPECT_EQ(row.account, "a1");
  EXPECT_EQ(row.thread_id, "gmthrid:1007");
  EXPECT_EQ(row.subject, "offer 7");
  EXPECT_EQ(row.from_email, "win@prize.example");
  EXPECT_EQ(row.from_name, "Spammer");
  // The server wrote 10:00 at +0100, which is 09:00 in UTC.
  EXPECT_EQ(row.received_at, "2026-02-01T09:00:00.000Z");
  EXPECT_FALSE(row.snippet);
  EXPECT_TRUE(row.is_read);
  EXPECT_FALSE(listing->spam->back().is_read);
  EXPECT_FALSE(row.has_attachments);
}

TEST_F(ImapGmailTest, TheMirrorKeepsTheThreeHundredHighestUidsAndAnEmptyFolderEmptiesIt) {
  // With UIDs 1 to 1200 and a window of 300, the lowest one kept is 1200 - 300 + 1 = 901.
  spam_uids_ = joined(1, 1200);
  auto [listing, err] = list();
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_TRUE(listing->spam);
  ASSERT_EQ(listing->spam->size(), 300u);
  EXPECT_EQ(listing->spam->front().id, "imap:a1:[Gmail]/Spam:4:901");
  EXPECT_EQ(listing->spam->back().id, "imap:a1:[Gmail]/Spam:4:1200");

  spam_uids_ = "";
  source().drop_session();
  // The command record runs on across sign-ins, so the count is taken before the second listing
  // and compared as a difference. The projection cuts each command to its first nine characters,
  // the length of "UID FETCH".
  const std::size_t fetches = std::ranges::count(sent(), std::string("UID FETCH"), [](const std::string& c) {
    return c.substr(0, 9);
  });
  auto [empty, err2] = list();
  ASSERT_TRUE(empty) << empty.error();
  ASSERT_TRUE(empty->spam) << "an empty folder is an empty mirror, not none";
  EXPECT_TRUE(empty->spam->empty());
  EXPECT_EQ(std::ranges::count(sent(), std::string("UID FETCH"), [](const std::string& c) { return c.substr(0, 9); }),
            fetches + 2)
      << "the inbox's and the sent folder's only: no envelope fetch for an empty spam folder";
}

TEST_F(ImapGmailTest, AFailedReadIsOneLineOnStandardErrorAndTheListingGoesOn) {
  // Here script sets up the failure, err is the whole of standard error expected, and tabs and
  // spam say whether that part of the listing is present.
  struct Case {
    std::string name;
    std::function<void()> script;
    std::string err;
    bool tabs, spam;
  };
  const std::vector<Case> cases = {
      {"spam folder refused",
       [&] {
         spam_examine_ = [](const ImapCommand& c) { return ImapReply::lines({c.tag + " NO [NONEXISTENT] no such"}); };
       },
       "mail: Spam not read this pass for a1: could not open '[Gmail]/Spam': No [NONEXISTENT] no such\n", true,
       false},
      {"spam folder without UIDVALIDITY",
       [&] { spam_examine_ = [](const ImapCommand& c) { return ImapReply::lines({ImapScript::ok(c)}); }; },
       "mail: Spam not read this pass for a1: '[Gmail]/Spam' has no UIDVALIDITY\n", true, false},
      {"third tab refused", [&] { refusals_[R"(X-GM-RAW "category:promotions")"] = "NO [SERVERBUG] later"; },
       "mail: Gmail tabs not read this pass for a1: could not search INBOX for promotions: No [SERVERBUG] later\n",
       false, true},
      {"inbox search refused", [&] { refusals_["ALL"] = "BAD no"; },
       "mail: Gmail tabs not read this pass for a1: could not list INBOX: Bad no\n"
       "mail: Spam not read this pass for a1: could not list '[Gmail]/Spam': Bad no\n",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both overrides are cleared before the case's own script runs, or the failure of the case
    // before would show up in this one as well.
    spam_examine_ = nullptr;
    refusals_.clear();
    c.script();
    auto [listing, err] = list();
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(err, c.err);
    // Tabs come whole or not at all: when promotions is refused, updates and forums have already
    // answered, yet gmail is absent.
    EXPECT_EQ(listing->gmail.has_value(), c.tabs);
    EXPECT_EQ(listing->spam.has_value(), c.spam);
    // UIDs 1 to 5 are listed in each of the two folders, which makes 10.
    EXPECT_EQ(listing->messages.size(), 10u) << "both folders are read all the same";
    // The cursor moves to UID 5 in both folders although a Gmail step failed, so such a failure
    // does not make the next listing read the mail again.
    EXPECT_EQ(listing->cursor,
              R"({"INBOX":{"uidvalidity":9,"last_uid":5},"[Gmail]/Sent Mail":{"uidvalidity":2,"last_uid":5}})");
    source().drop_session();
  }
}

// A search that never answers leaves the stream mid-answer: the listing
// signs in again before it goes on, rather than read that answer as the next
// one's.
TEST_F(ImapGmailTest, ATabSearchThatTimesOutIsReportedAndTheListingSignsInAgain) {
  // This replaces the fixture's search handler. The table of answers moves into the lambda, so
  // searches_ must not be relied on afterwards, and refusals_ has no effect in this test.
  server_.on("UID SEARCH", [this, inner = std::move(searches_)](const ImapCommand& c) {
    if (c.args == R"(X-GM-RAW "category:forums")") return ImapReply::silence();
    std::string uids = inner.contains(c.args) ? inner.at(c.args) : "";
    if (c.args == "ALL" && spam_open(c)) uids = spam_uids_;
    return ImapReply::lines({uids.empty() ? "* SEARCH" : "* SEARCH " + uids, ImapScript::ok(c)});
  });
  auto [listing, err] = list();
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(err,
            "mail: Gmail tabs not read this pass for a1: the mail server did not answer (search INBOX for forums) "
            "within 1s\n");
  EXPECT_FALSE(listing->gmail);
  ASSERT_TRUE(listing->spam);
  EXPECT_EQ(listing->spam->size(), 2u);
  // The second connection is the new sign-in after the silent search; the spam rows above were
  // read once the listing had gone on.
  EXPECT_EQ(server_.connections(), 2u);
}

// Through the mail pass: the marks land on the stored inbox rows of the
// generation only, and a spam read that fails keeps the last mirror.
class ImapGmailPassTest : public ImapGmailTest {
 protected:
  ImapGmailPassTest() {
    open_index(dir_ / "index.sqlite3", store_, db_, "a1", "ann@x.org");
  }

  // One pass on a fresh source, as the scheduler runs it; what it wrote to
  // standard error.
  std::string pass() {
    // Dropping the source gives up its session too, so each pass signs in anew and carries nothing
    // over except what is in the store.
    source_.reset();
    auto accounts = store::list_mail_accounts(*store_);
    ::testing::internal::CaptureStderr();
    auto report = ingest::pass(*store_, accounts->front(), source(), {}, {});
    // The capture is ended before the report is checked, so that a throw does not leave standard
    // error redirected.
    std::string err = ::testing::internal::GetCapturedStderr();
    if (!report) throw std::runtime_error(report.error());
    return err;
  }
  // The row's tab; "unmarked" for none, "<none>" when there is no such row.
  std::string category(std::string_view id) {
    // COALESCE covers a row whose column is NULL, and value_or covers the query that finds no row,
    // so the two cases stay apart in the result.
    auto v = db_->scalar<std::string>(
        fmt::format("SELECT COALESCE(gmail_category, 'unmarked') FROM messages WHERE id = '{}'", id));
    if (!v) throw std::runtime_error(v.error());
    return v->value_or("<none>");
  }
  std::int64_t spam_rows() {
    auto v = db_->scalar<std::int64_t>("SELECT COUNT(*) FROM spam_messages WHERE account = 'a1'");
    if (!v) throw std::runtime_error(v.error());
    return v->value_or(-1);
  }

  // The directory is declared first and so removed last, after the store and the connection to the
  // index inside it are gone.
  testkit::TempDir dir_{"ovel-gmail-pass"};
  std::optional<store::Store> store_;
  std::optional<store::Conn> db_;
};

TEST_F(ImapGmailPassTest, TabsMarkTheInboxGenerationAndAFailedSpamReadKeepsTheMirror) {
  auto old = store::ReceivedAt::parse("2026-01-01T00:00:00.000Z");
  ASSERT_TRUE(old);
  // The id carries UIDVALIDITY 8 while the server reports 9 for the inbox, so this row belongs to
  // a generation the first pass finds outdated.
  const store::NewMessage older{.id = "imap:a1:INBOX:8:3", .account = "a1", .thread_id = "t", .from_email = "x@y.z",
                                .received_at = *old};
  ASSERT_TRUE(store::upsert_messages(*store_, std::span(&older, 1)));

  EXPECT_EQ(pass(), "");
  // UID 1 is in the inbox but in none of the four tabs, which makes it primary.
  EXPECT_EQ(category("imap:a1:INBOX:9:1"), "primary");
  EXPECT_EQ(category("imap:a1:INBOX:9:2"), "updates");
  EXPECT_EQ(category("imap:a1:INBOX:9:3"), "promotions") << "the later tab wins";
  EXPECT_EQ(category("imap:a1:INBOX:9:4"), "archived") << "gone from the inbox";
  EXPECT_EQ(category("imap:a1:INBOX:9:5"), "social");
  EXPECT_EQ(category("imap:a1:[Gmail]/Sent Mail:2:3"), "unmarked");
  EXPECT_EQ(category("imap:a1:INBOX:8:3"), "<none>") << "an older generation goes when the inbox is read afresh";
  EXPECT_EQ(spam_rows(), 2);

  spam_examine_ = [](const ImapCommand& c) { return ImapReply::lines({c.tag + " NO [NONEXISTENT] gone"}); };
  EXPECT_EQ(pass(), "mail: Spam not read this pass for a1: could not open '[Gmail]/Spam': No [NONEXISTENT] gone\n");
  EXPECT_EQ(spam_rows(), 2) << "the last mirror stays";

  spam_examine_ = nullptr;
  // In contrast to the refused read before, this one succeeds with no UIDs, so the two stored rows
  // must go.
  spam_uids_ = "";
  EXPECT_EQ(pass(), "");
  EXPECT_EQ(spam_rows(), 0) << "an empty spam folder empties the mirror";
}

}  // namespace
}  // namespace ovel::ingest
