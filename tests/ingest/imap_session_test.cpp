// Commands and answers over a signed-in session, against the scripted server.
#include <gtest/gtest.h>

#include "ingest/imap/source.h"
#include "support/imap_script.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;
using testkit::ImapCommand;
using testkit::ImapReply;

class ImapSessionTest : public ::testing::Test {
 protected:
  // The client trusts the test's own authority, which the scripted server is built from. The 2s
  // step limit is the figure that the timeout sentence in the cut-off test quotes.
  void SetUp() override {
    ImapTestSeams seams;
    seams.anchors = *imap::TrustAnchors::from_pem(ca_.ca_pem());
    seams.step_limit = 2s;
    source_.emplace("a1", "ann", "pw", ImapServer{"localhost", static_cast<std::uint16_t>(server_.port()), {}},
                    std::move(seams));
  }
  // Throws because gtest's ASSERT macros only work in functions returning void; gtest reports the
  // exception as the test's failure.
  imap::Session& session() {
    auto s = source_->session({});
    if (!s) throw std::runtime_error(s.error());
    return **s;
  }
  // The command lines after LOGIN.
  std::vector<std::string> sent() {
    // Drops LOGIN, which took tag A1, so the expected lines start at A2. Call it only after
    // `session()`: with no line recorded there would be nothing to erase.
    auto lines = server_.command_lines();
    lines.erase(lines.begin());
    return lines;
  }

  // Declaration order matters: the server is built from `ca_`, and `source_`, declared last, is
  // destroyed first, while the server it talks to still exists.
  testkit::TestCa ca_;
  testkit::ScriptedImapServer server_{ca_};
  std::optional<ImapSource> source_;
};

// Printable ASCII goes out quoted, with a backslash before each quote and backslash. A name with a
// line break or a byte above ASCII goes as a literal whose count is in bytes: "Gesendet" is 8 and
// the UTF-8 letter 2, which makes 10. The empty name still needs its quotes.
TEST_F(ImapSessionTest, FolderNamesGoBackExactlyAsListed) {
  imap::Session& s = session();
  imap::Io io({}, imap::Clock::now() + 2s);
  for (std::string name : {"INBOX", R"(say "no" \ now)", "Gesendet\xc3\xa4", "two\r\nlines", ""})
    ASSERT_TRUE(s.examine(name, io)) << name;
  ASSERT_TRUE(s.list("", "*", io));
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"(A2 EXAMINE "INBOX")",
                        R"(A3 EXAMINE "say \"no\" \\ now")",
                        "A4 EXAMINE {10}\r\nGesendet\xc3\xa4",
                        "A5 EXAMINE {10}\r\ntwo\r\nlines",
                        R"(A6 EXAMINE "")",
                        R"(A7 LIST "" "*")",
                    }));
}

// The reply is cut at awkward places: inside the literal's size, so that "{1" and "2}" must join
// to 12, and again inside its 12 bytes. The line tagged Z9 belongs to no command of this session
// and must neither end the loop nor be handed out.
TEST_F(ImapSessionTest, RawCommandsHandOutTheirResponsesOneByOne) {
  server_.on("UID FETCH", [](const ImapCommand& c) {
    return ImapReply{{{0ms, "* 1 FETCH (UID 7 FLAGS (\\Seen) BODY[HEADER.FIELDS (A B)] {1"},
                      {50ms, "2}\r\nA: 1\r\nB:"},
                      {50ms, " 2\r\n)\r\n* 3 EXISTS\r\nZ9 OK not ours\r\n"},
                      {0ms, "* 2 FETCH (UID 8 X-GM-THRID 1622386470591926034 X-GM-LABELS (\"\\\\Inbox\" \"a b\"))\r\n"},
                      {0ms, c.tag + " OK done\r\n"}},
                     ImapReply::End::keep};
  });
  imap::Session& s = session();
  imap::Io io({}, imap::Clock::now() + 2s);
  auto tag = s.start(imap::Command("UID FETCH").atom("7:8").atom("(FLAGS)"), io);
  ASSERT_TRUE(tag) << tag.error().text;
  std::vector<std::string> seen;
  while (true) {
    auto r = s.next(*tag, io);
    ASSERT_TRUE(r) << r.error().text;
    // Only the command's own tagged answer ends the loop; stopping earlier would leave responses
    // unread on the connection.
    if (r->is_tagged(*tag)) break;
    seen.push_back(r->keyword);
    // Unasked news such as EXISTS can arrive between the FETCH answers and has no items to parse.
    if (r->keyword != "FETCH") continue;
    auto items = imap::read_fetch(*r);
    ASSERT_TRUE(items) << items.error();
    if (r->number == 1u) {
      ASSERT_EQ(items->size(), 3u);
      EXPECT_EQ(std::get<imap::BodySectionItem>((*items)[2]).data, "A: 1\r\nB: 2\r\n");
    } else {
      // The server sent three items here, but `read_fetch` returns two: the labels are left out,
      // and the thread id keeps index 1.
      ASSERT_EQ(items->size(), 2u);
      // This id is above 2^53, so passing it through a double on the way would change its last
      // digits.
      EXPECT_EQ(std::get<imap::GmThreadIdItem>((*items)[1]).value, 1622386470591926034u);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"FETCH", "EXISTS", "FETCH"}));
  EXPECT_EQ(sent().back(), "A2 UID FETCH 7:8 (FLAGS)");
}

