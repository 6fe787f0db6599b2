// One-shot answers through stand-ins for the Claude and Codex tools: what
// each stand-in is given (arguments, standard input, working folder), and
// how its exit, its standard error and its output become an answer or the
// founder's sentence. The stand-ins print what the tools' documented output
// looks like; they are never the real tools.
#include "model/cli/one_shot.h"

#include <gtest/gtest.h>


#include "model/cli/codex.h"
#include "model/cli/locate.h"
#include "support/script_tool.h"
#include "support/temp_home.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;
using model::Completion;
using model::ModelError;
using K = ModelError::Kind;
using testkit::ScriptTool;
using testkit::shell_quote;

std::string print(const std::string& out) { return "printf '%s' " + shell_quote(out); }

class OneShot : public ::testing::Test {
 protected:
  OneShot() {
    home_.isolate_path();
    tools::set_claude_override(claude_.path().string());
    codex::set_override(codex_.path().string());
  }

  // Must stay declared before the two tools: members are built in declaration order, and both
  // tools take their folder from home_.root(). It is also destroyed after them.
  testkit::TempHome home_;
  ScriptTool claude_{home_.root() / "tools", "claude"};
  ScriptTool codex_{home_.root() / "tools", "codex"};
};

TEST(ClaudeArgs, ExactLists) {
  const std::vector<std::string> none = model::claude_no_tools_args();
  // The empty string after --tools is an argument of its own. Dropping it would make
  // --strict-mcp-config the value of --tools.
  ASSERT_EQ(none, (std::vector<std::string>{"--tools", "", "--strict-mcp-config"}));
  // Builds the expected list in the order the code must keep: prompt, the no-tools arguments,
  // output format, then the optional tail. With {"--model", "claude-x"} it gives -p Q --tools ""
  // --strict-mcp-config --output-format json --model claude-x.
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> v = {"-p", "Q"};
    v.insert(v.end(), none.begin(), none.end());
    v.insert(v.end(), {"--output-format", "json"});
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  EXPECT_EQ(model::claude_args({.prompt = "Q"}), with({}));
  // A system text that is set but empty still gives the flag with an empty argument; the flag is
  // left out only when no system text is set, as in the line above.
  EXPECT_EQ(model::claude_args({.prompt = "Q", .system = ""}), with({"--append-system-prompt", ""}));
  EXPECT_EQ(model::claude_args({.prompt = "Q", .system = "S", .model = "claude-x"}),
            with({"--append-system-prompt", "S", "--model", "claude-x"}));
  EXPECT_EQ(model::claude_args({.prompt = "Q", .model = "claude-x"}), with({"--model", "claude-x"}));
}

TEST_F(OneShot, ClaudeIsGivenThePromptAsAnArgumentAndNoInput) {
  const fs::path stdin_link = home_.root() / "stdin";
  // $$ is the process id of the shell running the body, so /proc/$$/fd/0 is a link to whatever the
  // tool was given as standard input. The body keeps that name in a file and then prints a normal
  // answer, which lets the call itself succeed.
  claude_.set_body("/bin/readlink /proc/$$/fd/0 > " + shell_quote(stdin_link.string()) + "\n" +
                   print(R"({"result":"ok","usage":{"input_tokens":3,"cache_read_input_tokens":5,"output_tokens":2}})"));
  model::Request req{.prompt = "What is owed?", .system = "Be brief"};
  auto got = model::claude(req);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  // Input tokens are the plain and the cached counts added up: 3 + 5 = 8. The request names no
  // model, so the completion says "claude (default)".
  EXPECT_EQ(*got, (Completion{.input_tokens = 8, .output_tokens = 2, .text = "ok", .route = "claude",
                              .model = "claude (default)"}));
  auto run = claude_.last_run();
  EXPECT_EQ(run.args(), model::claude_args(req));
  // The temporary home may be reached through a link, so it is resolved before it is compared with
  // the folder the tool reports.
  EXPECT_EQ(run.cwd, fs::canonical(home_.home()));
  EXPECT_EQ(testkit::read_file(stdin_link), "/dev/null\n");

  // Without HOME there is no home folder to run in, and the run falls back to the root folder
  // instead of failing.
  home_.unset_env("HOME");
  ASSERT_TRUE(model::claude({.prompt = "x", .model = "claude-y"}).has_value());
  EXPECT_EQ(claude_.last_run().cwd, fs::path("/"));
  EXPECT_EQ(model::claude({.prompt = "x", .model = "claude-y"})->model, "claude-y");
}

