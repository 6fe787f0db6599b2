// The workspace folder over real files: the confinement rule, the escapes it
// must refuse (links in any component, a link as the last name, a link
// swapped in while calls run), and the documents in docs/.
#include "workspace/workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folder_fixture.h"
#include "text/codec.h"
#include "workspace/confined.h"

namespace ovel::workspace {
namespace {

using testing::Folder;
namespace fs = std::filesystem;

// What a call gave: "=<path relative to the folder's parent>" or the sentence.
std::string shown(const Folder& f, const Result<fs::path>& r) {
  // Results are shown relative to the root's parent, so an escape would appear as "=OUTSIDE/..."
  // and not pass for a path inside.
  if (!r) return r.error();
  return "=" + r->lexically_relative(f.root().parent_path()).string();
}

// Links in the folders on the way are resolved, so to_in/x.md becomes inside_dir/x.md, but a last
// name that is a link staying inside keeps its own name. The last name may be missing, as .env is,
// while its parent folder must exist.
TEST(Resolve, TableOfNames) {
  Folder f;
  f.file("notes.md");
  fs::create_directories(f.root() / "inside_dir");
  fs::create_directories(f.root() / "folder");
  fs::create_directories(f.root().parent_path() / "rootabc");
  f.link("to_in", "inside_dir");
  f.link("to_out", f.outside());
  f.link("sibling", "../rootabc");  // a root /t/root never takes /t/rootabc
  f.link("leak.txt", f.outside() / "secret");
  // The target does not exist yet, and the name must still be refused: creating a file through
  // this link would make it in OUTSIDE.
  f.link("dangling.md", f.outside() / "not-yet");
  f.link("alias.md", "notes.md");
  const Workspace w = f.open();
  const std::string root = f.root().string();

  // Spaces around the name and leading "./" parts are dropped before the checks, so "././" counts
  // as no path at all. An absolute path is reported before a climbing one, as "/../x" shows.
  // "a/../b" is refused for its ".." alone, although it would end inside the root. The root
  // itself, ".", does not count as inside.
  const struct {
    std::string_view rel;
    std::string want;
  } cases[] = {
      {"  ./././notes.md ", "=root/notes.md"},
      {"", "no path given"},
      {"./", "no path given"},
      {"././", "no path given"},
      {"   ", "no path given"},
      {"/etc/hosts", "`/etc/hosts` must be relative to the folder"},
      {"a/../b", "`a/../b` climbs out of the folder"},
      {"/../x", "`/../x` must be relative to the folder"},
      {"missing/x.md", "cannot reach " + root + "/missing: No such file or directory"},
      {"to_out/secret", "`to_out/secret` resolves outside the folder"},
      {"sibling/x", "`sibling/x` resolves outside the folder"},
      {"to_in/x.md", "=root/inside_dir/x.md"},
      {"folder", "=root/folder"},
      {"folder/", "=root/folder"},
      {".", "`.` resolves outside the folder"},
      {".env", "=root/.env"},
      {"leak.txt", "`leak.txt` resolves outside the folder"},
      {"dangling.md", "`dangling.md` resolves outside the folder"},
      {"alias.md", "=root/alias.md"},  // a link that stays inside is kept as named
  };
  for (const auto& c : cases) EXPECT_EQ(shown(f, w.resolve(c.rel)), c.want) << "resolve(\"" << c.rel << "\")";
}

// Errors repeat the path as the caller gave it, so "~" appears unexpanded in the sentence.
TEST(Open, RefusesFilesAndUnknownPathsAndKeepsTheCanonicalRoot) {
  Folder f;
  f.file("plain.txt");
  EXPECT_EQ(Workspace::open((f.root() / "plain.txt").string()).error(), (f.root() / "plain.txt").string() + " is not a folder");
  EXPECT_EQ(Workspace::open("~/nowhere-at-all").error(), "cannot open ~/nowhere-at-all: No such file or directory");

  // Opened through a link and a trailing ".", the workspace must still hold the real folder, since
  // later checks compare resolved paths with this root.
  const fs::path linked = f.root().parent_path() / "linked";
  fs::create_directory_symlink(f.root(), linked);
  auto w = Workspace::open((linked / "." ).string());
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(w->root(), f.root());
  EXPECT_EQ(w->display_root(), f.root().string());

  // The byte 0xff never occurs in UTF-8, yet Linux allows it in a name. Such a folder opens, and
  // display_root() puts U+FFFD in place of the byte so that the text is valid.
  const fs::path odd = f.root() / "caf\xff";
  fs::create_directories(odd);
  EXPECT_EQ(Workspace::open(odd.string())->display_root(), f.root().string() + "/caf\uFFFD");
}

TEST(Escapes, NothingOutsideIsReadListedOrChanged) {
  Folder f;
  // Taken before any call and compared at the end, so a file created, removed or rewritten in
  // OUTSIDE fails the test even where the call itself returned the expected sentence.
  const auto before = f.outside_state();
  f.file("notes.md", "NOTES");
  f.link("docs/leak.md", f.outside() / "secret");
  f.link("docs/x.md", f.outside() / "victim");       // would be created
  f.link("docs/y.md", f.outside() / "secret");       // would be overwritten
  f.link("docs/alias.md", "../notes.md");            // stays inside
  f.link("leak.txt", f.outside() / "secret");
  f.link("away", f.outside());
  const Workspace w = f.open();

  EXPECT_EQ(w.read_doc("leak.md").error(), "`docs/leak.md` resolves outside the folder");
  EXPECT_EQ(w.write_doc("x.md", "EVIL").error(), "`docs/x.md` resolves outside the folder");
  EXPECT_EQ(w.write_doc("y.md", "EVIL").error(), "`docs/y.md` resolves outside the folder");
  // The name is taken relative to docs/, so this would reach OUTSIDE through the `away` link. It
  // is refused for the ".." before any link matters.
  EXPECT_EQ(w.write_doc("../away/z.md", "EVIL").error(), "`docs/../away/z.md` climbs out of the folder");
  // The three links that lead outside are dropped without an error, and only the one that stays
  // inside is listed.
  EXPECT_EQ(w.list_docs(), std::vector<std::string>{"alias.md"});

  auto listed = w.readable();
  ASSERT_TRUE(listed) << listed.error();
  // A walk from the root skips links leading outside and still succeeds, whereas naming such a
  // link as the start folder, as below, is an error.
  for (const ReadableFile& r : *listed) {
    EXPECT_NE(r.path, "leak.txt");
    EXPECT_FALSE(r.path.starts_with("away/")) << r.path;
  }
  EXPECT_EQ(w.readable("away").error(), "`away` resolves outside the folder");

  // The link that stays inside reads and writes its target and stays a link.
  EXPECT_EQ(w.read_doc("alias.md").value_or("?"), "NOTES");
  // The returned name is that of the link, not of the file written. Replacing the link with a new
  // file would also return this name, so the next two checks look at the link and its target.
  EXPECT_EQ(w.write_doc("alias.md", "EDITED").value_or("?"), "docs/alias.md");
  EXPECT_TRUE(fs::is_symlink(f.root() / "docs/alias.md"));
  EXPECT_EQ(testkit::read_file(f.root() / "notes.md"), "EDITED");

  // The confined opens refuse the same ways for callers of their own.
  EXPECT_EQ(w.open_inside(f.root() / "leak.txt", O_RDONLY).error(), ELOOP);
  // Stricter than read_doc: this link stays inside and is refused all the same. A caller of
  // open_beneath must pass a path with its links already resolved.
  EXPECT_EQ(w.open_beneath("docs/alias.md", O_RDONLY).error(), ELOOP);
  EXPECT_EQ(w.open_beneath("../OUTSIDE/secret", O_RDONLY).error(), EINVAL);
  EXPECT_EQ(f.outside_state(), before);
}

// Here docs itself is the link, so a name that looks harmless, such as plan.md, already leads
// outside.
TEST(Escapes, DocsLinkedOutsideGetsNothingWritten) {
  Folder f;
  f.link("docs", f.outside());
  const auto before = f.outside_state();
  const Workspace w = f.open();
  EXPECT_TRUE(w.prepare());  // an existing folder is fine: nothing is made in it
  EXPECT_EQ(w.write_doc("plan.md", "EVIL").error(), "`docs/plan.md` resolves outside the folder");
  // q3 is not made in OUTSIDE, so the folder it would be in cannot be reached.
  EXPECT_EQ(w.write_doc("q3/plan.md", "EVIL").error(),
            "cannot reach " + (f.root() / "docs/q3").string() + ": No such file or directory");
  // The file exists in OUTSIDE, so a read that followed docs would succeed and give its content
  // away.
  EXPECT_EQ(w.read_doc("secret").error(), "`docs/secret` resolves outside the folder");
  EXPECT_TRUE(w.list_docs().empty());
  EXPECT_EQ(f.outside_state(), before);
  // prepare() still writes the README in the root, because a linked docs does not stop it.
  EXPECT_TRUE(fs::exists(f.root() / "README.md"));
}

// One thread swaps docs/sub between a folder and a link to OUTSIDE while
// another reads and writes documents under sub/: every call either works
// inside or answers a sentence, and OUTSIDE is neither read nor changed.
void race(int calls) {
  Folder f;
  fs::create_directories(f.root() / "docs/sub");
  f.file("docs/sub/in.md", "INSIDE");
  testkit::write_file(f.outside() / "in.md", "OUTSIDE-IN");
  // The second half of the swap: `sub` starts as the real folder and `alt` as the link, and each
  // exchange trades the two names.
  f.link("docs/alt", f.outside());
  const auto before = f.outside_state();
  const Workspace w = f.open();

  // Shared by both threads, hence atomic. It is the only signal that ends the flipper's loop.
  std::atomic<bool> done{false};
  std::thread flipper([&] {
    // RENAME_EXCHANGE swaps both names in one step, so docs/sub exists at every moment, as either
    // the folder or the link. Two plain renames would leave gaps in which calls fail merely
    // because the name is missing.
    const std::string a = (f.root() / "docs/sub").string(), b = (f.root() / "docs/alt").string();
    while (!done.load()) ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
  });
  int worked = 0, refused = 0;
  // Use EXPECT and not ASSERT until the join: an early return would destroy a thread that is still
  // joinable, which ends the whole program.
  for (int i = 0; i < calls; ++i) {
    if (i % 2 == 0) {
      auto r = w.read_doc("sub/in.md");
      if (r) {
        // Both files are called in.md but differ in content, so a read that slipped through the
        // link would show "OUTSIDE-IN" here.
        EXPECT_EQ(*r, "INSIDE");
        ++worked;
      } else {
        // The sentence must not name the folder the link leads to either, since that would tell
        // the caller about a place outside.
        EXPECT_EQ(r.error().find("OUTSIDE"), std::string::npos) << r.error();
        EXPECT_FALSE(r.error().empty());
        ++refused;
      }
    } else {
      // Even calls read and odd calls write: i = 1, 5, 9 write sub/new.md, and i = 3, 7, 11 write
      // sub/deeper/new.md. The second form also needs a folder made, which must not end up in
      // OUTSIDE.
      auto r = w.write_doc(i % 4 == 1 ? "sub/new.md" : "sub/deeper/new.md", "WRITTEN");
      if (r) ++worked;
      else ++refused;
    }
  }
  done = true;
  // The flipper uses `f` and `done` by reference, so it has to end before they go out of scope.
  flipper.join();
  EXPECT_EQ(f.outside_state(), before);
  // Both counts must be above zero, or the calls met only one state of the swap and the run shows
  // nothing about the race. That is why the number of calls is large.
  EXPECT_GT(worked, 0);
  EXPECT_GT(refused, 0);
  std::printf("%d calls worked inside, %d refused\n", worked, refused);
}

TEST(Escapes, LinkSwappedInWhileCallsRun) { race(10'000); }

TEST(Escapes, LinkSwappedInWhileCallsRunWithoutOpenat2) {
  // A named object, so it lasts until the end of the test. An unnamed temporary would be gone
  // before race() starts.
  confined::ScopedWalkOnly walk;
  race(4'000);
}

TEST(Prepare, WritesTheReadmeOnceAndNeverThroughALink) {
  Folder f;
  const Workspace w = f.open();
  ASSERT_TRUE(w.prepare());
  EXPECT_TRUE(fs::is_directory(f.root() / "docs"));
  const std::string readme = testkit::read_file(f.root() / "README.md");
  // Size and hash pin the README's exact bytes, so a change to its text has to update both numbers
  // here.
  EXPECT_EQ(readme.size(), 642u);
  EXPECT_EQ(text::sha256_hex(readme), "1fda867eb7349ca5a10c62e825f7ba341940032b3e0606d41ff6d65938553f40");

  // A README that already exists belongs to the user: prepare() succeeds and leaves it alone.
  testkit::write_file(f.root() / "README.md", "mine");
  ASSERT_TRUE(w.prepare());
  EXPECT_EQ(testkit::read_file(f.root() / "README.md"), "mine");

  Folder g;
  g.file("docs", "a file where the folder goes");
  // An existing docs is accepted only when it is a folder. A plain file of that name is an error
  // and is not replaced.
  EXPECT_EQ(g.open().prepare().error(), "cannot create docs/: File exists");

  Folder h;
  const auto before = h.outside_state();
  // The link's target does not exist, so an ordinary creating open would follow it and make
  // OUTSIDE/planted. The expected "File exists" shows that the link itself counts as the existing
  // name.
  h.link("README.md", h.outside() / "planted");
  EXPECT_EQ(h.open().prepare().error(), "cannot write README.md: File exists");
  EXPECT_EQ(h.outside_state(), before);
}

// Folder d is at level 4 below the root and is still read, while e at level 5 is not. Names
// starting with a dot are skipped at every level, files and folders alike.
TEST(Readable, LevelsHiddenEntriesAndTheCap) {
  Folder f;
  f.file("a/b/c/d/file.md");
  f.file("a/b/c/d/e/file.md");
  f.file(".git/config");
  f.file("a/.obsidian/app.json");
  f.file(".DS_Store");
  f.file("top.txt", "12345");
  const Workspace w = f.open();
  auto all = w.readable();
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(*all, (std::vector<ReadableFile>{{"a/b/c/d/file.md", 1}, {"top.txt", 5}}));

  // The start folder is level 0, but paths stay relative to the root.
  auto below = w.readable("  a/b ");
  ASSERT_TRUE(below) << below.error();
  // Started at a/b, folder e is only at level 3, so its file now appears. It sorts first because
  // "e/" comes before "file.md".
  EXPECT_EQ(*below, (std::vector<ReadableFile>{{"a/b/c/d/e/file.md", 1}, {"a/b/c/d/file.md", 1}}));
  EXPECT_EQ(w.readable("../x").error(), "`../x` climbs out of the folder");
  // A missing start folder gives an empty list and not an error. The "?" entry stands in for an
  // error, so the two cannot be confused.
  EXPECT_EQ(w.readable("a/not-there").value_or(std::vector<ReadableFile>{{"?", 0}}), std::vector<ReadableFile>{});

  Folder many;
  for (int i = 0; i < 1000; ++i) many.file(fmt::format("d{}/f{}.md", i % 7, i));
  auto capped = many.open().readable();
  ASSERT_TRUE(capped);
  // The 1000 files lie in seven folders of at most 143 each, so the cap has to count across
  // folders. The shortened list must still be in path order.
  EXPECT_EQ(capped->size(), 300u);
  EXPECT_TRUE(std::is_sorted(capped->begin(), capped->end(),
                             [](const ReadableFile& a, const ReadableFile& b) { return a.path < b.path; }));
}

TEST(Documents, WriteNamesAndRefusals) {
  Folder f;
  const Workspace w = f.open();
  // The extension is checked in lower case, as the `.pptx` sentence shows, but the file keeps the
  // case it was given. Leading "docs/" parts are dropped however often they repeat, so
  // docs/docs/plan.md is docs/plan.md. A missing subfolder such as q3 is created on the way.
  const struct {
    std::string_view name;
    std::string want;
  } cases[] = {
      {"report", "`report` needs a file extension"},
      {".md", "`.md` needs a file extension"},
      {"deck.PPTX", "`.pptx` is not a document type this app writes. Use one of: md, txt, csv, json"},
      {"notes.", "`.` is not a document type this app writes. Use one of: md, txt, csv, json"},
      {"../../x.md", "`docs/../../x.md` climbs out of the folder"},
      {"Notes.MD", "=docs/Notes.MD"},
      {"docs/docs/plan.md", "=docs/plan.md"},
      {"q3/plan.md", "=docs/q3/plan.md"},
      {"data.JSON", "=docs/data.JSON"},
  };
  for (const auto& c : cases) {
    auto r = w.write_doc(c.name, "text");
    EXPECT_EQ(r ? "=" + *r : r.error(), c.want) << "write_doc(\"" << c.name << "\")";
  }
  EXPECT_TRUE(fs::is_regular_file(f.root() / "docs/q3/plan.md"));
  // Both places where the refused ../../x.md could have landed are checked: beside the root, where
  // the path really points, and in the root, where it would go if one ".." were dropped.
  EXPECT_FALSE(fs::exists(f.root().parent_path() / "x.md"));
  EXPECT_FALSE(fs::exists(f.root() / "x.md"));

  ASSERT_TRUE(w.write_doc("plan.md", "a longer first draft"));
  // The second text is shorter, 5 bytes after 20, so an overwrite that did not cut the old content
  // would leave its tail behind.
  ASSERT_TRUE(w.write_doc("plan.md", "short"));
  EXPECT_EQ(w.read_doc("plan.md").value_or("?"), "short");
  EXPECT_EQ(w.read_doc("docs/plan.md").value_or("?"), "short");

  f.file("docs/bin.md", "\xff\xfe\x00");
  EXPECT_EQ(w.read_doc("bin.md").error(), "cannot read docs/bin.md: the file is not valid UTF-8 text");
  EXPECT_EQ(w.read_doc("none.md").error(), "cannot read docs/none.md: No such file or directory");
  // A pipe named like a document answers at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((f.root() / "docs/pipe.md").c_str(), 0600), 0);
  // With no writer the pipe is at its end at once, so the read succeeds with empty text and is not
  // an error.
  EXPECT_EQ(w.read_doc("pipe.md").value_or("?"), "");

  // A failed write leaves no temporary file and the folder as it was.
  fs::create_directories(f.root() / "docs/taken.md");
  // The target is a folder, so the write cannot put its file in place and has to clean up after
  // itself.
  EXPECT_EQ(w.write_doc("taken.md", "x").error(), "cannot write docs/taken.md: Is a directory");
  for (const auto& e : fs::directory_iterator(f.root() / "docs"))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();

  Folder g;
  g.file("docs", "not a folder");
  // The same layout makes prepare() say "File exists". Here docs is needed as a folder on the way
  // to the file, and the error is a different one.
  EXPECT_EQ(g.open().write_doc("plan.md", "x").error(), "cannot create docs: Not a directory");
}

// Unlike readable(), this lists hidden files. It does not go into subfolders, leaves out a name
// that is not valid UTF-8, and shows a link that stays inside under the link's own name. Before
// docs exists the answer is an empty list.
TEST(Documents, ListDocsTakesFilesDirectlyInDocs) {
  Folder f;
  const Workspace w = f.open();
  EXPECT_TRUE(w.list_docs().empty());
  f.file("docs/b.md");
  f.file("docs/.hidden.md");
  f.file("docs/sub/deep.md");
  f.file("docs/bad\xff.md");
  f.file("notes.txt");
  f.link("docs/a.md", "../notes.txt");
  f.link("docs/out.md", f.outside() / "secret");
  EXPECT_EQ(w.list_docs(), (std::vector<std::string>{".hidden.md", "a.md", "b.md"}));
}

}  // namespace
}  // namespace ovel::workspace
