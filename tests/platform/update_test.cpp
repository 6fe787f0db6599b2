// The Linux self-update facility against a loopback update server, with keys
// and signatures made by the system's minisign, driven through the same
// standing and installation steps the update commands use.
#include "platform/update.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "minisign_kit.h"
#include "support/endless_body.h"
#include "support/http_fake.h"
#include "support/temp_home.h"

namespace ovel::platform {
namespace {

using namespace std::chrono_literals;
using testkit::Millis;
using text::Json;

const std::string kManifestPath = fmt::format("/v1/linux/{}/0.22.0", kUpdateArch);

// One piece of a download: its bytes, written `delay` after the one before.
struct Part {
  Millis delay{0};
  std::string bytes;
};

class UpdateServer : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = dir_ / "ovel";
    testkit::write_file(target_, "old program");
    ::chmod(target_.c_str(), 0755);
  }

  UpdaterSettings settings() const {
    return {.endpoint = server_.base_url() + "/v1/{{target}}/{{arch}}/{{current_version}}",
            .pubkey = key_.pubkey_base64(),
            .target = target_,
            .version = "0.22.0",
            .allow_loopback = true};
  }

  // The manifest offering `version`, its file served at /files/ovel.
  void offer(const std::string& version, const std::string& signature, Json extra = Json::object()) {
    Json m = {{"version", version},
              {"notes", "Faster search."},
              {"pub_date", "2026-12-20T09:00:00Z"},
              {"url", server_.url("/files/ovel")},
              {"signature", signature}};
    m.update(extra);
    server_.reply("GET", kManifestPath, {.status = 200, .body = m.dump(), .content_type = "application/json"});
  }

  // The download in `parts`, announcing their whole length unless told not to.
  void serve(std::vector<Part> parts, bool with_length = true) {
    server_.route("GET", "/files/ovel", [this, parts, with_length](const httplib::Request&, httplib::Response& res) {
      std::size_t total = 0;
      for (const auto& p : parts) total += p.bytes.size();
      auto next = std::make_shared<std::size_t>(0);
      auto provider = [this, parts, next](std::size_t, httplib::DataSink& sink) {
        if (*next == parts.size()) {
          sink.done();
          return true;
        }
        const Part& p = parts[(*next)++];
        if (!server_.pause(p.delay)) return false;
        return sink.write(p.bytes.data(), p.bytes.size());
      };
      if (with_length) {
        res.set_content_provider(total, "application/octet-stream",
                                 [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   return provider(offset, sink);
                                 });
      } else {
        res.set_chunked_content_provider("application/octet-stream", provider);
      }
    });
  }

  // The installation as the command runs it: the steps it sent, and its result.
  std::pair<std::vector<Json>, Status> install(std::chrono::milliseconds timeout = updater::kCheckTimeout,
                                               std::uint64_t max_download = kMaxDownload) {
    struct Shorter : updater::Facility {
      Shorter(UpdaterSettings s, std::chrono::milliseconds t) : inner(std::move(s)), t(t) {}
      Updater inner;
      std::chrono::milliseconds t;
      Result<std::unique_ptr<updater::Checker>> checker(std::chrono::milliseconds) override { return inner.checker(t); }
    } facility([&] {
      UpdaterSettings s = settings();
      s.max_download = max_download;
      return s;
    }(), timeout);
    std::vector<Json> steps;
    auto done = updater::install(facility, [&](const updater::Progress& p) { steps.push_back(updater::to_json_value(p)); });
    return {steps, done};
  }

  // What lies in the folder beside the target.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testkit::TempDir dir_{"ovel-update"};
  std::filesystem::path target_;
  testkit::SigningKey key_;
  testkit::HttpFake server_;
};

