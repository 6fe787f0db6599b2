// Installing the local model server from a loopback download: archive
// names, the download's failures, the digest check, the unpacking of
// hostile archives and the swap into the data folder.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archive_kit.h"
#include "ollama/shared.h"
#include "ollama_install/download.h"
#include "ollama_install/install.h"
#include "ollama_install/unpack.h"
#include "support/endless_body.h"
#include "support/http_fake.h"
#include "support/temp_home.h"
#include "text/codec.h"

namespace ovel::ollama {
namespace {

namespace fs = std::filesystem;
using testing::Entry;

// Runs install() and download() against a loopback HTTP server, then checks the error text and
// what is left on disk. The Install fixture packs a list of entries, serves the bytes at a fixed
// path and puts a Source with that address and a digest in force. install() is given just the
// cache and data folders, so the Source reaches it through that scope and serve() has to run
// first. old_copy() plants an earlier install, which lets a test tell a copy that was replaced
// from one left alone.
const std::vector<Entry> kGood = {
    {"./", Entry::folder, "", 0755},
    {"./bin/", Entry::folder, "", 0755},
    {"./bin/ollama", Entry::file, "#!/bin/sh\necho serve\n", 04755},  // set-user-id: dropped
    {"lib/ollama/libggml.so.1", Entry::file, "ELF", 0644},
    {"lib/ollama/libggml.so", Entry::symlink, "libggml.so.1"},
    {"lib/ollama/copy.so", Entry::hardlink, "lib/ollama/libggml.so.1"},
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// gtest builds a new fixture for each test, so folders, server and source start fresh. `scoped_`
// is declared last and therefore destroyed first, while the server it points at still exists.
class Install : public ::testing::Test {
 protected:
  fs::path data() const { return home_.path() / "data"; }
  fs::path cache() const { return home_.path() / "cache"; }
  // Serves `bytes` at /d/ollama-linux-amd64.tgz and puts it in force with
  // `digest` (the bytes' own by default).
  std::string serve(const std::string& bytes, std::optional<std::string> digest = {}) {
    http_.reply("GET", "/d/ollama-linux-amd64.tgz",
                {.status = 200, .body = bytes, .content_type = "application/octet-stream"});
    const std::string url = http_.base_url() + "/d/ollama-linux-amd64.tgz";
    // emplace() ends the scope of an earlier serve() before the new one begins, so repeated calls
    // in one test leave a single source in force. Without a digest argument the real SHA-256 is
    // used and the check passes; an argument replaces it, which is how a mismatch is made.
    scoped_.emplace(Source{url, digest.value_or(text::sha256_hex(bytes))});
    return url;
  }
  std::string archive(const std::vector<Entry>& entries) { return testing::tar_gz(home_.path() / "made.tgz", entries); }
  // Everything below the home folder but the fixture's own archive.
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(home_.path()))
      if (e.path().filename() != "made.tgz") out.push_back(e.path().lexically_relative(home_.path()).string());
    // Directory iteration has no fixed order, so the sort is what lets a test compare with a
    // written list. Folders are listed too, and a link to a folder is listed but not entered.
    std::ranges::sort(out);
    return out;
  }
  // Safe to repeat: existing folders are kept, and opening the stream truncates the file, so its
  // content is "old" again after each call.
  void old_copy() {
    fs::create_directories(data() / "ollama" / "bin");
    std::ofstream(data() / "ollama" / "bin" / "ollama") << "old";
  }

