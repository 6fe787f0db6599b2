// The agent and chat-thread commands in the real program, over an index the
// test seeded before the program started.
#include <gtest/gtest.h>

#include "harness.h"
#include "store/store.h"
#include "support/index/seed.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

// Goes through text to get a plain nlohmann::json, whose objects keep their keys sorted, so
// comparing two answers does not depend on the order of members.
nlohmann::json value_of(const Json& j) { return nlohmann::json::parse(text::dump_json(j)); }

TEST(AgentsInTheProgram, ACreatedAgentIsListedAndAThreadKeepsItsTurns) {
  Desktop desktop;
  {
    // Scoped so that the test's own handle on the index is closed before the program opens the
    // same file.
    auto s = store::Store::open(desktop.index_file());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(testkit::seed_index(*s));
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));

  // This account is not given any agents beforehand, so the list below must hold the new one
  // alone.
  Json made = s->invoke("agents_create", {{"account", "org_e2e"},
                                          {"draft", {{"name", "Scout"}, {"remit", "Reads the board's mail"},
                                                     {"prompt", ""}, {"tier", "reach"}, {"route", "default"}}}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  const auto agent = value_of(made["ok"]);
  EXPECT_EQ(agent["name"], "Scout");
  // An agent created through this command needs no separate approval: it is stamped approved at
  // the instant of its creation.
  EXPECT_EQ(agent["approvedAt"], agent["createdAt"]);
  Json listed = s->invoke("agents_list", {{"account", "org_e2e"}});
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  // Compares the whole record, so the list must return each field just as creation answered it.
  EXPECT_EQ(value_of(listed["ok"]), nlohmann::json::array({agent}));

  // The program chose this id; the thread is saved under it and then looked up by it.
  const std::string id = agent["id"];
  Json saved = s->invoke("chat_save", {{"thread", {{"id", "th-1"}, {"account", "org_e2e"}, {"agentId", id},
                                                   {"title", "Board mail"}, {"createdAt", "2026-03-01T09:00:00.000Z"},
                                                   {"updatedAt", "2026-03-01T09:00:00.000Z"}}},
                                       {"turns", Json::array({{{"role", "user"}, {"text", "What came in?"},
                                                               {"error", false}, {"stopped", false}},
                                                              {{"role", "assistant"}, {"text", "Two letters."},
                                                               {"model", "m"}, {"error", false}, {"stopped", false}}})}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  Json threads = s->invoke("chat_threads", {{"account", "org_e2e"}, {"agentId", id}});
  ASSERT_TRUE(threads.contains("ok")) << threads.dump();
  const auto listed_threads = value_of(threads["ok"]);
  ASSERT_EQ(listed_threads.size(), 1u);
  EXPECT_EQ(listed_threads[0]["title"], "Board mail");
  // In the thread list "turns" is a count; the turns themselves come from chat_turns, in the order
  // they were saved.
  EXPECT_EQ(listed_threads[0]["turns"], 2);
  Json turns = s->invoke("chat_turns", {{"threadId", "th-1"}});
  ASSERT_TRUE(turns.contains("ok")) << turns.dump();
  const auto got = value_of(turns["ok"]);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["text"], "Two letters.");
  EXPECT_EQ(got[1]["model"], "m");
  // The user's turn was saved without a model. It must come back as an explicit null, because
  // reading a const object with [] requires the key to exist.
  EXPECT_EQ(got[0]["model"], nullptr);
}

}  // namespace
}  // namespace ovel::e2e
