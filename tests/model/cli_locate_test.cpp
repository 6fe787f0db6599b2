// Finding the Claude and Codex tools: the version probe by bare name, the
// candidate folders in order (system folders under a test root), the cache
// and its reset, chosen paths that win or fail, and a probe that hangs.
#include "model/cli/codex.h"
#include "model/cli/locate.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/script_tool.h"
#include "support/temp_home.h"

namespace ovel::tools {
namespace {

namespace fs = std::filesystem;
using testkit::ScriptTool;
using testkit::TempHome;

// Gives each test a temporary home, a PATH of its own and a system root inside the test folder, so
// tools installed on the machine cannot change the answers. Setting both overrides to nothing also
// drops any answer cached by an earlier test in the same process.
class Locate : public ::testing::Test {
 protected:
  Locate() {
    home_.isolate_path();
    set_claude_override(std::nullopt);
    codex::set_override(std::nullopt);
  }

  fs::path sys(const char* folder) const { return home_.root() / "sys" / folder; }

  TempHome home_;
  // Must be declared after home_, since its initialiser reads home_.root(). It is also destroyed
  // before home_, while that folder still exists.
  ScopedTuning tuning_{Tuning{.probe = std::chrono::milliseconds(2000), .system_root = home_.root() / "sys"}};
};

// Writes a script that would succeed and then sets its mode, so in these tests the permission bits
// alone decide whether a file counts.
void write_plain(const fs::path& path, fs::perms perms) {
  testkit::write_file(path, "#!/bin/sh\nexit 0\n");
  fs::permissions(path, perms);
}

// One search scenario: setup fills an empty home and system root, and expected names the path that
// must be found there.
struct Case {
  const char* name;
  std::function<void(const TempHome&, const fs::path& sys)> setup;
  // Expected path: relative to the test root ("" for none, "claude" bare).
  std::string expected;
};

// The bare name is probed first, and the folders are tried only if that fails. Rows that place two
// candidates fix the order between them; the others place one unusable file and expect it to be
// passed over.
TEST_F(Locate, ClaudeSearchOrder) {
  const fs::perms exec = fs::perms::owner_all;
  const std::vector<Case> cases = {
      {"on PATH and answering", [](auto& h, auto&) { ScriptTool(h.bin(), "claude", "exit 0"); }, "claude"},
      {"on PATH but failing the probe falls to the folders",
       [&](auto& h, auto& s) {
         // The name resolves on PATH but exits with 3, so being present is not enough: the probe
         // has to succeed.
         ScriptTool(h.bin(), "claude", "exit 3");
         write_plain(s / "usr/local/bin/claude", exec);
       },
       "sys/usr/local/bin/claude"},
      {"system folder before a link in the home folder",
       [&](auto& h, auto& s) {
         write_plain(s / "usr/local/bin/claude", exec);
         write_plain(h.root() / "elsewhere/claude-real", exec);
         fs::create_directories(h.home() / ".local/bin");
         fs::create_symlink(h.root() / "elsewhere/claude-real", h.home() / ".local/bin/claude");
       },
       "sys/usr/local/bin/claude"},
      {"a link in the home folder",
       [&](auto& h, auto&) {
         // The answer is the path of the link itself, not of the file it points to.
         write_plain(h.root() / "elsewhere/claude-real", exec);
         fs::create_directories(h.home() / ".local/bin");
         fs::create_symlink(h.root() / "elsewhere/claude-real", h.home() / ".local/bin/claude");
       },
       "home/.local/bin/claude"},
      {"homebrew first",
       [&](auto&, auto& s) {
         write_plain(s / "opt/homebrew/bin/claude", exec);
         write_plain(s / "usr/local/bin/claude", exec);
       },
       "sys/opt/homebrew/bin/claude"},
      {"no execute bit is skipped",
       [&](auto& h, auto&) {
         write_plain(h.home() / ".claude/local/claude", fs::perms::owner_read | fs::perms::owner_write);
       },
       ""},
      {"only group execute counts",
       [&](auto& h, auto&) {
         // One execute bit is enough, here the group's, even though the owner has none.
         write_plain(h.home() / ".claude/local/claude", fs::perms::owner_read | fs::perms::group_exec);
       },
       "home/.claude/local/claude"},
      {"a folder named claude is skipped",
       [&](auto& h, auto&) {
         // A folder normally carries execute bits too, so the mode alone would accept it. The
         // search must check the kind of entry and move on to the next folder.
         fs::create_directories(h.home() / ".bun/bin/claude");
         write_plain(h.home() / ".claude/local/claude", exec);
       },
       "home/.claude/local/claude"},
      {"a dangling link is skipped",
       [&](auto& h, auto&) {
         fs::create_directories(h.home() / ".local/bin");
         fs::create_symlink(h.root() / "gone", h.home() / ".local/bin/claude");
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides the fixture's home on purpose. Files left by one row would otherwise be found by the
    // next.
    TempHome home;  // a fresh home and root for each case
    home.isolate_path();
    ScopedTuning tuning(Tuning{.probe = std::chrono::milliseconds(2000), .system_root = home.root() / "sys"});
    // Clears the answer cached by the previous row, and must come before claude_bin() is called;
    // without it every later row would get the first row's result.
    set_claude_override(std::nullopt);
    c.setup(home, home.root() / "sys");
    auto found = claude_bin();
    if (c.expected.empty()) {
      EXPECT_EQ(found, std::nullopt);
    } else if (c.expected == "claude") {
      // A tool that answers on PATH is returned as its bare name, not as a resolved path.
      EXPECT_EQ(found, fs::path("claude"));
    } else {
      EXPECT_EQ(found, home.root() / c.expected);
    }
  }
}

// Two calls must start the tool once. The probe passes just --version and sends nothing on
// standard input.
TEST_F(Locate, AnsweredOnceThenCachedUntilTheChosenPathChanges) {
  ScriptTool tool(home_.bin(), "claude", "exit 0");
  EXPECT_EQ(claude_bin(), fs::path("claude"));
  EXPECT_EQ(claude_bin(), fs::path("claude"));
  // Stops the test here if the count is wrong, because last_run() below needs a recorded run.
  ASSERT_EQ(tool.run_count(), 1u);
  EXPECT_EQ(tool.last_run().args(), std::vector<std::string>{"--version"});
  EXPECT_TRUE(tool.last_run().stdin_bytes.empty());

  // Not found is cached too: a tool installed later is not seen until the
  // chosen path is set again, even to nothing.
  fs::remove(tool.path());
  set_claude_override(std::nullopt);
  EXPECT_EQ(claude_bin(), std::nullopt);
  // The file now sits in a searched folder, yet the next call still gives nullopt, since "not
  // found" is a cached answer as well. Only the reset after it starts a new search.
  write_plain(home_.home() / ".bun/bin/claude", fs::perms::owner_all);
  EXPECT_EQ(claude_bin(), std::nullopt);
  set_claude_override(std::nullopt);
  EXPECT_EQ(claude_bin(), home_.home() / ".bun/bin/claude");
}

// A chosen path replaces the search altogether. When it is unusable the result is nullopt plus a
// problem text, even though a working tool is on PATH; clearing the choice brings the search back.
TEST_F(Locate, ChosenPathWinsOrMeansNotFound) {
  ScriptTool on_path(home_.bin(), "claude", "exit 0");
  const fs::path folder = home_.root() / "a folder";
  fs::create_directories(folder);

  // An existing folder stands in for a bad choice, which shows that existence alone does not make
  // a path usable.
  set_claude_override(folder.string());
  EXPECT_EQ(claude_bin(), std::nullopt);
  EXPECT_EQ(claude_problem(),
            "Your chosen Claude binary is not there or not executable: " + folder.string());

  const fs::path chosen = home_.root() / "mine/claude";
  write_plain(chosen, fs::perms::owner_all);
  set_claude_override(chosen.string());
  EXPECT_EQ(claude_bin(), chosen);
  EXPECT_EQ(claude_problem(), std::nullopt);
  // Zero runs also covers the earlier call with the folder, so a failed choice does not probe PATH
  // either.
  EXPECT_EQ(on_path.run_count(), 0u) << "a usable chosen path never searches";

  set_claude_override(std::nullopt);
  EXPECT_EQ(claude_problem(), std::nullopt);
  EXPECT_EQ(claude_bin(), fs::path("claude"));
}

// With HOME unset the home part of the list starts at "/" instead of becoming relative paths,
// which would depend on the working directory.
TEST_F(Locate, HomeUnsetSearchesFromTheRoot) {
  home_.unset_env("HOME");
  auto folders = claude_folders();
  // Guards the iterator arithmetic below: the first two entries are the system folders, and the
  // three after them are built from the home.
  ASSERT_EQ(folders.size(), 5u);
  EXPECT_EQ((std::vector<fs::path>(folders.begin() + 2, folders.end())),
            (std::vector<fs::path>{"/.local/bin", "/.bun/bin", "/.claude/local"}));
  EXPECT_EQ(folders[2] / "claude", fs::path("/.local/bin/claude"));
  auto cfolders = codex::folders();
  EXPECT_EQ((std::vector<fs::path>(cfolders.begin() + 2, cfolders.end())),
            (std::vector<fs::path>{"/.local/bin", "/.npm-global/bin", "/.bun/bin"}));
}

// The fake tool starts a background sleep, records its process id and waits, so the probe can end
// only by its time limit. Stopping just the shell would leave the sleep running for up to 60
// seconds, so the test checks that the grandchild has ended too.
TEST_F(Locate, HungProbeFallsToTheFoldersAndLeavesNothingRunning) {
  // Shortens the limit from the fixture's 2,000 ms to 300 ms for this test, and repeats the system
  // root because the whole Tuning is replaced.
  ScopedTuning quick(Tuning{.probe = std::chrono::milliseconds(300), .system_root = home_.root() / "sys"});
  const fs::path pid_file = home_.root() / "grandchild.pid";
  ScriptTool hung(home_.bin(), "claude",
                  "/bin/sleep 60 & echo $! > " + testkit::shell_quote(pid_file.string()) + "; wait");
  write_plain(home_.home() / ".local/bin/claude", fs::perms::owner_all);

  EXPECT_EQ(claude_bin(), home_.home() / ".local/bin/claude");
  const pid_t grandchild = std::stoi(testkit::read_file(pid_file));
  EXPECT_TRUE(testkit::process_ended(grandchild));
}

// Walks one home through rising priority: the npm folder, then .local/bin, which comes before it,
// then PATH. Each new file is seen only after the override is set again, because the earlier
// answer is cached.
TEST_F(Locate, CodexFolders) {
  // Not on PATH, nothing in the system folders: the npm folder of the home.
  write_plain(home_.home() / ".npm-global/bin/codex", fs::perms::owner_all);
  EXPECT_EQ(codex::bin(), home_.home() / ".npm-global/bin/codex");

  write_plain(home_.home() / ".local/bin/codex", fs::perms::owner_all);
  EXPECT_EQ(codex::bin(), home_.home() / ".npm-global/bin/codex") << "cached";
  codex::set_override(std::nullopt);
  EXPECT_EQ(codex::bin(), home_.home() / ".local/bin/codex");

  ScriptTool on_path(home_.bin(), "codex", "exit 0");
  codex::set_override(std::nullopt);
  EXPECT_EQ(codex::bin(), fs::path("codex"));

  // A chosen path that does not exist hides the working codex on PATH, and the problem text quotes
  // that path.
  codex::set_override((home_.root() / "nothing").string());
  EXPECT_EQ(codex::bin(), std::nullopt);
  EXPECT_EQ(codex::problem(),
            "Your chosen Codex binary is not there or not executable: " + (home_.root() / "nothing").string());
  EXPECT_EQ(claude_problem(), std::nullopt) << "the two tools' chosen paths are apart";
}

// HOME is used first, then USERPROFILE, then "/". The steps depend on their order: USERPROFILE is
// already unset when HOME gets an invalid UTF-8 byte, so the last check can only end at "/".
TEST_F(Locate, CodexHome) {
  home_.set_env("USERPROFILE", "/profile");
  EXPECT_EQ(codex::home(), home_.home());
  home_.unset_env("HOME");
  EXPECT_EQ(codex::home(), fs::path("/profile"));
  home_.unset_env("USERPROFILE");
  EXPECT_EQ(codex::home(), fs::path("/"));
  home_.set_env("HOME", "/bad\xff");
  EXPECT_EQ(codex::home(), fs::path("/")) << "a HOME that is not text counts as unset";
}

}  // namespace
}  // namespace ovel::tools
