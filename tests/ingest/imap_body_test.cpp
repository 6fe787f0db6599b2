// The body fetch: reading stored ids, and the exchange against a scripted
// server for what dovecot will not do on request (a renumbered folder, a
// reply without FETCH or without its body, extra FETCH responses, refusals,
// a stall). The message parse itself is tested against dovecot.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ingest/imap/body.h"
#include "ingest/imap/source.h"
#include "imap_scripted_kit.h"
#include "support/imap_script.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;
using imap::StoredId;
using testkit::ImapCommand;
using testkit::ImapReply;
using ImapScript = testkit::ScriptedImapServer;

TEST(ParseStoreId, ReadsFolderGenerationAndUidFromTheRight) {
  struct Case {
    std::string id;
    std::optional<StoredId> parsed;
    std::string error;  // "{}" is the whole id
  };
  const std::vector<Case> cases = {
      {"imap:acct:INBOX:7:42", StoredId{"INBOX", 7, 42}, ""},
      {"imap:acct:Work:Projects:7:42", StoredId{"Work:Projects", 7, 42}, ""},
      {"imap:acct::7:42", StoredId{"", 7, 42}, ""},
      {"imap:acct:INBOX:+7:+42", StoredId{"INBOX", 7, 42}, ""},
      {"imap:acct:INBOX:4294967295:4294967295", StoredId{"INBOX", 4294967295u, 4294967295u}, ""},
      {"imap:other:INBOX:7:42", std::nullopt, "'{}' is not an IMAP id for this account"},
      {"imap:acctx:INBOX:7:42", std::nullopt, "'{}' is not an IMAP id for this account"},
      {"graph:acct:xyz", std::nullopt, "'{}' is not an IMAP id for this account"},
      {"imap:acct:INBOX:7:x", std::nullopt, "'{}' has no UID"},
      {"imap:acct:INBOX:7:", std::nullopt, "'{}' has no UID"},
      {"imap:acct:INBOX:7:-1", std::nullopt, "'{}' has no UID"},
      {"imap:acct:INBOX:7:++1", std::nullopt, "'{}' has no UID"},
      {"imap:acct:INBOX:7: 42", std::nullopt, "'{}' has no UID"},
      {"imap:acct:INBOX:7:4294967296", std::nullopt, "'{}' has no UID"},
      {"imap:acct:INBOX:x:42", std::nullopt, "'{}' has no UIDVALIDITY"},
      {"imap:acct:INBOX:4294967296:42", std::nullopt, "'{}' has no UIDVALIDITY"},
      {"imap:acct:42", std::nullopt, "'{}' has no UIDVALIDITY"},
      {"imap:acct:7:42", std::nullopt, "'{}' has no folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto got = imap::parse_store_id("acct", c.id);
    if (c.parsed) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.parsed);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), fmt::format(fmt::runtime(c.error), c.id));
    }
  }
}

constexpr std::string_view kMessage =
    "From: Bob <bob@x.org>\r\nTo: ann@x.org, Team: c@x.org, d@x.org;\r\nCc: e@x.org\r\nSubject: hi\r\n\r\nHello.\r\n";

// One FETCH response carrying `bytes` as BODY[].
std::string with_body(std::uint32_t uid, std::string_view bytes) {
  return fmt::format("* 1 FETCH (UID {} BODY[] {{{}}}\r\n{})", uid, bytes.size(), bytes);
}

class ImapScriptedBodyTest : public ::testing::Test {
 protected:
  ImapScriptedBodyTest() {
    examine(7);
    fetch({with_body(42, kMessage)});
  }

  void examine(std::uint32_t uidvalidity) {
    server_.on("EXAMINE", [uidvalidity](const ImapCommand& c) {
      return ImapReply::lines(
          {"* 3 EXISTS", fmt::format("* OK [UIDVALIDITY {}] ok", uidvalidity), c.tag + " OK [READ-ONLY] done"});
    });
  }
  void fetch(std::vector<std::string> responses) { testing_kit::fetch_answers(server_, std::move(responses)); }

  ImapSource& source() { return testing_kit::scripted_source(source_, ca_, server_); }
  Result<std::optional<FetchedBody>> body(std::string_view id = "imap:a1:INBOX:7:42") {
    return source().fetch_body(id, {});
  }

  std::vector<std::string> sent() { return testing_kit::sent_after_login(server_); }

  testkit::TestCa ca_;
  ImapScript server_{ca_};
  std::optional<ImapSource> source_;
};

