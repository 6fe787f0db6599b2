// The real program's chat turn and model list against the model server
// stand-in: the page's channel is watched from outside the page's own bridge.
#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "harness.h"
#include "ollama_install/archive_kit.h"
#include "support/fake_ollama.h"
#include "support/http_fake.h"
#include "support/script_tool.h"
#include "support/temp_home.h"
#include "text/codec.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

TEST(Chat, ALocalTurnStreamsItsTokensAndTheModelsAreListed) {
  testkit::FakeOllama ollama({.models = {"qwen3:8b", "gemma3:4b", "llama3:8b"}});
  // Two chunks 20 ms apart make three events for the page: the second chunk carries both text and
  // "done":true, so it gives the token "lo" and then the done event.
  ollama.stream("POST", "/api/chat",
                {{0ms, R"({"message":{"role":"assistant","content":"Hel"},"done":false})"
                       "\n"},
                 {20ms, R"({"message":{"role":"assistant","content":"lo"},"done":true,"eval_count":2})"
                        "\n"}});
  testkit::EnvGuard env;  // the program inherits it
  // Set before the driver starts the program, since a running process does not see later changes
  // to its parent's environment.
  env.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama.port()));
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));

  Json models = s->invoke("list_models");
  EXPECT_EQ(models["ok"], Json::parse(R"(["gemma3:4b","llama3:8b","qwen3:8b"])")) << models.dump();

  Json turn = s->invoke_streaming(
      "chat", {{"model", "qwen3:8b"}, {"messages", Json::parse(R"([{"role":"user","content":"hi"}])")}});
  ASSERT_TRUE(turn.contains("answer")) << turn.dump();
  EXPECT_EQ(turn["answer"]["ok"], nullptr) << turn.dump();
  Json seen = turn["seen"];
  ASSERT_EQ(seen.size(), 3u) << seen.dump();
  EXPECT_EQ(seen[0], (Json{{"event", "token"}, {"data", {{"text", "Hel"}}}}));
  EXPECT_EQ(seen[1], (Json{{"event", "token"}, {"data", {{"text", "lo"}}}}));
  EXPECT_EQ(seen[2]["event"], "done");
  // The stream's eval_count reaches the page under the camel-case name evalCount.
  EXPECT_EQ(seen[2]["data"]["evalCount"], 2);
}

bool an_ollama_is_installed() {
  // Only these fixed paths are looked at; PATH is not searched.
  for (const char* p : {"/opt/homebrew/bin/ollama", "/usr/local/bin/ollama", "/usr/bin/ollama"})
    if (std::filesystem::exists(p)) return true;
  return false;
}

// The one-click install through the program's own commands: the download
// from a loopback server (its bin/ollama lets the model server stand-in
// listen when it is started), the server started, the mail model pulled.
TEST(Chat, SetupInstallsTheServerAndTheStatusEndsInstalledAndRunning) {
  if (an_ollama_is_installed()) GTEST_SKIP() << "an ollama is installed on this machine";
  Desktop desktop;
  const std::filesystem::path marker = desktop.home() / "serving";
  testkit::FakeOllama ollama({.listen_when = marker});
  const std::string script = fmt::format("#!/bin/sh\n: >> {}\n", testkit::shell_quote(marker.string()));
  // Mode 0755 lets the unpacked script be executed. The same bytes are served below and hashed for
  // the source setting, so the two agree.
  const std::string bytes = ollama::testing::tar_gz(desktop.home() / "made.tgz",
                                                    {{"bin/ollama", ollama::testing::Entry::file, script, 0755}});
  testkit::HttpFake download;
  download.reply("GET", "/ollama-linux-amd64.tgz", {.status = 200, .body = bytes});
  testkit::EnvGuard env;  // the program inherits it
  env.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama.port()));
  WebDriver driver(desktop);
  // One value holds the archive's URL, a space, and the SHA-256 of its bytes in hex.
  auto s = driver.start(binary("ovel-automation"),
                        {fmt::format("OVEL_AUTOMATION_OLLAMA_SOURCE={}/ollama-linux-amd64.tgz {}", download.base_url(),
                                     text::sha256_hex(bytes))});

  Json started = s->invoke("setup_ollama");
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  EXPECT_EQ(started["ok"], nullptr) << started.dump();
  Json status;
  const auto deadline = std::chrono::steady_clock::now() + kMustHappen;
  while (std::chrono::steady_clock::now() < deadline) {
    status = s->invoke("ollama_status")["ok"];
    // Installed and running can both be true while work is still reported, so the loop also waits
    // for work to be null. On a timeout the last status falls through to the expectations, which
    // print it.
    if (status["installed"] == true && status["running"] == true && status["work"].is_null()) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status["installed"], true) << status.dump();
  EXPECT_EQ(status["running"], true) << status.dump();
  EXPECT_EQ(status["work"], nullptr) << status.dump();
  EXPECT_EQ(status["error"], nullptr) << status.dump();
  // One request in all: the archive was fetched once, with no retry or second download.
  EXPECT_EQ(download.requests().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(desktop.home() / ".local/share/app.ovel.desktop/ollama/bin/ollama"));
}

}  // namespace
}  // namespace ovel::e2e
