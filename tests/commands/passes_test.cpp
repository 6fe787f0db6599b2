// The background pass commands as the page calls them: the status rows, the
// run-now command, the pace and what Ovel is doing.
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "activity/activity.h"
#include "index_harness.h"
#include "ollama/server.h"
#include "scheduler/seams.h"
#include "store/settings.h"
#include "support/fake_ollama.h"
#include "support/temp_home.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// Only scripted bodies: `mail` says what it is told, `age` fails.
scheduler::ScopedSeams scripted() {
  // Starts from the default seams but empties the table of bodies, so no real pass can run. A pass
  // without a body, such as eras, answers that it is not part of this build.
  scheduler::Seams s = scheduler::default_seams();
  s.bodies = {};
  // Bodies are placed by the pass's index. did() makes a run that succeeded, with the sentence to
  // show for it.
  s.bodies[scheduler::index_of(scheduler::Pass::mail)] = [](app::Application&, const scheduler::RunContext&,
                                                            std::stop_token) { return scheduler::did("3 new messages"); };
  s.bodies[scheduler::index_of(scheduler::Pass::age)] = [](app::Application&, const scheduler::RunContext&,
                                                           std::stop_token) {
    // declined() makes a run that failed; its sentence is still recorded and answered, but lastOk
    // becomes false.
    return scheduler::declined("could not read the ledger: disk I/O error");
  };
  // The returned object has to be kept in a variable for the whole test, since the scripted bodies
  // apply while it lives.
  return scheduler::ScopedSeams(std::move(s));
}

TEST(Passes, StatusRowsFollowTheBookkeepingKeys) {
  IndexCommands index;
  const Json fresh = index.ok("pass_status");
  // Twelve rows in a fixed order. The checks further down rely on it when they use 4 for age, 6
  // for eras and 10 for quest.
  ASSERT_EQ(fresh.size(), 12u);
  const char* order[] = {"mail", "notify", "summarise", "triage", "age", "verify",
                         "eras", "prepare", "chain", "gensync", "quest", "brief"};
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(fresh[i]["key"], order[i]);
    for (const char* field : {"lastRunAt", "lastOutcome", "lastOk", "unfinishedSince"})
      EXPECT_EQ(fresh[i][field], nullptr) << order[i] << " " << field;
  }
  EXPECT_EQ(fresh[0].dump(),
            R"({"key":"mail","says":"Check for new mail","everySeconds":600,"lastRunAt":null,"lastOutcome":null,)"
            R"("lastOk":null,"unfinishedSince":null,"needsAuth":true,"needsWindow":false,"stale":false,"nextRun":null})");

  // Each row is built from settings named after the pass. They are written by hand here, so no
  // pass needs to run.
  for (auto [k, v] : {std::pair{"pass.age.said", "x"}, {"pass.age.ok", "0"}, {"pass.eras.said", "y"},
                      {"pass.quest.began", "2025-03-12T10:00:00.000Z"}})
    ASSERT_TRUE(store::sync_set(index.store(), k, v));
  const Json rows = index.ok("pass_status");
  // The stored "0" makes this false, whatever sentence stands beside it.
  EXPECT_EQ(rows[4]["lastOk"], false);
  // Eras has a sentence but no ok setting, and a finished run without one counts as a success.
  EXPECT_EQ(rows[6]["lastOk"], true);
  EXPECT_EQ(rows[10]["unfinishedSince"], "2025-03-12T10:00:00.000Z");

  // A pass with a began time and no recorded end counts as running, so quest also appears here
  // with that time as its start.
  const Json doing = index.ok("ovel_doing");
  EXPECT_EQ(doing["running"].dump(),
            R"([{"key":"quest","says":"Keep working on the quests you handed to Ovel","since":"2025-03-12T10:00:00.000Z"}])");
}

TEST(Passes, DoingShowsActivitiesRunningPassesAndTheLastModel) {
  IndexCommands index;
  EXPECT_EQ(index.ok("ovel_doing").dump(), R"({"doing":[],"running":[],"lastModel":null,"modelTrouble":null})");
  auto raw = index.raw();
  // The last model is the newest call of kind ai that succeeded. The 09:35 call failed and the
  // 09:40 one is http, so the 09:30 row with qwen3:8b is chosen.
  ASSERT_TRUE(raw.run("INSERT INTO debug_calls (at, kind, ok, duration_ms, model) VALUES "
                      "('2025-03-12T09:00:00.000Z', 'ai', 1, 5, 'gemma3:4b'), "
                      "('2025-03-12T09:30:00.000Z', 'ai', 1, 5, 'qwen3:8b'), "
                      "('2025-03-12T09:35:00.000Z', 'ai', 0, 5, 'llama3.1:8b'), "
                      "('2025-03-12T09:40:00.000Z', 'http', 1, 5, NULL)"));
  // Kept in a variable so that the activity is still open when the command is asked.
  auto work = activity::begin("triage", "Reading", "Invoice 12");
  const Json doing = index.ok("ovel_doing");
  EXPECT_EQ(doing["lastModel"].dump(), R"(["qwen3:8b","2025-03-12T09:30:00.000Z"])");
  ASSERT_EQ(doing["doing"].size(), 1u);
  EXPECT_EQ(doing["doing"][0]["pass"], "triage");
  EXPECT_EQ(doing["doing"][0]["subject"], "Invoice 12");
}