TEST_F(ImapScriptedBodyTest, AMessageIsReadWithPeekFromItsFolderExaminedAfreshEachTime) {
  for (int i = 0; i < 2; ++i) {
    auto got = body();
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->to, (std::vector<std::string>{"ann@x.org", "c@x.org", "d@x.org"}));
    EXPECT_EQ((*got)->cc, (std::vector<std::string>{"e@x.org"}));
    EXPECT_EQ((*got)->text, "Hello.\r\n");
    EXPECT_FALSE((*got)->html);
  }
  EXPECT_EQ(sent(), (std::vector<std::string>{R"(EXAMINE "INBOX")", "UID FETCH 42 (BODY.PEEK[])",
                                              R"(EXAMINE "INBOX")", "UID FETCH 42 (BODY.PEEK[])"}));
  EXPECT_EQ(server_.connections(), 1u);
}

// The body is the BODY[] of this UID's FETCH response, whatever comes
// before it (another message's body or flags, this message's flags alone),
// and the rest of the reply is read before the next command, so the next
// fetch gets its own message.
TEST_F(ImapScriptedBodyTest, TheBodyIsThisUidsAndTheRestOfTheReplyIsDrained) {
  fetch({with_body(43, "Subject: other\r\n\r\nnot this one"), "* 9 FETCH (UID 42 FLAGS (\\Seen))",
         "* 9 FETCH (FLAGS (\\Flagged))", with_body(42, kMessage), "* 3 EXISTS",
         with_body(43, "Subject: other\r\n\r\nnot this one")});
  auto first = body();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(*first);
  EXPECT_EQ((*first)->text, "Hello.\r\n");

  fetch({with_body(43, "Subject: second\r\n\r\nthe second")});
  auto second = body("imap:a1:INBOX:7:43");
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(*second);
  EXPECT_EQ((*second)->text, "the second");
  EXPECT_EQ(server_.connections(), 1u);

  // A reply that answers only for other messages: this one is gone.
  fetch({with_body(43, "Subject: other\r\n\r\nnot this one")});
  auto none = body();
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);
}

TEST_F(ImapScriptedBodyTest, AMessageGoneFromTheServerIsNoneAndKeepsTheSession) {
  // Another generation: the UID may name another message, so nothing is asked.
  examine(8);
  auto renumbered = body();
  ASSERT_TRUE(renumbered) << renumbered.error();
  EXPECT_FALSE(*renumbered);
  EXPECT_EQ(sent(), (std::vector<std::string>{R"(EXAMINE "INBOX")"}));

  // The UID is gone: the reply carries no FETCH.
  examine(7);
  fetch({"* 3 EXISTS"});
  auto expunged = body();
  ASSERT_TRUE(expunged) << expunged.error();
  EXPECT_FALSE(*expunged);

  // The folder itself is gone (renamed or deleted elsewhere).
  server_.on("EXAMINE", [](const ImapCommand& c) {
    return ImapReply::lines({c.tag + " NO [NONEXISTENT] Mailbox doesn't exist: Old"});
  });
  auto vanished = body("imap:a1:Old:7:42");
  ASSERT_TRUE(vanished) << vanished.error();
  EXPECT_FALSE(*vanished);

  EXPECT_TRUE(source().live_session());
  EXPECT_EQ(server_.connections(), 1u);
}

