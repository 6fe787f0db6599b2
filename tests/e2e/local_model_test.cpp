// The real program fetches the mail model soon after launch when the local
// model server has none.
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "support/fake_ollama.h"
#include "support/temp_home.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

TEST(LocalModel, SoonAfterLaunchTheMailModelIsPulled) {
  testkit::FakeOllama ollama({.models = {"qwen3:8b"}});
  testkit::EnvGuard env;  // the program inherits it
  env.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama.port()));
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));
  const auto deadline = std::chrono::steady_clock::now() + kMustHappen;
  while (ollama.requests_to("POST", "/api/pull").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  auto pulls = ollama.requests_to("POST", "/api/pull");
  ASSERT_EQ(pulls.size(), 1u);
  EXPECT_EQ(pulls[0].body, R"({"model":"gemma3:4b","stream":true})");
  // The model list was asked first, and no second pull follows.
  EXPECT_FALSE(ollama.requests_to("GET", "/api/tags").empty());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ollama.requests_to("POST", "/api/pull").size(), 1u);
}

}  // namespace
}  // namespace ovel::e2e
