// Standalone facts and runs as they land in the fact store, timed with the
// fake clock.
#include "telemetry/run.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "rt/clock.h"
#include "store/assistant/facts.h"
#include "store/store.h"
#include "support/temp_home.h"
#include "telemetry/classify.h"
#include "text/time.h"

namespace ovel::telemetry {
namespace {

using std::chrono::milliseconds;

// True only for a present value of exactly `size` characters, each a digit or a lower-case a to f.
// A null id, an upper-case digit or a wrong length all give false, so one check covers presence
// and form.
bool is_hex(const std::optional<std::string>& s, std::size_t size) {
  return s && s->size() == size &&
         std::ranges::all_of(*s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The order of the fields matters: pin_ is built from clock_, so clock_ comes first, and store_
// comes after dir_ so that the store is destroyed before the directory that holds its file.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(s) << s.error();
    // The store is an optional because opening it can fail; the assertion above ends SetUp before
    // an error could be dereferenced here.
    store_.emplace(std::move(*s));
  }
  store::Store& store() { return *store_; }
  // Every fact, oldest first.
  std::vector<store::RecordedFact> recorded() {
    // The store lists the newest fact first and at most 1000 here, hence the reversal below. A
    // failed read fails the test and gives an empty list instead of dereferencing the error.
    auto all = store::facts(store(), 1000);
    EXPECT_TRUE(all) << all.error();
    std::vector<store::RecordedFact> out = all.value_or(std::vector<store::RecordedFact>{});
    std::ranges::reverse(out);
    return out;
  }

  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T09:15:02.123Z")};
  rt::ScopedClock pin_{clock_};
  testkit::TempDir dir_;
  std::optional<store::Store> store_;
};

TEST_F(Recording, AStandaloneFactHasFreshIdsAndNoParent) {
  // The spaces around the name are there to be trimmed: the fact is stored as "ledger".
  record(store(), Event::viewed, Name::measured("  ledger "), 3, 40);
  record(store(), Event::launched);

  const auto facts = recorded();
  ASSERT_EQ(facts.size(), 2u);
  const auto& viewed = facts[0];
  EXPECT_EQ(viewed.event, "viewed");
  EXPECT_EQ(viewed.name, "ledger");
  EXPECT_EQ(viewed.n, 3);
  EXPECT_EQ(viewed.ms, 40);
  EXPECT_TRUE(is_hex(viewed.trace_id, 32)) << viewed.trace_id.value_or("null");
  EXPECT_TRUE(is_hex(viewed.span_id, 16)) << viewed.span_id.value_or("null");
  EXPECT_EQ(viewed.parent_id, std::nullopt);
  EXPECT_FALSE(viewed.exported);
  EXPECT_EQ(viewed.at, "2026-03-01T09:15:02.123Z");
  EXPECT_EQ(viewed.tokens_in, std::nullopt);

  const auto& launched = facts[1];
  EXPECT_EQ(launched.name, std::nullopt);
  EXPECT_EQ(launched.n, std::nullopt);
  EXPECT_EQ(launched.ms, std::nullopt);
  // Two standalone facts share nothing, so the second must not reuse the trace of the first.
  EXPECT_NE(launched.trace_id, viewed.trace_id);
  EXPECT_NE(launched.span_id, viewed.span_id);
}

TEST_F(Recording, ARunTreeSharesOneTraceAndHangsEachSpanUnderItsParent) {
  auto root = Run::root(Event::triaged, Name::of("chain"));
  clock_.advance(milliseconds(20));
  // Noted 20 ms into the root, yet its ms stays null; only a finished run carries a duration.
  root.note(store(), Event::triaged, Name::of("screened"), 4);
  auto call = Run::child(root, Event::model_called, Name::measured("qwen3:8b"));
  clock_.advance(milliseconds(70));
  // Finishing consumes the run, hence the move. The child started at 20 ms and ends at 90, so it
  // records 70, with 7 tokens in and 3 out.
  std::move(call).finish_with_tokens(store(), std::nullopt, 7, 3);
  clock_.advance(milliseconds(30));
  std::move(root).finish(store(), 12);

  const auto facts = recorded();
  ASSERT_EQ(facts.size(), 3u);
  // Facts land when they are recorded, not when their run starts, so the root, finished last,
  // comes last: 20 + 70 + 30 = 120 ms.
  const auto &note = facts[0], &model = facts[1], &closing = facts[2];

  EXPECT_EQ(closing.event, "triaged");
  EXPECT_EQ(closing.name, "chain");
  EXPECT_EQ(closing.n, 12);
  EXPECT_EQ(closing.ms, 120) << "the fake clock advanced 120 ms since the root started";
  EXPECT_EQ(closing.parent_id, std::nullopt);
  EXPECT_TRUE(is_hex(closing.trace_id, 32));
  EXPECT_TRUE(is_hex(closing.span_id, 16));

  EXPECT_EQ(note.event, "triaged");
  EXPECT_EQ(note.name, "screened");
  EXPECT_EQ(note.n, 4);
  EXPECT_EQ(note.ms, std::nullopt) << "a note is an instant";
  EXPECT_EQ(note.trace_id, closing.trace_id);
  EXPECT_EQ(note.parent_id, closing.span_id);
  EXPECT_TRUE(is_hex(note.span_id, 16));
  EXPECT_NE(note.span_id, closing.span_id);

  EXPECT_EQ(model.event, "model_called");
  EXPECT_EQ(model.name, "qwen3:8b");
  EXPECT_EQ(model.ms, 70);
  EXPECT_EQ(model.tokens_in, 7);
  EXPECT_EQ(model.tokens_out, 3);
  EXPECT_EQ(model.trace_id, closing.trace_id);
  EXPECT_EQ(model.parent_id, closing.span_id);
  EXPECT_NE(model.span_id, closing.span_id);
  EXPECT_NE(model.span_id, note.span_id);
}

TEST_F(Recording, FinishingAsAFailureUsesTheGivenEventAndName) {
  auto run = Run::root(Event::summarised, std::nullopt);
  // Copied now, because finish_as below consumes the run.
  const std::string span = run.span_id();
  clock_.advance(milliseconds(5));
  std::move(run).finish_as(store(), Event::command_failed, Name::of(classify("the pass timed out")));

  const auto facts = recorded();
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].event, "command_failed");
  EXPECT_EQ(facts[0].name, "timeout");
  EXPECT_EQ(facts[0].ms, 5);
  EXPECT_EQ(facts[0].span_id, span);
  EXPECT_EQ(facts[0].tokens_in, std::nullopt);
}

TEST_F(Recording, ARunDroppedUnfinishedRecordsNothing) {
  {
    auto root = Run::root(Event::briefed, std::nullopt);
    auto child = Run::child(root, Event::model_called, std::nullopt);
    clock_.advance(milliseconds(10));
  }
  EXPECT_TRUE(recorded().empty());
}

TEST_F(Recording, RecordingOnABrokenStoreReturnsNormally) {
  auto run = Run::root(Event::aged, std::nullopt);
  // An exception that unwinds through a held lock leaves the store refusing later locks, which is
  // the broken state this test needs.
  EXPECT_THROW(
      {
        auto g = store().lock();
        throw std::runtime_error("a bug mid-operation");
      },
      std::runtime_error);
  // Confirms the precondition; without it the calls below could pass on a working store.
  ASSERT_FALSE(store().lock());

  run.note(store(), Event::aged, std::nullopt, 1);
  record(store(), Event::launched);
  std::move(run).finish(store());
  // Getting here is the result: none of the three calls threw, and none returned an error to
  // check.
  SUCCEED() << "every recorder dropped the store's failure";
}

}  // namespace
}  // namespace ovel::telemetry