// The local model server answered, then went: what runs now says so until
// a probe finds it back.
TEST(Passes, DoingNamesALocalModelServerThatStoppedAnswering) {
  testkit::EnvGuard env;
  auto server = std::make_unique<testkit::FakeOllama>();
  // Copied out because the address is still needed after the server object is gone.
  const std::string base = server->base_url();
  env.set("OLLAMA_HOST", base);
  IndexCommands index;
  // This probe finds the server up, so the first reading carries no trouble.
  ASSERT_TRUE(ollama::answering(base));
  EXPECT_EQ(index.ok("ovel_doing")["modelTrouble"], nullptr);
  server.reset();
  // The second probe, after the server is gone, is the one that finds it silent, and the reading
  // that follows names its address.
  EXPECT_FALSE(ollama::answering(base));
  EXPECT_EQ(index.ok("ovel_doing")["modelTrouble"], fmt::format("Ollama at {} is not answering.", base));
}

TEST(Passes, PassNowRunsTheExactKeyAndAnswersEvenAFailedRunsSentence) {
  IndexCommands index;
  auto seams = scripted();
  // Keys are matched with their letter case, so "Mail" is not "mail".
  EXPECT_EQ(index.err("pass_now", R"({"key":"Mail"})"), "no pass called `Mail`");
  EXPECT_EQ(index.ok("pass_now", R"({"key":"mail"})"), "3 new messages");
  // A failed run is still an ordinary answer to the page, carrying the run's sentence. The failure
  // shows in the status row, where lastOk is false.
  EXPECT_EQ(index.ok("pass_now", R"({"key":"age"})"), "could not read the ledger: disk I/O error");
  const Json rows = index.ok("pass_status");
  EXPECT_EQ(rows[0]["lastOutcome"], "3 new messages");
  EXPECT_EQ(rows[4]["lastOk"], false);
  EXPECT_EQ(index.ok("pass_now", R"({"key":"eras"})"), "this pass is not part of this build yet");
}

TEST(Passes, PaceIsCheckedFirstThenStoredAndReadBack) {
  IndexCommands index;
  EXPECT_EQ(index.err("set_background_pace", R"({"pace":"Paused"})"), "no pace called `Paused`");
  const Json reading = index.ok("set_background_pace", R"({"pace":"paused"})");
  EXPECT_EQ(reading["pace"], "paused");
  // Read from the store as well as from the answer, to show that the pace was really saved.
  EXPECT_EQ(*store::sync_get(index.store(), "budget.pace"), "paused");
  EXPECT_EQ(index.ok("background_reading")["pace"], "paused");

  auto raw = index.raw();
  // The trigger stops updates of this one key. The pace was stored above, so the next write is an
  // update of an existing row and runs into it.
  ASSERT_TRUE(raw.exec("CREATE TRIGGER no_pace BEFORE UPDATE ON sync_state WHEN NEW.key = 'budget.pace' "
                       "BEGIN SELECT RAISE(ABORT, 'the pace is frozen'); END"));
  // Searched for instead of compared, since the store may put words of its own around the
  // trigger's message.
  EXPECT_NE(index.err("set_background_pace", R"({"pace":"fast"})").find("the pace is frozen"), std::string::npos);
  EXPECT_EQ(*store::sync_get(index.store(), "budget.pace"), "paused");
}

TEST(Passes, WithTheIndexClosedTheGuardAnswersAfterThePaceCheck) {
  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot open it")))));
  EXPECT_EQ(closed.err("pass_status"), "cannot open it");
  EXPECT_EQ(closed.err("ovel_doing"), "cannot open it");
  // An unknown pace is refused before the index is looked at, so this call gets the pace sentence
  // although the index is closed.
  EXPECT_EQ(closed.err("set_background_pace", R"({"pace":"Paused"})"), "no pace called `Paused`");
  // A known pace passes that check and then meets the closed index.
  EXPECT_EQ(closed.err("set_background_pace", R"({"pace":"gentle"})"), "cannot open it");
}

}  // namespace
}  // namespace ovel::commands