// When the search starts, the second FETCH and the tagged OK of A2 are still to be read.
// `uid_search` has to get past both before its own answer, or it would take the old command's
// lines for its own.
TEST_F(ImapSessionTest, AnAnswerLeftUnreadIsDrainedBeforeTheNextCommand) {
  server_.on("UID FETCH", [](const ImapCommand& c) {
    return ImapReply::lines({"* 1 FETCH (UID 1)", "* 2 FETCH (UID 2)", c.tag + " OK done"});
  });
  server_.on("UID SEARCH", [](const ImapCommand& c) { return ImapReply::lines({"* SEARCH 5 6", c.tag + " OK"}); });
  imap::Session& s = session();
  imap::Io io({}, imap::Clock::now() + 2s);
  auto tag = s.start(imap::Command("UID FETCH").atom("1:2").atom("(UID)"), io);
  ASSERT_TRUE(tag);
  ASSERT_TRUE(s.next(*tag, io));  // only the first FETCH is read
  auto uids = s.uid_search("ALL", io);
  ASSERT_TRUE(uids) << uids.error().text;
  EXPECT_EQ(*uids, (std::vector<std::uint32_t>{5, 6}));
}

// The server announces 100 bytes, sends 10 and stalls. Whatever came next would be read as part of
// the missing 90, so the session has to count as broken from then on.
TEST_F(ImapSessionTest, ASessionCutOffMidAnswerIsNeverUsedAgain) {
  server_.on("UID FETCH", [](const ImapCommand&) {
    return ImapReply{{{0ms, "* 1 FETCH (UID 1 BODY[] {100}\r\nhalf of it"}}, ImapReply::End::stall};
  });
  imap::Session& s = session();
  auto got = source_->with_io_timeout("fetch 'INBOX' message details", {}, [&](const imap::Io& io) -> Result<int> {
    auto tag = s.start(imap::Command("UID FETCH").atom("1").atom("(BODY.PEEK[])"), io);
    if (!tag) return fail(tag.error().text);
    auto r = s.next(*tag, io);
    if (!r) return fail("lost the connection reading message details: " + r.error().text);
    return 1;
  });
  ASSERT_FALSE(got);
  // The callback returns its own "lost the connection" sentence, but once the step limit has
  // passed `with_io_timeout` reports the timeout in its place.
  EXPECT_EQ(got.error(), "the mail server did not answer (fetch 'INBOX' message details) within 2s");
  EXPECT_TRUE(s.broken());
  // A fresh deadline, so the failure below comes from the broken session and not from time already
  // used up.
  imap::Io io({}, imap::Clock::now() + 2s);
  auto again = s.uid_search("ALL", io);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, imap::Failure::Kind::send);
  // The two commands are LOGIN and the stalled UID FETCH; the search failed before anything was
  // sent.
  EXPECT_EQ(server_.commands().size(), 2u) << "nothing more reached the server";
}

// The kind tells the failures apart: an answer that cannot be accepted, a connection closed before
// the tagged line, and a plain refusal, whose text keeps the response code. The oversized literal
// is refused on its announced size, so it is a read failure even though the server closes right
// after it.
TEST_F(ImapSessionTest, AnswersThatCannotBeReadEndTheCommand) {
  struct Case {
    std::string reply;
    imap::Failure::Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {"* 1 FETCH (UID 1 BODY[] {99999999999}\r\n", imap::Failure::Kind::read,
       "the server announced a literal of 99999999999 bytes, larger than 256 MiB"},
      {"* 1 FETCH (UID 1)\r\n", imap::Failure::Kind::closed, "the server closed the connection"},
      {"{TAG} BAD [CLIENTBUG] no\r\n", imap::Failure::Kind::refused, "Bad [CLIENTBUG] no"},
      {"{TAG} NO [NONEXISTENT] Unknown folder\r\n", imap::Failure::Kind::refused, "No [NONEXISTENT] Unknown folder"},
  };
  for (const auto& c : cases) {
    // Each case gets its own server and source, because the reply ends by closing the connection.
    testkit::ScriptedImapServer server(ca_);
    server.on("EXAMINE", [&](const ImapCommand& cmd) {
      std::string reply = c.reply;
      // The client picks the tag, so it can only be filled in once the command has arrived; 5 is
      // the length of "{TAG}".
      if (auto at = reply.find("{TAG}"); at != std::string::npos) reply.replace(at, 5, cmd.tag);
      return ImapReply::raw(reply, ImapReply::End::close);
    });
    ImapTestSeams seams;
    seams.anchors = *imap::TrustAnchors::from_pem(ca_.ca_pem());
    ImapSource src("a1", "ann", "pw", ImapServer{"localhost", static_cast<std::uint16_t>(server.port()), {}},
                   std::move(seams));
    auto s = src.session({});
    ASSERT_TRUE(s) << s.error();
    imap::Io io({}, imap::Clock::now() + 2s);
    auto got = (*s)->examine("INBOX", io);
    ASSERT_FALSE(got) << c.reply;
    EXPECT_EQ(got.error().kind, c.kind) << c.reply;
    EXPECT_EQ(got.error().text, c.text) << c.reply;
  }
}

}  // namespace
}  // namespace ovel::ingest
