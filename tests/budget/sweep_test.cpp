// The after-sweep against the fake local model server: when it asks for
// the loaded models and unloads the mail models, when other use of the
// model forgives it, and when nothing is asked at all.
#include "budget/sweep.h"

#include "budget_testing.h"
#include "support/fake_ollama.h"

namespace ovel::budget {
namespace {

using namespace std::chrono_literals;

class Sweep : public testing::BudgetTest {
 protected:
  // A summarise run finished now.
  void summarised() { finished(memory_, "summarise", true, true, false); }
  bool owed() { return memory_.copy().sweep_owed; }
  std::size_t asked() { return ollama_.requests().size(); }

  testkit::FakeOllama ollama_{{.models = {"gemma3:4b", "llama3.1:8b", "qwen3:8b"},
                               .loaded = {"gemma3:4b", "qwen3:8b", "llama3.1:8b"}}};
  Memory memory_;
};

TEST_F(Sweep, AQuietRoundAfterBudgetedWorkUnloadsEachLoadedMailModel) {
  summarised();
  after_sweep(store(), memory_, ollama_.base_url(), false);
  const auto requests = ollama_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/ps");
  EXPECT_EQ(requests[1].path, "/api/generate");
  EXPECT_EQ(requests[1].body, R"({"model":"gemma3:4b","keep_alive":0})");
  EXPECT_EQ(requests[2].body, R"({"model":"llama3.1:8b","keep_alive":0})");
  EXPECT_EQ(ollama_.loaded(), std::vector<std::string>{"qwen3:8b"});
  EXPECT_FALSE(owed());
  // Once swept, nothing is owed until the next budgeted pass finishes.
  after_sweep(store(), memory_, ollama_.base_url(), false);
  EXPECT_EQ(asked(), 3u);
}

TEST_F(Sweep, ModelUseAfterTheWorkFinishedForgivesTheSweep) {
  summarised();
  fact(ago(1s), "100");  // before the finish: no matter
  after_sweep(store(), memory_, ollama_.base_url(), true);
  EXPECT_TRUE(owed());
  clock_.advance(5s);
  fact(text::iso_millis(clock_.now()), "100");
  after_sweep(store(), memory_, ollama_.base_url(), false);
  EXPECT_EQ(asked(), 0u);
  EXPECT_FALSE(owed());
}

TEST_F(Sweep, NothingIsAskedWhileBusyOrWithoutOwingOrAwayFromThisMachine) {
  after_sweep(store(), memory_, ollama_.base_url(), false);  // nothing finished yet
  summarised();
  after_sweep(store(), memory_, ollama_.base_url(), true);  // a budgeted pass ran this round
  memory_.remember([](Remembered& r) { r.last_verdict = State::resting; });
  after_sweep(store(), memory_, ollama_.base_url(), false);
  EXPECT_EQ(asked(), 0u);
  EXPECT_TRUE(owed());

  // Another verdict does not hold the sweep back; a server elsewhere is
  // never asked, and the sweep counts as done.
  memory_.remember([](Remembered& r) { r.last_verdict = State::battery_waits; });
  after_sweep(store(), memory_, "http://127.0.0.2:" + std::to_string(ollama_.port()), false);
  EXPECT_EQ(asked(), 0u);
  EXPECT_FALSE(owed());
}

TEST_F(Sweep, AnAnswerThatIsNotAListOfModelsEndsTheSweep) {
  const char* bodies[] = {"not json", R"(["gemma3:4b"])", R"({"models":{"name":"gemma3:4b"}})",
                          R"({"models":[{"name":7},"gemma3:4b",{"model":"gemma3:4b"}]})"};
  for (const char* body : bodies) {
    ollama_.reply("GET", "/api/ps", {.status = 200, .body = body});
    summarised();
    after_sweep(store(), memory_, ollama_.base_url(), false);
    EXPECT_TRUE(ollama_.requests_to("POST", "/api/generate").empty()) << body;
    EXPECT_FALSE(owed()) << body;
  }
  // The status is not looked at.
  ollama_.reply("GET", "/api/ps", {.status = 500, .body = R"({"models":[{"name":"gemma3:4b"}]})"});
  release(ollama_.base_url());
  EXPECT_EQ(ollama_.requests_to("POST", "/api/generate").size(), 1u);
}

}  // namespace
}  // namespace ovel::budget