TEST_F(OneShot, ClaudeOutcomes) {
  // The capacity phrase starts after the 300th character. The standard error is cut to 300
  // characters before it is searched and quoted, so this case is a plain failure whose message
  // holds the x's alone.
  const std::string long_err = std::string(300, 'x') + " usage limit";
  struct Case {
    const char* name;
    std::string body;
    std::expected<Completion, ModelError> want;
  };
  // Takes the counts as optionals because an unreported count (nullopt) and a count of 0 are
  // different results, and the comparison tells them apart.
  auto answer = [](std::string text, std::optional<std::uint64_t> in, std::optional<std::uint64_t> out) {
    return Completion{.input_tokens = in, .output_tokens = out, .text = std::move(text), .route = "claude",
                      .model = "claude (default)"};
  };
  auto error = [](K kind, std::string m) { return std::unexpected(ModelError{kind, std::move(m)}); };
  // Each row is a script and the whole result it must give. A non-zero exit is judged by standard
  // error alone: trimmed, and Unavailable if it holds a capacity phrase in the expected letter
  // case, so "usage limit" counts and "Usage Limit" does not. Death by signal is reported as exit
  // -1. On exit 0 the output is read as JSON, or taken as the answer if it is plain text. An empty
  // usage object gives 0 input tokens, a missing one gives none, and a count that is a string or
  // negative is ignored.
  const std::vector<Case> cases = {
      {"capacity words on stderr", "echo '  You reached your usage limit.  ' >&2; exit 1",
       error(K::Unavailable, "Claude is out of capacity right now: You reached your usage limit.")},
      {"capacity words capitalised", "echo 'Usage Limit reached' >&2; exit 1",
       error(K::Failed, "Claude exited 1: Usage Limit reached")},
      {"capacity word past 300 characters", "printf '%s' " + shell_quote(long_err) + " >&2; exit 2",
       error(K::Failed, "Claude exited 2: " + std::string(300, 'x'))},
      {"stdout is not read on failure", print(R"({"result":"ok"})") + "; echo 'quota' >&2; exit 3",
       error(K::Unavailable, "Claude is out of capacity right now: quota")},
      {"killed by a signal", "echo dying >&2; kill -9 $$", error(K::Failed, "Claude exited -1: dying")},
      {"is_error alone", print(R"({"is_error":true})"),
       error(K::Failed, "Claude could not finish: the CLI reported an error")},
      {"is_error with a result", print(R"({"is_error":true,"result":"Credit balance is too low"})"),
       error(K::Failed, "Claude could not finish: Credit balance is too low")},
      {"plain text", print("  hello there \n"), answer("hello there", std::nullopt, std::nullopt)},
      {"JSON that is no object", print("5"), error(K::Empty, "Claude returned nothing")},
      {"a result of spaces", print(R"({"result":"   "})"), error(K::Empty, "Claude returned nothing")},
      {"usage without counts", print(R"({"result":" two ","usage":{}})"), answer("two", 0, std::nullopt)},
      {"no usage", print(R"({"result":"two"})"), answer("two", std::nullopt, std::nullopt)},
      {"counts of other types add nothing",
       print(R"({"result":"x","usage":{"input_tokens":"3","cache_creation_input_tokens":4,"output_tokens":-1}})"),
       answer("x", 4, std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    claude_.set_body(c.body);
    // Compares the error kind and message, or all compared fields of the completion, in one step,
    // so a row cannot pass on its text alone.
    EXPECT_EQ(model::claude({.prompt = "p"}), c.want);
  }
}

TEST_F(OneShot, ClaudeNotStartedOrNotFound) {
  // One argument past the system's limit (128 KiB) cannot be passed at all.
  auto big = model::claude({.prompt = std::string(200 * 1024, 'a')});
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().kind, K::Unavailable);
  // Only the start is compared, because the system's own reason follows it.
  EXPECT_TRUE(big.error().message.starts_with("could not start Claude CLI: ")) << big.error().message;
  EXPECT_EQ(claude_.run_count(), 0u);

  // A chosen binary that is missing is reported with its path; the call does not go on to look for
  // another Claude.
  tools::set_claude_override((home_.root() / "missing").string());
  EXPECT_EQ(model::claude({.prompt = "p"}),
            std::unexpected(ModelError::unavailable("Your chosen Claude binary is not there or not executable: " +
                                                    (home_.root() / "missing").string())));
  tools::set_claude_override(std::nullopt);
  // With no override the tool is searched for. The isolated PATH and a system root inside the
  // temporary home keep a Claude installed on the test machine from being found.
  tools::ScopedTuning nowhere(tools::Tuning{.system_root = home_.root() / "sys"});
  EXPECT_EQ(model::claude({.prompt = "p"}),
            std::unexpected(ModelError::unavailable(
                "The Claude CLI was not found on this machine. Install it, or choose a local model.")));
}

TEST_F(OneShot, ClaudeOutOfTimeEndsTheWholeGroup) {
  // Shortens the wait to 300 ms so the test is quick. The sentence expected below still says 180s:
  // its number does not follow this setting.
  tools::ScopedTuning quick(tools::Tuning{.one_shot = std::chrono::milliseconds(300)});
  const fs::path pid_file = home_.root() / "grandchild.pid";
  // The shell starts sleep in the background, writes its process id ($!) and waits, so two
  // processes are alive when time runs out. Ending only the shell would leave the sleep running,
  // which the last check would notice.
  claude_.set_body("/bin/sleep 60 & echo $! > " + shell_quote(pid_file.string()) + "; wait");
  EXPECT_EQ(model::claude({.prompt = "p"}),
            std::unexpected(ModelError::failed("Claude did not answer within 180s")));
  EXPECT_TRUE(testkit::process_ended(std::stoi(testkit::read_file(pid_file))));
}

// Puts the end after each line, the last one included. The case for a last line without a line
// feed therefore calls print on a single message instead.
std::string lines(const std::vector<std::string>& ls, const char* end = "\n") {
  std::string out;
  for (const auto& l : ls) out += l + end;
  return out;
}

// The id and text go into the JSON unescaped, so they must not hold a quote or a backslash; a line
// holding one could be read as broken JSON and skipped.
std::string message(const char* id, const char* text) {
  return std::string(R"({"type":"item.completed","item":{"id":")") + id + R"(","type":"agent_message","text":")" +
         text + R"("}})";
}

