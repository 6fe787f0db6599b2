// Chat turns on the paid routes' command-line tools, through stand-ins for
// the Claude and Codex programs: what each is started with (arguments,
// input, folder, environment), how its streamed lines and its exit become
// the turn's events, and what is left once the turn is over (no
// configuration file, no live MCP session). The Claude stand-in reaches the
// local MCP server through the file it is given, as the real tool does.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/application.h"
#include "app/auth_state.h"
#include "harness/control.h"
#include "harness/run.h"
#include "harness/sentences.h"
#include "mcp/server.h"
#include "model/cli/claude_parser.h"
#include "model/cli/codex.h"
#include "model/cli/locate.h"
#include "model/cli/sentences.h"
#include "model/cli/stream_turn.h"
#include "providers/actions.h"
#include "providers/routing.h"
#include "store/index.h"
#include "store/settings.h"
#include "support/fake_claude.h"
#include "support/script_tool.h"
#include "turn_fixture.h"
#include "usage/usage.h"

namespace ovel::harness::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::ScriptTool;
using testkit::shell_quote;

// Drops whatever the application posts. The cases read a turn's events from recorder() instead, so
// nothing here needs to be kept.
struct NullOutbox : app::Outbox {
  void post(app::Json) override {}
};

// A successful end of a Claude turn. Its output_tokens of 1 is the 1 in the Done{1, std::nullopt}
// that cases below expect. The literal has no line end, so each body decides whether to print one.
constexpr std::string_view kResultLine =
    R"({"type":"result","is_error":false,"result":"ok","usage":{"input_tokens":1,"output_tokens":1}})";

class CliTurn : public TurnTest {
 protected:
  void SetUp() override {
    home_.isolate_path();
    TurnTest::SetUp();
    providers::attach(dir_ / "index.sqlite3");
    // A fatal failure here skips the case's body, but gtest still calls TearDown, so the
    // process-wide settings are put back either way.
    ASSERT_NE(providers::STORE.get(), nullptr);
    tools::set_claude_override(claude_.path().string());
    codex::set_override(codex_.path().string());
  }
  // The settings' store and the MCP server are the process's: each case
  // leaves neither behind, so that the next one starts without them.
  void TearDown() override {
    tools::set_claude_override(std::nullopt);
    codex::set_override(std::nullopt);
    mcp::stop();
    providers::detach();
  }

  // The MCP server of this test process, over the turn's own index.
  void serve_mcp() {
    // Opens the same database file that SetUp attached for the settings, so the server and the
    // turn work over one store. A case that wants MCP calls this before run(): without a port the
    // turn starts its tool with no MCP arguments at all.
    index_ = std::make_shared<store::Index>(store::Store::open(dir_ / "index.sqlite3"));
    ASSERT_TRUE(index_->is_open());
    app_.state().manage(app::Injected::Index, index_);
    app_.state().manage(app::Injected::AuthState, std::make_shared<app::AuthState>());
    mcp::serve(app_);
    ASSERT_TRUE(mcp::port());
  }

  RunParams on(model::Route route, std::vector<ChatMessage> messages) {
    RunParams p = params(std::move(messages));
    p.route = route;
    return p;
  }
  // Lists what is left in the run folder, where a turn's MCP configuration file is written. The
  // iterator throws if the folder is missing, so the folder itself has to exist even after a turn
  // that wrote nothing there.
  std::vector<fs::path> runtime_files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(home_.root() / "run")) out.push_back(e.path());
    return out;
  }
  static bool has(const std::vector<std::string>& v, std::string_view x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  }
  // The exact system prompt a turn must pass: two fixed rules and then one of the two folder
  // notes, parted by blank lines. Cases compare it whole, so a change in order or spacing fails
  // them.
  std::string system_text(bool folder) {
    return fmt::format("{}\n\n{}\n\n{}", sentence::kIdentityRule, sentence::kOutsideRule,
                       folder ? sentence::kFolderNote : sentence::kNoFolderNote);
  }

  // Stands before the tools and record_ because their initialisers call home_.root(), and members
  // are built in the order they are declared.
  testkit::TempHome home_;
  ScriptTool claude_{home_.root() / "tools", "claude"};
  ScriptTool codex_{home_.root() / "tools", "codex"};
  fs::path record_ = home_.root() / "seen.json";
  std::shared_ptr<store::Index> index_;
  app::Application app_{std::make_shared<NullOutbox>(), {}};
};

