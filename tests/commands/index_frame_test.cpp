// The frame every command over the index shares, seen from the page:
// arguments read in table order before anything else, record arguments
// included; the index guard after them; defaults for absent and null.
#include <filesystem>

#include <gtest/gtest.h>

#include "index_harness.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;
namespace fs = std::filesystem;

TEST(IndexFrame, ArgumentsAbsentNullZeroAndMalformed) {
  IndexCommands c;
  c.seed();
  const Json all = c.ok("index_chains");
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(c.ok("index_chains", R"({"limit":null})"), all);
  EXPECT_EQ(c.ok("index_chains", R"({"limit":0})"), Json::array());
  // Extra keys, and keys in snake case, are not the table's: ignored.
  EXPECT_EQ(c.ok("index_chains", R"({"extra":[1],"Limit":1,"lim it":2})"), all);

  for (std::string_view bad : {"-1", "1.5", R"("3")", "true", "[]"})
    EXPECT_TRUE(c.err("index_chains", R"({"limit":)" + std::string(bad) + "}")
                    .starts_with("invalid args `limit` for command `index_chains`: "))
        << bad;
  EXPECT_EQ(c.err("index_chain_of", R"({"message_id":"m"})"), "command index_chain_of missing required key messageId");
  // A signed day count: a negative one is a cutoff in the future, not a bad count.
  EXPECT_EQ(c.ok("fact_summary", R"({"days":-5})"), Json::array());
  EXPECT_TRUE(c.err("fact_summary", R"({"days":1.5})").starts_with("invalid args `days` for command `fact_summary`"));
}

// The filter is read with the arguments: its own failures (a field of the
// wrong type, a field given twice) are answered under `filter`, naming the
// field.
TEST(IndexFrame, TheFilterIsReadBeforeTheWork) {
  IndexCommands c;
  const std::string bad = "invalid args `filter` for command `index_mailbox`: ";
  struct Case {
    std::string_view args, why;
  } cases[] = {
      {R"({"filter":{"unread":"yes"}})", "`unread`: expected a boolean"},
      {R"({"filter":{"query":7}})", "`query`: expected a string"},
      {R"({"filter":"inbox"})", "expected an object (MailboxFilter)"},
      {R"({"filter":{"unread":true,"unread":false}})", "duplicate field `unread`"},
      {R"({"filter":{"mailbox":"inbox","mailbox":"sent"}})", "duplicate field `mailbox`"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.err("index_mailbox", k.args), bad + std::string(k.why)) << k.args;
  // Unknown fields of the filter are ignored.
  EXPECT_EQ(c.ok("index_mailbox", R"({"filter":{"colour":"red","unread":true}})"), Json::array());
}

// With the index failed to open, each command answers the kept sentence once
// its arguments were read; a bad argument is answered as such; note_view
// answers null; chat_local_answer never gets as far as the answer rules.
TEST(IndexFrame, AFailedIndexAnswersItsSentenceAfterTheArguments) {
  testkit::TempDir dir("ovel-failed-index");
  fs::create_directories(dir / "index.sqlite3");
  auto failed = std::make_shared<store::Index>(store::Store::open(dir / "index.sqlite3"));
  ASSERT_FALSE(failed->is_open());
  const std::string sentence = failed->store().error();
  ASSERT_FALSE(sentence.empty());
  IndexCommands c(failed);

  struct Case {
    std::string_view name, args;
  } cases[] = {
      {"index_stats", "{}"},
      {"index_identity", "{}"},
      {"index_chains", R"({"limit":5})"},
      {"index_chain", R"({"id":"c"})"},
      {"index_chain_of", R"({"messageId":"m"})"},
      {"index_mailbox", R"({"filter":{"mailbox":"inbox"}})"},
      {"index_mailbox_size", "{}"},
      {"index_mailbox_facets", "{}"},
      {"mail_progress", "{}"},
      {"chat_local_answer", R"({"text":"how many unread?"})"},
      {"owner_addresses", "{}"},
      {"owner_alias_add", R"({"address":"a@b.co"})"},
      {"owner_alias_remove", R"({"address":"a@b.co"})"},
      {"index_forget", R"({"scope":"nonsense"})"},
      {"facts", "{}"},
      {"fact_summary", R"({"days":3})"},
      {"forget_facts", "{}"},
      {"forget_debug_calls", "{}"},
      {"debug_calls", R"({"kind":"ai"})"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.err(k.name, k.args), sentence) << k.name;

  EXPECT_EQ(c.ok("note_view", R"({"view":"settings"})"), Json(nullptr));
  EXPECT_EQ(c.err("note_view"), "command note_view missing required key view");
  EXPECT_EQ(c.err("chat_local_answer"), "command chat_local_answer missing required key text");
  EXPECT_EQ(c.err("index_mailbox", R"({"filter":{"starred":1}})"),
            "invalid args `filter` for command `index_mailbox`: `starred`: expected a boolean");
  EXPECT_EQ(c.err("debug_calls", R"({"kind":"ai","limit":-2})"),
            "invalid args `limit` for command `debug_calls`: expected a count (a whole number, zero or more)");

  IndexCommands never(std::make_shared<store::Index>());
  EXPECT_EQ(never.err("index_stats"), "the local index was never opened");
  EXPECT_EQ(never.ok("note_view", R"({"view":"day"})"), Json(nullptr));
}

}  // namespace
}  // namespace ovel::commands