  testkit::TempDir home_{"ovel-ollama-install"};
  testkit::HttpFake http_;
  std::optional<ScopedSource> scoped_;
};

// The query and fragment go before the last slash is looked for, so `/x?q=/y` gives `x` and not
// `y`. Decoding comes after the split: `a%2Fb` is one segment that turns into `a/b`, and a name
// holding a slash could point into another folder. That case, an empty segment, `.` and `..` fall
// back to `ollama-download`.
TEST(ArchiveName, TheLastSegmentOfThePathDecoded) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://h/d/ollama-linux-amd64.tgz?sig=1#f", "ollama-linux-amd64.tgz"},
      {"https://h/d/ollama%20linux.tgz", "ollama linux.tgz"},
      {"https://h/", "ollama-download"},
      {"https://h", "ollama-download"},
      {"https://h/..", "ollama-download"},
      {"https://h/.", "ollama-download"},
      {"https://h/a%2Fb", "ollama-download"},
      {"https://h/a%2F..", "ollama-download"},
      {"https://h/x?q=/y", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(archive_name(c.url), c.name) << c.url;
}

TEST_F(Install, AFullInstallLeavesTheProgramAndItsLibrariesAndNothingElse) {
  old_copy();
  serve(archive(kGood));
  ASSERT_TRUE(install(cache(), data()));
  const fs::path bin = data() / "ollama" / "bin" / "ollama";
  EXPECT_EQ(read_file(bin), "#!/bin/sh\necho serve\n");
  // The entry was packed as 04755, so two things are checked: the owner's execute bit has to come
  // through, and the set-id bits must not.
  struct stat st {};
  ASSERT_EQ(::stat(bin.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_FALSE(st.st_mode & (S_ISUID | S_ISGID)) << "set-id bits are dropped";
  EXPECT_EQ(fs::read_symlink(data() / "ollama/lib/ollama/libggml.so"), "libggml.so.1");
  // A hard link entry has no body of its own, so "ELF" can only come from `libggml.so.1`. Its
  // target is named from the top of the archive, unlike the symbolic link's, which is relative to
  // the link's own folder.
  EXPECT_EQ(read_file(data() / "ollama/lib/ollama/copy.so"), "ELF");
  EXPECT_EQ(tree(), (std::vector<std::string>{"cache", "data", "data/ollama", "data/ollama/bin", "data/ollama/bin/ollama",
                                              "data/ollama/lib", "data/ollama/lib/ollama",
                                              "data/ollama/lib/ollama/copy.so", "data/ollama/lib/ollama/libggml.so",
                                              "data/ollama/lib/ollama/libggml.so.1"}))
      << "the archive, the staging folder and the old copy are gone";
  EXPECT_EQ(http_.requests().size(), 1u);
  // A finished install leaves its last phase in the record, without counts; clearing it is left to
  // the caller.
  EXPECT_EQ(with([](Shared& s) { return s.work; }), (Work{Phase::installing}));
}

TEST_F(Install, ADownloadThatFailsItsCheckIsDeletedAndNothingOfItRuns) {
  old_copy();
  // The digest has the length of a real one but does not match, so the failure comes from the
  // comparison and not from a missing checksum.
  serve(archive(kGood), std::string(64, 'a'));
  auto st = install(cache(), data());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "the downloaded Ollama does not match the copy Ovel expects, so Ovel deleted it");
  EXPECT_EQ(tree(), (std::vector<std::string>{"cache", "data", "data/ollama", "data/ollama/bin", "data/ollama/bin/ollama"}));
  EXPECT_EQ(read_file(data() / "ollama/bin/ollama"), "old");
}

TEST_F(Install, WithoutAChecksumNothingIsAsked) {
  auto st = install(cache(), data());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "this build of Ovel has no checksum for the Ollama download, so it will not install it");
  EXPECT_TRUE(http_.requests().empty());
  EXPECT_FALSE(source());
}

TEST_F(Install, HostileArchivesAreRefusedAndTheOldCopyStays) {
  const fs::path outside = home_.path() / "outside";
  // Entries ahead of the refused one may be harmless. In the write through a link, `lib` may point
  // to `bin`, which stays inside the folder; `lib/x` is refused because its parent is a link. With
  // a file named twice, the second creation fails with the system's own reason instead of
  // overwriting the first.
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    const char* why;
  } cases[] = {
      {"a name with ..", {{"bin/ollama", Entry::file, "x"}, {"../evil", Entry::file, "x"}}, "`../evil` leaves the folder"},
      {"an absolute name", {{"/tmp/abs-ovel-test", Entry::file, "x"}}, "`/tmp/abs-ovel-test` leaves the folder"},
      {"a link out", {{"bin/x", Entry::symlink, "../../outside"}}, "`bin/x` links to `../../outside`, outside the folder"},
      {"an absolute link", {{"bin/x", Entry::symlink, "/etc/passwd"}}, "`bin/x` links to `/etc/passwd`, outside the folder"},
      {"a hard link out", {{"bin/x", Entry::hardlink, "../outside"}}, "`bin/x` links to `../outside`, outside the folder"},
      {"a device", {{"bin/null", Entry::chardev}}, "`bin/null` is not a file, a folder or a link"},
      {"a pipe", {{"bin/fifo", Entry::fifo}}, "`bin/fifo` is not a file, a folder or a link"},
      {"a write through a link",
       {{"lib", Entry::symlink, "bin"}, {"bin/", Entry::folder}, {"lib/x", Entry::file, "x"}},
       "`lib/x` goes through a link or a file"},
      {"a file named twice", {{"bin/ollama", Entry::file, "a"}, {"bin/ollama", Entry::file, "b"}},
       "bin/ollama: File exists"},
  };
  for (const auto& c : cases) {
    old_copy();
    fs::create_directories(outside);
    // The digest served is the archive's own, so the check passes and the refusal comes from
    // unpacking.
    serve(archive(c.entries));
    auto st = install(cache(), data());
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error(), fmt::format("could not unpack Ollama: {}", c.why)) << c.what;
    EXPECT_TRUE(fs::is_empty(outside)) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/abs-ovel-test")) << c.what;
    EXPECT_FALSE(fs::exists(home_.path() / "evil")) << c.what;
    EXPECT_FALSE(fs::exists(data() / "ollama-staging")) << c.what;
    EXPECT_FALSE(fs::exists(cache() / "ollama-linux-amd64.tgz")) << c.what;
    EXPECT_EQ(read_file(data() / "ollama/bin/ollama"), "old") << c.what;
  }
}

