// The real program reads a waiting conversation in its first background
// round and writes what is owed to the ledger.
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "round_kit.h"
#include "obligations/identity.h"
#include "store/mail/owner.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

// One mail holding a request is stored before the program starts, next to the owner's address and
// a fake model server primed with the answer about it. The program then runs by itself while the
// test watches the same index file from outside, so the outcome is seen only through a setting and
// the ledger, not through the page. kAsk stands both in the mail body and in the answer's quote.
constexpr std::string_view kAsk = "Could you send me the signed contract by Friday?";

TEST(Triage, TheFirstRoundReadsTheWaitingConversation) {
  testkit::FakeOllama ollama({.models = {"gemma3:4b"}});
  testkit::ChatByConversation chat(ollama);
  chat.set("m1", testkit::ChatAnswer{.content = text::dump_json(text::Json::array(
                                         {{{"action", "Send the signed contract"},
                                           {"owedBy", "me@founder.example"},
                                           {"quote", kAsk},
                                           {"messageId", "m1"},
                                           {"status", "open"},
                                           {"due", "Friday"},
                                           {"confidence", 0.9}}}))});
  testkit::EnvGuard env;  // the program inherits it
  // Set before the launch below, because a child process gets the environment as it stands at that
  // moment.
  env.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama.port()));
  Desktop desktop;
  {
    // The inner block closes this store before the program opens the same file.
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    testkit::put_mail(*seeded, testkit::StoredMail{
                                   .id = "m1",
                                   .chain_id = "chain-1",
                                   .subject = "Contract",
                                   .body = fmt::format("Hi,\n{}\nWe spoke at the fair about the spring plans, the "
                                                       "venue, the caterer and the dates, and I think we are close "
                                                       "to a deal that works for both of our teams this year.",
                                                       kAsk),
                                   .received_at = "2026-08-13T09:00:00.000Z"});
    // The same address as owedBy in the answer.
    ASSERT_TRUE(store::add_owner_alias(*seeded, "me@founder.example"));
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-fixture"));

  auto index = store::Store::open(desktop.index_file());
  ASSERT_TRUE(index) << index.error();
  // The program works in another process, so the ledger is read only after this setting has
  // appeared.
  EXPECT_EQ(wait_for_setting(*index, "pass.triage.said"), std::optional<std::string>("1 kept of 1"));
  // The expected id is computed from the conversation id and the action text, which ties the row
  // to both.
  EXPECT_EQ(testkit::read_text(*index, "SELECT id FROM obligations"),
            obligations::fingerprint("chain-1", "Send the signed contract"));
}

}  // namespace
}  // namespace ovel::e2e
