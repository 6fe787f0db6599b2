// The folder, document and model tools on temporary folders, with the
// Claude tool's stand-in for ask_claude.
#include "tools/folder_tools.h"

#include <chrono>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/cli/locate.h"
#include "support/script_tool.h"
#include "support/temp_home.h"
#include "tools/dispatch.h"

namespace ovel::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::write_file;
using text::Json;

// Exercises the folder tools on a temporary directory, calling list_files and read_file directly
// and the document and Claude tools through workspace_dispatch. The fixture makes the folder under
// a temporary home and sets an override so that ask_claude starts a script instead of the real
// program. Tests write files or a script body first, then run a tool and compare its Outcome, the
// files left behind or the arguments the script recorded. The final test goes through
// dispatch_raw, where the folder comes from the context.
class FolderTools : public ::testing::Test {
 protected:
  FolderTools() {
    fs::create_directories(root());
    home_.isolate_path();
    set_claude_override(claude_.path().string());
  }
  // The override is set outside the fixture, so it has to be cleared here or a later test would be
  // pointed at a script that is gone.
  ~FolderTools() override { set_claude_override(std::nullopt); }

  fs::path root() const { return home_.root() / "folder"; }
  // Opens the folder anew on each call; the constructor has already created it, and the result is
  // dereferenced unchecked.
  workspace::Workspace folder() const { return *workspace::Workspace::open(root().string()); }
  Outcome run(std::string_view name, const Json& args, std::optional<std::string> model = {}) {
    return workspace_dispatch(folder(), name, args, model);
  }

  testkit::TempHome home_;
  // Built from home_.root(), so home_ must stay declared before it.
  testkit::ScriptTool claude_{home_.root() / "tools", "claude"};
};

TEST_F(FolderTools, ListFilesSortsTheLinesAndNotesTheCap) {
  write_file(root() / ".hidden", "x");
  fs::create_directories(root() / ".git");
  write_file(root() / ".git" / "config", "x");
  // The folder holds only names that start with a dot, which the listing leaves out, so it counts
  // as empty. A subfolder that does not exist reads the same way, while one that leads outside is
  // an error.
  EXPECT_EQ(list_files(folder(), Json::object()), Outcome::done("The folder is empty.", "folder: empty"));
  EXPECT_EQ(list_files(folder(), Json{{"subfolder", "nowhere"}}).text, "The folder is empty.");
  EXPECT_EQ(list_files(folder(), Json{{"subfolder", "../"}}).ok, false);

  write_file(root() / "b.md", "bb");
  fs::create_directories(root() / "notes");
  write_file(root() / "notes" / "a.txt", "a");
  EXPECT_EQ(list_files(folder(), Json::object()), Outcome::done("b.md (2 bytes)\nnotes/a.txt (1 bytes)", "listed 2 file(s)"));
  EXPECT_EQ(list_files(folder(), Json{{"subfolder", " notes "}}).text, "notes/a.txt (1 bytes)");

  // These 298 empty files join b.md and notes/a.txt to make 300, the count given in the summary.
  for (int i = 0; i < 298; ++i) write_file(root() / fmt::format("f{:03}.txt", i), "");
  const Outcome full = list_files(folder(), Json::object());
  EXPECT_TRUE(full.text.starts_with("Showing the first 300; there are more.\nb.md (2 bytes)\nf000.txt (0 bytes)"));
  EXPECT_EQ(full.summary, "listed 300 file(s)");
}

