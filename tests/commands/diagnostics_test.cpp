// The diagnostics commands: facts and their summary, the debug log, and the
// record of a view opened.
#include "commands/diagnostics.h"

#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "index_harness.h"
#include "rt/clock.h"
#include "store/assistant/debug_calls.h"
#include "store/assistant/facts.h"
#include "store/settings.h"
#include "telemetry/run.h"

namespace ovel::commands {
namespace {

using namespace std::chrono_literals;
using app::Json;
using testing::IndexCommands;
using telemetry::Event;
using telemetry::Name;

// Runs the diagnostics commands by name through an in-memory test harness and compares the JSON
// they answer, after writing rows straight into the same store with telemetry::record or
// store::debug_log. A fixed instant drives the time-dependent cases: it feeds days_before directly
// and sets a fake clock, so a fact's age is exact to the millisecond. Reads come back newest
// first, which the tests rely on when they match rows to the order of writing. The forget commands
// answer with the number of rows removed.
const text::Instant kNow = *text::parse_rfc3339("2026-03-01T09:15:02.123Z");

// A positive count goes back and a negative one forward: 7 days from 1 March gives 22 February, -5
// gives 6 March. While the result fits a four-digit year the time of day is kept; past either end
// it becomes the first or last millisecond of that range. The two integer extremes check that the
// arithmetic clamps and does not overflow.
TEST(Diagnostics, DaysBeforeAndItsClamps) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t days;
    std::string_view want;
  } cases[] = {
      {7, "2026-02-22T09:15:02.123Z"},
      {0, "2026-03-01T09:15:02.123Z"},
      {-5, "2026-03-06T09:15:02.123Z"},
      // As far as the form goes either way, and one day past it.
      {739'675, "0001-01-01T09:15:02.123Z"},
      {739'676, "0001-01-01T00:00:00.000Z"},
      {-2'912'383, "9999-12-31T09:15:02.123Z"},
      {-2'912'384, "9999-12-31T23:59:59.999Z"},
      {kMax, "0001-01-01T00:00:00.000Z"},
      {kMin, "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& k : cases) EXPECT_EQ(diagnostics::days_before(kNow, k.days), k.want) << k.days;
}

TEST(Diagnostics, FactsNewestFirstAndTheirSummaryByDays) {
  // The clock is swapped before the index is built and moved forward by hand between batches. It
  // stands still otherwise, so all 505 facts of the last batch share the instant kNow.
  rt::FakeClock clock(kNow - 8 * 24h);
  rt::ScopedClock scoped(clock);
  IndexCommands c;
  telemetry::record(c.store(), Event::synced, Name::of("eight-days-ago"));
  clock.set(kNow - 48h);
  telemetry::record(c.store(), Event::synced, Name::of("two-days-ago"), 3, 40);
  telemetry::record(c.store(), Event::synced, Name::of("two-days-ago"), std::nullopt, 60);
  clock.set(kNow);
  for (int i = 0; i < 505; ++i) telemetry::record(c.store(), Event::called, Name::of("now"), i);

  const Json all = c.ok("facts");
  // 508 facts are stored, but without a limit the answer stops at 500. The last one written has n
  // = 504 and comes first, so with a limit of 3 the rows are 504, 503 and 502.
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all[0]["n"], Json(504));
  EXPECT_EQ(all[0]["event"], Json("called"));
  const Json three = c.ok("facts", R"({"limit":3})");
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[2]["n"], Json(502));
  EXPECT_EQ(c.ok("facts", R"({"limit":0})"), Json::array());

  auto names = [](const Json& groups) {
    std::vector<std::string> out;
    for (const Json& g : groups) out.push_back(g["name"].get<std::string>());
    return out;
  };
  // With no days given, the fact from two days ago is counted and the one from eight days ago is
  // not; asking for 9 days brings it in.
  const Json week = c.ok("fact_summary");
  EXPECT_EQ(names(week), (std::vector<std::string>{"now", "two-days-ago"}));
  // Two facts of the same event and name fold into one group. The first has n = 3 and 40 ms, the
  // second no n and 60 ms, so counted stays 3, the average is (40 + 60) / 2 = 50.0 and the slowest
  // is 60.
  EXPECT_EQ(text::dump_json(week[1]),
            R"({"event":"synced","name":"two-days-ago","times":2,"counted":3,"averageMs":50.0,"slowestMs":60})");
  EXPECT_EQ(names(c.ok("fact_summary", R"({"days":9})")), (std::vector<std::string>{"now", "two-days-ago", "eight-days-ago"}));
  // Zero days puts the cutoff at kNow itself, and facts recorded at that very instant still count,
  // so the lower bound is inclusive. With -1 the cutoff lies a day ahead and nothing qualifies.
  EXPECT_EQ(names(c.ok("fact_summary", R"({"days":0})")), (std::vector<std::string>{"now"}));
  EXPECT_EQ(c.ok("fact_summary", R"({"days":-1})"), Json::array());
  // The largest count clamps to the year 1 and takes in all three groups; the smallest clamps to
  // the end of 9999 and takes in none.
  EXPECT_EQ(c.ok("fact_summary", R"({"days":9223372036854775807})").size(), 3u);
  EXPECT_EQ(c.ok("fact_summary", R"({"days":-9223372036854775808})"), Json::array());
}

TEST(Diagnostics, ForgettingFactsForgetsTheInstallToo) {
  IndexCommands c;
  ASSERT_TRUE(store::sync_set(c.store(), "telemetry.install_id", "install-1"));
  for (int i = 0; i < 4; ++i) telemetry::record(c.store(), Event::launched);
  EXPECT_EQ(c.ok("forget_facts"), Json(4));
  EXPECT_EQ(c.ok("facts"), Json::array());
  EXPECT_EQ(c.ok("fact_summary"), Json::array());
  // The outer dereference unwraps the read's result; the setting inside must then be absent, not
  // merely blank. A second forget finds nothing and answers 0, not an error.
  EXPECT_EQ(*store::sync_get(c.store(), "telemetry.install_id"), std::nullopt);
  EXPECT_EQ(c.ok("forget_facts"), Json(0));
}

TEST(Diagnostics, AViewOpenedIsRecordedByAMeasuredName) {
  IndexCommands c;
  struct Case {
    std::string_view view, name;
  } cases[] = {
      {"settings/notifications", "settings/notifications"},
      {" day ", "day"},
      {"a b", "(not a name)"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "(not a name)"},  // 65 letters
      {"", "(not a name)"},
  };
  // The command answers null for a refused name as well, so the page cannot tell the difference;
  // only the stored fact shows it. The arguments are joined as plain text, which works because no
  // view here holds a quote or backslash.
  for (const auto& k : cases) EXPECT_EQ(c.ok("note_view", R"({"view":")" + std::string(k.view) + R"("})"), Json(nullptr));
  const Json facts = c.ok("facts");
  ASSERT_EQ(facts.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Facts come newest first while the cases were sent in order, so the index is mirrored: with
    // five cases, case 0 is found in row 4.
    const Json& f = facts[std::size(cases) - 1 - i];
    EXPECT_EQ(f["event"], Json("viewed"));
    EXPECT_EQ(f["name"], Json(cases[i].name)) << cases[i].view;
    EXPECT_EQ(f["n"], Json(nullptr));
    EXPECT_EQ(f["ms"], Json(nullptr));
  }
}

TEST(Diagnostics, DebugCallsByKindAndForgetting) {
  IndexCommands c;
  // Each turn stores one call of each kind, so six rows interleave and the kind filter has
  // something to leave out.
  for (int i = 0; i < 3; ++i) {
    store::NewDebugCall ai{.kind = "ai", .model = "qwen3:8b", .route = "local", .sent = "prompt", .response = "ok"};
    ai.ok = true;
    ASSERT_TRUE(store::debug_log(c.store(), ai, "ovel.example"));
    store::NewDebugCall http{.status = 200, .kind = "http", .method = "GET", .path = "/v1/me", .host = "api.example"};
    ASSERT_TRUE(store::debug_log(c.store(), http, "ovel.example"));
  }
  const Json ai = c.ok("debug_calls", R"({"kind":"ai"})");
  ASSERT_EQ(ai.size(), 3u);
  for (const Json& row : ai) EXPECT_EQ(row["kind"], Json("ai"));
  // The higher id comes first, so the latest call leads the list.
  EXPECT_GT(ai[0]["id"].get<std::int64_t>(), ai[1]["id"].get<std::int64_t>());
  EXPECT_EQ(c.ok("debug_calls", R"({"kind":"http","limit":2})").size(), 2u);
  // The kind is matched with its case: HTTP finds none of the three http rows and gives an empty
  // list. Leaving the key out is an error even when a limit is given.
  EXPECT_EQ(c.ok("debug_calls", R"({"kind":"HTTP"})"), Json::array());
  EXPECT_EQ(c.err("debug_calls", R"({"limit":2})"), "command debug_calls missing required key kind");
  // Forgetting takes no kind: the 3 ai and 3 http rows go together, which makes 6.
  EXPECT_EQ(c.ok("forget_debug_calls"), Json(6));
  EXPECT_EQ(c.ok("debug_calls", R"({"kind":"ai"})"), Json::array());
}

}  // namespace
}  // namespace ovel::commands
