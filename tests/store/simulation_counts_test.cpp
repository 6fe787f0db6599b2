// How many messages of each chain are test, sandbox or simulation mail.
#include "store/mail/simulation.h"

#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "mail_rows_fixture.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::lunch_note;
using Counts = std::map<std::string, SimulationCount>;

class SimulationCountsTest : public testing::MailRowsTest {
 protected:
  void chain_of(const std::string& chain, std::initializer_list<std::optional<std::string>> subjects) {
    int i = 0;
    for (const auto& subject : subjects) {
      insert(db(), lunch_note({.id = fmt::format("{}-{}", chain, i++), .chain_id = chain, .subject = subject}));
    }
  }
  Counts counts(const std::vector<std::string>& chains) {
    auto c = simulation_counts(store(), chains);
    EXPECT_TRUE(c) << c.error();
    return c.value_or(Counts{});
  }
};

TEST_F(SimulationCountsTest, CountsTaggedSubjectsAndMessagesPerChain) {
  chain_of("real", {"Quarterly numbers", "Re: Quarterly numbers", std::nullopt});
  chain_of("test", {"[TEST] Payment received", "Re: Fwd: [ sandbox ] Order #12"});
  chain_of("mixed", {"[TEST] Order #1", "[ACME] Order #2", "[tests] Order #3", "Order #4"});
  chain_of("other-account", {"[Simulation] Lead"});
  const Counts c = counts({"real", "test", "mixed", "nothing", "test", "other-account"});
  EXPECT_EQ(c, (Counts{{"real", {0, 3}},
                       {"test", {2, 2}},
                       {"mixed", {1, 4}},
                       {"nothing", {0, 0}},
                       {"other-account", {1, 1}}}));
  EXPECT_TRUE(counts({}).empty());
}

// LIKE with an error for one subject, standing in for a read that fails
// half-way through a chain's subjects.
void like_failing_on_unreadable(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  if (text && std::strstr(text, "unreadable")) {
    sqlite3_result_error(ctx, "disk I/O error", -1);
    return;
  }
  sqlite3_result_int(ctx, text && std::strchr(text, '[') ? 1 : 0);
}

TEST_F(SimulationCountsTest, AFailureWhileReadingSubjectsFailsTheWholeCall) {
  chain_of("c", {"[TEST] one", "[TEST] unreadable", "[TEST] three"});
  {
    // The counts read through a reader; the last one handed back is the next
    // one handed out.
    auto reader = store().read();
    ASSERT_TRUE(reader);
    ASSERT_EQ(sqlite3_create_function(reader->conn().handle(), "like", 2, SQLITE_UTF8, nullptr,
                                      like_failing_on_unreadable, nullptr, nullptr),
              SQLITE_OK);
  }
  auto c = simulation_counts(store(), std::vector<std::string>{"c"});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "disk I/O error");
}

}  // namespace
}  // namespace ovel::store