TEST_F(CliTurn, ClaudeReachesTheSessionsToolsThroughTheFileThatIsGoneAfterTheTurn) {
  serve_mcp();
  const fs::path script = home_.root() / "fake_claude.py";
  testkit::write_file(script, testkit::fake_claude_turn(record_));
  const fs::path stdin_link = home_.root() / "stdin";
  claude_.set_body("/bin/readlink /proc/$$/fd/0 > " + shell_quote(stdin_link.string()) +
                   "\nexec /usr/bin/python3 " + shell_quote(script.string()) + " \"$@\"");
  const fs::path folder = home_.root() / "attached";
  fs::create_directories(folder);

  RunParams p = on(model::Route::claude, {{"user", "What is owed?"}, {"assistant", "Let me look."}});
  p.workspace = folder.string();
  p.scopes = {"mail.read"};
  p.claude_model = "claude-opus-9";
  ASSERT_TRUE(run(p, recorder()));

  // The answer arrives as the two pieces that were streamed. A parser that also passed on the
  // finished text would add a third token here.
  EXPECT_EQ(all<Token>(), (std::vector<Token>{{"Hel"}, {"lo"}}));
  EXPECT_EQ(names(), (std::vector<std::string>{"token", "token", "done"}));
  const auto r = claude_.last_run();
  const std::string transcript = claude::render_transcript(p.messages).transcript;
  // Asserted before the list is compared because the configuration path is taken from the last
  // argument. The path cannot be known beforehand, so it is read from the run and put back into
  // the expected list; the checks further down pin where it lies.
  ASSERT_EQ(r.args().size(), 15u);
  const std::string config = r.args().back();
  EXPECT_EQ(r.args(), (std::vector<std::string>{"-p", transcript, "--output-format", "stream-json", "--verbose",
                                                "--include-partial-messages", "--dangerously-skip-permissions",
                                                "--disallowed-tools", "Task", "--append-system-prompt",
                                                system_text(true), "--model", "claude-opus-9", "--mcp-config",
                                                config}));
  // Claude gets the transcript as the value of -p and nothing on its input. The line end comes
  // from readlink.
  EXPECT_EQ(testkit::read_file(stdin_link), "/dev/null\n");
  EXPECT_EQ(r.cwd, fs::canonical(folder));
  EXPECT_EQ(fs::path(config).parent_path(), home_.root() / "run");

  const Json seen = Json::parse(testkit::read_file(record_));
  const Json file = Json::parse(seen["config"].get<std::string>());
  const std::string header = file["mcpServers"]["ovel"]["headers"]["Authorization"];
  ASSERT_TRUE(header.starts_with("Bearer "));
  // "Bearer " is seven characters long, and the rest is the session's token.
  const std::string token = header.substr(7);
  // The path is one of the arguments, which other processes can list, so the token may stand
  // inside the file but not in its name.
  EXPECT_EQ(config.find(token), std::string::npos);
  // The listing is the one a session of this turn gets, less what this road never offers.
  auto listed =
      mcp::respond(mcp::Session{.scopes = p.scopes, .folder = fs::canonical(folder)}, "tools/list", nullptr);
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> expected;
  for (const auto& t : (*listed)["tools"]) expected.push_back(t["name"]);
  // Two empty lists would be equal, so the comparison below proves something only if the listing
  // has tools in it. That comparison also holds the order of the tools.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(seen["tools"].get<std::vector<std::string>>(), expected);
  EXPECT_FALSE(has(expected, "ask_claude"));

  EXPECT_FALSE(fs::exists(config));
  EXPECT_TRUE(runtime_files().empty());
  // The server runs on until TearDown, so a 401 means that this token is no longer accepted, not
  // that nobody is listening.
  EXPECT_EQ(mcp::post_mcp("Bearer " + token, R"({"jsonrpc":"2.0","id":1,"method":"ping"})").status, 401);
  EXPECT_EQ(usage::used_today_in(&*store_, providers::Provider::claude), 12u);
}