// The folder after -C in a run's arguments.
fs::path working_folder(const std::vector<std::string>& args) {
  auto c = std::find(args.begin(), args.end(), "-C");
  // A missing -C, or one with nothing after it, gives an empty path rather than a read past the
  // end.
  return c != args.end() && c + 1 != args.end() ? fs::path(*(c + 1)) : fs::path();
}

TEST_F(OneShot, CodexIsGivenThePromptOnItsInput) {
  codex_.set_body(print(lines({R"({"type":"thread.started","thread_id":"t"})", message("a", "Hi"),
                               R"({"type":"turn.completed","usage":{"input_tokens":11,"output_tokens":4}})"})));
  // The last line feed and the two-byte é are there on purpose: the input must arrive byte for
  // byte, neither trimmed nor converted.
  const std::string prompt = "Line one\nline two é\n";
  // A system text of white space alone counts as none, so the arguments expected below are built
  // with an empty one.
  auto got = codex::one_shot({.prompt = prompt, .system = "  \n"}, "gpt-5");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(*got, (Completion{.input_tokens = 11, .output_tokens = 4, .text = "Hi", .route = "openai",
                              .model = "gpt-5"}));
  auto run = codex_.last_run();
  EXPECT_EQ(run.stdin_bytes, prompt);
  // The folder is new for each run, so the expected list takes it from the run's own arguments;
  // the other words are checked exactly.
  auto want = codex::common_args("gpt-5", "", working_folder(run.args()), codex::RunKind::one_shot);
  // Written out here rather than taken from one_shot_args, so a change to that list shows up. The
  // closing "-" tells the tool to read the prompt from standard input.
  want.insert(want.end(), {"--ephemeral", "-c", R"(model_reasoning_effort="low")", "-"});
  EXPECT_EQ(run.args(), want);

  (void)codex::one_shot({.prompt = "p", .system = "Be brief"}, "gpt-5");
  auto args = codex_.last_run().args();
  auto with_system = codex::common_args("gpt-5", "Be brief", working_folder(args), codex::RunKind::one_shot);
  // begin and end come from two separate calls, which is valid only as long as one_shot_args
  // returns a reference to one lasting list.
  with_system.insert(with_system.end(), codex::one_shot_args().begin(), codex::one_shot_args().end());
  EXPECT_EQ(args, with_system);
}

