// Start-up set-up against a real index file in a temporary home.
#include "main/setup.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/auth_state.h"
#include "auth/sign_in.h"
#include "auth/tokens.h"
#include "keychain/keychain.h"
#include "net/client.h"
#include "net/request.h"
#include "ollama/server.h"
#include "ollama/shared.h"
#include "platform/memory_secrets.h"
#include "debuglog/log.h"
#include "../app/recording_outbox.h"
#include "text/json.h"
#include "platform/opener.h"
#include "model/cli/codex.h"
#include "model/cli/locate.h"
#include "providers/routing.h"
#include "store/settings.h"
#include "store/index.h"
#include "store/store.h"
#include "support/fake_cloud.h"
#include "support/fake_ollama.h"
#include "support/temp_home.h"

namespace ovel::app {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("ovel-setup-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  TempDir() { fs::create_directories(path); }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

std::shared_ptr<Outbox> no_outbox() {
  struct Null : Outbox {
    void post(Json) override {}
  };
  return std::make_shared<Null>();
}

TEST(Setup, OpensTheIndexInTheDataFolderAndRegistersIt) {
  TempDir home;
  const fs::path data = home.path / ".local" / "share" / "app.ovel.desktop";
  Application app(no_outbox(), {[&]() -> Result<fs::path> { return data; }, {}});
  debuglog::detach();
  setup(app);
  EXPECT_TRUE(fs::exists(data / "index.sqlite3"));
  // The debug log's own connection on the same file.
  EXPECT_TRUE(debuglog::attached());
  debuglog::detach();
  // And the AI settings' own.
  ASSERT_NE(providers::STORE.get(), nullptr);
  EXPECT_EQ(providers::STORE.get()->path(), data / "index.sqlite3");
  auto index = app.state().get<store::Index>(Injected::Index);
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(index->is_open());
  EXPECT_TRUE(index->store().has_value());
  // Files of the data folder may be opened with their applications; the
  // folder around it is not the program's.
  EXPECT_TRUE(platform::check_openable("file://" + (data / "index.sqlite3").string()));
  { std::ofstream(home.path / "beside.txt") << "x"; }
  EXPECT_FALSE(platform::check_openable("file://" + (home.path / "beside.txt").string()));
}

// The data folder holds the founder's mail, ledger and chats: after a first
// start it is 0700 and the index files 0600, and a start over an older
// install (a folder left 0755, files 0644) leaves them so too.
TEST(Setup, TheDataFolderAndTheIndexFilesAreTheFoundersAlone) {
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const mode_t umask_before = ::umask(022);
  const fs::perms folder = fs::perms::owner_all, file = fs::perms::owner_read | fs::perms::owner_write;
  const auto expect_private = [&](const fs::path& data) {
    EXPECT_EQ(mode(data), folder) << data;
    for (const char* name : {"index.sqlite3", "index.sqlite3-wal", "index.sqlite3-shm"}) {
      ASSERT_TRUE(fs::exists(data / name)) << name;
      EXPECT_EQ(mode(data / name), file) << name;
    }
  };

  TempDir first;
  const fs::path data = first.path / ".local" / "share" / "app.ovel.desktop";
  {
    Application app(no_outbox(), {[&]() -> Result<fs::path> { return data; }, {}});
    debuglog::detach();
    setup(app);
    expect_private(data);
    debuglog::detach();
    providers::detach();
  }

  TempDir older;
  const fs::path old_data = older.path / "app.ovel.desktop";
  {
    // The older install is still open elsewhere, so that its log and shared
    // memory are there to be narrowed.
    auto before = store::Store::open(old_data / "index.sqlite3");
    ASSERT_TRUE(before) << before.error();
    fs::permissions(old_data, fs::perms(0755));
    for (const char* name : {"index.sqlite3", "index.sqlite3-wal", "index.sqlite3-shm"})
      fs::permissions(old_data / name, fs::perms(0644));
    Application app(no_outbox(), {[&]() -> Result<fs::path> { return old_data; }, {}});
    debuglog::detach();
    setup(app);
    expect_private(old_data);
    debuglog::detach();
    providers::detach();
  }
  ::umask(umask_before);
}

// The command-line tools chosen by path in an earlier run are what the
// locators use from launch on.
TEST(Setup, TheChosenCommandLineToolsAreAppliedFromTheIndex) {
  TempDir home;
  const fs::path data = home.path / "data";
  fs::create_directories(data);
  {
    auto s = store::Store::open(data / "index.sqlite3");
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(store::set_claude_bin_setting(*s, "/chosen/claude"));
    ASSERT_TRUE(store::sync_set(*s, "codex_bin", "/chosen/codex"));
  }
  tools::set_claude_override(std::nullopt);
  codex::set_override(std::nullopt);
  Application app(no_outbox(), {[&]() -> Result<fs::path> { return data; }, {}});
  debuglog::detach();
  setup(app);
  debuglog::detach();
  EXPECT_EQ(tools::claude_problem(), "Your chosen Claude binary is not there or not executable: /chosen/claude");
  EXPECT_EQ(codex::problem(), "Your chosen Codex binary is not there or not executable: /chosen/codex");
  tools::set_claude_override(std::nullopt);
  codex::set_override(std::nullopt);
}

// A model server seen answering is kept in the index: started again while
// the server is down and nowhere Ovel looks for a program, the server is
// not answering, not missing.
TEST(Setup, AModelServerThatAnsweredIsRememberedAcrossStarts) {
  TempDir home;
  testkit::EnvGuard env;
  env.set("PATH", (home.path / "bin").string());
  env.set("HOME", home.path.string());
  for (const char* p : {"/opt/homebrew/bin/ollama", "/usr/local/bin/ollama", "/usr/bin/ollama"})
    if (fs::exists(p)) GTEST_SKIP() << "an ollama is installed on this machine";
  const fs::path data = home.path / ".local" / "share" / "app.ovel.desktop";
  auto server = std::make_unique<testkit::FakeOllama>();
  const std::string base = server->base_url();
  {
    Application app(no_outbox(), {[&]() -> Result<fs::path> { return data; }, {}});
    setup(app);
    debuglog::detach();
    EXPECT_TRUE(ollama::answering(base));
  }
  server.reset();
  ollama::with([](ollama::Shared& s) { s = ollama::Shared{}; });  // a new run
  Application again(no_outbox(), {[&]() -> Result<fs::path> { return data; }, {}});
  setup(again);
  debuglog::detach();
  EXPECT_TRUE(ollama::installed_here(base));
  EXPECT_EQ(ollama::ensure_running(base), ovel::fail(fmt::format("Ollama at {} is not answering.", base)));
  ollama::remember_sightings({});
}

TEST(Setup, RegistersTheIndexEvenWhenItCannotOpen) {
  // A file where the data folder's parent should be stops even root.
  TempDir home;
  const fs::path blocked = home.path / "not-a-folder";
  { std::ofstream(blocked) << "x"; }
  Application app(no_outbox(), {[&]() -> Result<fs::path> { return blocked / "app.ovel.desktop"; }, {}});
  debuglog::detach();
  setup(app);
  EXPECT_FALSE(debuglog::attached());
  auto index = app.state().get<store::Index>(Injected::Index);
  ASSERT_NE(index, nullptr);
  EXPECT_FALSE(index->is_open());
  auto s = index->store();
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().starts_with("cannot create ")) << s.error();
}

// The browser's return reaches the sign-in completion, which tells the
// window of each URL; a sign-in that stored its session then runs the
// cross-device sync pass at once.
TEST(Setup, DeepLinksEndInTheSignedInEventAndASignInForcesTheSyncPass) {
  testkit::EnvGuard env;
  env.unset("OVEL_LOCAL_ONLY");
  keychain::ScopedBackend secrets(std::make_shared<platform::MemorySecretBackend>());
  testkit::FakeCloud cloud;
  auto here = cloud.point_here();
  TempDir home;
  auto outbox = std::make_shared<testing::RecordingOutbox>();
  Application app(outbox, {[&]() -> Result<fs::path> { return home.path / "data"; }, {}});
  auto state = std::make_shared<AuthState>();
  app.state().manage(Injected::AuthState, state);
  debuglog::detach();
  setup(app);
  debuglog::detach();

  app.deliver_deep_links({"app.ovel.desktop://oauth/callback?code=c&state=s", "app.ovel.desktop://oauth/callback"});
  auto messages = outbox->wait_for(2);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(text::dump_json(messages[0]),
            R"({"event":"ovel://signed-in","payload":{"ok":false,"error":"no sign-in was in progress"}})");
  EXPECT_EQ(text::dump_json(messages[1]),
            R"({"event":"ovel://signed-in","payload":{"ok":false,"error":"the callback carried no query string"}})");
  EXPECT_TRUE(cloud.requests().empty());

  const auto begun = state->begin();
  auto approved = net::Client().send(net::Request::get(auth::authorize_url(begun.challenge, begun.state)));
  ASSERT_TRUE(approved && approved->status() == 302);
  app.deliver_deep_links({std::string(approved->headers().get("Location").value_or(""))});
  messages = outbox->wait_for(4);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(text::dump_json(messages[2]), R"({"event":"ovel://signed-in","payload":{"ok":true}})");
  EXPECT_EQ(messages[3]["event"], Json("ovel://pass-ran"));
  EXPECT_EQ(messages[3]["payload"][0], Json("gensync"));
  EXPECT_TRUE(auth::load());
}

TEST(Setup, WithoutADataFolderTheIndexLivesInTheWorkingDirectory) {
  Application app(no_outbox(), {[]() -> Result<fs::path> { return fail("no home"); }, {}});
  EXPECT_EQ(index_path(app), fs::path(".") / "index.sqlite3");
}

}  // namespace
}  // namespace ovel::app
