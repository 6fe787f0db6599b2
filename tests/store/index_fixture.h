// An index opened in a fresh folder, with a connection of the test's own
// beside the Store's for putting rows in (index_rows.h) and looking at them.
// The base of the store's fixtures.
#pragma once

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "index_rows.h"
#include "store/store.h"
#include "store_testing.h"
#include "support/temp_home.h"

namespace ovel::store::testing {

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  void open() {
    auto s = Store::open(path());
    ASSERT_TRUE(s) << s.error();
    store_.emplace(std::move(*s));
  }
  std::filesystem::path path() const { return dir_ / "index.sqlite3"; }
  std::filesystem::path wal_path() const { return dir_ / "index.sqlite3-wal"; }
  Store& store() { return *store_; }
  // The test's own connection, opened on first use.
  Conn& db() {
    if (!db_) db_.emplace(raw(path()));
    return *db_;
  }

  testkit::TempDir dir_;
  std::optional<Store> store_;
  std::optional<Conn> db_;
};

}  // namespace ovel::store::testing
