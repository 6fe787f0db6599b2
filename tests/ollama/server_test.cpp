// Finding, probing, waking and starting the local model server, against the
// kit's fake server in process and as the `ollama` program the code starts.
#include "ollama/server.h"

#include <sys/stat.h>

#include <future>

#include <gtest/gtest.h>

#include "debuglog/log.h"
#include "ollama/shared.h"
#include "ollama/source.h"
#include "rt/clock.h"
#include "store/assistant/debug_calls.h"
#include "store/assistant/facts.h"
#include "support/fake_ollama.h"
#include "support/temp_home.h"

namespace ovel::ollama {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a missing server is told as in this build (the table below pins
// both wordings).
const std::string kNotInstalled = not_installed();
constexpr std::string_view kDidNotAnswer = "Ollama was started but did not answer within 30 seconds.";
constexpr std::string_view kTryAgain = "Ollama is installed but did not start. Ovel will try again shortly.";

// The places outside the test's home where a real installation would be
// found; the cases that need none there skip when one exists.
bool installed_on_this_machine() {
  for (const char* p : {"/opt/homebrew/bin/ollama", "/usr/local/bin/ollama", "/usr/bin/ollama"}) {
    std::error_code ec;
    if (fs::exists(p, ec)) return true;
  }
  return false;
}

std::string base_on_closed_port() { return fmt::format("http://127.0.0.1:{}", testkit::free_loopback_port()); }

Shared record() {
  return with([](Shared& s) { return s; });
}

// A fresh record and the scaled limits for each case; PATH holds only the
// home's own bin folder.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    with([](Shared& s) { s = Shared{}; });
    remember_sightings({});
    home_.isolate_path();
  }
  void TearDown() override { remember_sightings({}); }

  testkit::TempHome home_;
  ScopedTiming timing_{{.probe = 500ms, .wake = 500ms, .start_deadline = 3s, .start_poll = 20ms}};
};

TEST_F(ServerTest, FindTakesTheFirstRegularFileOfAbsolutePathFoldersThenTheFixedPlaces) {
  if (installed_on_this_machine()) GTEST_SKIP() << "an ollama is installed on this machine";
  const fs::path a = home_.root() / "a", b = home_.root() / "b";
  fs::create_directories(a / "ollama");  // a folder, passed over
  testkit::write_file(b / "ollama", "not even a program");
  ::chmod((b / "ollama").c_str(), 0644);  // not executable: still found
  home_.set_env("PATH", fmt::format(":relative:{}:{}", a.string(), b.string()));

  const fs::path in_home = home_.home() / ".local" / "bin" / "ollama";
  const fs::path installed = home_.data_home() / "app.ovel.desktop" / "ollama" / "bin" / "ollama";
  EXPECT_EQ(cli_candidates(), (std::vector<fs::path>{a / "ollama", b / "ollama", "/opt/homebrew/bin/ollama",
                                                      "/usr/local/bin/ollama", "/usr/bin/ollama", in_home, installed}));
  EXPECT_EQ(find(), Launch{b / "ollama"});

  // The home's own comes last, and only under an absolute HOME.
  fs::remove(b / "ollama");
  EXPECT_EQ(find(), std::nullopt);
  testkit::write_file(in_home, "#!/bin/sh\n");
  EXPECT_EQ(find(), Launch{in_home});
  fs::remove(in_home);
  testkit::write_file(installed, "#!/bin/sh\n");
  EXPECT_EQ(find(), Launch{installed}) << "the one-click install's copy comes last";
  fs::remove(installed);
  home_.set_env("HOME", "home");
  home_.unset_env("XDG_DATA_HOME");
  EXPECT_EQ(cli_candidates().back(), "/usr/bin/ollama");
  EXPECT_EQ(find(), std::nullopt);
  home_.unset_env("PATH");
  home_.unset_env("HOME");
  EXPECT_EQ(cli_candidates(),
            (std::vector<fs::path>{"/opt/homebrew/bin/ollama", "/usr/local/bin/ollama", "/usr/bin/ollama"}));
}

TEST_F(ServerTest, AnsweringIsA2xxFromTheVersionProbe) {
  testkit::FakeOllama up;
  EXPECT_TRUE(answering(up.base_url()));
  EXPECT_EQ(up.requests_to("GET", "/api/version").size(), 1u);

  testkit::FakeOllama refusing;
  refusing.reply("GET", "/api/version", {.status = 500, .body = "no"});
  testkit::FakeOllama silent;
  silent.hang("GET", "/api/version");
  for (const std::string& base : {refusing.base_url(), silent.base_url(), base_on_closed_port(),
                                  std::string("http://127.0.0.1:0"), std::string("not a url")}) {
    EXPECT_FALSE(answering(base)) << base;
  }
}