TEST_F(FolderTools, ReadFileByItsBoundsAndItsKind) {
  // The two sizes sit on either side of the bound: 40000 bytes are read whole and 40001 are
  // refused.
  write_file(root() / "fits.txt", std::string(40000, 'a'));
  write_file(root() / "big.txt", std::string(40001, 'a'));
  // The length is given because the data ends in two zero bytes, which a plain C string would
  // lose.
  write_file(root() / "a.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  write_file(root() / "a.md", "# Plan\n");
  write_file(root() / ".env", "hidden=1\n");
  fs::create_directories(root() / "sub");
  write_file(home_.root() / "secret.txt", "TOPSECRET");
  // The link lies inside the folder but its target lies outside. The read must fail, and its error
  // must not carry the target's content.
  fs::create_symlink(home_.root() / "secret.txt", root() / "leak.txt");

  EXPECT_EQ(read_file(folder(), Json{{"path", "fits.txt"}}).text.size(), 40000u);
  EXPECT_EQ(read_file(folder(), Json{{"path", "big.txt"}}), Outcome::err("`big.txt` is 40001 bytes, too large to read whole."));
  EXPECT_EQ(read_file(folder(), Json{{"path", "a.png"}}), Outcome::err("`a.png` is not a text file."));
  EXPECT_EQ(read_file(folder(), Json{{"path", "sub"}}), Outcome::err("`sub` is a folder. Use list_files."));
  // The path is trimmed to find the file and to fill the source, but the summary repeats it as
  // typed, blanks included.
  EXPECT_EQ(read_file(folder(), Json{{"path", " a.md "}}),
            Outcome::done("# Plan\n", "read  a.md ", {Source{"file", "a.md", "a.md", std::nullopt}}));
  EXPECT_TRUE(read_file(folder(), Json{{"path", ".env"}}).ok);
  const Outcome missing = read_file(folder(), Json{{"path", " gone.txt"}});
  EXPECT_EQ(missing, Outcome::err("cannot read ` gone.txt`: No such file or directory"));
  const Outcome leak = read_file(folder(), Json{{"path", "leak.txt"}});
  EXPECT_FALSE(leak.ok);
  EXPECT_EQ(leak.text.find("TOPSECRET"), std::string::npos);
  EXPECT_FALSE(read_file(folder(), Json{{"path", "../secret.txt"}}).ok);
}

TEST_F(FolderTools, DocumentsAreWrittenReadAndListed) {
  EXPECT_EQ(run("list_docs", Json::object()), Outcome::done("No documents yet.", "docs: none yet"));
  // Content made only of blanks, newlines and tabs counts as empty, and the next check shows that
  // no file is left behind.
  EXPECT_EQ(run("write_doc", Json{{"name", "a.md"}, {"content", " \n\t"}}), Outcome::err("refusing to write an empty document"));
  EXPECT_FALSE(fs::exists(root() / "docs" / "a.md"));
  EXPECT_EQ(run("write_doc", Json{{"name", "plan.md"}, {"content", "a  b\nc"}}),
            Outcome::done("Written to docs/plan.md (3 words). The founder has not sent it.", "wrote docs/plan.md"));
  EXPECT_FALSE(run("write_doc", Json{{"name", "run.sh"}, {"content", "x"}}).ok);
  EXPECT_EQ(run("read_doc", Json{{"name", "plan.md"}}), Outcome::done("a  b\nc", "read docs/plan.md"));
  EXPECT_FALSE(run("read_doc", Json{{"name", "none.md"}}).ok);
  run("write_doc", Json{{"name", "b.txt"}, {"content", "x"}});
  EXPECT_EQ(run("list_docs", Json::object()), Outcome::done("b.txt\nplan.md", "listed 2 document(s)"));
  // workspace_dispatch does not know list_files; the last test reaches it through dispatch_raw.
  EXPECT_EQ(run("list_files", Json::object()), Outcome::err("there is no tool called `list_files`"));
}

TEST_F(FolderTools, AskClaudeRunsInTheFolderWithItsTools) {
  EXPECT_EQ(run("ask_claude", Json{{"question", "  "}}), Outcome::err("ask_claude needs a question"));
  // A blank question is turned down before the program is started.
  EXPECT_EQ(claude_.run_count(), 0u);

  claude_.set_body("printf '  The plan is in plan.md.  '");
  // The question is passed with its outer blanks kept, while the answer printed by the script
  // comes back trimmed.
  const std::vector<std::string> base = {"-p",   " What is here? ", "--allowed-tools", "Read", "Glob", "Grep", "Write",
                                         "--disallowed-tools", "Bash", "WebFetch", "WebSearch"};
  EXPECT_EQ(run("ask_claude", Json{{"question", " What is here? "}}), Outcome::done("The plan is in plan.md.", "asked Claude"));
  auto r = claude_.last_run();
  EXPECT_EQ(r.args(), base);
  // Compared in canonical form because a temporary path may run through a symbolic link, which the
  // recorded directory would show resolved.
  EXPECT_EQ(r.cwd, fs::canonical(root()));
  run("ask_claude", Json{{"question", " What is here? "}}, "opus");
  auto with_model = base;
  // A model adds its flag after the base arguments; without one the flag is absent.
  with_model.insert(with_model.end(), {"--model", "opus"});
  EXPECT_EQ(claude_.last_run().args(), with_model);

  // The shell kills itself, so there is no exit code and -1 is reported, followed by the error
  // output without its newline.
  claude_.set_body("echo 'it broke' >&2; kill -TERM $$");
  EXPECT_EQ(run("ask_claude", Json{{"question", "q"}}), Outcome::err("Claude exited -1: it broke"));
  claude_.set_body("exit 3");
  EXPECT_EQ(run("ask_claude", Json{{"question", "q"}}), Outcome::err("Claude exited 3: "));
  // A clean exit with no output is still an error.
  claude_.set_body("true");
  EXPECT_EQ(run("ask_claude", Json{{"question", "q"}}), Outcome::err("Claude returned nothing"));
  {
    // The shorter limit lasts only for this block. The script sleeps far beyond 300 ms, so the
    // test ends quickly, though the sentence still says 180s.
    ScopedTuning short_limit{Tuning{.one_shot = 300ms}};
    // Named by its full path so that it runs whatever PATH holds.
    claude_.set_body("/bin/sleep 30");
    const Outcome late = run("ask_claude", Json{{"question", "q"}});
    EXPECT_EQ(late, Outcome::err("Claude did not answer within 180s")) << late.summary;
  }
}

TEST_F(FolderTools, TheDispatcherHandsTheFolderToolsTheirFolder) {
  Toolset set;
  set.names = {"list_files", "write_doc", "list_docs"};
  ToolContext c;
  EXPECT_EQ(dispatch_raw(set, c, "write_doc", Json::object()).summary, "`write_doc` needs an attached folder");
  c.folder = folder();
  EXPECT_EQ(dispatch_raw(set, c, "list_files", Json::object()).text, "The folder is empty.");
  EXPECT_EQ(dispatch_raw(set, c, "list_docs", Json::object()).text, "No documents yet.");
}

}  // namespace
}  // namespace ovel::tools
