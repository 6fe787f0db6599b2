// The quest commands and the assessment commands as the page calls them,
// through the bridge and the dispatcher, over a real index and the Claude
// stand-in.
#include <gtest/gtest.h>

#include <thread>

#include "../quest_run/quest_fixture.h"
#include "app/bridge.h"
#include "app/dispatch.h"
#include "commands/assessment.h"
#include "commands/quests.h"
#include "support/temp_home.h"

namespace ovel::quests::testing {
namespace {

using namespace std::chrono_literals;

class QuestCommands : public QuestTest {
 protected:
  QuestCommands() {
    // Opening and revealing folders are replaced by functions that record the path and report
    // success, so no desktop window appears.
    commands::quest_commands::bind(dispatcher_, app_,
                                   commands::quest_commands::Desktop{
                                       .reveal =
                                           [this](const fs::path& p) {
                                             // The handler may run on another thread than the
                                             // test, so the list is changed under the lock.
                                             std::lock_guard lock(mu_);
                                             opened_.push_back("reveal " + p.string());
                                             return ovel::Status{};
                                           },
                                       .open_path =
                                           [this](const fs::path& p) {
                                             std::lock_guard lock(mu_);
                                             opened_.push_back("open " + p.string());
                                             return ovel::Status{};
                                           }});
    commands::assessment::bind(dispatcher_, app_);
    // The page listens to the quest events; the bridge sends only those.
    for (const char* event : {"ovel://quest", "ovel://quest-notice"}) {
      // Goes through the bridge like any other command. EXPECT is used because a fatal ASSERT
      // cannot be used in a constructor.
      EXPECT_TRUE(call("plugin:event|listen", fmt::format(R"({{"event":"{}"}})", event)).contains("ok"));
    }
  }
  // Waits here because the handlers use opened_ and other members, which are destroyed right after
  // this body ends.
  ~QuestCommands() override { EXPECT_TRUE(dispatcher_.wait_idle(10s)); }

  // Builds the message as the page would send it and returns the whole answer, with either "ok" or
  // "err". args must already be valid JSON, since it is pasted in as it stands.
  Json call(std::string_view name, std::string_view args) {
    const int id = next_id_++;
    bridge_.receive(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + std::string(name) + R"(","args":)" +
                    std::string(args) + "}");
    return outbox_->answer_to(id);
  }
  // Returns a null Json when the command failed. Null is also a proper answer, for instance to an
  // unknown quest, and the failed expectation tells the two apart.
  Json ok(std::string_view name, std::string_view args) {
    Json a = call(name, args);
    EXPECT_TRUE(a.contains("ok")) << name << " " << args << " -> " << a.dump();
    return a.contains("ok") ? a["ok"] : Json();
  }
  // An error that is not a string comes back as the dumped answer, so the comparison in the test
  // fails with the full text in view.
  std::string err(std::string_view name, std::string_view args) {
    Json a = call(name, args);
    EXPECT_TRUE(a.contains("err")) << name << " " << args << " -> " << a.dump();
    return a.contains("err") && a["err"].is_string() ? a["err"].get<std::string>() : a.dump();
  }
  std::string by_id(std::string_view id) { return fmt::format(R"({{"id":"{}"}})", id); }

