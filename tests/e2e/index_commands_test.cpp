// The commands over the local index in the real program, over an index the
// test seeded with the store's own writes before the program started.
#include <gtest/gtest.h>

#include "harness.h"
#include "store/store.h"
#include "support/index/seed.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

fs::path index_file(const Desktop& desktop) { return desktop.home() / ".local/share/app.ovel.desktop/index.sqlite3"; }

// WebDriver hands objects back with keys in an order of its own: compare
// values, not text.
nlohmann::json value_of(const Json& j) { return nlohmann::json::parse(text::dump_json(j)); }

TEST(IndexCommands, TheProgramReadsAndChangesTheIndexItOpened) {
  Desktop desktop;
  {
    auto seeded = store::Store::open(index_file(desktop));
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
  EXPECT_EQ(stats["ok"]["path"], Json(index_file(desktop).string()));

  Json page = s->invoke("index_mailbox");
  ASSERT_TRUE(page.contains("ok")) << page.dump();
  EXPECT_EQ(value_of(page["ok"]), nlohmann::json::parse(testkit::kSeededFirstPage));

  Json added = s->invoke("owner_alias_add", {{"address", " Bob@Example.COM "}});
  ASSERT_TRUE(added.contains("ok")) << added.dump();
  Json addresses = s->invoke("owner_addresses");
  ASSERT_TRUE(addresses.contains("ok")) << addresses.dump();
  EXPECT_EQ(value_of(addresses["ok"]),
            nlohmann::json::parse(R"({"signedIn":[],"connected":["founder@example.com"],"aliases":["bob@example.com"]})"));
}

TEST(IndexCommands, AnIndexThatCannotOpenIsAnsweredWithWhy) {
  Desktop desktop;
  fs::create_directories(index_file(desktop));
  const std::string why = store::Store::open(index_file(desktop)).error();
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));
  Json stats = s->invoke("index_stats");
  ASSERT_TRUE(stats.contains("err")) << stats.dump();
  EXPECT_EQ(stats["err"], Json(why));
}

}  // namespace
}  // namespace ovel::e2e
