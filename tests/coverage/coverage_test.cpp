// The JSON form of the brief's coverage: fixed key order, no white space,
// `reason` and `as_of` only when present, and a strict reading.
#include "coverage/coverage.h"

#include <gtest/gtest.h>

#include "text/json.h"

namespace ovel::coverage {
namespace {

TEST(Coverage, WritesReasonAndAsOfOnlyWhenPresent) {
  // The four sources cover the combinations: neither optional field, both, `reason` alone and
  // `as_of` alone.
  const BriefCoverage c{
      .owed = {.reading = Reading::complete, .items = 4},
      .mail = {.reading = Reading::stale, .items = 0, .reason = "the mailbox has not been read since yesterday",
               .as_of = "2026-02-28T20:00:00.000Z"},
      .calendar = {.reading = Reading::unavailable, .items = 0, .reason = "no answer"},
      .tasks = {.reading = Reading::partial, .items = 2, .as_of = "2026-03-01T06:00:00.000Z"},
  };
  const std::string written = text::dump_json(text::to_json(c));
  EXPECT_EQ(written,
            R"({"owed":{"reading":"complete","items":4},)"
            R"("mail":{"reading":"stale","items":0,"reason":"the mailbox has not been read since yesterday",)"
            R"("as_of":"2026-02-28T20:00:00.000Z"},"calendar":{"reading":"unavailable","items":0,"reason":"no answer"},)"
            R"("tasks":{"reading":"partial","items":2,"as_of":"2026-03-01T06:00:00.000Z"}})");
  // Reading the text back must give an equal value, so the absent fields return as absent and not
  // as empty strings.
  EXPECT_EQ(text::read_json<BriefCoverage>(written).value(), c);
  // `items` is written even when it is zero, because the reader refuses an object without it.
  EXPECT_EQ(text::dump_json(text::to_json(SourceCoverage{.reading = Reading::not_checked})),
            R"({"reading":"not_checked","items":0})");
}

TEST(Coverage, ReadsStrictly) {
  struct Row {
    const char* json;
    // A part of the expected message is enough, since the reader may add where it happened, such
    // as the "(in BriefCoverage)" in the last check.
    const char* failure;  // nullptr: reads, with no reason and no as_of
  };
  // Strict concerns values, not layout: key order is free, an unknown key is skipped and null
  // counts as absent. But `Complete` differs from `complete`, 1.0 is not an integer, and a
  // repeated key is refused instead of the last one winning.
  const Row rows[] = {
      {R"({"reading":"partial","items":1})", nullptr},
      {R"({"items":1,"reading":"partial","reason":null,"as_of":null,"note":"x"})", nullptr},
      {R"({"reading":"done","items":0})",
       "unknown variant `done`, expected one of `complete`, `partial`, `stale`, `unavailable`, `not_checked`"},
      {R"({"reading":"Complete","items":0})", "unknown variant `Complete`"},
      {R"({"items":0})", "missing field `reading`"},
      {R"({"reading":"stale"})", "missing field `items`"},
      {R"({"reading":"stale","items":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"reading":"stale","items":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"reading":"stale","items":"1"})", "expected u64"},
      {R"({"reading":"stale","items":1,"reason":7})", "invalid type: integer `7`, expected a string"},
      {R"({"reading":"stale","items":1,"items":2})", "duplicate field `items`"},
  };
  for (const Row& r : rows) {
    auto read = text::read_json<SourceCoverage>(r.json);
    if (r.failure == nullptr) {
      ASSERT_TRUE(read) << r.json << ": " << read.error();
      EXPECT_FALSE(read->reason || read->as_of) << r.json;
    } else {
      ASSERT_FALSE(read) << r.json;
      EXPECT_NE(read.error().find(r.failure), std::string::npos) << read.error();
    }
  }
  // All four sources are required. One left out is an error and is not taken as not checked.
  EXPECT_EQ(text::read_json<BriefCoverage>(R"({"owed":{"reading":"complete","items":0},"mail":{"reading":"complete","items":0},"calendar":{"reading":"complete","items":0}})")
                .error(),
            "missing field `tasks` (in BriefCoverage)");
}

}  // namespace
}  // namespace ovel::coverage
