// The commands over the local index in the real program, over an index the
// test seeded with the store's own writes before the program started.
#include <gtest/gtest.h>

#include "harness.h"
#include "memory/memory.h"
#include "store/assistant/founder_memory.h"
#include "store/store.h"
#include "support/index/conversations.h"
#include "support/index/seed.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

// WebDriver hands objects back with keys in an order of its own: compare
// values, not text.
nlohmann::json value_of(const Json& j) { return nlohmann::json::parse(text::dump_json(j)); }

// Replies from invoke hold either "ok" with the result or "err" with the reason. The checks for
// "ok" are ASSERTs, which end the test there and print the whole reply, so nothing below reads
// into a result that never came.
TEST(IndexCommands, TheProgramReadsAndChangesTheIndexItOpened) {
  Desktop desktop;
  {
    // The store handle lives only in this block, so it is gone before the program starts and opens
    // the same file.
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    auto s = testkit::seed_index(*seeded);
    ASSERT_TRUE(s) << s.error();
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));

  Json stats = s->invoke("index_stats");
  ASSERT_TRUE(stats.contains("ok")) << stats.dump();
  EXPECT_EQ(stats["ok"]["messages"], Json(testkit::kSeedMessages));
  EXPECT_EQ(stats["ok"]["chains"], Json(3));
  // The path ties the counts above to the seeded file: the program must have opened this desktop's
  // index and no other.
  EXPECT_EQ(stats["ok"]["path"], Json(desktop.index_file().string()));

  Json page = s->invoke("index_mailbox");
  ASSERT_TRUE(page.contains("ok")) << page.dump();
  // Both sides are parsed into the same type, so key order inside an object does not matter, but
  // the order of rows in a list still does.
  EXPECT_EQ(value_of(page["ok"]), nlohmann::json::parse(testkit::kSeededFirstPage));

  Json added = s->invoke("owner_alias_add", {{"address", " Bob@Example.COM "}});
  ASSERT_TRUE(added.contains("ok")) << added.dump();
  Json addresses = s->invoke("owner_addresses");
  ASSERT_TRUE(addresses.contains("ok")) << addresses.dump();
  EXPECT_EQ(value_of(addresses["ok"]),
            nlohmann::json::parse(R"({"signedIn":[],"connected":["founder@example.com"],"aliases":["bob@example.com"]})"));
}

TEST(IndexCommands, TheProgramListsWhatTheFounderMemoryHolds) {
  Desktop desktop;
  {
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    testkit::writer_exec(*seeded,
                         "INSERT INTO agents (id, account, name, role, remit, prompt, tier, route, created_by, "
                         "created_at, updated_at) VALUES ('cos-1', 'A', 'Chief of staff', 'cos', 'r', 'p', 'corpus', "
                         "'local', 'seed', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
    // The path expected below is built from the namespace and this name: people and "Ann Lee" give
    // "people/ann-lee".
    auto id = store::remember_fact(*seeded, text::AccountId("A"), memory::Namespace::people, "Ann Lee",
                                   "Ann chairs the board", std::nullopt, "Ann chairs the board");
    ASSERT_TRUE(id) << id.error();
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));
  Json listed = s->invoke("memory_list");
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  // An ASSERT, because the lines after it read element 0.
  ASSERT_EQ(listed["ok"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["ok"][0]["path"], Json("people/ann-lee"));
  EXPECT_EQ(listed["ok"][0]["summary"], Json("Ann chairs the board"));
  EXPECT_EQ(listed["ok"][0]["state"], Json("stated"));
}

TEST(IndexCommands, AnIndexThatCannotOpenIsAnsweredWithWhy) {
  Desktop desktop;
  // A directory is made at the index file's own path, so opening a database there has to fail. It
  // must exist before the program starts.
  fs::create_directories(desktop.index_file());
  // The expected text comes from the same open call made in the test's process, so the wording is
  // not fixed here. Reading error() without a check relies on the directory above making the open
  // fail.
  const std::string why = store::Store::open(desktop.index_file()).error();
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));
  Json stats = s->invoke("index_stats");
  ASSERT_TRUE(stats.contains("err")) << stats.dump();
  EXPECT_EQ(stats["err"], Json(why));
}

}  // namespace
}  // namespace ovel::e2e
