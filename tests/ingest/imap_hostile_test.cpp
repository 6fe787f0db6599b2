// The mail pass against a server that means harm or has lost its mind: a
// literal announced at 2 GB, a line that never ends, an answer dripping one
// byte a second, text that is not UTF-8 in every field, a FETCH for a UID
// nobody asked for, a hang-up inside a literal. Each pass ends, with a
// sentence or with what it could read, within its step limit; nothing an
// earlier pass stored is lost; and the cursor never moves past mail that is
// not in the index.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "imap_pass_fixture.h"
#include "imap_scripted_kit.h"
#include "ingest/imap/source.h"
#include "ingest/pass.h"
#include "store/mail/accounts.h"
#include "support/imap_script.h"
#include "text/unicode.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;
using testkit::ImapCommand;
using testkit::ImapReply;
using ImapScript = testkit::ScriptedImapServer;

// One FETCH response of the listing for `uid`, with the fields as given.
std::string fetched(std::uint32_t uid, std::string_view subject = "hello", std::string_view name = "Bob",
                    std::string_view mailbox = "bob", std::string_view host = "x.org",
                    std::string_view message_id = "") {
  const std::string header =
      fmt::format("Message-ID: <{}>\r\n\r\n", message_id.empty() ? fmt::format("m{}@x", uid) : message_id);
  return fmt::format(
      "* {0} FETCH (UID {0} FLAGS () INTERNALDATE \"01-Feb-2026 10:00:00 +0100\" ENVELOPE (NIL {{{1}}}\r\n{2} "
      "(({{{3}}}\r\n{4} NIL {{{5}}}\r\n{6} {{{7}}}\r\n{8})) NIL NIL NIL NIL NIL NIL NIL) "
      "BODY[HEADER.FIELDS (MESSAGE-ID)] {{{9}}}\r\n{10})",
      uid, subject.size(), subject, name.size(), name, mailbox.size(), mailbox, host.size(), host, header.size(),
      header);
}

class ImapHostileTest : public ::testing::Test {
 protected:
  ImapHostileTest() {
    open_index(dir_ / "index.sqlite3", store_, db_, "acct", "ann@x.org");
    server_.on("LIST", [](const ImapCommand& c) {
      return ImapReply::lines({R"(* LIST (\HasNoChildren) "/" INBOX)", ImapScript::ok(c)});
    });
    server_.on("EXAMINE", [](const ImapCommand& c) {
      return ImapReply::lines({"* 4 EXISTS", "* OK [UIDVALIDITY 9] ok", c.tag + " OK [READ-ONLY] done"});
    });
    // The first pass stores UIDs 1 and 2; every later one is asked for 3 and 4.
    server_.on("UID SEARCH", [this](const ImapCommand& c) {
      return ImapReply::lines({first_ ? "* SEARCH 1 2" : "* SEARCH 3 4", ImapScript::ok(c)});
    });
    testing_kit::fetch_answers(server_, {fetched(1), fetched(2)});
    const SyncReport report = pass_or_throw();
    EXPECT_EQ(report.inserted, 2u);
    first_ = false;
    before_ = cursor();
  }

  Result<SyncReport> pass() {
    auto accounts = store::list_mail_accounts(*store_);
    if (!accounts || accounts->empty()) throw std::runtime_error("no account");
    ImapTestSeams seams;
    seams.anchors = *imap::TrustAnchors::from_pem(ca_.ca_pem());
    seams.step_limit = 1s;
    ImapSource source("acct", "ann@x.org", "pw",
                      ImapServer{"localhost", static_cast<std::uint16_t>(server_.port()), "ann"}, std::move(seams));
    const auto started = std::chrono::steady_clock::now();
    auto report = ingest::pass(*store_, accounts->front(), source, {}, {});
    took_ = std::chrono::steady_clock::now() - started;
    return report;
  }
  SyncReport pass_or_throw() {
    auto report = pass();
    if (!report) throw std::runtime_error(report.error());
    return *report;
  }

  std::string text(std::string_view query) {
    auto v = db_->scalar<std::string>(query);
    if (!v) throw std::runtime_error(v.error());
    return v->value_or("<none>");
  }
  std::string cursor() { return text("SELECT cursor_json FROM mail_accounts WHERE id = 'acct'"); }
  std::string ids() { return text("SELECT group_concat(id, ' ') FROM (SELECT id FROM messages ORDER BY id)"); }

  // What must hold after any hostile pass: the earlier mail and the index
  // whole, and the pass over within a few step limits.
  void expect_nothing_lost() {
    EXPECT_NE(ids().find("imap:acct:INBOX:9:1 imap:acct:INBOX:9:2"), std::string::npos) << ids();
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    EXPECT_LT(took_, 10s) << "the pass must end within its step limits";
  }

