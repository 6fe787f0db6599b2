// The managed state that holds the main Store or why it is missing.
#include "store/index.h"

#include <gtest/gtest.h>

#include "store/settings.h"
#include "support/temp_home.h"

namespace ovel::store {
namespace {

TEST(Index, AnswersTheKeptSentenceOrNeverOpened) {
  // An Index built without open() is a valid object: it answers with an error instead of a Store.
  Index never;
  EXPECT_FALSE(never.is_open());
  EXPECT_EQ(never.store().error(), "the local index was never opened");

  testkit::TempDir dir;
  // A regular file where the index's folder should be makes creating that folder fail, whatever
  // the user's permissions.
  testkit::write_file(dir / "file", "x");
  Index failed = Index::open(dir / "file" / "index.sqlite3");
  EXPECT_FALSE(failed.is_open());
  const std::string sentence = "cannot create \"" + (dir / "file").string() + "\": Not a directory";
  EXPECT_EQ(failed.store().error(), sentence);
  EXPECT_EQ(failed.store().error(), sentence) << "every user gets the same sentence";

  // The folder "ok" does not exist yet; opening has to create it.
  Index opened = Index::open(dir / "ok" / "index.sqlite3");
  ASSERT_TRUE(opened.is_open());
  auto store = opened.store();
  ASSERT_TRUE(store);
  EXPECT_TRUE(sync_set(**store, "k", "v"));
  // Asking again hands out the same Store, not a second one on the same file.
  EXPECT_EQ(*opened.store(), *store);
}

TEST(Index, AllowsOneSyncAtATime) {
  Index index;
  {
    // The claim lasts as long as this object, so leaving the block is what allows the next sync.
    auto first = index.claim_sync();
    ASSERT_TRUE(first);
    EXPECT_TRUE(index.sync_running());
    auto second = index.claim_sync();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "a sync is already running");
  }
  EXPECT_FALSE(index.sync_running());
  EXPECT_TRUE(index.claim_sync());
}

}  // namespace
}  // namespace ovel::store