// A failure of one message says whose fault it is. The message's (the
// server answered: a refusal, an answer without its body or that does not
// parse, two texts that cannot be told apart) keeps the session, whole
// after the answer's end; an exchange that broke off (a hang-up, silence)
// is the message's when a fresh sign-in then examines the folder, and that
// session serves the next fetch. A refusal whose response code names the
// server's state is the server's, whichever message it answers, and keeps
// the session too. A server that cannot be signed into again is at fault
// itself, and leaves no session.
TEST_F(ImapScriptedBodyTest, AFailureSaysWhoseFaultItIsAndKeepsOrRenewsTheSession) {
  constexpr std::string_view kId = "imap:a1:INBOX:7:42";
  using Fault = MailSource::Fault;
  struct Case {
    std::string name;
    std::function<void()> script;
    std::string error;
    Fault fault;
    bool kept;                    // the session stays
    std::size_t new_connections;  // by the time the next fetch has come in
  };
  const auto refuse_fetch = [&](std::string completion) {
    return [&, completion] {
      server_.on("UID FETCH", [completion](const ImapCommand& c) { return ImapReply::lines({c.tag + " " + completion}); });
    };
  };
  const auto refuse_examine = [&](std::string completion) {
    return [&, completion] {
      server_.on("EXAMINE", [completion](const ImapCommand& c) { return ImapReply::lines({c.tag + " " + completion}); });
    };
  };
  const std::vector<Case> cases = {
      {"no body section", [&] { fetch({"* 1 FETCH (UID 42 FLAGS (\\Seen))"}); },
       "the mail server's reply for 'imap:a1:INBOX:7:42' carried no body", Fault::message, true, 0},
      {"a header section only", [&] { fetch({"* 1 FETCH (UID 42 BODY[HEADER] {4}\r\nx\r\n\r)"}); },
       "the mail server's reply for 'imap:a1:INBOX:7:42' carried no body", Fault::message, true, 0},
      {"an answer that does not read", [&] { fetch({"* 1 FETCH (UID 42 BODY[] \"x)"}); },
       "the mail server's reply for 'imap:a1:INBOX:7:42' could not be read: the server sent a malformed "
       "quoted string near \"\"",
       Fault::message, true, 0},
      {"not a message", [&] { fetch({with_body(42, "no header here")}); },
       "could not parse the message body for 'imap:a1:INBOX:7:42'", Fault::message, true, 0},
      {"two texts without a UID",
       [&] { fetch({"* 1 FETCH (BODY[] {9}\r\nSubject:\n)", "* 2 FETCH (BODY[] {9}\r\nSubject:\n)"}); },
       "the mail server's reply for 'imap:a1:INBOX:7:42' carried 2 message texts without saying which message each "
       "is",
       Fault::message, true, 0},
      {"fetch refused", refuse_fetch("NO busy"), "could not fetch 'imap:a1:INBOX:7:42': No busy", Fault::message,
       true, 0},
      {"fetch refused with a code of the message's", refuse_fetch("NO [CORRUPTION] broken on disk"),
       "could not fetch 'imap:a1:INBOX:7:42': No [CORRUPTION] broken on disk", Fault::message, true, 0},
      {"fetch refused with the server's state", refuse_fetch("NO [SERVERBUG] the store is damaged"),
       "could not fetch 'imap:a1:INBOX:7:42': No [SERVERBUG] the store is damaged", Fault::server, true, 0},
      {"fetch refused, over a limit", refuse_fetch("BAD [LIMIT] too many at once"),
       "could not fetch 'imap:a1:INBOX:7:42': Bad [LIMIT] too many at once", Fault::server, true, 0},
      {"examine refused", refuse_examine("BAD what"), "could not open 'INBOX': Bad what", Fault::message, true, 0},
      {"examine refused, the folder busy", refuse_examine("NO [INUSE] in use elsewhere"),
       "could not open 'INBOX': No [INUSE] in use elsewhere", Fault::server, true, 0},
      {"hung up", [&] { server_.on("UID FETCH", [](const ImapCommand&) { return ImapReply::hang_up(); }); },
       "lost the connection fetching 'imap:a1:INBOX:7:42': ", Fault::message, true, 1},
      {"stalled", [&] { server_.on("UID FETCH", [](const ImapCommand&) { return ImapReply::silence(); }); },
       "the mail server did not answer (read the reply for 'imap:a1:INBOX:7:42') within 1s", Fault::message, true,
       1},
      {"hung up, and no sign-in goes through",
       [&] {
         server_.on("UID FETCH", [](const ImapCommand&) { return ImapReply::hang_up(); });
         server_.on("LOGIN", [](const ImapCommand& c) { return ImapReply::lines({c.tag + " NO [UNAVAILABLE] later"}); });
       },
       "lost the connection fetching 'imap:a1:INBOX:7:42': ", Fault::server, false, 2},
      {"not this account", [] {}, "'imap:a2:INBOX:7:42' is not an IMAP id for this account", Fault::message, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(body()) << "a working session first";
    const std::size_t before = server_.connections();
    c.script();
    auto got = body(c.name == "not this account" ? "imap:a2:INBOX:7:42" : kId);
    ASSERT_FALSE(got);
    if (c.name.starts_with("hung up")) {
      EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
    EXPECT_EQ(source().body_fault(), c.fault);
    EXPECT_EQ(source().live_session().has_value(), c.kept);
    examine(7);
    fetch({with_body(42, kMessage)});
    server_.on("LOGIN", [](const ImapCommand& cmd) { return ImapReply::lines({ImapScript::ok(cmd)}); });
    auto again = body();
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(*again);
    EXPECT_EQ(server_.connections(), before + c.new_connections);
  }
}

// A server that leaves the UID out of its one answer to this one-UID fetch
// still answered it: the text is this message's, also beside flag changes
// for others and after a completion that refuses nothing of it.
TEST_F(ImapScriptedBodyTest, ALoneTextWithoutItsUidIsThisMessages) {
  fetch({"* 9 FETCH (UID 43 FLAGS (\\Seen))", "* 1 FETCH (FLAGS (\\Seen))",
         fmt::format("* 1 FETCH (BODY[] {{{}}}\r\n{})", kMessage.size(), kMessage)});
  auto got = body();
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(*got);
  EXPECT_EQ((*got)->text, "Hello.\r\n");
  // This UID's own text wins over one without a UID.
  fetch({"* 1 FETCH (BODY[] {17}\r\nSubject: x\r\n\r\nnot)", with_body(42, kMessage)});
  auto own = body();
  ASSERT_TRUE(own) << own.error();
  ASSERT_TRUE(*own);
  EXPECT_EQ((*own)->text, "Hello.\r\n");
}

}  // namespace
}  // namespace ovel::ingest