// The prompt carries mail, and the tool's commands may still read what the
// founder can: the run works in an empty folder only this user may enter,
// never the home folder, and a new one each time, gone once the call ends.
TEST_F(OneShot, CodexWorksInAnEmptyPrivateFolderOfItsOwn) {
  const fs::path seen = home_.root() / "seen";
  // The script drops arguments until $1 is -C, which leaves the folder in $2. It then appends the
  // folder's permission bits and its number of entries, hidden ones included. Appending keeps the
  // notes of both runs in one file.
  codex_.set_body(
      "while [ \"$1\" != -C ]; do shift; done\n"
      "/usr/bin/stat -c %a \"$2\" >> " + shell_quote(seen.string()) + "\n"
      "/bin/ls -A \"$2\" | /usr/bin/wc -l >> " + shell_quote(seen.string()) + "\n" +
      print(message("a", "Hi")));
  ASSERT_TRUE(codex::one_shot({.prompt = "p"}, "gpt-5"));
  ASSERT_TRUE(codex::one_shot({.prompt = "p"}, "gpt-5"));
  const auto runs = codex_.runs();
  ASSERT_EQ(runs.size(), 2u);
  const fs::path first = working_folder(runs[0].args()), second = working_folder(runs[1].args());
  EXPECT_NE(first, second);
  // The calls have returned by now, so a folder still on disk is one the call failed to remove.
  for (const fs::path& folder : {first, second}) {
    EXPECT_FALSE(folder.empty());
    EXPECT_NE(folder, home_.home());
    EXPECT_FALSE(fs::exists(folder)) << folder << " was left behind";
  }
  // Two lines for each run: mode 700, open to the owner alone, and 0 entries.
  EXPECT_EQ(testkit::read_file(seen), "700\n0\n700\n0\n");
  const auto& words = codex::sandbox_args(codex::RunKind::one_shot);
  for (const char* w : {"read-only", "--ignore-user-config", "--ignore-rules"})
    EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
}

