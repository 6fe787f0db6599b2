// The real program fetches the mail model soon after launch when the local
// model server has none.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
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
  ASSERT_FALSE(pulls.empty());
  EXPECT_EQ(pulls[0].body, R"({"model":"gemma3:4b","stream":true})");
  // The model list was asked first.
  EXPECT_FALSE(ollama.requests_to("GET", "/api/tags").empty());

  // No second pull follows: the fetch ends by saying so on the program's
  // standard error, and the program then reads the model as the one it
  // uses, with no download under way. Whatever asks for the mail model from
  // then on finds it installed, so a second pull would have come before.
  const auto said = [&] {
    std::ifstream log(desktop.log("program"));
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    return text.find("pulled gemma3:4b for the mail passes\n") != std::string::npos;
  };
  const auto ended_by = std::chrono::steady_clock::now() + kMustHappen;
  while (!said() && std::chrono::steady_clock::now() < ended_by) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(said()) << "the program never said the fetch ended";
  Json status = s->invoke("ollama_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  EXPECT_EQ(status["ok"]["model"], Json("gemma3:4b")) << status.dump();
  EXPECT_TRUE(status["ok"]["work"].is_null()) << status.dump();
  EXPECT_EQ(ollama.requests_to("POST", "/api/pull").size(), 1u);
}

}  // namespace
}  // namespace ovel::e2e