  testkit::TempDir dir_{"ovel-imap-hostile"};
  std::optional<store::Store> store_;
  std::optional<store::Conn> db_;
  testkit::TestCa ca_;
  ImapScript server_{ca_};
  bool first_ = true;
  std::string before_;
  std::chrono::steady_clock::duration took_{};
};

TEST_F(ImapHostileTest, BrokenAnswersEndThePassWithASentenceAndKeepTheCursor) {
  struct Case {
    std::string name;
    ImapReply reply;
    std::string error;
  };
  const std::string head = "* 3 FETCH (UID 3 FLAGS () BODY[HEADER.FIELDS (MESSAGE-ID)] ";
  std::vector<Case> cases;
  cases.push_back({"a literal announced at 2 GB", ImapReply::raw(head + "{2147483648}\r\nMessage-ID: <a@x>\r\n"),
                   "lost the connection reading message details: the server announced a literal of 2147483648 "
                   "bytes, larger than 256 MiB"});
  cases.push_back({"one byte a second",
                   ImapReply{{{0ms, head}, {.delay = 1000ms, .bytes = "x", .repeat = 30}}, ImapReply::End::keep},
                   "the mail server did not answer (fetch 'INBOX' message details) within 1s"});
  cases.push_back({"a hang-up inside a literal", ImapReply::raw(head + "{40}\r\nMessage-ID: <a", ImapReply::End::close),
                   "the mail server closed the connection while reading message details"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("UID FETCH", [reply = c.reply](const ImapCommand&) { return reply; });
    auto report = pass();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), c.error);
    EXPECT_EQ(cursor(), before_) << "a failed listing moves no cursor";
    expect_nothing_lost();
  }
}

// A line that never ends is refused at the response cap or the step limit,
// whichever comes first, and what it cost in memory stays within the cap.
TEST_F(ImapHostileTest, AnEndlessLineIsCutOffAndItsMemoryBounded) {
  const std::string megabyte(1 << 20, 'a');
  server_.on("UID FETCH", [&](const ImapCommand&) {
    return ImapReply{{{0ms, "* 3 FETCH (UID 3 FLAGS ("}, {.bytes = megabyte, .repeat = 1024}}, ImapReply::End::keep};
  });
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto report = pass();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error() ==
                  "lost the connection reading message details: the server sent a response longer than 256 MiB" ||
              report.error() == "the mail server did not answer (fetch 'INBOX' message details) within 1s")
      << report.error();
  const long peak_mib = after.ru_maxrss / 1024;
  std::fprintf(stderr, "peak resident size: %ld MiB (before the pass %ld MiB)\n", peak_mib, before.ru_maxrss / 1024);
  EXPECT_LT(peak_mib, 1024) << "the cap bounds what one response may hold";
  EXPECT_EQ(cursor(), before_);
  expect_nothing_lost();
}

TEST_F(ImapHostileTest, TextThatIsNotUtf8IsStoredAsValidText) {
  testing_kit::fetch_answers(
      server_, {fetched(3, "R\xe9sum\xe9 \xff", "J\xf6rg \xc3", "b\xff", "x\xfe.org", "id\xff@x"), fetched(4)});
  const SyncReport report = pass_or_throw();
  EXPECT_EQ(report.inserted, 2u);
  for (std::string column : {"subject", "from_name", "from_email", "thread_id"}) {
    const std::string stored = text(fmt::format("SELECT {} FROM messages WHERE id = 'imap:acct:INBOX:9:3'", column));
    EXPECT_TRUE(text::is_valid_utf8(stored)) << column << ": " << stored;
  }
  expect_nothing_lost();
}

// A FETCH for a UID the listing never asked for is no message of this
// listing: it is not stored, and it cannot carry the cursor past the mail
// between, which would then never be read.
TEST_F(ImapHostileTest, AFetchForAUidNotAskedForIsLeftOut) {
  testing_kit::fetch_answers(server_, {fetched(3), fetched(99), fetched(4)});
  const SyncReport report = pass_or_throw();
  EXPECT_EQ(report.inserted, 2u);
  EXPECT_EQ(ids(), "imap:acct:INBOX:9:1 imap:acct:INBOX:9:2 imap:acct:INBOX:9:3 imap:acct:INBOX:9:4");
  EXPECT_EQ(cursor().find("99"), std::string::npos) << cursor();
  expect_nothing_lost();
}

}  // namespace
}  // namespace ovel::ingest
