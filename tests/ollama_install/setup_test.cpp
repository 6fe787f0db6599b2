// The one-click setup end to end in this process: the download from a
// loopback server, the installed program started (a script that records
// `serve` and lets the fake model server listen), the mail model pulled;
// and the status the front end reads.
#include "ollama_install/setup.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>
#include <vector>

#include "archive_kit.h"
#include "ollama/server.h"
#include "ollama_install/download.h"
#include "support/fake_ollama.h"
#include "support/http_fake.h"
#include "support/script_tool.h"
#include "support/temp_home.h"
#include "text/codec.h"
#include "text/json.h"

namespace ovel::ollama {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Entry;

bool installed_on_this_machine() {
  for (const char* p : {"/opt/homebrew/bin/ollama", "/usr/local/bin/ollama", "/usr/bin/ollama"})
    if (fs::exists(p)) return true;
  return false;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (installed_on_this_machine()) GTEST_SKIP() << "an ollama is installed on this machine";
    home_.isolate_path();
    with([](Shared& s) { s = Shared{}; });
  }
  void TearDown() override {
    EXPECT_TRUE(settle_setup(20s));
    with([](Shared& s) { s = Shared{}; });
  }
  fs::path data() const { return home_.data_home() / "app.ovel.desktop"; }
  fs::path cache() const { return home_.cache_home() / "app.ovel.desktop"; }
  fs::path marker() const { return home_.root() / "serving"; }
  fs::path record() const { return home_.root() / "record"; }
  // The server's archive: a bin/ollama that records its arguments and
  // lets the fake server listen.
  void serve_download() {
    // Shell built-ins only: PATH holds the test's own folder alone.
    const std::string script = fmt::format("#!/bin/sh\necho \"$@\" >> {}\n: >> {}\n",
                                           testkit::shell_quote(record().string()),
                                           testkit::shell_quote(marker().string()));
    const std::string bytes =
        testing::tar_gz(home_.root() / "made.tgz", {{"bin/ollama", Entry::file, script, 0755},
                                                   {"lib/ollama/libggml.so", Entry::file, "ELF"}});
    archive_size_ = bytes.size();
    download_.reply("GET", "/ollama-linux-amd64.tgz", {.status = 200, .body = bytes});
    source_.emplace(Source{download_.base_url() + "/ollama-linux-amd64.tgz", text::sha256_hex(bytes)});
  }
  std::string status_json(std::string_view base) { return text::dump_json(text::Json(status(base))); }

  testkit::TempHome home_;
  testkit::HttpFake download_;
  std::optional<ScopedSource> source_;
  std::uint64_t archive_size_ = 0;
  ScopedTiming timing_{{.probe = 500ms, .wake = 500ms, .start_deadline = 10s, .start_poll = 20ms}};
};

// Every change of the shared record's work, in order, while it lives.
class Phases {
 public:
  Phases() {
    set_work_observer([this](const std::optional<Work>& w) {
      std::lock_guard lock(mu_);
      seen_.push_back(w);
    });
  }
  ~Phases() { set_work_observer(nullptr); }
  std::vector<std::optional<Work>> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // The phases in order with repeats of one phase folded; "none" for no work.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& w : seen()) {
      std::string n = w ? text::Json(w->phase).get<std::string>() : "none";
      if (out.empty() || out.back() != n) out.push_back(std::move(n));
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::optional<Work>> seen_;
};

TEST_F(Setup, AFullInstallStartsTheServerAndPullsTheMailModel) {
  testkit::FakeOllama ollama({.listen_when = marker()});
  serve_download();
  Phases phases;
  EXPECT_EQ(status_json(ollama.base_url()),
            R"({"installed":false,"running":false,"model":null,"canInstall":true,"remote":false,"canStart":false,"work":null,)"
            R"("error":null})");
  spawn_setup(ollama.base_url(), cache(), data());
  spawn_setup(ollama.base_url(), cache(), data());  // under way: changes nothing
  ASSERT_TRUE(settle_setup(20s));

  const auto shared = with([](Shared& s) { return s; });
  EXPECT_EQ(shared.error, std::nullopt);
  EXPECT_EQ(shared.work, std::nullopt);
  EXPECT_EQ(read_file(record()), "serve\n");
  EXPECT_EQ(download_.requests().size(), 1u);
  EXPECT_EQ(ollama.requests_to("POST", "/api/pull").size(), 1u);
  EXPECT_EQ(find(), Launch{data() / "ollama" / "bin" / "ollama"});
  EXPECT_TRUE(fs::exists(data() / "ollama" / "lib" / "ollama" / "libggml.so"));
  EXPECT_FALSE(fs::exists(data() / "ollama-staging"));
  EXPECT_FALSE(fs::exists(cache() / "ollama-linux-amd64.tgz"));

  EXPECT_EQ(phases.names(), (std::vector<std::string>{"starting", "downloading", "verifying", "installing",
                                                      "starting", "pulling", "none"}));
  const std::uint64_t size = download_.requests().empty() ? 0 : archive_size_;
  // Done only rises; the total is known from the answer's head on.
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
  for (const auto& w : phases.seen()) {
    if (!w || w->phase != Phase::downloading) continue;
    if (w->total) {
      EXPECT_EQ(w->total, size);
    }
    if (total) {
      EXPECT_EQ(w->total, total);
    }
    total = w->total;
    EXPECT_GE(w->done.value_or(0), last);
    last = w->done.value_or(0);
  }
  EXPECT_EQ(total, size);
  EXPECT_EQ(last, size);
}

