// A quest folder's outputs over real files: what the scan lists and leaves
// out, kinds, actions and order; the plan for opening one; the editor search.
#include "workspace/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folder_fixture.h"
#include "text/json.h"

namespace ovel::workspace::outputs {
namespace {

using testing::Folder;
namespace fs = std::filesystem;

// Base time in whole seconds. set_time adds 250 ms to it, so a file stamped with kT is expected to
// show modified_ms 1700000000250.
constexpr std::int64_t kT = 1'700'000'000;

// Stamps the entry itself and not what it links to, so stamping the `leak` link leaves the file in
// OUTSIDE as it was. A failed assertion returns from this helper only, and the calling test runs
// on.
void set_time(const fs::path& p, std::int64_t seconds) {
  const timespec t[2] = {{seconds, 250'000'000}, {seconds, 250'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

void executable(const fs::path& p) { fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add); }

// An editor program `name` in the folder `bin`.
void install(const fs::path& bin, std::string_view name, bool runnable = true) {
  testkit::write_file(bin / name, "#!/bin/sh\n");
  if (runnable) executable(bin / name);
}

// Flattens an output to one line of text, so a whole list can be compared at once, order included,
// and a mismatch prints readably. A missing time becomes "null".
std::string row(const Output& o) {
  return fmt::format("{} {} {} {} {}", o.rel, name(o.kind), name(o.action), o.bytes,
                     o.modified_ms ? std::to_string(*o.modified_ms) : "null");
}

class QuestFolder : public ::testing::Test {
 protected:
  // The order matters: creating a file changes the time of the folder holding it, so all files and
  // links exist before any stamping starts.
  void SetUp() override {
    for (const char* p : {"QUEST.md", ".ovel/runs/1.md", "report.md", "sub/QUEST.md", "site/index.html",
                          "site/style.css", "site/app.js", "site/fonts/a.woff2", "site/logo.png", "site/page.html",
                          "other/INDEX.HTML", "other/script.js", "Deck.key/Data/slide.png", "Budget.numbers/x.xml",
                          "Tool.app/Contents/Info.plist", "run.sh", "main.py", "data.json", "node_modules/m/i.js",
                          "a/target/t.txt", "venv/lib/v.py", "a/b/__pycache__/c.pyc", "bower_components/b.js",
                          "Target/z.txt", "old.txt"})
      f.file(p, "1234");
    executable(f.root() / "run.sh");
    f.link("link.md", "report.md");
    f.link("leak", f.outside() / "secret");
    // Folders are stamped too, because a package such as Deck.key is listed as one item under its
    // folder's own time. The two calls below must follow this loop, or it would overwrite their
    // times.
    for (const auto& e : fs::recursive_directory_iterator(f.root())) set_time(e.path(), kT);
    set_time(f.root() / "report.md", kT + 10);
    set_time(f.root() / "old.txt", -100);  // before 1970: no time
    fs::create_directories(bin);
  }

  Folder f;
  // Beside the root rather than in it, so installed editors never show up in the scan. It is
  // computed from `f`, so it must stay declared after it.
  fs::path bin = f.root().parent_path() / "bin";
  ScopedEditorPlaces places{{bin}};
};

// The site comes first although report.md is 10 seconds newer. The rest run from newest to oldest,
// equal times by path with capitals before small letters, and the item without a time last.
// Target/z.txt is listed while a/target/t.txt is not, so skipped folder names match by exact case.
// Likewise sub/QUEST.md stays although the top one is left out.
TEST_F(QuestFolder, ListsWhatTheQuestLeftInOrder) {
  install(bin, "code");
  const std::string t = std::to_string(kT * 1000 + 250);
  std::vector<std::string> want = {
      "site/index.html site open 4 " + t,
      "report.md document open 4 " + std::to_string((kT + 10) * 1000 + 250),
      "Budget.numbers spreadsheet open 0 " + t,
      "Deck.key deck open 0 " + t,
      "Target/z.txt document open 4 " + t,
      "Tool.app other reveal 0 " + t,
      "data.json code edit 4 " + t,
      "main.py code edit 4 " + t,
      "other/INDEX.HTML site open 4 " + t,
      "run.sh code reveal 4 " + t,
      "site/logo.png image open 4 " + t,
      "sub/QUEST.md document open 4 " + t,
      "old.txt document open 4 null",
  };
  std::vector<std::string> got;
  for (const Output& o : list(f.open())) got.push_back(row(o));
  EXPECT_EQ(got, want);

  // With no editor, code that would be edited is revealed instead.
  fs::remove(bin / "code");
  for (const Output& o : list(f.open()))
    if (o.rel == "main.py") {
      EXPECT_EQ(o.action, Action::reveal);
    }
}

// A plan is either a path with its action or a sentence saying why there is none. The folder
// `site` is refused, while the folders Deck.key and Tool.app count as single items.
TEST_F(QuestFolder, PlanOfOneOutput) {
  install(bin, "zed");
  const Workspace w = f.open();
  const struct {
    std::string_view rel;
    std::string want;
  } cases[] = {
      {"report.md", "root/report.md open"},
      {"link.md", "root/report.md open"},  // opened by its target
      {"main.py", "root/main.py edit"},
      {"run.sh", "root/run.sh reveal"},
      {"Deck.key", "root/Deck.key open"},
      {"Tool.app", "root/Tool.app reveal"},
      {"site", "`site` is not a file"},
      {"gone.md", "`gone.md` is not in this folder any more"},
      {"../x", "`../x` climbs out of the folder"},
      {"leak", "`leak` resolves outside the folder"},
  };
  for (const auto& c : cases) {
    auto p = plan(w, c.rel);
    // Taken relative to the root's parent, so the expected text starts with "root/" whatever the
    // temp folder is called.
    const std::string got =
        p ? fmt::format("{} {}", p->first.lexically_relative(f.root().parent_path()).string(), name(p->second))
          : p.error();
    EXPECT_EQ(got, c.want) << "plan(\"" << c.rel << "\")";
  }
}

// Spreads 600 files over nine folders, so no single folder holds more than 67 and the cap has to
// apply to the whole scan.
TEST(Outputs, AtMostFiveHundredItems) {
  Folder f;
  for (int i = 0; i < 600; ++i) f.file(fmt::format("f{}/{}.md", i % 9, i));
  EXPECT_EQ(list(f.open()).size(), kCap);
}

TEST(Outputs, RowJsonKeepsItsKeyOrder) {
  const Output o{"site/index.html", Kind::site, Action::open, 12, std::nullopt};
  EXPECT_EQ(text::dump_json(to_json_value(o)),
            R"({"rel":"site/index.html","kind":"site","action":"open","bytes":12,"modified_ms":null})");
}

// The rank of the editor decides before the order of the folders: `code` in the second folder
// beats `subl` in the first. A program without the execute bit is passed over, so `cursor` wins
// only once it is made runnable. Each step also shows that editor() sees changes made since its
// last call.
TEST(Outputs, TheEditorWinsOverThePlace) {
  testkit::TempDir dir;
  const fs::path a = dir / "a", b = dir / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  ScopedEditorPlaces places{{a, b}};
  EXPECT_FALSE(editor());
  install(a, "subl");
  install(b, "cursor", /*runnable=*/false);
  EXPECT_EQ(editor()->name, "Sublime Text");
  install(b, "code");
  EXPECT_EQ(editor()->name, "Visual Studio Code");
  EXPECT_EQ(editor()->program, b / "code");
  executable(b / "cursor");
  EXPECT_EQ(editor()->name, "Cursor");
}

// Only the last path component counts, and a leading dot starts a hidden name, not an extension.
// extension() gives lower case, the form passed to kind_of here.
TEST(Outputs, Helpers) {
  EXPECT_EQ(extension("site/Index.HTML"), "html");
  EXPECT_EQ(extension(".bashrc"), "");
  EXPECT_EQ(extension("a.b/notes"), "");
  EXPECT_EQ(kind_of("astro"), Kind::code);
  EXPECT_EQ(kind_of("pages"), Kind::document);
  EXPECT_EQ(kind_of(""), Kind::other);
  EXPECT_TRUE(is_document_package("x/Budget.NUMBERS"));
  EXPECT_FALSE(is_document_package("Tool.app"));
  EXPECT_EQ(slash(fs::path("./a") / "b" / "c.md"), "a/b/c.md");
}

}  // namespace
}  // namespace ovel::workspace::outputs