TEST_F(ServerTest, TheProbeLandsInTheDebugLog) {
  const fs::path index = home_.root() / "index.sqlite3";
  auto main = store::Store::open(index);
  ASSERT_TRUE(main) << main.error();
  debuglog::detach();
  debuglog::attach(index);
  ASSERT_TRUE(debuglog::attached());
  testkit::FakeOllama up;
  ASSERT_TRUE(answering(up.base_url()));
  ASSERT_TRUE(debuglog::flush(10s));

  auto rows = store::debug_calls(*main, "http", 10);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].method, "GET");
  EXPECT_EQ((*rows)[0].path, "/api/version");
  EXPECT_EQ((*rows)[0].host, fmt::format("127.0.0.1:{}", up.port()));
  EXPECT_EQ((*rows)[0].status, 200);
  EXPECT_TRUE((*rows)[0].ok);
  auto facts = store::facts(*main, 10);
  ASSERT_TRUE(facts) << facts.error();
  ASSERT_EQ(facts->size(), 1u);
  EXPECT_EQ((*facts)[0].event, "called");
  EXPECT_EQ((*facts)[0].name, "get:ollama");
  debuglog::detach();
}

TEST_F(ServerTest, WakeOnlyKnocksWhenTheServerListens) {
  testkit::FakeOllama up;
  testing::internal::CaptureStderr();
  wake(up.base_url());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(up.http().wait_for_closed(1, 2s));  // one connection, opened and closed
  EXPECT_EQ(up.connections(), 1u);
  EXPECT_TRUE(up.requests().empty());
}

TEST_F(ServerTest, WakeStartsNothingWithoutAProgramAndSaysWhy) {
  if (installed_on_this_machine()) GTEST_SKIP() << "an ollama is installed on this machine";
  testing::internal::CaptureStderr();
  wake(base_on_closed_port());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), fmt::format("ollama: {}\n", kNotInstalled));

  // A stopped caller starts nothing and says nothing.
  std::stop_source stopped;
  stopped.request_stop();
  testkit::FakeOllamaProgram program(home_);
  testing::internal::CaptureStderr();
  wake(program.base_url(), stopped.get_token());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(program.started().empty());
}

TEST_F(ServerTest, WakeStartsTheInstalledServer) {
  testkit::FakeOllamaProgram program(home_, {{"listen_after_ms", 100}});
  testing::internal::CaptureStderr();
  wake(program.base_url());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            fmt::format("started Ollama (Cli(\"{}\"))\n", program.program().string()));
  EXPECT_EQ(program.started().size(), 1u);
  EXPECT_TRUE(answering(program.base_url()));
}

TEST_F(ServerTest, StartMarksTheWorkUntilTheServerAnswers) {
  testkit::FakeOllamaProgram program(home_);
  program.set_scenario({{"listen_when", program.marker().string()}});
  with([](Shared& s) { s.error = "an earlier failure"; });  // cleared as the start begins

  testing::internal::CaptureStderr();
  auto started = std::async(std::launch::async, [&] { return start(program.base_url(), Launch{program.program()}); });
  ASSERT_TRUE(program.wait_started(1, 5s));
  const Shared during = record();
  ASSERT_TRUE(during.work);
  EXPECT_EQ(*during.work, (Work{Phase::starting, std::nullopt, std::nullopt}));
  EXPECT_EQ(during.error, std::nullopt);

  testkit::write_file(program.marker(), "");
  const Status result = started.get();
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(said, fmt::format("started Ollama (Cli(\"{}\"))\n", program.program().string()));
  EXPECT_EQ(record().work, std::nullopt);
  EXPECT_EQ(record().error, std::nullopt);
  EXPECT_EQ(program.started().size(), 1u);
}

TEST_F(ServerTest, StartGivesUpOnAServerThatNeverAnswers) {
  ScopedTiming quick{{.probe = 200ms, .wake = 200ms, .start_deadline = 400ms, .start_poll = 20ms}};
  testkit::FakeOllamaProgram program(home_);
  program.set_scenario({{"listen_when", program.marker().string()}});
  testing::internal::CaptureStderr();
  const Status result = start(program.base_url(), Launch{program.program()});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), fmt::format("ollama: {}\n", kDidNotAnswer));
  EXPECT_EQ(result, ovel::fail(std::string(kDidNotAnswer)));
  EXPECT_EQ(record().work, std::nullopt);
  EXPECT_EQ(record().error, kDidNotAnswer);
  EXPECT_EQ(program.started().size(), 1u);
}

