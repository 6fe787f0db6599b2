// The file and link commands, called as the page calls them, over real
// folders, with a desktop that records what it was asked to open.
#include "commands/workspace.h"

#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../app/recording_outbox.h"
#include "app/bridge.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::commands {
namespace {

using app::Json;
namespace fs = std::filesystem;
namespace outputs = ovel::workspace::outputs;

// Runs the commands end to end without a screen: a call enters the bridge as JSON text, passes the
// dispatcher and leaves its answer in the outbox, while the desktop functions just note what they
// were asked. Members are built in order, so the application and dispatcher can take the outbox,
// and the bridge can take both.
struct Harness {
  std::shared_ptr<app::testing::RecordingOutbox> outbox = std::make_shared<app::testing::RecordingOutbox>();
  app::Application app{outbox, {}};
  app::Dispatcher dispatcher{app::Dispatcher::Options{&app, outbox, {}}};
  app::Bridge bridge{app, dispatcher};
  testkit::TempDir dir{"ovel-workspace-commands"};
  // The temporary folder may lie behind a symbolic link. Resolving it first keeps the paths in
  // answers and error sentences equal to the strings the tests build.
  fs::path root = fs::canonical(dir.path()) / "root";
  fs::path bin = fs::canonical(dir.path()) / "bin";
  // Editors are looked for in `bin` alone, so the result does not depend on what is installed on
  // the machine. It starts empty, meaning no editor.
  outputs::ScopedEditorPlaces places{{bin}};
  std::mutex mu;
  std::vector<std::string> asked;  // "reveal <path>", "open <path>", "edit <editor> <path>", "uri <url>"
  // What each desktop function returns. The default lets requests succeed; a test assigns a
  // failure to see how a command words it.
  Status desktop_answer;
  int next_id = 1;

  Harness() {
    fs::create_directories(root);
    fs::create_directories(bin);
    workspace::Desktop d;
    // The lambda keeps a pointer to this harness and is copied into each desktop function, so the
    // harness must stay where it is; its mutex member already rules out copying and moving. A
    // request is noted even when the answer is a failure.
    auto record = [this](std::string what) {
      std::lock_guard lock(mu);
      asked.push_back(std::move(what));
      return desktop_answer;
    };
    d.reveal = [record](const fs::path& p) { return record("reveal " + p.string()); };
    d.open_path = [record](const fs::path& p) { return record("open " + p.string()); };
    d.open_in_editor = [record](const outputs::Editor& e, const fs::path& p) {
      return record("edit " + e.name + " " + p.string());
    };
    d.open_uri = [record](std::string_view u) { return record("uri " + std::string(u)); };
    // Fixed, so that the `claude` field of an attach answer is false on any machine.
    d.claude_found = [] { return false; };
    workspace::bind(dispatcher, app, std::move(d));
  }

