// The system messages, the honest refusal, the retry text, the middle cut
// and the delegation's first line.
#include "harness/prompt.h"

#include <gtest/gtest.h>

#include "harness/delegate.h"
#include "harness/sentences.h"
#include "memory/memory.h"
#include "store/assistant/agents.h"
#include "store/assistant/founder_memory.h"
#include "support/temp_home.h"

namespace ovel::harness {
namespace {

using text::Json;

tools::Toolset named(std::vector<std::string_view> names) {
  tools::Toolset t;
  t.names = std::move(names);
  return t;
}

std::vector<std::string> roles_and_heads(const std::vector<Json>& conversation) {
  std::vector<std::string> out;
  for (const Json& m : conversation)
    out.push_back(m["role"].get<std::string>() + ":" + m["content"].get<std::string>().substr(0, 12));
  return out;
}

TEST(Shell, PiecesFollowTheLeadingSystemMessages) {
  std::vector<Json> conversation{{{"role", "system"}, {"content", "first"}},
                                 {{"role", "system"}, {"content", "second"}},
                                 {{"role", "user"}, {"content", "hi"}}};
  turn::install_shell(conversation, named({"read_mail", "remember"}), nullptr, "");
  ASSERT_EQ(conversation.size(), 7u);
  EXPECT_EQ(conversation[2]["content"], sentence::kToolRuleWorld);
  EXPECT_EQ(conversation[3]["content"], sentence::kIdentityRule);
  EXPECT_EQ(conversation[4]["content"], sentence::kOutsideRule);
  EXPECT_EQ(conversation[5]["content"], sentence::kMemoryRule);  // no account: the rule alone
  EXPECT_EQ(conversation[6]["role"], "user");

  std::vector<Json> bare{{{"role", "user"}, {"content", "hi"}}};
  turn::install_shell(bare, named({"read_mail"}), nullptr, "acct");
  EXPECT_EQ(roles_and_heads(bare).size(), 4u);
  EXPECT_EQ(bare[0]["content"], sentence::kToolRuleWorld);
  EXPECT_EQ(bare[3]["role"], "user");
}

TEST(Shell, ToolsetsThatReadNothingOfTheirWorldGetTheOtherRule) {
  for (auto set : {named({"now", "fetch_url", "search_web", "create_agent"}), named({})}) {
    std::vector<Json> c;
    turn::install_shell(c, set, nullptr, "");
    EXPECT_EQ(c.at(0)["content"], sentence::kToolRuleNoWorld);
  }
}

TEST(Shell, TheMemoryNoteListsYouFirstAndOnlyTheFourNamespaces) {
  testkit::TempDir dir("ovel-chat-memory");
  auto store = store::Store::open(dir / "index.sqlite3");
  ASSERT_TRUE(store) << store.error();
  const text::AccountId account("acct");
  ASSERT_TRUE(store::remember_fact(*store, account, memory::Namespace::people, "people/ana", "Ana is my cofounder",
                                   std::nullopt, std::nullopt));
  ASSERT_TRUE(store::remember_fact(*store, account, memory::Namespace::you, "you/city", "I live in Lisbon",
                                   std::nullopt, std::nullopt));
  std::vector<Json> c;
  turn::install_shell(c, named({"remember"}), &*store, "acct");
  ASSERT_EQ(c.size(), 4u);
  const std::string note = c[3]["content"];
  EXPECT_EQ(note, std::string(sentence::kMemoryRule) + std::string(sentence::kMemoryHeading) +
                      "\nyou:\n  - I live in Lisbon [you/city]\npeople:\n  - Ana is my cofounder [people/ana]");

  store::MemoryEntry odd{.ns = "hobbies", .path = "hobbies/x", .summary = "x"};
  EXPECT_EQ(prompt::memory_note({odd}), std::string(sentence::kMemoryRule) + std::string(sentence::kMemoryHeading));
}

TEST(Refusals, HonestRefusalsAfterLowerCasing) {
  EXPECT_TRUE(turn::is_honest_refusal("I DON'T KNOW what is on your calendar."));
  EXPECT_TRUE(turn::is_honest_refusal("Please attach a folder."));
  EXPECT_TRUE(turn::is_honest_refusal("I CANNOT SEE it"));
  EXPECT_FALSE(turn::is_honest_refusal("You have three meetings."));
}

TEST(Refusals, OneRetryTextForTheFirstRoundWithRejections) {
  const std::vector<std::pair<std::string, std::string>> one{{"read_mail", "R"}};
  EXPECT_EQ(turn::refusal_retry(one, 0, 1), std::string(sentence::kRetryOpening) + "\n- read_mail: R");
  EXPECT_EQ(turn::refusal_retry(one, 1, 1), std::nullopt);
  EXPECT_EQ(turn::refusal_retry({}, 0, 1), std::nullopt);
}

TEST(Budget, TruncateMiddleCountsCharacters) {
  const std::string six(6000, 'a');
  EXPECT_EQ(budget::truncate_middle(six, 6000), six);

  const std::string over = std::string(4199, 'h') + "XY" + std::string(1800, 't');
  EXPECT_EQ(budget::truncate_middle(over, 6000),
            std::string(4199, 'h') + "\n\n[… 2 characters trimmed to fit; this is an excerpt …]\n\n" +
                std::string(1800, 't'));

  // An emoji is one character: 5999 of them plus one more is still at the budget.
  std::string emoji;
  for (int i = 0; i < 6000; ++i) emoji += "😀";
  EXPECT_EQ(budget::truncate_middle(emoji, 6000), emoji);
  const std::string cut = budget::truncate_middle(emoji + "😀", 6000);
  EXPECT_TRUE(cut.starts_with(emoji.substr(0, 4 * 4199) + "\n\n[… 2 characters"));
}

TEST(FirstLine, IsTrimmedAndCut) {
  EXPECT_EQ(delegate::first_line(std::string(130, 'a')), std::string(117, 'a') + "…");
  EXPECT_EQ(delegate::first_line(std::string(120, 'a')), std::string(120, 'a'));
  EXPECT_EQ(delegate::first_line("  first \r\nsecond"), "first");
  EXPECT_EQ(delegate::first_line(""), "");
}

}  // namespace
}  // namespace ovel::harness
