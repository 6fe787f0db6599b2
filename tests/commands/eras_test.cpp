// The era and summary commands as the page calls them: the mailbox scope,
// the calendar-date moment, the rulings and their refusals, and the summary
// run on demand with its events.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "index_harness.h"
#include "localmodel/mail_model.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// Calls the era and summary commands against a seeded index and a fake local model server, then
// checks both the JSON answers and the rows left behind. SetUp points OLLAMA_HOST at the fake
// server before a test body runs, and the fixture's members are torn down in reverse order, so the
// index goes first and the environment guard last. Era tests call seed, which gives one era in the
// mailbox's own account and one in another, so that each command's scope can be checked. Tests of
// a failed open build a second IndexCommands around an index whose store holds an error.
class EraCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama_.port())); }
  // Runs while the fixture's members still exist, so the fake server and the index are there for
  // whatever is being settled.
  void TearDown() override { localmodel::settle(std::chrono::seconds(10)); }
  void sql(const std::string& s) { testkit::writer_exec(index_.store(), s); }
  // Mailbox "acct" with the era "e1", one conversation behind it that morning
  // to afternoon, and "x1" in another mailbox.
  void seed() {
    // The two messages of c1 run from 08:00 to 16:00 on one day. That span decides when e1
    // applies, and its end is the date used when an era is ended without a note.
    testkit::put_mail(index_.store(), {.id = "m1", .chain_id = "c1", .received_at = "2025-03-04T08:00:00.000Z"});
    testkit::put_mail(index_.store(), {.id = "m2", .chain_id = "c1", .received_at = "2025-03-04T16:00:00.000Z"});
    sql("UPDATE chains SET first_message_at = '2025-03-04T08:00:00.000Z' WHERE id = 'c1'");
    sql("INSERT INTO eras (id, account, kind, subject, title, created_at) VALUES "
        "('e1', 'acct', 'project', 'Acme', 'Selling to Acme', 'x'), ('x1', 'other', 'theme', 'X', 'X', 'x')");
    // Only e1 gets evidence, so x1 differs from it both in account and in having no conversation
    // behind it.
    sql("INSERT INTO era_evidence (chain_id, era_id, linked_at) VALUES ('c1', 'e1', 'x')");
  }
  // Joins the rulings in the order they were written, as verdict, source and note. COALESCE is
  // needed because joining NULL in SQL yields NULL, and group_concat skips those, so a ruling
  // without a note would vanish from the text.
  std::string notes() {
    return testkit::read_text(index_.store(),
                              "SELECT group_concat(verdict || ' ' || source || ' ' || COALESCE(note, '-'), '|') "
                              "FROM (SELECT * FROM era_decisions ORDER BY rowid)");
  }

  testkit::EnvGuard env_;
  testkit::FakeOllama ollama_{{.models = {"gemma3:4b"}, .answer = "About: supply.\nStanding: agreed.\nWaiting on: `nobody`."}};
  IndexCommands index_;
};

TEST_F(EraCommandsTest, WithoutAMailboxThereAreNoEras) {
  // With no mail stored the reads answer empty in their usual shape, while a ruling, which would
  // write, is an error.
  EXPECT_EQ(index_.ok("eras_list"), Json::array());
  EXPECT_EQ(index_.ok("eras_sources", R"({"id":"e1"})"), Json::array());
  EXPECT_EQ(index_.ok("eras_as_of", R"({"at":"2025-03-04"})").dump(), R"({"applied":[],"uncertain":[]})");
  EXPECT_EQ(index_.err("era_rule", R"({"id":"e1","action":"confirm"})"), "no mailbox yet");

  // An index that failed to open is a different case from an empty one: even the list then reports
  // the text of the failure.
  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot open it")))));
  EXPECT_EQ(closed.err("eras_list"), "cannot open it");
}

TEST_F(EraCommandsTest, ListSourcesAndTheMomentOfADate) {
  seed();
  const Json listed = index_.ok("eras_list");
  // x1 belongs to the account other, so only e1 is listed. Asking for x1's sources gives an empty
  // list, not an error.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "e1");
  EXPECT_EQ(listed[0].size(), 13u);
  EXPECT_EQ(index_.ok("eras_sources", R"({"id":"e1"})")[0]["chainId"], "c1");
  EXPECT_EQ(index_.ok("eras_sources", R"({"id":"x1"})"), Json::array());

  // A bare date is read as noon UTC, so 2025-03-04 becomes 12:00, between the messages at 08:00
  // and 16:00, and e1 applies. One second after the last message it no longer does.
  const Json at = index_.ok("eras_as_of", R"({"at":"2025-03-04"})");
  ASSERT_EQ(at["applied"].size(), 1u);
  EXPECT_EQ(at["applied"][0]["id"], "e1");
  EXPECT_TRUE(index_.ok("eras_as_of", R"({"at":"2025-03-04T16:00:01Z"})")["applied"].empty());
  // The text has ten characters, as a date has, and the error shows that the noon suffix was added
  // before parsing.
  EXPECT_EQ(index_.err("eras_as_of", R"({"at":"yesterday!"})"), "not a time: yesterday!T12:00:00Z");
}