TEST(UpdateVersions, PrecedenceAsSemanticVersionsHaveIt) {
  struct Case {
    std::string_view a, b;
    std::optional<int> order;
  } cases[] = {
      {"0.22.1", "0.22.0", 1},       {"0.22.0", "0.22.0", 0},        {"0.22.0-rc.1", "0.22.0", -1},
      {"0.23.0", "0.22.9", 1},       {"1.0.0", "0.99.99", 1},        {"0.22.10", "0.22.9", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1}, {"1.0.0-2", "1.0.0-10", -1},
      {"1.0.0+build.5", "1.0.0", 0}, {"1.0", "1.0.0", std::nullopt}, {"01.0.0", "1.0.0", std::nullopt},
      {"1.0.0-", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
  EXPECT_EQ(manifest_url("https://u.example/v1/{{target}}/{{arch}}/{{current_version}}", "0.22.0"),
            fmt::format("https://u.example/v1/linux/{}/0.22.0", kUpdateArch));
}

TEST_F(UpdateServer, ANewerVersionIsReadyAndAnyOtherIsCurrent) {
  Updater facility(settings());
  offer("0.22.1", key_.sign("new"));
  const Json ready = updater::to_json_value(updater::standing(facility, false, "0.22.0"));
  EXPECT_EQ(text::dump_json(ready),
            R"({"state":"ready","version":"0.22.1","current":"0.22.0","notes":"Faster search.",)"
            R"("date":"2026-12-20T09:00:00Z"})");
  EXPECT_EQ(server_.last_request()->path, kManifestPath);

  for (const std::string v : {"0.22.0", "0.22.0-rc.1", "0.21.9"}) {
    offer(v, key_.sign("new"));
    EXPECT_EQ(updater::to_json_value(updater::standing(facility, false, "0.22.0")),
              (Json{{"state", "current"}, {"version", "0.22.0"}}))
        << v;
  }
  server_.reply("GET", kManifestPath, {.status = 204});
  EXPECT_EQ(updater::to_json_value(updater::standing(facility, false, "0.22.0"))["state"], "current");
}

TEST_F(UpdateServer, AManifestThatDoesNotReadOrLeadsOffHttpsIsUnreachable) {
  Updater facility(settings());
  struct Case {
    std::string body, holds;
  } cases[] = {
      {R"({"version":"0.22.1","url":"x","signature":"s","version":"0.23.0"})", "does not read"},
      {R"({"version":"0.22.1","notes":"n","url":"http://updates.example/ovel","signature":"s"})", "not https"},
      {R"({"version":"soon","url":"https://u.example/ovel","signature":"s"})", "`soon`"},
      {R"({"version":"0.22.1","signature":"s"})", "missing field `url`"},
  };
  for (const auto& c : cases) {
    server_.reply("GET", kManifestPath, {.status = 200, .body = c.body, .content_type = "application/json"});
    const Json s = updater::to_json_value(updater::standing(facility, false, "0.22.0"));
    EXPECT_EQ(s["state"], "unreachable") << c.body;
    EXPECT_NE(s["why"].get<std::string>().find(c.holds), std::string::npos) << s.dump();
  }
  // Without the test override, a loopback endpoint is not one to ask.
  UpdaterSettings plain = settings();
  plain.allow_loopback = false;
  Updater strict(plain);
  const Json s = updater::to_json_value(updater::standing(strict, false, "0.22.0"));
  EXPECT_TRUE(s["why"].get<std::string>().starts_with("Ovel cannot check for updates: ")) << s.dump();
  EXPECT_EQ(server_.request_count(), std::size(cases));
}

TEST_F(UpdateServer, InstallsPieceByPieceAndRenamesOverTheRunningFile) {
  const std::string file = std::string(10, 'a') + std::string(20, 'b') + std::string(5, 'c');
  // The old program runs from the target while it is replaced.
  std::filesystem::copy_file("/bin/sleep", target_, std::filesystem::copy_options::overwrite_existing);
  auto running = rt::Child::start({.argv = {target_.string(), "30"}});
  ASSERT_TRUE(running) << running.error();
  struct stat before{};
  ASSERT_EQ(::stat(target_.c_str(), &before), 0);

  offer("0.22.1", key_.sign(file));
  serve({{Millis(0), file.substr(0, 10)}, {Millis(50), file.substr(10, 20)}, {Millis(50), file.substr(30)}});
  auto [steps, done] = install();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(steps, (std::vector<Json>{{{"step", "started"}, {"total", 35}},
                                      {{"step", "downloading"}, {"got", 10}, {"total", 35}},
                                      {{"step", "downloading"}, {"got", 30}, {"total", 35}},
                                      {{"step", "downloading"}, {"got", 35}, {"total", 35}},
                                      {{"step", "installing"}},
                                      {{"step", "installed"}, {"version", "0.22.1"}}}));
  struct stat after{};
  ASSERT_EQ(::stat(target_.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0755u);
  EXPECT_EQ(testkit::read_file(target_), file);
  EXPECT_TRUE(running->running());
  EXPECT_EQ(::kill(running->pid(), 0), 0);
  running->kill();
  EXPECT_EQ(folder(), std::vector<std::string>{"ovel"});
  EXPECT_EQ(server_.last_request()->header("Accept"), "application/octet-stream");
}

TEST_F(UpdateServer, BothSignatureFormsAreAcceptedAndNoLengthIsNoTotal) {
  for (bool legacy : {false, true}) {
    const std::string file = legacy ? "legacy build" : "prehashed build";
    offer("0.22.1", key_.sign(file, legacy));
    serve({{Millis(0), file}}, /*with_length=*/false);
    auto [steps, done] = install();
    ASSERT_TRUE(done) << (legacy ? "legacy: " : "prehashed: ") << done.error();
    EXPECT_EQ(steps[0], (Json{{"step", "started"}, {"total", nullptr}}));
    EXPECT_EQ(steps[1], (Json{{"step", "downloading"}, {"got", file.size()}, {"total", nullptr}}));
    EXPECT_EQ(testkit::read_file(target_), file);
  }
}

TEST_F(UpdateServer, ADownloadWithoutOvelsSignatureIsDiscarded) {
  const std::string file = "a new program";
  testkit::SigningKey stranger;
  std::string flipped = file;
  flipped[3] ^= 0x01;
  std::string comment_changed = key_.sign(file);
  comment_changed.replace(comment_changed.find("\ntrusted comment: ") + 18, 4, "evil");
  struct Case {
    std::string name, signature, served;
  } cases[] = {
      {"another key", stranger.sign(file), file},
      {"a flipped byte", key_.sign(file), flipped},
      {"a changed trusted comment", comment_changed, file},
      {"no signature file", "not a signature", file},
  };
  for (const auto& c : cases) {
    offer("0.22.1", c.signature);
    serve({{Millis(0), c.served}});
    auto [steps, done] = install();
    ASSERT_FALSE(done) << c.name;
    EXPECT_TRUE(done.error().starts_with(
        "The download did not carry Ovel's signature, so it was discarded. Nothing was installed. ("))
        << c.name << ": " << done.error();
    EXPECT_EQ(steps.back(), (Json{{"step", "installing"}})) << c.name;
    EXPECT_EQ(testkit::read_file(target_), "old program") << c.name;
    EXPECT_EQ(folder(), std::vector<std::string>{"ovel"}) << c.name;
  }
}

TEST_F(UpdateServer, FailuresOfTheServerAreWorded) {
  offer("0.22.1", key_.sign("x"));
  server_.reply("GET", "/files/ovel", {.status = 404, .body = "gone"});
  auto [steps, done] = install();
  EXPECT_EQ(done.error(), "Download request failed with status: 404 Not Found");
  EXPECT_TRUE(steps.empty());

  UpdaterSettings closed = settings();
  closed.endpoint = fmt::format("http://127.0.0.1:{}/v1/{{{{target}}}}/{{{{arch}}}}/{{{{current_version}}}}",
                                testkit::free_loopback_port());
  Updater nowhere(closed);
  const Json s = updater::to_json_value(updater::standing(nowhere, false, "0.22.0"));
  EXPECT_TRUE(s["why"].get<std::string>().starts_with("Could not reach the Ovel update server. (")) << s.dump();
}

// The download is bounded by silence, not by its whole length: a slow one
// that keeps coming arrives, one that stops does not.
TEST_F(UpdateServer, ATrickleArrivesAndAStallTimesOut) {
  const std::string file(8, 'x');
  std::vector<Part> trickle;
  for (char c : file) trickle.push_back({Millis(250), std::string(1, c)});
  offer("0.22.1", key_.sign(file));
  serve(trickle);
  auto [steps, done] = install(std::chrono::milliseconds(600));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(testkit::read_file(target_), file);

  testkit::write_file(target_, "old program");
  serve({{Millis(0), "xxxx"}, {Millis(1500), "xxxx"}});
  auto [stalled, failed] = install(std::chrono::milliseconds(600));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not reach the Ovel update server. (")) << failed.error();
  EXPECT_EQ(testkit::read_file(target_), "old program");
}

// A download is written to disk as it comes and stopped at the most an
// update may be, whether it never ends or announces more: nothing is
// installed, nothing is left beside the program, and the server sees the
// client go, where the whole of it was gathered in memory before its
// signature was checked.
TEST_F(UpdateServer, ADownloadPastTheCeilingIsStoppedAndNothingInstalled) {
  constexpr std::uint64_t kMost = std::uint64_t{1} << 20;
  offer("0.22.1", key_.sign("x"));
  testkit::EndlessBody endless({.content_type = "application/octet-stream", .ceiling = std::uint64_t{64} << 20});
  server_.route("GET", "/files/ovel", endless.handler(server_));
  auto [steps, done] = install(updater::kCheckTimeout, kMost);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            "The update's download went past 1 MiB without ending, so Ovel stopped it. Nothing was installed.");
  // However the pieces fell, none past the ceiling was counted, and no
  // check or install began.
  for (const Json& step : steps) {
    EXPECT_TRUE(step["step"] == "started" || step["step"] == "downloading") << step.dump();
    if (step.contains("got")) {
      EXPECT_LE(step["got"].get<std::uint64_t>(), kMost);
    }
  }
  EXPECT_TRUE(endless.wait_gone(10s));
  EXPECT_LT(endless.bytes_sent(), kMost + testkit::kInFlight);
  EXPECT_EQ(testkit::read_file(target_), "old program");
  EXPECT_EQ(folder(), std::vector<std::string>{"ovel"});

  serve({{Millis(0), std::string(kMost + 1, 'x')}});
  auto [announced, refused] = install(updater::kCheckTimeout, kMost);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The update is 1048577 bytes, more than the 1 MiB Ovel takes for one, so Ovel did not download it. "
            "Nothing was installed.");
  EXPECT_TRUE(announced.empty());
  EXPECT_EQ(folder(), std::vector<std::string>{"ovel"});
}

// CI runs as root, whom no folder refuses: the replacement runs in a child
// dropped to an unprivileged user.
TEST_F(UpdateServer, AFolderThatMayNotBeWrittenLeavesTheOldFile) {
  ::chmod(dir_.path().c_str(), 0755);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    if (::geteuid() != 0) ::chmod(dir_.path().c_str(), 0555);
    auto done = replace_file(target_, "new program");
    const std::string said = done ? "ok" : updater::human(done.error());
    (void)!::write(pipe_fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_TRUE(said.starts_with("Ovel could not replace itself on disk.")) << said;
  EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
  EXPECT_EQ(testkit::read_file(target_), "old program");
  EXPECT_EQ(folder(), std::vector<std::string>{"ovel"});
}

}  // namespace
}  // namespace ovel::platform
