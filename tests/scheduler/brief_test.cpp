// The brief pass's body: the model by route, and one run over the index in
// local-only mode with the fake model server answering.
#include "scheduler/brief.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "rt/clock.h"
#include "support/fake_ollama.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::scheduler {
namespace {

using testing::Harness;

// An empty result means the route names no default model. For Claude that depends on the flavour:
// the API has a default and the CLI has none. A chosen model is passed on as it stands, even a
// name like "gpt-x".
TEST(BriefModel, TheChosenOneElseTheRoutesDefault) {
  using providers::Flavour;
  EXPECT_EQ(brief_model(model::Route::openai, Flavour::cli, std::nullopt), "gpt-6-luna");
  EXPECT_EQ(brief_model(model::Route::claude, Flavour::api, std::nullopt), "claude-sonnet-5-5");
  EXPECT_EQ(brief_model(model::Route::claude, Flavour::cli, std::nullopt), std::nullopt);
  EXPECT_EQ(brief_model(model::Route::local, Flavour::api, std::nullopt), std::nullopt);
  EXPECT_EQ(brief_model(model::Route::ovel, Flavour::api, std::nullopt), std::nullopt);
  EXPECT_EQ(brief_model(model::Route::openai, Flavour::api, "gpt-x"), "gpt-x");
}

TEST(BriefBody, WritesTheBriefAndSaysWhatItCouldNotRead) {
  testkit::EnvGuard env;
  env.set("OVEL_LOCAL_ONLY", "1");
  testkit::FakeOllama ollama({.models = {"qwen3:8b"},
                              .answer = R"({"headline":"A calm day","content":"You have a calm day.",)"
                                        R"("sections":{"business":"You run Kiln."},"confidence":0.8})"});
  // The port is known only once the fake server exists, so the host is set after it is built.
  env.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama.port()));
  rt::FakeClock clock(*text::parse_rfc3339("2026-03-04T08:00:00Z"));
  rt::ScopedClock pinned(clock);
  Harness h;
  h.set("ai.brief.route", "local");
  // The index holds no mail, yet the run still counts as done: what could not be fully read is
  // listed in the sentence and does not fail the pass.
  EXPECT_EQ(brief(h.app(), {}, {}),
            did("today's brief written, without fully reading what is owed, mail, calendar, tasks, narrative updated"));

  // Status 200 with a body that is not JSON makes the reading of the answer fail, not the request.
  ollama.reply("POST", "/api/chat", {.status = 200, .body = "not json"});
  h.set("narrative.policy", "0");
  const PassOutcome failed = brief(h.app(), {}, {});
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.said.starts_with("could not write the brief: ")) << failed.said;

  // The model server still gives the bad reply, so getting "no index" here shows that the index is
  // checked before the model's answer matters.
  Harness closed(false);
  EXPECT_EQ(brief(closed.app(), {}, {}), declined("no index"));
}

}  // namespace
}  // namespace ovel::scheduler