TEST_F(EraCommandsTest, RulingsAndTheirRefusals) {
  seed();
  struct Case {
    std::string args;
    std::optional<std::string> refusal;
  };
  // The cases run in order against one era, and the five accepted ones leave five rulings for the
  // check below; the refusals leave none. The rename comes after the reject on purpose, as it
  // shows that a rejected era still takes rulings.
  const std::vector<Case> cases = {
      {R"({"id":"e1","action":"end","note":"2025-03-31"})", std::nullopt},
      {R"({"id":"e1","action":"end","note":"2025-03-31T18:00:00+02:00"})", std::nullopt},
      {R"({"id":"e1","action":"end"})", std::nullopt},
      {R"({"id":"e1","action":"end","note":"March"})", "an end date reads YYYY-MM-DD"},
      {R"({"id":"e1","action":"Confirm"})", "not a ruling: Confirm"},
      {R"({"id":"x1","action":"confirm"})", "no such era in this mailbox"},
      {R"({"id":"e1","action":"rename","note":"  "})", "a new name is needed"},
      {R"({"id":"e1","action":"reject","note":"ignored"})", std::nullopt},
      {R"({"id":"e1","action":"rename","note":"  )" + std::string(200, 'n') + R"("})", std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.refusal) {
      EXPECT_EQ(index_.err("era_rule", c.args), *c.refusal) << c.args;
    } else {
      EXPECT_EQ(index_.ok("era_rule", c.args), Json(nullptr)) << c.args;
    }
  }
  // A bare end date becomes the last second of that day, and 18:00 at +02:00 is stored as 16:00Z.
  // An end without a note takes the time of the last message, 16:00 on 4 March. The note on a
  // reject is dropped, and the new name loses its leading blanks and is cut from 200 letters to
  // 120.
  EXPECT_EQ(notes(), "ended person 2025-03-31T23:59:59Z|ended person 2025-03-31T16:00:00Z|"
                     "ended person 2025-03-04T16:00:00.000Z|rejected person -|renamed person " +
                         std::string(120, 'n'));
  // A rejected era leaves the list but can still be ruled on.
  EXPECT_EQ(index_.ok("eras_list"), Json::array());
  // Confirming lifts the rejection, so the era is listed again.
  EXPECT_EQ(index_.ok("era_rule", R"({"id":"e1","action":"confirm"})"), Json(nullptr));
  EXPECT_EQ(index_.ok("eras_list").size(), 1u);
}

TEST_F(EraCommandsTest, SummariseNowStreamsItsEventsAndAnswersTheReport) {
  // No model: the resolver's sentence before any event, the index unread.
  ollama_.set_models({});
  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot open it")))));
  // This index cannot open either, yet the model error is the one reported, which proves that the
  // model is resolved first. Once a model is available, the same call fails on the index.
  EXPECT_TRUE(closed.err("index_summarise", R"({"onEvent":{"channel":3}})").starts_with("no local model"));
  EXPECT_TRUE(closed.events(3).empty());
  ollama_.set_models({"gemma3:4b"});
  EXPECT_EQ(closed.err("index_summarise", R"({"onEvent":{"channel":3}})"), "cannot open it");

  EXPECT_NE(index_.err("index_summarise", R"({"route":"gpt","onEvent":{"channel":9}})").find("`route`"),
            std::string::npos);
  // A limit of 0 is a valid run that considers nothing: it still sends the started and done events
  // and names the model in its report.
  const Json zero = index_.ok("index_summarise", R"({"limit":0,"onEvent":{"channel":1}})");
  EXPECT_EQ(zero["considered"], 0);
  EXPECT_EQ(zero["model"], "gemma3:4b");
  const auto none = index_.events(1);
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0].dump(), R"({"kind":"started","chains":0})");
  EXPECT_EQ(none[1]["kind"], "done");

  testkit::put_mail(index_.store(),
                    {.id = "m1",
                     .chain_id = "c1",
                     .body = "We agreed the supply terms for next year, the delivery dates for the first batch and the "
                             "price per unit, and Ann will send the signed contract."});
  // Clears any stored title so that the chain event below must carry a null title.
  sql("UPDATE chains SET title = NULL");
  const Json report = index_.ok("index_summarise", R"({"route":"claude","onEvent":{"channel":2}})");
  EXPECT_EQ(report["summarised"], 1);
  // The call asks for the claude route, but the report names the route that was used, which here
  // is the local model.
  EXPECT_EQ(report["route"], "local");
  const auto events = index_.events(2);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].dump(), R"({"kind":"chain","id":"c1","title":null,"done":1,"of":1})");
  // The last event carries the same report as the command's answer, so a page that listens to the
  // channel gets the full result either way.
  EXPECT_EQ(events[2]["report"], report);
  // One request in the whole test: the failed calls and the run with limit 0 sent no chat to the
  // model.
  EXPECT_EQ(ollama_.requests_to("POST", "/api/chat").size(), 1u);
}

}  // namespace
}  // namespace ovel::commands