TEST_F(CliTurn, ClaudeWithoutAServerPortOrAFittingModel) {
  // serve_mcp() is not called in this case, so there is no port, and the expected arguments end
  // without --mcp-config.
  claude_.set_body(std::string("printf '%s\\n' ") + shell_quote(std::string(kResultLine)));
  RunParams p = on(model::Route::claude, ask("hi"));
  // A model that does not fit the route is left out, not passed on: the expected arguments have no
  // --model, and the Claude model set on the next line does not step in for it.
  p.provider_model = "gpt-x";
  p.claude_model = "claude-opus-9";  // not used once a provider model is given
  // With neither an attached folder nor HOME, the child has no folder of its own to start in and
  // gets "/", as checked below.
  home_.unset_env("HOME");
  ASSERT_TRUE(run(p, recorder()));
  EXPECT_EQ(names(), (std::vector<std::string>{"done"}));
  const auto r = claude_.last_run();
  EXPECT_EQ(r.args(), (std::vector<std::string>{"-p", "Founder: hi", "--output-format", "stream-json", "--verbose",
                                                "--include-partial-messages", "--dangerously-skip-permissions",
                                                "--disallowed-tools", "Task", "--append-system-prompt",
                                                system_text(false)}));
  EXPECT_EQ(r.cwd, fs::path("/"));
  EXPECT_TRUE(runtime_files().empty());
  // Pins the length of both notes, so rewording either one usually means changing these numbers
  // too.
  EXPECT_EQ(sentence::kFolderNote.size(), 296u);
  EXPECT_EQ(sentence::kNoFolderNote.size(), 261u);
}

TEST_F(CliTurn, HowTheClaudeRunEnds) {
  // The words "rate limit" begin only after 300 other characters. The case that uses this expects
  // the plain exit sentence with 300 x's, so neither the quoted text nor the search for a capacity
  // problem reaches past that head.
  const std::string late = std::string(300, 'x') + " rate limit";
  const std::string result = shell_quote(std::string(kResultLine));
  // What the child said outranks how it exited: a result line gives Done even with exit 3, and an
  // error result gives its own text even with exit 1. Only without a result does the exit code
  // count, with -1 standing for a child killed by a signal, and the error output is then quoted
  // with its outer blanks trimmed.
  struct Case {
    std::string body;
    std::vector<StreamEvent> events;
  } cases[] = {
      {"exit 0", {Error{"Claude exited 0 without finishing: "}}},
      {"printf '  quota exceeded, rate limit hit \\n' >&2; exit 1",
       {Error{"Claude is out of capacity right now: quota exceeded, rate limit hit"}}},
      {"printf '%s' " + shell_quote(late) + " >&2; exit 2",
       {Error{"Claude exited 2 without finishing: " + std::string(300, 'x')}}},
      {"printf 'boom' >&2; kill -9 $$", {Error{"Claude exited -1 without finishing: boom"}}},
      {"printf '%s\\n' " + result + "; exit 3", {Done{1, std::nullopt}}},
      {R"(printf '%s\n' '{"type":"result","is_error":true,"result":"Prompt is too long"}'; exit 1)",
       {Error{"Prompt is too long"}}},
      {"/usr/bin/head -c 1048576 /dev/zero | /usr/bin/tr '\\0' e >&2; printf '%s' " + result, {Done{1, std::nullopt}}},
  };
  // The last body writes 1 MiB to its error output before its result, far more than a pipe holds.
  // The turn has to drain that stream while it waits on the other, or the child would block and
  // never finish. Its result also comes without a line end and must still be read when the output
  // closes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    claude_.set_body(c.body);
    // The recorder adds to one list, so without this each case would also see the events of those
    // before it.
    events_.clear();
    ASSERT_TRUE(run(on(model::Route::claude, ask("hi")), recorder()));
    EXPECT_EQ(events(), c.events);
  }
}

TEST_F(CliTurn, AClaudeTranscriptPastTheArgumentLimitCannotStart) {
  RunParams p = on(model::Route::claude, ask(std::string(200 * 1024, 'a')));
  auto ran = run(p, recorder());
  ASSERT_FALSE(ran);
  EXPECT_TRUE(ran.error().starts_with("could not start Claude CLI: ")) << ran.error();
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(claude_.run_count(), 0u);
}

