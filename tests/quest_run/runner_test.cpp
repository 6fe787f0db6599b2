// The quest runner against stand-ins of the command-line tools: what a tick
// says, what a run hands the tool, how it is judged and logged, the limit,
// the abort, the notices, and the writes that never follow a planted link.
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <thread>

#include "quest_fixture.h"
#include "quests/prompt.h"
#include "store/assistant/usage.h"
#include "usage/usage.h"

namespace ovel::quests::testing {
namespace {

using namespace std::chrono_literals;

// Drives ticks against shell scripts that stand in for the tools, so process handling, parsing,
// the store and the log files are exercised together. A test sets the script's body, adds a quest,
// ticks, and then reads the store rows, the log under the quest's folder, the emitted events and
// the recorded banners. A run goes on after the tick that started it, so a test calling tick
// directly has to settle before it reads the final state. The clock is pinned, and a quest that
// waits for its next run becomes due only when the test advances it.
std::string log_of(const Quest& q, int n) {
  return testkit::read_file(fs::path(q.folder) / ".ovel" / "runs" / fmt::format("{}.md", n));
}

TEST_F(QuestTest, ADoneRunEndsTheQuestLogsItAndTellsTheFounder) {
  testkit::EnvGuard env;
  env.set("OVEL_MCP_TOKEN", "secret-token");
  const std::string output = handover("**QUEST: DONE**");
  // The run is marked finished by the result line, so the exit code after it is not looked at.
  claude_.set_body(claude_says(output, 3));
  const Quest q = add("q1", "Launch page");
  // Taken before the tick. The pinned clock does not move during the run, so the log's start time
  // must equal this string exactly.
  const std::string started = now();

  EXPECT_EQ(tick_and_wait(), (TickOutcome{"started a run of \u201cLaunch page\u201d", true}));

  const Quest done = get("q1");
  EXPECT_EQ(done.status, Status::done);
  EXPECT_EQ(done.runs, 1u);
  EXPECT_FALSE(done.live);
  EXPECT_EQ(log_of(q, 1), fmt::format("# Run 1\n\nStarted {}. Outcome: done.\n\n{}\n", started, output));
  ASSERT_EQ(runs("q1").size(), 1u);
  EXPECT_EQ(runs("q1")[0].excerpt, "Wrote index.html");

  const testkit::ScriptRun run = claude_.last_run();
  EXPECT_EQ(run.cwd, fs::canonical(q.folder));
  // The token is set in this process's environment above, so its absence here shows that the
  // runner removes it from what the child inherits.
  EXPECT_FALSE(run.env.contains("OVEL_MCP_TOKEN"));
  EXPECT_EQ(run.stdin_bytes, "");
  const auto args = run.args();
  // Fourteen is "-p", the prompt, eight fixed arguments (indexes 2 to 9), the system prompt at
  // index 10 and three closing ones (11 to 13). An added flag shifts the indexes used below.
  ASSERT_EQ(args.size(), 14u);
  EXPECT_EQ(args[0], "-p");
  EXPECT_TRUE(args[1].starts_with("Founder: The quest: Build the launch page\n")) << args[1];
  const std::vector<std::string> fixed = {"--output-format", "stream-json", "--verbose", "--include-partial-messages",
                                          "--dangerously-skip-permissions", "--disallowed-tools", "Task",
                                          "--append-system-prompt"};
  EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.begin() + 10), fixed);
  EXPECT_TRUE(args[10].starts_with("You are working on a quest")) << args[10];
  EXPECT_EQ(std::vector<std::string>(args.begin() + 11, args.end()),
            (std::vector<std::string>{"--setting-sources", "", "--strict-mcp-config"}));

  // The event comes once when the run starts and once when it ends, and its payload is the bare
  // quest id.
  EXPECT_EQ(emitted("ovel://quest"), (std::vector<Json>{"q1", "q1"}));
  const auto notices = emitted("ovel://quest-notice");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], Json::parse(R"({"kind":"quest","title":"Quest done: Launch page","body":"Wrote index.html",)"
                                    R"("urgent":false,"target":"quest:q1","why":"A quest you started finished."})"));
  ASSERT_EQ(banners().size(), 1u);
  EXPECT_EQ(banners()[0].title, "Quest done: Launch page");
  EXPECT_EQ(banners()[0].target, "quest:q1");
}