TEST_F(OneShot, CodexOutcomes) {
  auto answer = [](std::string text) {
    return Completion{.text = std::move(text), .route = "openai", .model = "gpt-5"};
  };
  auto error = [](K kind, std::string m) { return std::unexpected(ModelError{kind, std::move(m)}); };
  struct Case {
    const char* name;
    std::string body;
    std::expected<Completion, ModelError> want;
  };
  // Messages are joined by a blank line. A failed turn outweighs text that came before it, but
  // text outweighs a bare exit 1. With no text, exit 0 is Empty, while exit 1 takes its reason
  // from the last error line and, failing that, from standard error. The capacity phrase decides
  // between Unavailable and Failed here too, wherever the reason came from.
  const std::vector<Case> cases = {
      {"two messages", print(lines({message("a", "One"), message("b", "Two")})), answer("One\n\nTwo")},
      {"CRLF lines", print(lines({message("a", "One"), message("b", "Two")}, "\r\n")), answer("One\n\nTwo")},
      {"last line without a line feed", print(message("a", "One")), answer("One")},
      {"a failed turn after text",
       print(lines({message("a", "One"), R"({"type":"turn.failed","error":{"message":"You've hit your usage limit"}})"})),
       error(K::Unavailable, "Codex is out of capacity right now: You've hit your usage limit")},
      {"text, then exit 1", print(lines({message("a", " Partial ")})) + "; exit 1", answer("Partial")},
      {"nothing, exit 0", print(lines({R"({"type":"turn.completed"})"})), error(K::Empty, "Codex returned nothing")},
      {"nothing, exit 1, the last error line",
       print(lines({R"({"type":"error","message":"x"})", R"({"type":"error","message":"rate limit"})"})) +
           "; echo 'stderr text' >&2; exit 1",
       error(K::Unavailable, "Codex is out of capacity right now: rate limit")},
      {"nothing, exit 1, no error line", "echo '  boom  ' >&2; exit 1", error(K::Failed, "Codex failed: boom")},
      {"unreadable lines are skipped", print(lines({"warning: not json", message("a", "Fine"), "{"})), answer("Fine")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    codex_.set_body(c.body);
    EXPECT_EQ(codex::one_shot({.prompt = "p"}, "gpt-5"), c.want);
  }
}

TEST_F(OneShot, CodexWritingBeforeReadingDoesNotStall) {
  // Not a ScriptTool: its recorder reads all input before the body runs.
  const fs::path tool = home_.root() / "codex-chatty";
  // The tool writes 1 MiB before it reads a byte, and the prompt is 1 MiB as well, both more than
  // a pipe normally holds. A caller that sent its whole input before reading would wait on the
  // tool while the tool waited on it. The echo ends the long run of x's, so the JSON answer starts
  // on a line of its own and the x's are skipped as unreadable.
  testkit::write_file(tool,
                      "#!/bin/sh\n"
                      "/usr/bin/head -c 1048576 /dev/zero | /usr/bin/tr '\\0' x; echo\n"
                      "n=$(/usr/bin/wc -c)\n"
                      "printf '%s\\n' '{\"type\":\"item.completed\",\"item\":{\"id\":\"a\",\"type\":\"agent_message\",\"text\":\"read '\"$n\"'\"}}'\n");
  fs::permissions(tool, fs::perms::owner_all);
  codex::set_override(tool.string());
  auto got = codex::one_shot({.prompt = std::string(1 << 20, 'p')}, "gpt-5");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  // The tool answers with the number of bytes it read: 1 << 20 is 1048576, so the whole prompt
  // arrived.
  EXPECT_EQ(got->text, "read 1048576");
}

TEST_F(OneShot, CodexNotFoundOrOutOfTime) {
  codex::set_override((home_.root() / "missing").string());
  EXPECT_EQ(codex::one_shot({.prompt = "p"}, "gpt-5"),
            std::unexpected(ModelError::unavailable("Your chosen Codex binary is not there or not executable: " +
                                                    (home_.root() / "missing").string())));
  codex::set_override(std::nullopt);
  tools::ScopedTuning nowhere(tools::Tuning{.system_root = home_.root() / "sys"});
  EXPECT_EQ(codex::one_shot({.prompt = "p"}, "gpt-5"),
            std::unexpected(ModelError::unavailable(
                "The Codex CLI was not found on this machine. Install it (npm i -g @openai/codex), or add an OpenAI "
                "key in Integrations \u203a AI.")));

  codex::set_override(codex_.path().string());
  tools::ScopedTuning quick(tools::Tuning{.one_shot = std::chrono::milliseconds(300)});
  codex_.set_body("/bin/sleep 60");
  EXPECT_EQ(codex::one_shot({.prompt = "p"}, "gpt-5"),
            std::unexpected(ModelError::failed("Codex did not answer within 180s")));
}

}  // namespace
}  // namespace ovel
