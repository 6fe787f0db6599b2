// The real program summarises a waiting conversation in its first
// background round and then places it in a new phase of work.
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "eras/pass.h"
#include "harness.h"
#include "round_kit.h"
#include "store/settings.h"
#include "store/store.h"
#include "summarise_run/run.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

// A fake Ollama server answers the program's prompts with fixed text, and the test follows the
// result through the index file, which it seeds before the launch and opens again while the
// program runs. The passes work in the background, so the test waits for the line each one leaves
// in the settings and only then reads the rows it wrote.
constexpr std::string_view kSummary = "About: the spring supply deal.\nStanding: terms agreed.\nWaiting on: Ann.";
// "N1" is declared under "new" and used under "assign", which ties conversation C1 to the new
// phase; hence one placed, one new and none left out below.
constexpr std::string_view kPlaced =
    R"({"new":[{"key":"N1","kind":"project","subject":"Spring supply","title":"The spring supply deal",)"
    R"("summary":"Agreeing next year's supply."}],"assign":[{"conversation":"C1","phase":"N1"}]})";

// The summary, the placement, or an empty list for any other pass.
std::string by_pass(std::string_view system) {
  // Compared with the program's own prompt constants, so rewording a prompt does not break the
  // match.
  if (system == summarise::kSystemPrompt) return std::string(kSummary);
  if (system == eras::kErasSystemPrompt) return std::string(kPlaced);
  return "[]";
}

TEST(Summaries, TheFirstRoundSummarisesThenPlacesTheConversation) {
  testkit::FakeOllama ollama({.models = {"gemma3:4b"}});
  answer_by_system_prompt(ollama, by_pass);
  testkit::EnvGuard env;  // the program inherits it
  // Must be set before the driver starts the program, which takes its environment at launch.
  env.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama.port()));
  Desktop desktop;
  {
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    // The body is long enough to be summarised; a thin one would change the expected "0 too thin".
    testkit::put_mail(*seeded, testkit::StoredMail{
                                   .id = "m1",
                                   .chain_id = "chain-1",
                                   .subject = "Spring supply",
                                   .body = "Hi,\nWe agreed the supply terms for next year, the delivery dates for the "
                                           "first batch and the price per unit, and I will send the signed contract "
                                           "once our lawyer has read it.",
                                   .received_at = "2026-08-13T09:00:00.000Z"});
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-fixture"));

  auto index = store::Store::open(desktop.index_file());
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(wait_for_setting(*index, "pass.summarise.said"), std::optional<std::string>("1 summarised, 0 too thin"));
  EXPECT_EQ(testkit::read_text(*index, "SELECT summary FROM chains WHERE id = 'chain-1'"), kSummary);
  EXPECT_EQ(wait_for_setting(*index, "pass.eras.said"),
            std::optional<std::string>("1 conversations placed, 1 new phases, 0 in none"));
  // The join follows the conversation to its phase, so the title proves the link as well as the
  // phase.
  EXPECT_EQ(testkit::read_text(*index, "SELECT e.title FROM era_evidence v JOIN eras e ON e.id = v.era_id "
                                       "WHERE v.chain_id = 'chain-1'"),
            "The spring supply deal");
}

}  // namespace
}  // namespace ovel::e2e
