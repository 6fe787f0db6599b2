// The stored forms of the brief and the narrative: exact written JSON and
// the strict reading that the brief pass, the due check and the local brief
// rely on.
#include "brief/records.h"

#include <gtest/gtest.h>

#include "text/json.h"

namespace ovel::brief {
namespace {

// Writes records to JSON and compares the exact text, then reads JSON back and checks either the
// record or the error message. The two directions are joined by round trips, in which a written
// record must read back equal to itself.
template <class T>
std::string written(const T& record) {
  return text::dump_json(text::to_json(record));
}

TEST(BriefData, WritesEveryKeyButAnAbsentCoverage) {
  // An absent headline is written as null, while an absent coverage leaves out its key. The prompt
  // version is spelled out, so a change of kPromptVersion must be repeated here.
  EXPECT_EQ(written(BriefData{std::nullopt, "x", "m", std::string(kPromptVersion), std::nullopt}),
            R"({"headline":null,"content":"x","model":"m","prompt_version":"ovel-desktop-brief-3"})");
  const BriefData full{"Pay \"Ana\"", "line\none\u00e9", "", std::nullopt, coverage::BriefCoverage::unread()};
  const std::string json = written(full);
  // The literal is split because a raw string would keep the escape for é as plain characters. The
  // expected text thus holds the letter itself, while the line break stays as a backslash and an
  // n.
  EXPECT_EQ(json, R"({"headline":"Pay \"Ana\"","content":"line\none)"
                  "\u00e9"
                  R"(","model":"","prompt_version":null,"coverage":)" +
                      written(coverage::BriefCoverage::unread()) + "}");
  EXPECT_EQ(text::read_json<BriefData>(json).value(), full);
}

TEST(BriefData, ReadsStrictly) {
  struct Row {
    const char* json;
    const char* failure;  // nullptr: reads
  };
  // Null and a missing key mean the same for the optional fields, and unknown keys are ignored. A
  // repeated key, a key in another case or text after the object makes the read fail. The empty
  // failure text matches any message, so that row only requires an error.
  const Row rows[] = {
      {R"({"content":"x","model":"m"})", nullptr},
      {R"( {"headline":null,"content":"x","model":"m","prompt_version":null,"coverage":null,"extra":[1,{}]} )",
       nullptr},
      {R"({"content":"x"})", "missing field `model` (in BriefData)"},
      {R"({"model":"m"})", "missing field `content` (in BriefData)"},
      {R"({"content":"x","content":"y","model":"m"})", "duplicate field `content`"},
      {R"({"Content":"x","model":"m"})", "missing field `content`"},
      {R"({"content":"x","model":"m"} {})", ""},
      {R"(["x","m"])", "expected struct BriefData"},
      {R"({"content":7,"model":"m"})", "invalid type: integer `7`, expected a string"},
      {R"({"content":"x","model":"m","coverage":{"owed":{}}})", "missing field `reading`"},
  };
  for (const Row& r : rows) {
    const auto read = text::read_json<BriefData>(r.json);
    if (r.failure == nullptr) {
      ASSERT_TRUE(read) << r.json << ": " << read.error();
      EXPECT_EQ(read->content, "x");
      EXPECT_FALSE(read->headline || read->prompt_version || read->coverage) << r.json;
    } else {
      ASSERT_FALSE(read) << r.json;
      EXPECT_NE(read.error().find(r.failure), std::string::npos) << read.error();
    }
  }
}

TEST(NarrativeData, WritesSectionsSortedAndReadsTypesStrictly) {
  NarrativeData n{"You run a studio.", {}, 2, 0.25};
  EXPECT_EQ(written(n), R"({"content":"You run a studio.","sections":{},"version":2,"confidence":0.25})");
  // The keys go in out of alphabetical order, so the sorted output below cannot come from the
  // order of insertion.
  for (const char* key : {"relationshipMap", "priorities", "people", "currentAsks", "business"})
    n.sections.emplace(key, key);
  EXPECT_EQ(written(n),
            R"({"content":"You run a studio.","sections":{"business":"business","currentAsks":"currentAsks",)"
            R"("people":"people","priorities":"priorities","relationshipMap":"relationshipMap"},)"
            R"("version":2,"confidence":0.25})");
  EXPECT_EQ(text::read_json<NarrativeData>(written(n)).value(), n);

  // A whole number is accepted for confidence and reads as 1.0. The reverse is refused: version
  // 3.0 fails in the first row below, although its value is whole.
  const auto one = text::read_json<NarrativeData>(R"({"content":"c","sections":{},"version":1,"confidence":1})");
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->confidence, 1.0);

  // Each text is only a part of the expected message. The row with people set to 3 also pins the
  // path to the bad value, sections.people.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"content":"c","sections":{},"version":3.0,"confidence":1})", "expected i64"},
      {R"({"content":"c","sections":{},"version":1})", "missing field `confidence`"},
      {R"({"content":"c","version":1,"confidence":1})", "missing field `sections`"},
      {R"({"content":"c","sections":{"people":3},"version":1,"confidence":1})",
       "invalid type: integer `3`, expected a string (in NarrativeData at sections.people)"},
      {R"({"content":"c","sections":[],"version":1,"confidence":1})", "expected a map"},
      {R"({"content":"c","sections":{},"version":1,"confidence":"high"})", "expected f64"},
      {R"("c")", "expected struct NarrativeData"},
  };
  for (const auto& [json, failure] : failures) {
    const auto read = text::read_json<NarrativeData>(json);
    ASSERT_FALSE(read) << json;
    EXPECT_NE(read.error().find(failure), std::string::npos) << read.error();
  }
}

}  // namespace
}  // namespace ovel::brief
