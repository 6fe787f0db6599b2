// A server in trouble costs no message anything: a refusal whose response
// code names the server's own state, a refusal of every text without one, a
// connection dropped on every text, a folder too busy to open. Passes in
// which no text came count nothing against any message, however many of
// them meet the trouble; once the server heals every text comes. A message
// the server alone refuses, on a server that sends the others, is still
// given up after its tries, even when it is the only one waiting.
#include <gtest/gtest.h>

#include <functional>

#include "hostile_pass_fixture.h"

namespace ovel::ingest {
namespace {

struct ServerTrouble {
  const char* name;
  std::function<void(testkit::HostileImapServer&)> start;  // before every pass while it lasts
  std::function<void(testkit::HostileImapServer&)> heal;
};

class ServerStateTest : public HostilePassTest, public ::testing::WithParamInterface<ServerTrouble> {};

TEST_P(ServerStateTest, CostsNoMessageAnythingAndEveryTextComesOnceItHeals) {
  messages(20);
  for (int pass = 0; pass < 3; ++pass) {
    GetParam().start(server_);
    const SyncReport report = pass_or_throw();
    EXPECT_EQ(report.bodies_fetched, 0u) << "pass " << pass;
    EXPECT_EQ(report.skipped, 0u) << "pass " << pass;
    EXPECT_FALSE(troubles().empty()) << "the trouble is told";
  }
  auto failures = store::failed_bodies(*store_, "acct");
  ASSERT_TRUE(failures) << failures.error();
  EXPECT_TRUE(failures->empty()) << failures->begin()->first << " was counted";
  EXPECT_TRUE(left_out().empty());
  EXPECT_NE(cursor(), "<none>") << "the passes went through";

  GetParam().heal(server_);
  const SyncReport healed = pass_or_throw();
  EXPECT_EQ(healed.bodies_fetched, 20u);
  EXPECT_EQ(count("body IS NOT NULL"), 20);
  EXPECT_TRUE(troubles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ServerStateTest,
    ::testing::Values(
        ServerTrouble{"serverbug", [](auto& s) { s.refuse_bodies("NO [SERVERBUG] the message store is damaged"); },
                      [](auto& s) { s.refuse_bodies(""); }},
        ServerTrouble{"unavailable", [](auto& s) { s.refuse_bodies("NO [UNAVAILABLE] try again later"); },
                      [](auto& s) { s.refuse_bodies(""); }},
        ServerTrouble{"refused_without_a_code", [](auto& s) { s.refuse_bodies("NO cannot do that now"); },
                      [](auto& s) { s.refuse_bodies(""); }},
        ServerTrouble{"bad", [](auto& s) { s.refuse_bodies("BAD bodies are off today"); },
                      [](auto& s) { s.refuse_bodies(""); }},
        ServerTrouble{"dropped", [](auto& s) { s.drop_bodies(true); }, [](auto& s) { s.drop_bodies(false); }},
        // The listing's EXAMINE goes through; those of the texts find the
        // folder busy.
        ServerTrouble{"busy_folder", [](auto& s) { s.refuse_examine("NO [INUSE] the folder is busy", 1); },
                      [](auto& s) { s.refuse_examine(""); }}),
    [](const ::testing::TestParamInfo<ServerTrouble>& info) { return std::string(info.param.name); });

// Once the server has sent texts, one message it refuses alone is at fault,
// also when it is the only one left waiting: the server is asked for a text
// it has sent before, and when that comes the refusal counts, so the message
// is given up after its tries instead of being asked for on every pass for
// ever. The text asked for that check is not stored again.
TEST_F(ServerStateTest, ALoneRefusedMessageIsGivenUpWhenTheServerStillSendsOthers) {
  messages(3);
  EXPECT_EQ(pass_or_throw().bodies_fetched, 3u);
  testkit::HostileMessage refused = note(4);
  refused.body_refused = true;
  server_.add("INBOX", refused);
  for (int pass = 1; pass <= 3; ++pass) {
    const SyncReport report = pass_or_throw();
    EXPECT_EQ(report.bodies_fetched, 0u);
    EXPECT_EQ(report.skipped, pass == 3 ? 1u : 0u) << "pass " << pass;
  }
  const auto listed = left_out();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].uid, 4u);
  EXPECT_EQ(listed[0].reason,
            "its text could not be fetched in 3 tries, and is tried again a week later: could not fetch "
            "'imap:acct:INBOX:1:4': No the message could not be read");
  EXPECT_EQ(server_.body_fetches("INBOX", 4), 3u);
  EXPECT_EQ(count("body IS NOT NULL"), 3);
}

}  // namespace
}  // namespace ovel::ingest
