// A real index in a temp folder for the agents sync's tests, with the few
// reads they check rows by.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "store/store.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"

namespace ovel::agent_sync::testing {

class AgentsIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open(dir_.path() / "index.sqlite3");
    ASSERT_TRUE(s) << s.error();
    store_.emplace(std::move(*s));
  }
  store::Store& store() { return *store_; }
  // The first column of the first row ("<null>", "<none>").
  std::string text(std::string_view sql) { return testkit::read_text(store(), sql); }
  void exec(std::string_view sql) { testkit::writer_exec(store(), sql); }

  testkit::TempDir dir_{"ovel-agents"};
  std::optional<store::Store> store_;
};

}  // namespace ovel::agent_sync::testing
