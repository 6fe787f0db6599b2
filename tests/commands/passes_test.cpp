// The status rows and the run-now command of the background passes, as the
// page calls them.
#include <gtest/gtest.h>

#include "index_harness.h"
#include "scheduler/seams.h"
#include "store/settings.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

TEST(Passes, StatusGivesTwelveRowsAndPassNowRunsThroughTheFrame) {
  IndexCommands index;
  // The loop's own bodies are not wanted here: one scripted age pass.
  scheduler::Seams s = scheduler::default_seams();
  s.bodies = {};
  s.bodies[scheduler::index_of(scheduler::Pass::age)] = [](app::Application&, const scheduler::RunContext&,
                                                           std::stop_token) {
    return scheduler::did("2 retired");
  };
  scheduler::ScopedSeams seams(std::move(s));

  const Json rows = index.ok("pass_status");
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0]["key"], "mail");
  EXPECT_EQ(rows[4]["key"], "age");
  EXPECT_EQ(rows[4]["lastOutcome"], nullptr);

  EXPECT_EQ(index.ok("pass_now", R"({"key":"age"})"), "2 retired");
  const Json after = index.ok("pass_status");
  EXPECT_EQ(after[4]["lastOutcome"], "2 retired");
  EXPECT_EQ(after[4]["lastOk"], true);
  EXPECT_EQ(after[4]["unfinishedSince"], nullptr);

  // A pass without a body in this build says so; a key that names no pass
  // is refused.
  EXPECT_EQ(index.ok("pass_now", R"({"key":"eras"})"), "this pass is not part of this build yet");
  EXPECT_EQ(index.err("pass_now", R"({"key":"Age"})"), "not a pass this build knows: Age");
}

TEST(Passes, StatusWithTheIndexClosedAnswersItsSentence) {
  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot open it")))));
  EXPECT_EQ(closed.err("pass_status"), "cannot open it");
}

}  // namespace
}  // namespace ovel::commands