  // Declared before the dispatcher, so it is destroyed after it.
  std::vector<std::string> opened_;
  app::Dispatcher dispatcher_{app::Dispatcher::Options{&app_, outbox_, {}}};
  app::Bridge bridge_{app_, dispatcher_};
  // Gives each call its own id, by which call() picks its answer out of the outbox.
  int next_id_ = 1;
};

TEST_F(QuestCommands, StartMakesTheFolderAndTheQuestAndTicksOnce) {
  // The pause keeps the run going while quest_start answers, so the answer can show the quest as
  // live before it is done.
  claude_.set_body("sleep 0.3\n" + claude_says(handover("QUEST: DONE")));
  // The goal has outer blanks to trim, while a blank doneWhen, a blank workspace and zero runs
  // each stand for "not given" and take their defaults.
  const Json q = ok("quest_start", R"({"account":"acct","goal":"  Launch the Q3 newsletter!\n","doneWhen":"  ",)"
                                   R"("budgetMinutes":90,"maxRuns":0,"workspace":"  "})");
  ASSERT_TRUE(settle(10s));
  const std::string id = q["id"];
  const fs::path folder = q["folder"].get<std::string>();
  // The folder name is the title in lower case, with punctuation dropped and spaces turned into
  // hyphens, then the first eight characters of the id to keep equal titles apart.
  EXPECT_EQ(folder, home_.data_home() / "app.ovel.desktop" / "quests" /
                        fmt::format("launch-the-q3-newsletter-{}", id.substr(0, 8)));
  EXPECT_EQ(q["title"], "Launch the Q3 newsletter!");
  EXPECT_EQ(q["goal"], "Launch the Q3 newsletter!");
  EXPECT_EQ(q["doneWhen"], nullptr);
  // 90 minutes times 60,000 ms. The same budget reads "1h 30m" in QUEST.md.
  EXPECT_EQ(q["budgetMs"], 5'400'000);
  EXPECT_EQ(q["maxRuns"], 20);
  EXPECT_EQ(q["status"], "running");
  EXPECT_TRUE(q["live"].get<bool>());
  EXPECT_TRUE(testkit::read_file(folder / "QUEST.md").starts_with("# Launch the Q3 newsletter!\n"));
  EXPECT_NE(testkit::read_file(folder / "QUEST.md").find("- Time budget: 1h 30m\n- At most 20 runs\n"),
            std::string::npos);
  // The tick it asked for ran the quest to its end.
  EXPECT_EQ(ok("quest_get", by_id(id))["status"], "done");
  EXPECT_TRUE(fs::exists(folder / ".ovel" / "runs" / "1.md"));
  const Json list = ok("quest_list", R"({"account":"acct"})");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], id);
  const Json runs = ok("quest_runs", by_id(id));
  // One recorded run shows that starting the quest ticked it once and that a finished quest was
  // not run again.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["outcome"], "done");
  ASSERT_GE(emitted("ovel://quest").size(), 2u);
  EXPECT_EQ(emitted("ovel://quest").front(), id);

  // Into the attached workspace, with its finished-means text.
  const fs::path ws = home_.root() / "work";
  fs::create_directories(ws);
  const Json in_ws = ok("quest_start", fmt::format(R"({{"account":"acct","goal":"x","doneWhen":" sent ","maxRuns":3,)"
                                                   R"("workspace":"{}"}})",
                                                   ws.string()));
  ASSERT_TRUE(settle(10s));
  // Compared with the canonical path because the temp folder may be reached through a symbolic
  // link, which the command resolves.
  EXPECT_TRUE(fs::path(in_ws["folder"].get<std::string>()).parent_path() == fs::canonical(ws) / "quests");
  EXPECT_EQ(in_ws["doneWhen"], "sent");
  EXPECT_EQ(in_ws["maxRuns"], 3);
  // Without budgetMinutes there is no time limit at all, unlike maxRuns, which falls back to 20.
  EXPECT_EQ(in_ws["budgetMs"], nullptr);
}

TEST_F(QuestCommands, StartRefusesWithoutCreatingAnything) {
  EXPECT_EQ(err("quest_start", R"({"account":"acct","goal":" \n\t "})"), "a quest needs a goal");
  // The goal is checked before any folder is made.
  EXPECT_FALSE(fs::exists(home_.data_home() / "app.ovel.desktop" / "quests"));
  EXPECT_TRUE(err("quest_start", R"({"account":"acct","goal":"g","workspace":"/no/such/place"})")
                  .starts_with("cannot open"));
  // 4294967296 is 2 to the 32nd, one more than a 32-bit count can hold. It is refused rather than
  // wrapped round to 0, which would have meant the default.
  EXPECT_EQ(err("quest_start", R"({"account":"acct","goal":"g","maxRuns":4294967296})"),
            "invalid args `maxRuns` for command `quest_start`: expected a count no greater than 4294967295");
  // None of the three refusals above left a quest behind.
  EXPECT_TRUE(ok("quest_list", R"({"account":"acct"})").empty());
  // Looking up an unknown quest answers null and is not an error, whereas quest_stop on one is.
  EXPECT_EQ(ok("quest_get", by_id("q9")), nullptr);
}

