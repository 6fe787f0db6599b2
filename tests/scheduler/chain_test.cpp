// The chain pass's body over a real index and the recording outbox: which
// chains it wakes, what it tells the window, and its failures.
#include "scheduler/chain.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../app/recording_outbox.h"
#include "harness.h"
#include "rt/clock.h"
#include "store/assistant/task_chains.h"
#include "support/index/conversations.h"
#include "text/time.h"

namespace ovel::scheduler {
namespace {

using testing::Harness;
using testing::Json;
using namespace std::chrono_literals;

class ChainPass : public ::testing::Test {
 protected:
  // A chain whose next run was permitted `ago`.
  void due(const std::string& task, std::chrono::seconds ago) {
    store::ChainState s{.task_id = task, .next_allowed_at = text::iso_millis(clock_.now() - ago)};
    ASSERT_TRUE(store::put_chain_state(h_.store(), s, text::iso_millis(clock_.now())));
  }
  // The payloads of every "ovel://chain-due" so far.
  std::vector<Json> announced() {
    auto& outbox = dynamic_cast<app::testing::RecordingOutbox&>(h_.app().outbox());
    std::vector<Json> out;
    for (const Json& m : outbox.messages())
      if (m.contains("event") && m["event"] == "ovel://chain-due") out.push_back(m["payload"]);
    return out;
  }

  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T09:00:00Z")};
  rt::ScopedClock scoped_{clock_};
  Harness h_;
};

TEST_F(ChainPass, WakesAtMostThreeEarliestFirstAndNoneTwiceWithinTheLease) {
  due("t-late", 10s);
  due("t-first", 400s);
  due("t-second", 300s);
  due("t-third", 200s);
  EXPECT_EQ(chain(h_.app(), {}, {}), did("3 woken"));
  EXPECT_EQ(announced(), (std::vector<Json>{"t-first", "t-second", "t-third"}));
  // Within the 600 s lease only the one left over is woken.
  clock_.advance(60s);
  EXPECT_EQ(chain(h_.app(), {}, {}), did("1 woken"));
  EXPECT_EQ(announced().back(), Json("t-late"));
  EXPECT_EQ(chain(h_.app(), {}, {}), did("0 woken"));
  EXPECT_EQ(announced().size(), 4u);
  // Past the lease they are due again.
  clock_.advance(601s);
  EXPECT_EQ(chain(h_.app(), {}, {}), did("3 woken"));
}

TEST_F(ChainPass, DeclinesWithoutAnIndexOrTheChains) {
  Harness closed(false);
  EXPECT_EQ(chain(closed.app(), {}, {}), declined("no index"));
  testkit::writer_exec(h_.store(), "ALTER TABLE task_chain RENAME TO gone");
  EXPECT_EQ(chain(h_.app(), {}, {}), declined("could not read"));
  EXPECT_TRUE(announced().empty());
}

}  // namespace
}  // namespace ovel::scheduler