TEST_F(QuestTest, FailedRunsSayWhy) {
  struct Case {
    std::string name;
    std::string body;
    std::string reason;
  };
  // Each reason pins one rule. Standard error is trimmed and cut to 300 characters, so 400 x's
  // leave 300. A killed process counts as exit -1, and with nothing on standard error the reason
  // ends at the colon. A status line without the hand-over sections is not a finish, and an error
  // result fails the run even when the streamed text says DONE.
  const std::vector<Case> cases = {
      {"out of capacity", "printf '  rate limit reached, try later \\n' >&2; exit 1",
       "Claude is out of capacity right now: rate limit reached, try later"},
      {"exited unfinished", "printf 'x%.0s' $(seq 400) >&2; exit 2",
       "Claude exited 2 without finishing: " + std::string(300, 'x')},
      {"killed", "kill -9 $$", "Claude exited -1 without finishing:"},
      {"a line that never ends", "/usr/bin/yes aaaaaaaaaaaaaaaa | /usr/bin/tr -d '\\n'",
       "Ovel stopped Claude because it wrote a line longer than 64 MiB without ending it."},
      {"no hand-over", claude_says("I looked around.\nQUEST: DONE"),
       "the run ended without saying what it did or what comes next"},
      {"error result", prints({claude_delta(handover("QUEST: DONE")), claude_result(true, "Prompt is too long")}),
       "Prompt is too long"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    claude_.set_body(c.body);
    const Quest q = add(fmt::format("q{}", ++n));
    EXPECT_TRUE(tick_and_wait().ok);
    const Quest after = get(q.id);
    // One failure leaves the quest running with its count raised. Only a row of failures changes
    // the status.
    EXPECT_EQ(after.status, Status::running);
    EXPECT_EQ(after.failures, 1u);
    ASSERT_EQ(runs(q.id).size(), 1u);
    EXPECT_EQ(runs(q.id)[0].outcome, "failed");
    EXPECT_EQ(runs(q.id)[0].excerpt, c.reason);
    EXPECT_NE(log_of(q, 1).find("Outcome: failed.\n\n**Failed:** " + c.reason), std::string::npos);
    // Due again in a minute: out of the way of the next case.
    ASSERT_TRUE(store::quest_set_status(store(), q.id, Status::paused, std::nullopt, now()).value());
  }
}

TEST_F(QuestTest, ThreeFailuresInARowMakeTheQuestStuckAndUrgent) {
  claude_.set_body("echo broken >&2; exit 1");
  const Quest q = add("q1", "Launch page");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tick_and_wait().said, "started a run of \u201cLaunch page\u201d") << i;
    // Longer than the wait after a failed run, so the next pass finds the quest due. The step
    // after the third failure matters too: the last tick then finds nothing due because the quest
    // is stuck, not because it is still waiting.
    clock_.advance(121s);
  }
  const Quest stuck = get("q1");
  EXPECT_EQ(stuck.status, Status::stuck);
  EXPECT_EQ(stuck.reason, "3 runs in a row failed. Last: Claude exited 1 without finishing: broken");
  const auto notices = emitted("ovel://quest-notice");
  // One notice for three failures: the first two runs fail without telling the founder.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]["title"], "Quest needs you: Launch page");
  EXPECT_EQ(notices[0]["urgent"], true);
  EXPECT_EQ(notices[0]["body"], *stuck.reason);
  ASSERT_EQ(banners().size(), 1u);
  EXPECT_EQ(banners()[0].title, "Quest needs you: Launch page");
  EXPECT_EQ(tick(app_), (TickOutcome{"no quest is due", true}));
}

TEST_F(QuestTest, AHangEndsAtTheLimitWithItsWholeGroup) {
  // Shortens the limit for this test only. The reason below still reads 40m, so its wording does
  // not follow the limit in force.
  ScopedRunLimit limit(300ms);
  // The shell starts a background sleep, writes that child's process id and waits. Ending only the
  // shell would leave the sleep alive for 30 seconds, which the last check would catch.
  claude_.set_body("sleep 30 & echo $! > \"$PWD/grandchild\"; wait");
  const Quest q = add("q1");
  EXPECT_TRUE(tick_and_wait().ok);
  EXPECT_EQ(runs("q1").at(0).excerpt, "the run passed its 40m limit");
  const int grandchild = std::stoi(testkit::read_file(fs::path(q.folder) / "grandchild"));
  EXPECT_TRUE(testkit::process_ended(grandchild));
}

TEST_F(QuestTest, AMebibyteOfStandardErrorDoesNotStallTheRun) {
  // The mebibyte is written before any standard output and is more than a pipe holds by default. A
  // runner that drained standard output first would leave the script blocked on its write until
  // the limit.
  claude_.set_body("head -c 1048576 /dev/zero | tr '\\0' e >&2\n" + claude_says(handover("QUEST: CONTINUE")));
  add("q1");
  EXPECT_TRUE(tick_and_wait().ok);
  EXPECT_EQ(runs("q1").at(0).outcome, "continue");
  EXPECT_EQ(get("q1").status, Status::running);
}