TEST_F(QuestCommands, PauseResumeAndStopFollowTheStateTable) {
  // The tool is missing: quests stay due and nothing runs.
  tools::set_claude_override((home_.root() / "no-claude").string());
  // The order matters: the columns of the table below are matched to these by index.
  const std::vector<Status> from = {Status::running, Status::paused, Status::stuck, Status::done, Status::stopped};
  struct Row {
    std::string command;
    // The command's answer, true if it changed the quest, and the status afterwards. Pausing a
    // stuck quest gives true and paused; pausing a done one gives false and leaves it done.
    std::vector<std::pair<bool, Status>> after;  // per starting status
  };
  const std::vector<Row> table = {
      {"quest_pause",
       {{true, Status::paused}, {false, Status::paused}, {true, Status::paused}, {false, Status::done},
        {false, Status::stopped}}},
      {"quest_resume",
       {{false, Status::running}, {true, Status::running}, {true, Status::running}, {false, Status::done},
        {false, Status::stopped}}},
      {"quest_stop",
       {{true, Status::stopped}, {true, Status::stopped}, {true, Status::stopped}, {false, Status::done},
        {false, Status::stopped}}},
  };
  int n = 0;
  for (const Row& row : table) {
    for (std::size_t i = 0; i < from.size(); ++i) {
      // n keeps counting across commands, so the fifteen combinations use q1 to q15 and do not
      // affect each other.
      const std::string id = fmt::format("q{}", ++n);
      add(id);
      // add() creates the quest running, so the other four states have to be set by hand.
      if (from[i] != Status::running) {
        ASSERT_TRUE(store::quest_set_status(store(), id, from[i], "before", now()).value());
      }
      // A failed run on the record gives resume something to clear. Without it the check for zero
      // failures would pass on a fresh quest.
      ASSERT_TRUE(store::quest_record_run(store(), id,
                                          store::FinishedRun{.started_at = now(), .finished_at = now(),
                                                             .verdict = Failed{"x"}, .excerpt = "x"})
                      .has_value());
      SCOPED_TRACE(row.command + " from " + std::string(status_text(from[i])));
      EXPECT_EQ(ok(row.command, by_id(id)), row.after[i].first);
      const Quest q = get(id);
      EXPECT_EQ(q.status, row.after[i].second);
      // A resume that takes effect wipes the failures and the reason and makes the quest due at
      // once.
      if (row.command == "quest_resume" && row.after[i].first) {
        EXPECT_EQ(q.failures, 0u);
        EXPECT_EQ(q.reason, std::nullopt);
        EXPECT_EQ(q.next_at, now());
      }
      if (row.command == "quest_stop" && row.after[i].first) {
        EXPECT_EQ(q.reason, "Stopped by you.");
      }
      if (row.command == "quest_pause" && row.after[i].first) {
        EXPECT_EQ(q.reason, "Paused by you.");
      }
      // The event is sent even when the command changed nothing, so the page can refresh a stale
      // view.
      ASSERT_FALSE(emitted("ovel://quest").empty());
      EXPECT_EQ(emitted("ovel://quest").back(), id);
    }
  }
  EXPECT_EQ(err("quest_stop", by_id("q99")), "no quest `q99`");
}

TEST_F(QuestCommands, ResumeOfARunningQuestDoesNotTickAndStopAbortsTheRun) {
  // Writes the shell's process id into the quest folder and then sleeps far longer than the test
  // waits, so the run can end in time only by being aborted.
  claude_.set_body("echo $$ > \"$PWD/pid\"; sleep 30");
  const Quest q = add("q1");
  EXPECT_EQ(ok("quest_resume", by_id("q1")), false);
  // Resuming a quest that is already running must not start a run. The explicit tick below is what
  // starts one.
  EXPECT_EQ(claude_.run_count(), 0u);
  EXPECT_TRUE(tick(app_).ok);
  const fs::path pid = fs::path(q.folder) / "pid";
  // Waits up to 200 times 20 ms, about 4 seconds, for the tool to be really running. Stopping
  // earlier would not test the abort.
  for (int i = 0; i < 200 && !fs::exists(pid); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(pid));
  EXPECT_EQ(ok("quest_stop", by_id("q1")), true);
  ASSERT_TRUE(settle(5s));
  // Checks the process itself, because a quest marked stopped could still have left its tool
  // running.
  EXPECT_TRUE(testkit::process_ended(std::stoi(testkit::read_file(pid))));
  // An aborted run leaves no entry in the quest's history.
  EXPECT_TRUE(runs("q1").empty());
  // Stopped already: false, and the window is still told.
  const std::size_t told = emitted("ovel://quest").size();
  EXPECT_EQ(ok("quest_stop", by_id("q1")), false);
  EXPECT_EQ(emitted("ovel://quest").size(), told + 1);
}