TEST_F(Install, AnArchiveWithoutTheProgram) {
  // There is no old copy here, so a missing `data/ollama` below shows that an unpacked tree
  // without the program is not swapped in.
  serve(archive({{"lib/x.so", Entry::file, "x"}}));
  auto st = install(cache(), data());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "the download did not contain bin/ollama");
  EXPECT_FALSE(fs::exists(data() / "ollama-staging"));
  EXPECT_FALSE(fs::exists(data() / "ollama"));
}

TEST_F(Install, HowADownloadFails) {
  const std::string path = "/d/ollama-linux-amd64.tgz";
  // `want` is compared as a prefix when a failure is expected, since a message such as "the
  // download was cut off: " goes on with a detail that is not fixed here.
  struct Case {
    const char* what;
    std::function<void(testkit::HttpFake&)> route;
    std::string want;  // a sentence, or "ok:" and the bytes
  } cases[] = {
      {"404", [&](testkit::HttpFake& h) { h.reply("GET", path, {.status = 404}); },
       "could not download Ollama: the server said 404 Not Found"},
      {"a short body", [&](testkit::HttpFake& h) { h.short_body("GET", path, 100, "only this"); },
       "the download ended early"},
      {"chunked without a length", [&](testkit::HttpFake& h) { h.stream("GET", path, {{{}, "abc"}, {{}, "def"}}); },
       "ok:abcdef"},
      {"chunked and cut",
       [&](testkit::HttpFake& h) { h.stream("GET", path, {{{}, "abc"}}, testkit::StreamEnd::cut); },
       "the download was cut off: "},
      {"a redirect on this machine",
       [&](testkit::HttpFake& h) {
         // The new address is plain http as well, but on loopback, so it is followed; the same
         // status pointing at another host is refused in the next case.
         h.route("GET", path, [&h](const httplib::Request&, httplib::Response& res) {
           res.set_redirect(h.base_url() + "/elsewhere.tgz");
         });
         h.reply("GET", "/elsewhere.tgz", {.status = 200, .body = "moved"});
       },
       "ok:moved"},
      {"a redirect to plain http elsewhere",
       [&](testkit::HttpFake& h) {
         h.route("GET", path, [](const httplib::Request&, httplib::Response& res) {
           res.set_redirect("http://example.com/x.tgz");
         });
       },
       "could not download Ollama: the server redirected the request to http://example.com:80, which is not https; "
       "it was not followed"},
  };
  fs::create_directories(cache());
  for (const auto& c : cases) {
    testkit::HttpFake h;
    c.route(h);
    // This digest fits none of the bodies, yet the "ok:" cases succeed: download() reports the
    // hash it computed and leaves the comparison to its caller.
    ScopedSource here(Source{h.base_url() + path, std::string(64, '0')});
    auto got = download(*source(), cache(), {});
    if (c.want.starts_with("ok:")) {
      ASSERT_TRUE(got) << c.what << ": " << got.error();
      EXPECT_EQ(read_file(got->archive), c.want.substr(3)) << c.what;
      EXPECT_EQ(got->sha256, text::sha256_hex(c.want.substr(3))) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_TRUE(got.error().starts_with(c.want)) << c.what << ": " << got.error();
    }
  }

  // A download without end stops at its ceiling, and the server sees the
  // client go, where it was written to the disk for as long as it came.
  testkit::EndlessBody endless({.content_type = "application/octet-stream", .ceiling = std::uint64_t{64} << 20});
  ScopedSource endless_here(Source{endless.base_url() + path, std::string(64, '0')});
  // The client's limit is 1 MiB and the server would go on to 64 MiB, so it is the client that
  // ends this transfer.
  auto stopped = download(*source(), cache(), {}, std::uint64_t{1} << 20);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "the download went past 1 MiB without ending, so Ovel stopped it");
  EXPECT_TRUE(endless.wait_gone(std::chrono::seconds(10)));
  // The server may have sent more than the client read before it stopped, so the bound is the
  // limit plus an allowance for bytes under way.
  EXPECT_LT(endless.bytes_sent(), (std::uint64_t{1} << 20) + testkit::kInFlight);

  auto refused = download(Source{"http://example.com/ollama.tgz", std::string(64, '0')}, cache(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "could not download Ollama: http://example.com/ollama.tgz is not an https address");
  // An empty digest is refused when the source is put in force, so a download cannot start from a
  // source that nothing could be checked against.
  EXPECT_THROW(ScopedSource(Source{"https://example.com/x.tgz", ""}), std::invalid_argument);
}

}  // namespace
}  // namespace ovel::ollama