TEST_F(QuestTest, AGoneFolderFailsAndItsLogMakesTheFolderAgain) {
  claude_.set_body(claude_says(handover("QUEST: DONE")));
  const Quest q = add("q1");
  fs::remove_all(q.folder);
  EXPECT_TRUE(tick_and_wait().ok);
  // The missing folder is noticed before the tool is launched. The tick still reports success,
  // since the failure belongs to the run and is logged there.
  EXPECT_EQ(claude_.run_count(), 0u);
  const std::string reason = "the quest's folder is gone: " + q.folder;
  EXPECT_EQ(runs("q1").at(0).excerpt, reason);
  EXPECT_NE(log_of(q, 1).find("**Failed:** " + reason), std::string::npos);
}

TEST_F(QuestTest, RunLogsReplacePlantedLinksAndNeverWriteThroughThem) {
  claude_.set_body(claude_says(handover("QUEST: CONTINUE")));
  const Quest q = add("q1");
  const fs::path runs_dir = fs::path(q.folder) / ".ovel" / "runs";
  const fs::path outside = home_.root() / "outside.txt";
  testkit::write_file(outside, "keep me");

  // The first run creates the runs folder, which gives the links below a place to be planted.
  EXPECT_TRUE(tick_and_wait().ok);
  // Logs are named by run number, so the next run's file name is known beforehand.
  fs::create_symlink(outside, runs_dir / "2.md");
  clock_.advance(61s);
  EXPECT_TRUE(tick_and_wait().ok);
  // A hard link is no symlink, so a check for symlinks would miss it. Opening the existing file to
  // write would change the outside file, so the log has to take the name with a new file.
  ASSERT_EQ(::link(outside.c_str(), (runs_dir / "3.md").c_str()), 0);
  clock_.advance(61s);
  EXPECT_TRUE(tick_and_wait().ok);

  EXPECT_EQ(testkit::read_file(outside), "keep me");
  EXPECT_FALSE(fs::is_symlink(runs_dir / "2.md"));
  EXPECT_TRUE(log_of(q, 2).starts_with("# Run 2\n"));
  EXPECT_TRUE(log_of(q, 3).starts_with("# Run 3\n"));

  // A planted link in place of a folder on the way is refused: nothing is
  // written outside.
  const fs::path elsewhere = home_.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::remove_all(fs::path(q.folder) / ".ovel");
  fs::create_directory_symlink(elsewhere, fs::path(q.folder) / ".ovel");
  clock_.advance(61s);
  EXPECT_TRUE(tick_and_wait().ok);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // The fourth run counts although its log could not be written: a refused log does not undo the
  // run.
  EXPECT_EQ(get("q1").runs, 4u);
}

TEST_F(QuestTest, TwoTicksAtOnceStartOneRun) {
  // The pause keeps the first run alive while the other tick looks, so that tick meets a run in
  // progress.
  claude_.set_body("sleep 0.3\n" + claude_says(handover("QUEST: CONTINUE")));
  add("q1");
  // With two quests due, the losing tick cannot be turned away for lack of work, only because a
  // run is already going.
  add("q2");
  // Holds both threads until each has arrived, so the two ticks start as close together as
  // possible.
  std::barrier both(2);
  TickOutcome a, b;
  std::thread other([&] {
    both.arrive_and_wait();
    b = tick(app_);
  });
  both.arrive_and_wait();
  a = tick(app_);
  other.join();
  ASSERT_TRUE(settle(10s));
  const int started = (a.said.starts_with("started") ? 1 : 0) + (b.said.starts_with("started") ? 1 : 0);
  EXPECT_EQ(started, 1) << a.said << " / " << b.said;
  EXPECT_TRUE(a.said == "a quest is already running" || b.said == "a quest is already running");
  EXPECT_EQ(claude_.run_count(), 1u);
}