  // Each call takes a fresh id, which is how its answer is found again in the outbox among the
  // earlier ones.
  Json call(std::string_view name, const Json& args) {
    const int id = next_id++;
    Json msg = {{"id", id}, {"cmd", std::string(name)}, {"args", args}};
    bridge.receive(msg.dump());
    return outbox->answer_to(id);
  }
  // On a refusal this records a test failure and returns null, so the test goes on and shows its
  // other mismatches too.
  Json ok(std::string_view name, const Json& args) {
    Json a = call(name, args);
    EXPECT_TRUE(a.contains("ok")) << name << " " << args.dump() << " -> " << a.dump();
    return a.value("ok", Json());
  }
  // The counterpart for refusals: an answer without an error string fails the test and yields an
  // empty string.
  std::string err(std::string_view name, const Json& args) {
    Json a = call(name, args);
    EXPECT_TRUE(a.contains("err") && a["err"].is_string()) << name << " " << args.dump() << " -> " << a.dump();
    return a.contains("err") && a["err"].is_string() ? a["err"].get<std::string>() : std::string();
  }
  // Hands over the list and leaves it empty, so each check sees just the requests made since the
  // last drain.
  std::vector<std::string> drain() {
    std::lock_guard lock(mu);
    return std::exchange(asked, {});
  }
};

TEST(WorkspaceCommands, AttachPreparesTheFolderAndCountsWhatIsReadable) {
  Harness h;
  // The folder is empty before this call, so the one readable file in the answer is something that
  // attaching put there.
  const Json fresh = h.ok("attach_workspace", {{"path", h.root.string()}, {"today", "2026-12-27"}});
  EXPECT_EQ(fresh.dump(), Json({{"path", h.root.string()},
                                {"docs", 0},
                                {"readable", 1},
                                {"readableCapped", false},
                                {"claude", false}})
                              .dump());
  EXPECT_TRUE(fs::is_directory(h.root / "docs"));

  // A changed README must survive a second attach; the check below would fail if preparing the
  // folder wrote over it.
  testkit::write_file(h.root / "README.md", "edited");
  // Far more files than the count goes up to: the answer stops at 300 and sets `readableCapped`,
  // so 300 there means "at least".
  for (int i = 0; i < 1000; ++i) testkit::write_file(h.root / fmt::format("n/{}.md", i), "x");
  testkit::write_file(h.root / "docs/plan.md", "x");
  // The trailing `/.` names the same folder in another spelling, which must be accepted.
  const Json full = h.ok("attach_workspace", {{"path", h.root.string() + "/."}, {"today", "2026-12-27"}});
  EXPECT_EQ(full["docs"], 1);
  EXPECT_EQ(full["readable"], 300);
  EXPECT_EQ(full["readableCapped"], true);
  EXPECT_EQ(testkit::read_file(h.root / "README.md"), "edited");

  EXPECT_EQ(h.err("attach_workspace", {{"path", (h.root / "README.md").string()}, {"today", ""}}),
            (h.root / "README.md").string() + " is not a folder");
  EXPECT_EQ(h.err("attach_workspace", {{"path", "/no/such/folder"}, {"today", ""}}),
            "cannot open /no/such/folder: No such file or directory");
  // Arguments are the table's: a missing one is refused before any step.
  EXPECT_FALSE(h.call("attach_workspace", {{"path", h.root.string()}}).contains("ok"));
}

TEST(WorkspaceCommands, DocumentsSaveListAndRead) {
  Harness h;
  const std::string root = h.root.string();
  EXPECT_EQ(h.ok("workspace_docs", {{"path", root}}), Json::array());
  // The name is trimmed but the content is not: its leading space and final newline come back
  // unchanged. The answer is the path relative to the folder.
  EXPECT_EQ(h.ok("save_draft", {{"path", root}, {"name", " plan.md "}, {"content", " the plan\n"}}), "docs/plan.md");
  EXPECT_EQ(h.ok("workspace_doc", {{"path", root}, {"name", "plan.md"}}), " the plan\n");
  // A name may carry the `docs/` prefix or not; both reach the same file, while the listing gives
  // the bare name.
  EXPECT_EQ(h.ok("workspace_doc", {{"path", root}, {"name", "docs/plan.md"}}), " the plan\n");
  EXPECT_EQ(h.ok("workspace_docs", {{"path", root}}), Json::array({"plan.md"}));
  EXPECT_EQ(h.err("save_draft", {{"path", root}, {"name", "plan"}, {"content", ""}}), "`plan` needs a file extension");
  EXPECT_EQ(h.err("save_draft", {{"path", root}, {"name", "notes.pdf"}, {"content", ""}}),
            "`.pdf` is not a document type this app writes. Use one of: md, txt, csv, json");
  // The name is joined to `docs/` before it is judged, as the sentence shows. The first `..` leads
  // back to the root and the second leaves it, so it is refused.
  EXPECT_EQ(h.err("workspace_doc", {{"path", root}, {"name", "../../etc/passwd"}}),
            "`docs/../../etc/passwd` climbs out of the folder");
  // A missing folder is an error, unlike an existing one without documents, which lists as an
  // empty array.
  EXPECT_EQ(h.err("workspace_docs", {{"path", root + "/nope"}}),
            "cannot open " + root + "/nope: No such file or directory");
}

TEST(WorkspaceCommands, QuestOutputsAndOpeningOne) {
  Harness h;
  const std::string folder = h.root.string();
  testkit::write_file(h.root / "QUEST.md", "q");
  testkit::write_file(h.root / "report.md", "r");
  testkit::write_file(h.root / "main.py", "p");
  const Json rows = h.ok("quest_outputs", {{"folder", folder}});
  // Three files were written but two are listed: `QUEST.md` is not an output.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].size(), 5u);
  // The order of the rows is left open, so the expected action follows from whichever file comes
  // first.
  EXPECT_EQ(rows[0]["action"], rows[0]["rel"] == "main.py" ? "reveal" : "open");

  EXPECT_EQ(h.ok("open_output", {{"folder", folder}, {"rel", "report.md"}}), "open");
  EXPECT_EQ(h.drain(), std::vector<std::string>{"open " + folder + "/report.md"});
  // No editor exists yet, so a source file is shown in its folder instead of being opened. This
  // has to run before `code` is created.
  EXPECT_EQ(h.ok("open_output", {{"folder", folder}, {"rel", "main.py"}}), "reveal");
  EXPECT_EQ(h.drain(), std::vector<std::string>{"reveal " + folder + "/main.py"});
  // Once an executable `code` stands in `bin`, the same request becomes an edit. The earlier call
  // found none, so the lookup must happen per call and not be remembered from the start.
  testkit::write_file(h.bin / "code", "#!/bin/sh\n");
  fs::permissions(h.bin / "code", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(h.ok("open_output", {{"folder", folder}, {"rel", "main.py"}}), "edit");
  EXPECT_EQ(h.drain(), std::vector<std::string>{"edit Visual Studio Code " + folder + "/main.py"});

  EXPECT_EQ(h.err("open_output", {{"folder", folder}, {"rel", "gone.md"}}), "`gone.md` is not in this folder any more");
  // The missing file is noticed before the desktop is asked for anything.
  EXPECT_TRUE(h.drain().empty());
  h.desktop_answer = fail("no application opens it");
  EXPECT_EQ(h.err("open_output", {{"folder", folder}, {"rel", "report.md"}}),
            "could not open `report.md`: no application opens it");
}

TEST(WorkspaceCommands, OpenExternalTakesOnlyWebLinksWithAHost) {
  Harness h;
  const struct {
    std::string_view url;
    std::string want;  // "=<url handed on>" or the sentence
  } cases[] = {
      {"  https://example.com/a?b=1 \n", "=https://example.com/a?b=1"},
      {"http://x", "=http://x"},
      {"HTTPS://x", "only http and https links open from a message"},
      {"mailto:someone@example.com", "only http and https links open from a message"},
      {"ftp://example.com/f", "only http and https links open from a message"},
      {"https:///x", "that link has no host"},
      {"https://   ", "that link has no host"},
  };
  for (const auto& c : cases) {
    const Json a = h.call("open_external", {{"url", std::string(c.url)}});
    const std::vector<std::string> asked = h.drain();
    if (c.want.starts_with('=')) {
      // The default "?" stands in when there is no `ok`, so a refusal cannot pass for the null of
      // a success.
      EXPECT_EQ(a.value("ok", Json("?")), nullptr) << c.url;
      EXPECT_EQ(asked, std::vector<std::string>{"uri " + c.want.substr(1)});
    } else {
      EXPECT_EQ(a.value("err", Json()), c.want) << c.url;
      // A refused link must not reach the desktop at all, not even with an error afterwards.
      // Draining in each round keeps the cases apart.
      EXPECT_TRUE(asked.empty()) << c.url;
    }
  }
  h.desktop_answer = fail("no browser");
  EXPECT_EQ(h.err("open_external", {{"url", "https://example.com"}}), "could not open your browser: no browser");
}

}  // namespace
}  // namespace ovel::commands