TEST_F(ServerTest, AProgramThatCannotStartIsReportedAndStored) {
  const fs::path plain = home_.bin() / "ollama";
  testkit::write_file(plain, "#!/bin/sh\nexit 0\n");
  ::chmod(plain.c_str(), 0644);
  for (const fs::path& path : {plain, home_.root() / "missing" / "ollama"}) {
    SCOPED_TRACE(path.string());
    testing::internal::CaptureStderr();
    const Status result = start(base_on_closed_port(), Launch{path});
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Could not start Ollama: cannot start \"" + path.string() + "\": "))
        << result.error();
    const std::string stored = "could not start Ollama: " + result.error().substr(std::string("Could not start Ollama: ").size());
    EXPECT_EQ(record().error, stored);
    EXPECT_EQ(record().work, std::nullopt);
    EXPECT_EQ(said, "ollama: " + stored + "\n");
  }
}

TEST_F(ServerTest, AStopEndsTheWaitWithoutAStoredFailure) {
  testkit::FakeOllamaProgram program(home_);
  program.set_scenario({{"listen_when", program.marker().string()}});
  std::stop_source stop;
  auto started = std::async(std::launch::async,
                            [&] { return start(program.base_url(), Launch{program.program()}, stop.get_token()); });
  ASSERT_TRUE(program.wait_started(1, 5s));
  stop.request_stop();
  ASSERT_EQ(started.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(started.get(), ovel::fail("stopped"));
  EXPECT_EQ(record().work, std::nullopt);
  EXPECT_EQ(record().error, std::nullopt);
}

TEST_F(ServerTest, EnsureRunningStartsOneServerAMinute) {
  ScopedTiming quick{{.probe = 200ms, .wake = 200ms, .start_deadline = 300ms, .start_poll = 20ms}};
  rt::FakeClock clock(text::from_unix_seconds(1'800'000'000));
  rt::ScopedClock pinned(clock);
  testkit::FakeOllamaProgram program(home_);
  program.set_scenario({{"listen_when", program.marker().string()}});
  const std::string base = program.base_url();

  testing::internal::CaptureStderr();
  // Two callers at once: one starts the server, the other is told to wait.
  auto first = std::async(std::launch::async, [&] { return ensure_running(base); });
  auto second = std::async(std::launch::async, [&] { return ensure_running(base); });
  std::vector<Status> results = {first.get(), second.get()};
  std::ranges::sort(results, {}, [](const Status& s) { return s ? std::string() : s.error(); });
  EXPECT_EQ(results, (std::vector<Status>{ovel::fail(std::string(kTryAgain)), ovel::fail(std::string(kDidNotAnswer))}));
  EXPECT_EQ(program.started().size(), 1u);

  // Within the minute nothing starts, and the stored failure stays the start's.
  clock.advance(59s);
  EXPECT_EQ(ensure_running(base), ovel::fail(std::string(kTryAgain)));
  EXPECT_EQ(record().error, kDidNotAnswer);
  EXPECT_EQ(program.started().size(), 1u);

  clock.advance(1s);
  EXPECT_EQ(ensure_running(base), ovel::fail(std::string(kDidNotAnswer)));
  EXPECT_EQ(program.started().size(), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), fmt::format("ollama: {0}\nollama: {0}\n", kDidNotAnswer));

  // Once it answers, nothing more is started.
  testkit::write_file(program.marker(), "");
  ASSERT_TRUE(program.wait_started(2, 1s));
  for (int i = 0; i < 100 && !answering(base); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(ensure_running(base));
  EXPECT_EQ(program.started().size(), 2u);
}

TEST_F(ServerTest, EnsureRunningLeavesOtherMachinesAndMissingInstallsAlone) {
  testkit::FakeOllamaProgram program(home_);
  const std::string elsewhere = fmt::format("http://127.0.0.2:{}", testkit::free_loopback_port());
  EXPECT_EQ(ensure_running(elsewhere), ovel::fail(fmt::format("Ollama at {} is not answering.", elsewhere)));
  EXPECT_TRUE(program.started().empty());
  EXPECT_EQ(record().error, std::nullopt);

  testkit::FakeOllama up;
  EXPECT_TRUE(ensure_running(up.base_url()));
  EXPECT_TRUE(program.started().empty());

  if (installed_on_this_machine()) GTEST_SKIP() << "an ollama is installed on this machine";
  fs::remove(program.program());
  EXPECT_EQ(ensure_running(base_on_closed_port()), ovel::fail(std::string(kNotInstalled)));
  EXPECT_EQ(record().error, std::nullopt);
}

// A server Ovel did not start and cannot find (started by hand, or the
// fake here): once it has answered, its silence is "not answering" in every
// sentence that names it, never "not installed", and it answers again as
// soon as it is back.
TEST_F(ServerTest, AServerThatAnsweredAndStoppedIsNotAnsweringRatherThanMissing) {
  if (installed_on_this_machine()) GTEST_SKIP() << "an ollama is installed on this machine";
  auto server = std::make_unique<testkit::FakeOllama>();
  const std::string base = server->base_url();
  const int port = server->port();
  struct Said {
    std::string ensure, unreachable;
    std::optional<std::string> stopped;
  };
  const auto said = [&] {
    Said s;
    auto up = ensure_running(base);
    s.ensure = up ? "up" : up.error();
    s.stopped = stopped_answering(base);
    s.unreachable = unreachable(base, "connection refused");
    return s;
  };
  const std::string not_answering = fmt::format("Ollama at {} is not answering.", base);

  // Before it was ever seen, a closed port with nothing installed is missing.
  server.reset();
  Said before = said();
  EXPECT_EQ(before.ensure, kNotInstalled);
  EXPECT_EQ(before.stopped, std::nullopt);
  EXPECT_EQ(before.unreachable, fmt::format("{} (connection refused)", kNotInstalled));
  EXPECT_FALSE(installed_here(base));

  server = std::make_unique<testkit::FakeOllama>(testkit::FakeOllama::Options{.port = port});
  ASSERT_TRUE(server->wait_listening(5s));
  EXPECT_TRUE(ensure_running(base));
  EXPECT_EQ(stopped_answering(base), std::nullopt);

  server.reset();
  Said after = said();
  EXPECT_EQ(after.ensure, not_answering);
  EXPECT_EQ(after.stopped, not_answering);
  EXPECT_EQ(after.unreachable, fmt::format("Ollama is not answering at {}. Start it, or choose another model. "
                                           "(connection refused)", base));
  EXPECT_TRUE(installed_here(base));
  EXPECT_EQ(record().error, std::nullopt);

  server = std::make_unique<testkit::FakeOllama>(testkit::FakeOllama::Options{.port = port});
  ASSERT_TRUE(server->wait_listening(5s));
  EXPECT_TRUE(answering(base));
  EXPECT_EQ(stopped_answering(base), std::nullopt);
}

// "Set up can install it in one click." only where the one-click install
// can: in a build that names a download. Without one, the sentence says how
// to install the server or point Ovel at one, as the README does.
TEST_F(ServerTest, TheMissingServerSentenceOffersTheInstallOnlyInABuildWithADownload) {
  if (installed_on_this_machine()) GTEST_SKIP() << "an ollama is installed on this machine";
  struct Case {
    const char* what;
    std::optional<Source> download;
    std::string_view sentence;
  };
  const Case cases[] = {
      {"no download", std::nullopt,
       "Ollama is not installed on this computer. Put the ollama program on your PATH and Ovel starts it when it "
       "needs it, or point Ovel at a server that runs elsewhere with OLLAMA_HOST."},
      {"a download", Source{"http://127.0.0.1:9/ollama-linux-amd64.tgz", std::string(64, 'a')},
       "Ollama is not installed on this computer. Set up can install it in one click."},
  };
  for (const Case& c : cases) {
    if (!c.download && source()) continue;  // a build that names one has no case without
    std::optional<ScopedSource> pinned;
    if (c.download) pinned.emplace(*c.download);
    const std::string base = base_on_closed_port();
    EXPECT_EQ(not_installed(), c.sentence) << c.what;
    EXPECT_EQ(ensure_running(base), ovel::fail(std::string(c.sentence))) << c.what;
    EXPECT_EQ(unreachable(base, "connection refused"), fmt::format("{} (connection refused)", c.sentence)) << c.what;
  }
}

// What the program keeps of the servers seen answering, as its index holds
// it between runs.
struct KeptText {
  std::string text;
  int writes = 0;
  SightingMemory memory() {
    return {.load = [this] { return text; },
            .keep = [this](std::string_view t) {
              text = t;
              ++writes;
            }};
  }
};

// A new run of the program: the shared record empty, the memory read again.
void restart(KeptText& kept) {
  with([](Shared& s) { s = Shared{}; });
  remember_sightings(kept.memory());
}

// Across a restart: an address that answered in an earlier run, kept by the
// installed memory, is still installed when the server is down and nowhere
// find() looks; one the memory never heard of is missing.
TEST_F(ServerTest, AServerThatAnsweredInAnEarlierRunIsNotAnsweringAfterARestart) {
  if (installed_on_this_machine()) GTEST_SKIP() << "an ollama is installed on this machine";
  rt::FakeClock clock(*text::parse_rfc3339("2026-03-02T09:00:00.000Z"));
  rt::ScopedClock pin(clock);
  KeptText kept;
  remember_sightings(kept.memory());
  auto server = std::make_unique<testkit::FakeOllama>();
  const std::string base = server->base_url();
  EXPECT_TRUE(answering(base));
  clock.advance(59min);
  EXPECT_TRUE(answering(base));
  // Told once, with when and that no program to start was found.
  EXPECT_EQ(kept.writes, 1);
  EXPECT_EQ(kept.text, fmt::format("{} 2026-03-02T09:00:00.000Z none", base));
  // An hour on, the time is kept again.
  clock.advance(1min);
  EXPECT_TRUE(answering(base));
  EXPECT_EQ(kept.writes, 2);
  EXPECT_EQ(kept.text, fmt::format("{} 2026-03-02T10:00:00.000Z none", base));

  // The program ends; the server stops; the program starts again.
  server.reset();
  restart(kept);
  EXPECT_EQ(latest_sighting(base), std::nullopt);
  const std::string not_answering = fmt::format("Ollama at {} is not answering.", base);
  EXPECT_EQ(ensure_running(base), ovel::fail(not_answering));
  EXPECT_EQ(latest_sighting(base), std::optional<bool>(false));
  EXPECT_EQ(stopped_answering(base), not_answering);
  EXPECT_EQ(unreachable(base, "connection refused"),
            fmt::format("Ollama is not answering at {}. Start it, or choose another model. (connection refused)", base));
  EXPECT_TRUE(installed_here(base));

  const std::string other = base_on_closed_port();
  EXPECT_FALSE(installed_here(other));
  EXPECT_TRUE(ensure_running(other).error().starts_with("Ollama is not installed on this computer."));
}

// "Answered before" lapses: a server seen with a program to start stands
// while that program is there, and is missing again once it is gone (a
// package removed, a folder deleted, a new disk); one seen with none (by
// hand, in a container) stands for a week from its last answer, in the run
// that saw it and in later ones. Once lapsed it is told, everywhere, as a
// server that is not installed.
TEST_F(ServerTest, WhatWasSeenAnsweringLapses) {
  if (installed_on_this_machine()) GTEST_SKIP() << "an ollama is installed on this machine";
  struct Case {
    const char* what;
    bool program;          // a program to start was found when it answered
    bool removed = false;  // and is gone since
    std::chrono::hours later{0};
    bool restart = true;
    bool legacy = false;   // kept by an earlier build: the address alone
    bool installed;
  };
  const Case cases[] = {
      {"by hand, six days on", false, false, 24h * 6, true, false, true},
      {"by hand, eight days on", false, false, 24h * 8, true, false, false},
      {"by hand, eight days on in the same run", false, false, 24h * 8, false, false, false},
      {"with its program, a month on", true, false, 24h * 30, true, false, true},
      {"with its program, removed", true, true, 0h, true, false, false},
      {"with its program, removed, in the same run", true, true, 0h, false, false, false},
      {"an earlier build's line", false, false, 0h, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::FakeClock clock(*text::parse_rfc3339("2026-03-02T09:00:00.000Z"));
    rt::ScopedClock pin(clock);
    KeptText kept;
    restart(kept);
    std::optional<testkit::FakeOllamaProgram> program;
    if (c.program) program.emplace(home_);
    auto server = std::make_unique<testkit::FakeOllama>();
    const std::string base = server->base_url();
    ASSERT_TRUE(answering(base));
    server.reset();
    if (c.removed) fs::remove(program->program());
    clock.advance(c.later);
    if (c.legacy) kept.text = base;
    if (c.restart) restart(kept);
    EXPECT_FALSE(answering(base));

    const std::string not_answering = fmt::format("Ollama at {} is not answering.", base);
    EXPECT_EQ(answered_before(base), c.installed);
    EXPECT_EQ(installed_here(base), c.installed);
    EXPECT_EQ(stopped_answering(base), c.installed ? std::optional(not_answering) : std::nullopt);
    EXPECT_EQ(unreachable(base, "connection refused"),
              c.installed ? fmt::format("Ollama is not answering at {}. Start it, or choose another model. "
                                        "(connection refused)", base)
                          : fmt::format("{} (connection refused)", kNotInstalled));
    // A program that is there is started; without one, the sentence says why.
    if (!c.program || c.removed) {
      EXPECT_EQ(ensure_running(base), ovel::fail(c.installed ? not_answering : kNotInstalled));
    }
    if (program) fs::remove(program->program());
  }
}

}  // namespace
}  // namespace ovel::ollama