TEST_F(QuestTest, TickOutcomes) {
  claude_.set_body("sleep 1\n" + claude_says(handover("QUEST: CONTINUE")));
  // With nothing due, the tick says so and succeeds. The refusals below need a due quest, and they
  // report failure.
  EXPECT_EQ(tick(app_), (TickOutcome{"no quest is due", true}));
  add("q1", "First");

  setting("ai.claude.flavour", "api");
  EXPECT_EQ(tick(app_), (TickOutcome{"a quest is due, but quests need a CLI and Claude is set to its API key", false}));
  setting("ai.quests.route", "openai");
  setting("ai.openai.flavour", "api");
  EXPECT_EQ(tick(app_), (TickOutcome{"a quest is due, but quests need a CLI and OpenAI is set to its API key", false}));
  setting("ai.openai.flavour", "cli");
  // An override naming a file that does not exist counts as a tool that is not installed.
  codex::set_override((home_.root() / "no-codex").string());
  EXPECT_EQ(tick(app_), (TickOutcome{"a quest is due but the Codex CLI is not installed", false}));
  setting("ai.quests.route", "claude");
  setting("ai.claude.flavour", "cli");
  tools::set_claude_override((home_.root() / "no-claude").string());
  EXPECT_EQ(tick(app_), (TickOutcome{"a quest is due but the Claude CLI is not installed", false}));
  tools::set_claude_override(claude_.path().string());

  setting("ai.claude.cap", "10");
  // The two sixes add up to 12, over the cap of 10, though neither passes it alone.
  ASSERT_TRUE(store::usage_add(store(), usage::today(), "claude", "cli", 6, 6));
  const TickOutcome capped = tick(app_);
  EXPECT_FALSE(capped.ok);
  EXPECT_TRUE(capped.said.starts_with("a quest is due, but ")) << capped.said;
  // Zero means no cap: the recorded usage stays, and the next tick starts a run.
  setting("ai.claude.cap", "0");
  EXPECT_EQ(get("q1").leased_until, std::nullopt);  // nothing above changed the quest

  EXPECT_EQ(tick(app_), (TickOutcome{"started a run of \u201cFirst\u201d", true}));
  // Read while the script is still in its one-second sleep, so the quest shows as live and leased.
  EXPECT_TRUE(get("q1").live);
  EXPECT_TRUE(get("q1").leased_until.has_value());
  add("q2");
  EXPECT_EQ(tick(app_), (TickOutcome{"a quest is already running", true}));
  ASSERT_TRUE(settle(10s));

  // An index with no store opened in it. The tick reports this as an outcome instead of failing on
  // the missing store.
  auto closed = std::make_shared<store::Index>();
  app::Application bare(outbox_, {});
  bare.state().manage(app::Injected::Index, closed);
  EXPECT_EQ(tick(bare), (TickOutcome{"no index", false}));
}

TEST_F(QuestTest, CodexRunsWithTheTranscriptOnStandardInput) {
  setting("ai.quests.route", "openai");
  const std::string output = handover("QUEST: DONE");
  Json item = {{"type", "item.completed"}, {"item", {{"id", "m1"}, {"type", "agent_message"}, {"text", output}}}};
  Json turn = {{"type", "turn.completed"}, {"usage", {{"input_tokens", 3}, {"output_tokens", 4}}}};
  codex_.set_body(prints({item.dump(), turn.dump()}));
  const Quest q = add("q1");
  EXPECT_TRUE(tick_and_wait().ok);
  EXPECT_EQ(get("q1").status, Status::done);

  const testkit::ScriptRun run = codex_.last_run();
  EXPECT_EQ(run.cwd, fs::canonical(q.folder));
  // Codex gets the prompt on standard input, where Claude gets it as an argument.
  EXPECT_TRUE(run.stdin_bytes.starts_with("Founder: The quest: Build the launch page\n")) << run.stdin_bytes;
  // The shared turn arguments, isolated and without an MCP server, in the
  // default model when none is chosen.
  EXPECT_EQ(run.args(), codex::turn_args("gpt-6.1-sol", system_prompt(q), q.folder, true, std::nullopt));

  // Codex's own failure, explained.
  codex_.set_body("echo 'error: 401 Unauthorized' >&2; exit 1");
  // The first quest is done by now, so the tick can only pick this one.
  add("q2");
  EXPECT_TRUE(tick_and_wait().ok);
  EXPECT_TRUE(runs("q2").at(0).excerpt->starts_with("Codex is not signed in.")) << *runs("q2").at(0).excerpt;
}

TEST_F(QuestTest, AnAbortedRunEndsAtOnceAndLeavesNothing) {
  claude_.set_body("echo $$ > \"$PWD/pid\"; sleep 30");
  const Quest q = add("q1");
  EXPECT_TRUE(tick(app_).ok);
  const fs::path pid_file = fs::path(q.folder) / "pid";
  // Waits up to 4 seconds of real time (200 times 20 ms) for the script to write its process id.
  // Aborting earlier might end the run before the tool exists and prove nothing about killing it.
  for (int i = 0; i < 200 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(pid_file));
  EXPECT_TRUE(abort("q1"));
  // The first abort already took effect, so a second one finds nothing to abort and says so.
  EXPECT_FALSE(abort("q1"));
  // Far shorter than the script's 30-second sleep, so settling in time shows that the abort ended
  // the run.
  ASSERT_TRUE(settle(5s));
  EXPECT_TRUE(testkit::process_ended(std::stoi(testkit::read_file(pid_file))));
  EXPECT_TRUE(runs("q1").empty());
  EXPECT_FALSE(fs::exists(fs::path(q.folder) / ".ovel"));
  EXPECT_EQ(emitted("ovel://quest").size(), 1u);  // the start only
}

}  // namespace
}  // namespace ovel::quests::testing
