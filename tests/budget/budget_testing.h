// What the budget's tests share: a real index in a temporary folder, rows
// written into its facts table behind the store's back, and the clock
// pinned to one instant.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rt/clock.h"
#include "store/settings.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::budget::testing {

inline text::Instant instant(std::string_view iso) { return *text::parse_rfc3339(iso); }

class BudgetTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kNow = "2026-03-02T12:00:00.000Z";

  BudgetTest() {
    auto opened = store::Store::open((dir_ / "index.sqlite3").string());
    EXPECT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }

  store::Store& store() { return *store_; }
  text::Instant now() const { return instant(kNow); }
  std::string ago(std::chrono::milliseconds d) const { return text::iso_millis(now() - d); }

  void exec(const std::string& sql) {
    auto g = store().lock();
    ASSERT_TRUE(g);
    auto done = g->conn().exec(sql);
    ASSERT_TRUE(done) << done.error();
  }
  // A fact as the logged sends write one for a request to the local model
  // server, or of another event or name; `ms` is SQL ("NULL", "'a minute'", "-5").
  void fact(const std::string& at, const std::string& ms, std::string_view event = "called",
            std::string_view name = "post:ollama") {
    exec(fmt::format("INSERT INTO facts (event, name, ms, at) VALUES ('{}', '{}', {}, '{}')", event, name, ms, at));
  }
  void set(std::string_view key, std::string_view value) {
    auto s = store::sync_set(store(), key, value);
    ASSERT_TRUE(s) << s.error();
  }

  rt::FakeClock clock_{instant(kNow)};
  rt::ScopedClock pin_{clock_};
  testkit::TempDir dir_{"ovel-budget"};
  std::optional<store::Store> store_;
};

}  // namespace ovel::budget::testing