TEST_F(CliTurn, AStoppedClaudeTurnEndsItsChildFileAndSession) {
  serve_mcp();
  const fs::path pid = home_.root() / "pid";
  const std::string copy = shell_quote(record_.string() + ".part");
  // The loop leaves the last argument, the configuration path, in $last. The copy is made under
  // another name and then renamed, so that record_ appears only once it is complete. The exec
  // keeps the shell's process id, so the id written first is that of the sleeping child.
  claude_.set_body("printf '%s' $$ > " + shell_quote(pid.string()) + "; for a in \"$@\"; do last=$a; done; /bin/cp \"$last\" " +
                   copy + " && /bin/mv " + copy + " " + shell_quote(record_.string()) + "; exec /bin/sleep 60");
  std::stop_source stop;
  RunParams p = on(model::Route::claude, ask("hi"));
  p.run_id = "cli-run";
  std::thread turn([&] { EXPECT_TRUE(run(p, recorder(), stop.get_token())); });
  bool copied = false;
  // Waits up to 1000 times 10 ms, about ten seconds, for the child to have copied its
  // configuration.
  for (int i = 0; i < 1000 && !(copied = fs::exists(record_)); ++i) std::this_thread::sleep_for(10ms);
  std::string token;
  // A plain if and no ASSERT while the thread runs: leaving the case with the thread still
  // joinable would end the whole test program. The assertion on copied therefore waits until after
  // the join.
  if (copied) {
    const Json file = Json::parse(testkit::read_file(record_));
    token = file["mcpServers"]["ovel"]["headers"]["Authorization"].get<std::string>().substr(7);
    // Shows that the token works during the turn, which gives the 401 after it its meaning.
    EXPECT_EQ(mcp::post_mcp("Bearer " + token, R"({"jsonrpc":"2.0","id":1,"method":"ping"})").status, 200);
    // Not in the run registry: cancel, steering and approvals by run id cannot reach it.
    EXPECT_EQ(control::handle("cli-run"), nullptr);
  }
  stop.request_stop();
  turn.join();
  ASSERT_TRUE(copied);
  EXPECT_TRUE(testkit::process_ended(std::stoi(testkit::read_file(pid))));
  EXPECT_TRUE(runtime_files().empty());
  EXPECT_EQ(mcp::post_mcp("Bearer " + token, R"({"jsonrpc":"2.0","id":1,"method":"ping"})").status, 401);
  // A stopped turn is silent: it reports neither Done nor Error, though run() itself succeeds.
  EXPECT_TRUE(events().empty());
}

TEST_F(CliTurn, CodexGetsTheTranscriptOnItsInputAndTheTokenInItsEnvironment) {
  serve_mcp();
  // printf uses its format again for each further argument, so the two JSON texts come out as two
  // lines.
  codex_.set_body(R"(printf '%s\n' '{"type":"item.completed","item":{"id":"1","type":"agent_message","text":"Hi"}}' )"
                  R"('{"type":"turn.completed","usage":{"input_tokens":5,"output_tokens":4}}')");
  RunParams p = on(model::Route::openai, {{"user", "Who wrote?"}});
  ASSERT_TRUE(run(p, recorder()));
  EXPECT_EQ(events(), (std::vector<StreamEvent>{Token{"Hi"}, Done{4, std::nullopt}}));
  const auto r = codex_.last_run();
  const std::string url = fmt::format("http://127.0.0.1:{}/mcp", *mcp::port());
  // The expected list comes from codex::turn_args itself, so this checks which values the turn
  // hands over (default model, prompt, home, server address) and not how the arguments are spelt.
  EXPECT_EQ(r.args(), codex::turn_args("gpt-6.1-sol", system_text(false), codex::home(), false, url));
  EXPECT_EQ(r.stdin_bytes, "Founder: Who wrote?");
  ASSERT_TRUE(r.env.contains("OVEL_MCP_TOKEN"));
  const std::string token = r.env.at("OVEL_MCP_TOKEN");
  // 36 characters is the length of a UUID in its usual text form.
  EXPECT_EQ(token.size(), 36u);
  for (const std::string& a : r.args()) EXPECT_EQ(a.find(token), std::string::npos);
  // No folder is attached, so Codex starts in the directory of the test process.
  EXPECT_EQ(r.cwd, fs::canonical(fs::current_path()));
  EXPECT_EQ(mcp::post_mcp("Bearer " + token, R"({"jsonrpc":"2.0","id":1,"method":"ping"})").status, 401);
  // Usage counts both directions, 5 in and 4 out, while the Done event above carries only the 4.
  EXPECT_EQ(usage::used_today_in(&*store_, providers::Provider::openai), 9u);
}

