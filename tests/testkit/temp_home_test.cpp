/*
 * Checks the helpers that keep tests away from the user's real home folder, and the recorded shell
 * tool built on top of them. TempHome changes the environment of the whole process and undoes it
 * when destroyed, so the first test compares values before, during and after its life. The tool
 * tests place a script in the home's bin folder, run it through the shell and read back what it
 * recorded. Because the environment is shared state, these tests must not run at the same time in
 * one process.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/script_tool.h"

namespace ovel::testkit {
namespace {

namespace fs = std::filesystem;

// Keeps an unset variable apart from one set to an empty value. The value is copied because a
// later setenv may invalidate the pointer from getenv.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(TempHome, PointsHomeAndXdgAtAFreshFolderAndRestoresEverything) {
  ::setenv("XDG_CONFIG_HOME", "/somewhere/else", 1);
  ::unsetenv("XDG_STATE_HOME");
  ::unsetenv("OVEL_TESTKIT_PROBE");
  auto home_before = env("HOME");
  auto path_before = env("PATH");
  // Declared outside the block so that the folder can still be looked for after TempHome is gone.
  fs::path root;
  {
    TempHome home;
    root = home.root();
    EXPECT_EQ(env("HOME"), home.home().string());
    EXPECT_EQ(env("XDG_CONFIG_HOME"), home.config_home().string());
    EXPECT_EQ(env("XDG_STATE_HOME"), home.state_home().string());
    EXPECT_EQ(env("XDG_DATA_HOME"), home.data_home().string());
    EXPECT_EQ(env("XDG_CACHE_HOME"), home.cache_home().string());
    EXPECT_EQ(env("XDG_RUNTIME_DIR"), home.runtime_dir().string());
    // The home's bin folder stands in front of the old PATH, so a fake tool there hides a real one
    // of the same name.
    EXPECT_EQ(env("PATH"), home.bin().string() + ":" + path_before.value_or(""));
    for (const fs::path& p : {home.config_home(), home.data_home(), home.state_home(), home.cache_home(),
                              home.runtime_dir(), home.bin()}) {
      EXPECT_TRUE(fs::is_directory(p)) << p;
    }
    // Masked to the permission bits, this must be 0700: the owner has full access and nobody else
    // has any.
    EXPECT_EQ(fs::status(home.runtime_dir()).permissions() & fs::perms::all, fs::perms::owner_all);

    home.set_env("OVEL_TESTKIT_PROBE", "1");
    home.set_env("OVEL_TESTKIT_PROBE", "2");  // the first old value is the one restored
    home.unset_env("HOME");
    EXPECT_EQ(env("OVEL_TESTKIT_PROBE"), "2");
    EXPECT_EQ(env("HOME"), std::nullopt);
    home.isolate_path();
    EXPECT_EQ(env("PATH"), home.bin().string());
    // The folder "app" does not exist yet, so write_file has to create it. The file also makes the
    // removal below deal with folders that are not empty.
    write_file(home.data_home() / "app" / "f.txt", "x");
  }
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(env("XDG_CONFIG_HOME"), "/somewhere/else");
  // This variable was unset before the block, so restoring means removing it, not setting it to an
  // empty value.
  EXPECT_EQ(env("XDG_STATE_HOME"), std::nullopt);
  EXPECT_EQ(env("OVEL_TESTKIT_PROBE"), std::nullopt);
  EXPECT_EQ(env("HOME"), home_before);
  EXPECT_EQ(env("PATH"), path_before);
}

class ScriptToolTest : public TempHomeTest {};

TEST_F(ScriptToolTest, RecordsArgvStdinFolderAndEnvironmentThenRunsItsBody) {
  // The recorder has already read standard input when the body runs, so the body gets it from the
  // file named by $ovel_stdin.
  ScriptTool tool(home_.bin(), "fake-cli", "cat \"$ovel_stdin\"; echo \" done\"; exit 7");
  EXPECT_EQ(fs::status(tool.path()).permissions() & fs::perms::all,
            fs::perms(0755));
  TempDir work;
  home_.set_env("OVEL_TESTKIT_PROBE", "seen");
  fs::path out = work / "out.txt";
  // Found by name through PATH; arguments with spaces, quotes, an empty one
  // and a line break must arrive exactly.
  std::string cmd = "cd " + shell_quote(work.path().string()) + " && printf 'line1\\nline2' | fake-cli " +
                    shell_quote("two words") + " '' " + shell_quote("it's") + " " + shell_quote("a\nb") +
                    " > " + shell_quote(out.string());
  // system() returns a wait status, not the exit code, so the 7 has to be taken out with
  // WEXITSTATUS once WIFEXITED holds.
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  // The input has no final line feed, so echo's " done" lands on the same line as "line2".
  EXPECT_EQ(read_file(out), "line1\nline2 done\n");

  ASSERT_EQ(tool.run_count(), 1u);
  ScriptRun run = tool.last_run();
  EXPECT_EQ(run.args(), (std::vector<std::string>{"two words", "", "it's", "a\nb"}));
  EXPECT_EQ(run.stdin_bytes, "line1\nline2");
  // The tool reports its real folder, so the expected path needs its symbolic links resolved
  // before the two can match.
  EXPECT_EQ(run.cwd, fs::canonical(work.path()));
  EXPECT_EQ(run.env.at("OVEL_TESTKIT_PROBE"), "seen");
  EXPECT_EQ(run.env.at("HOME"), home_.home().string());
}

TEST_F(ScriptToolTest, KeepsRunsInOrderAcrossABodyChangeAndWorksWithoutPath) {
  ScriptTool tool(home_.bin(), "tool", "exit 0");
  // Asking for the last run before there has been one throws.
  EXPECT_THROW(tool.last_run(), std::logic_error);
  std::string path = shell_quote(tool.path().string());
  home_.isolate_path();  // the recorder must not need PATH
  EXPECT_EQ(std::system((path + " first </dev/null").c_str()), 0);
  // Replaces what the tool does but keeps its earlier records, so both runs are listed below,
  // oldest first.
  tool.set_body("exit 3");
  int status = std::system((path + " second </dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 3);
  auto runs = tool.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args(), std::vector<std::string>{"first"});
  EXPECT_EQ(runs[1].args(), std::vector<std::string>{"second"});
  // argv[0] is the path the tool was called by, while args() leaves it out and starts at the first
  // real argument.
  EXPECT_EQ(runs[1].argv[0], tool.path().string());
  EXPECT_EQ(runs[1].stdin_bytes, "");
}

}  // namespace
}  // namespace ovel::testkit