TEST_F(Setup, AServerThatAnswersOrAnInstalledCopyNeedsNoDownload) {
  testkit::FakeOllama up;
  spawn_setup(up.base_url(), cache(), data());
  ASSERT_TRUE(settle_setup(20s));
  EXPECT_TRUE(download_.requests().empty());
  EXPECT_EQ(up.requests_to("POST", "/api/pull").size(), 1u);
  EXPECT_EQ(with([](Shared& s) { return s.error; }), std::nullopt);

  testkit::FakeOllama later({.listen_when = marker()});
  testkit::ScriptTool tool(home_.bin(), "ollama", fmt::format(": >> {}", testkit::shell_quote(marker().string())));
  spawn_setup(later.base_url(), cache(), data());
  ASSERT_TRUE(settle_setup(20s));
  EXPECT_TRUE(download_.requests().empty());
  EXPECT_EQ(tool.run_count(), 1u);
  EXPECT_EQ(tool.last_run().args(), (std::vector<std::string>{"serve"}));
  EXPECT_EQ(later.requests_to("POST", "/api/pull").size(), 1u);
}

TEST_F(Setup, AFailureIsKeptForTheStatusAndWorkDuringAPullIsLeftAlone) {
  testkit::FakeOllama down({.until_opened = true});
  spawn_setup(down.base_url(), cache(), data());
  ASSERT_TRUE(settle_setup(20s));
  EXPECT_EQ(text::dump_json(text::Json(status(down.base_url()))),
            R"({"installed":false,"running":false,"model":null,"canInstall":false,"remote":false,"canStart":false,"work":null,)"
            R"("error":"this build of Ovel has no checksum for the Ollama download, so it will not install it"})");

  set_work(Phase::pulling, 1024, 4096);
  spawn_setup(down.base_url(), cache(), data());
  EXPECT_TRUE(settle_setup(1s));
  EXPECT_EQ(text::dump_json(text::Json(*status(down.base_url()).work)),
            R"({"phase":"pulling","done":1024,"total":4096})");
  down.open();
}

TEST_F(Setup, ADataFolderThatIsAFileFailsWithTheSystemsReason) {
  testkit::FakeOllama ollama({.listen_when = marker()});
  serve_download();
  fs::create_directories(data().parent_path());
  std::ofstream(data()) << "not a folder";
  ::testing::internal::CaptureStderr();
  spawn_setup(ollama.base_url(), cache(), data());
  ASSERT_TRUE(settle_setup(20s));
  const std::string said = ::testing::internal::GetCapturedStderr();
  const auto shared = with([](Shared& s) { return s; });
  ASSERT_TRUE(shared.error);
  EXPECT_EQ(shared.work, std::nullopt);
  EXPECT_NE(said.find(fmt::format("ollama: {}\n", *shared.error)), std::string::npos) << said;
  EXPECT_EQ(read_file(data()), "not a folder");
  EXPECT_FALSE(fs::exists(record()));  // nothing of the download ran
}

// A server seen answering beside the copy the one-click install left, whose
// copy has since gone (the folder deleted, a new disk): Set up tells it as
// a server that is not installed and offers the install, as it would on a
// computer that never had one, not a server to start the way it was.
TEST_F(Setup, AServerWhoseProgramIsGoneIsOfferedTheInstallAgain) {
  serve_download();
  const fs::path copy = data() / "ollama" / "bin" / "ollama";
  testkit::write_file(copy, "#!/bin/sh\n");
  auto up = std::make_unique<testkit::FakeOllama>();
  const std::string base = up->base_url();
  const ServerStatus seen = status(base);
  EXPECT_TRUE(seen.installed);
  EXPECT_TRUE(seen.can_start);

  up.reset();
  EXPECT_TRUE(status(base).installed) << "stopped, with its program there";
  fs::remove(copy);
  EXPECT_EQ(text::dump_json(text::Json(status(base))),
            R"({"installed":false,"running":false,"model":null,"canInstall":true,"remote":false,"canStart":false,)"
            R"("work":null,"error":null})");
}

// A server on another loopback address than 127.0.0.1 is another machine to
// the status, whatever it holds.
TEST_F(Setup, AServerAt127002IsRemoteThoughItRunsAndHoldsTheMailModel) {
  httplib::Server server;
  server.Get("/api/version", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version":"0.9.0"})", "application/json");
  });
  server.Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"models":[{"name":"gemma3:4b"},{"name":"llama3:8b"}]})", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.2");
  if (port <= 0) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  std::jthread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);
  const auto st = status(fmt::format("http://127.0.0.2:{}", port));
  server.stop();
  EXPECT_TRUE(st.remote);
  EXPECT_TRUE(st.running);
  EXPECT_TRUE(st.installed);
  EXPECT_EQ(st.model, "llama3:8b");
}

}  // namespace
}  // namespace ovel::ollama