TEST_F(QuestCommands, ExtendRaisesTheLimitsOnly) {
  // With no tool to run, the quests cannot progress and alter the values checked below.
  tools::set_claude_override((home_.root() / "no-claude").string());
  add("q1", "T", 3'600'000, 5);
  add("q2", "T", std::nullopt, 5);
  // Both figures are added to the current limits: 3,600,000 + 30 × 60,000 = 5,400,000 ms, and 5 +
  // 2 = 7 runs.
  EXPECT_EQ(ok("quest_extend", R"({"id":"q1","minutes":30,"runs":2})"), nullptr);
  EXPECT_EQ(ok("quest_extend", R"({"id":"q2","minutes":30,"runs":2})"), nullptr);
  // An unknown id is passed over without an error, unlike in quest_stop.
  EXPECT_EQ(ok("quest_extend", R"({"id":"nobody","minutes":30,"runs":2})"), nullptr);
  EXPECT_EQ(get("q1").budget_ms, 5'400'000u);
  EXPECT_EQ(get("q1").max_runs, 7u);
  // A quest without a time budget stays without one. Adding 30 minutes to nothing would have put a
  // limit on it.
  EXPECT_EQ(get("q2").budget_ms, std::nullopt);
  EXPECT_EQ(get("q2").max_runs, 7u);
  EXPECT_EQ(get("q1").status, Status::running);
}

TEST_F(QuestCommands, OpenQuestFolderRevealsPackagesAndOpensFolders) {
  const fs::path app_folder = home_.root() / "Builds" / "x.app";
  const fs::path plain = home_.root() / "quests" / "plain";
  // The leading dot is not an extension, so this counts as a plain folder and is opened, while
  // x.app is revealed.
  const fs::path dotted = home_.root() / ".hidden";
  for (const auto& p : {app_folder, plain, dotted}) fs::create_directories(p);
  for (const auto& p : {app_folder, plain, dotted})
    EXPECT_EQ(ok("open_quest_folder", fmt::format(R"({{"folder":"{}"}})", p.string())), nullptr);
  // The desktop functions receive canonical paths, with links resolved, in the order of the calls.
  EXPECT_EQ(opened_, (std::vector<std::string>{"reveal " + fs::canonical(app_folder).string(),
                                               "open " + fs::canonical(plain).string(),
                                               "open " + fs::canonical(dotted).string()}));
  EXPECT_TRUE(err("open_quest_folder", R"({"folder":"/no/such/folder"})").starts_with("cannot open"));
}

TEST_F(QuestCommands, AssessmentCommandsAnswerWithinTheCall) {
  // One successful write_doc call is enough for the verdict "advanced" and is counted as one
  // document.
  const Json a = ok("assess_run", R"({"outcome":{"tools":[{"name":"mcp__ovel__write_doc","ok":true}],"text":"Done."}})");
  EXPECT_EQ(a["verdict"], "advanced");
  EXPECT_EQ(a["evidence"]["documents"], 1);
  // With no tools and no text the summary is composed: the next action carries over from the
  // previous run, while "did" and "found" are written afresh.
  const Json composed = ok("assess_run", R"({"outcome":{"tools":[],"text":""},)"
                                         R"("previous":{"did":"d","found":"f","nextAction":"Send the draft"}})");
  EXPECT_EQ(composed["baton"], Json::parse(R"({"did":"called no tools","found":"","blocked":null,)"
                                           R"("nextAction":"Send the draft","composed":true})"));
  // Three runs without progress hold the quest back. The 180,000 ms to wait appear as "3m" in the
  // sentence as well.
  EXPECT_EQ(ok("wake_gate", R"({"check":{"reason":"timer","taskIsTerminal":false,"alreadyRunning":false,)"
                            R"("openBlockers":0,"noProgressRuns":3,"sinceLastRunMs":60000,"autoAttempts":0}})"),
            Json::parse(R"({"run":false,"because":"no progress in 3 runs — trying again in 3m","retryInMs":180000})"));
  EXPECT_EQ(ok("relative_time", R"({"ms":5400000})"), "1h 30m");
  // A reason outside the known set is refused while reading the arguments, and the error names the
  // argument and the command.
  EXPECT_TRUE(err("wake_gate", R"({"check":{"reason":"robot"}})").starts_with("invalid args `check` for command `wake_gate`"));
  // The outcome lacks its "tools" list. An empty list is accepted, as above, but a missing one is
  // not.
  EXPECT_TRUE(err("assess_run", R"({"outcome":{"text":"x"}})").starts_with("invalid args `outcome`"));
}

}  // namespace
}  // namespace ovel::quests::testing