TEST_F(CliTurn, HowTheCodexRunEnds) {
  const std::string not_signed_in(ovel::cli::sentence::kCodexNotSignedIn);
  // A 401 is recognised in a failed turn as well as in a bare error line, and the sentence about
  // signing in replaces the tool's own words. The last body fills the error pipe with 1 MiB and
  // expects its first 300 characters back.
  struct Case {
    std::string body;
    std::vector<StreamEvent> events;
  } cases[] = {
      {R"(printf '%s\n' '{"type":"turn.failed","error":{"message":"unexpected status 401"}}'; exit 1)",
       {Error{not_signed_in}}},
      {R"(printf '%s\n' '{"type":"error","message":"stream error: 401 Unauthorized"}'; exit 1)",
       {Error{not_signed_in}}},
      {"printf '  it broke \\n' >&2; exit 2", {Error{"Codex exited 2 without finishing: it broke"}}},
      {"/usr/bin/head -c 1048576 /dev/zero | /usr/bin/tr '\\0' e >&2; exit 0",
       {Error{"Codex exited 0 without finishing: " + std::string(300, 'e')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    codex_.set_body(c.body);
    events_.clear();
    ASSERT_TRUE(run(on(model::Route::openai, ask("hi")), recorder()));
    EXPECT_EQ(events(), c.events);
  }
  // No port here: no MCP arguments and no token variable.
  EXPECT_FALSE(codex_.last_run().env.contains("OVEL_MCP_TOKEN"));
  // No model is set, so this is again the default one, and the empty last value stands for having
  // no server address.
  EXPECT_EQ(codex_.last_run().args(), codex::turn_args("gpt-6.1-sol", system_text(false), codex::home(), false, {}));

  codex::set_override(std::nullopt);
  tools::forget(codex::discovered());
  home_.set_env("PATH", (home_.root() / "empty").string());
  auto missing = codex::stream_turn(recorder(), std::vector<ChatMessage>{}, "gpt-6.1-sol", std::nullopt,
                                    std::nullopt, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ovel::cli::sentence::kCodexNotFound);
}

// A tool that never ends its line, or its turn, is ended there and the
// turn says why, on either tool.
TEST_F(CliTurn, ATurnPastItsBoundsIsEndedWithASentence) {
  // A copy of the current bounds with only the turn's time changed, so the other bounds stay as
  // they are.
  tools::Tuning quick = tools::tuning();
  quick.turn = 1s;
  struct Case {
    model::Route route;
    std::string body;
    StreamEvent event;
    // Only the sleeping bodies get the one-second bound. The others must write 64 MiB first, which
    // can take longer than that, and they would then end with the wrong sentence.
    bool quick;
  } cases[] = {
      {model::Route::claude, "/usr/bin/yes aaaaaaaaaaaaaaaa | /usr/bin/tr -d '\\n'",
       Error{"Ovel stopped Claude because it wrote a line longer than 64 MiB without ending it."}, false},
      {model::Route::claude, "exec /bin/sleep 30",
       Error{"Ovel stopped Claude because it did not finish the turn within 1 second."}, true},
      {model::Route::openai, "/usr/bin/yes aaaaaaaaaaaaaaaa | /usr/bin/tr -d '\\n'",
       Error{"Ovel stopped Codex because it wrote a line longer than 64 MiB without ending it."}, false},
      {model::Route::openai, "exec /bin/sleep 30",
       Error{"Ovel stopped Codex because it did not finish the turn within 1 second."}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Lives for one pass of the loop, so a shortened bound is gone before the next case starts.
    std::optional<tools::ScopedTuning> tuning;
    if (c.quick) tuning.emplace(quick);
    (c.route == model::Route::claude ? claude_ : codex_).set_body(c.body);
    events_.clear();
    ASSERT_TRUE(run(on(c.route, ask("hi")), recorder()));
    EXPECT_EQ(events(), std::vector<StreamEvent>{c.event});
  }
}

}  // namespace
}  // namespace ovel::harness::testing
