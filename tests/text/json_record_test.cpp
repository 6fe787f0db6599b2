// The record kit on records of its own: the messages and where they point,
// the scalar bounds, the second key, positional reading, flattening, and
// the read-only mark. The cloud, coverage and agent records exercise the
// same paths through their own tables.
#include "text/json_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ovel::text {
namespace {

struct Inner {
  std::int64_t n = 0;
  std::optional<std::uint64_t> count;
  friend bool operator==(const Inner&, const Inner&) = default;
};
constexpr auto json_shape(Tag<Inner>) {
  // An optional member may be missing on reading, but an empty one is still written, as null.
  // Outer's score has if_present as well, which leaves the key out instead.
  return shape<Inner>("Inner", member("n", &Inner::n), member("count", &Inner::count));
}

struct Outer {
  std::string id;
  std::vector<Inner> items;
  std::optional<double> score;
  bool flag = false;
  friend bool operator==(const Outer&, const Outer&) = default;
};
constexpr auto json_shape(Tag<Outer>) {
  // A record is read with id under either key, but both at once count as a duplicate. A missing
  // flag reads as false, while a null one is an error.
  return shape<Outer>("Outer", member("id", &Outer::id).also_read_from("ident"), member("items", &Outer::items),
                      member("score", &Outer::score).if_present(), member("flag", &Outer::flag).or_default())
      .also_positional();
}

struct Wide {
  Inner inner;
  std::string tag;
  friend bool operator==(const Wide&, const Wide&) = default;
};
// Flattening puts Inner's keys beside tag in one object rather than under an "inner" key, so the
// two tables must not share a key name.
constexpr auto json_shape(Tag<Wide>) { return shape<Wide>("Wide", flatten(&Wide::inner), member("tag", &Wide::tag)); }

struct Seen {
  std::string id;
};
constexpr auto json_shape(Tag<Seen>) { return shape<Seen>("Seen", member("id", &Seen::id)).reading_only(); }

// The marks are checked at compile time: reading_only takes Seen out of Writable and leaves it
// Readable.
static_assert(Writable<Outer> && Writable<Wide> && Readable<Seen> && !Writable<Seen>);

TEST(JsonRecord, FailuresSayWhatAndWhere) {
  struct Row {
    const char* json;
    const char* sentence;
  };
  // The sentence names the innermost record reached and the path from the top. A missing field
  // points at the record that lacks it (items[1]), a wrong value at the member itself
  // (items[0].count), under the key the input used (ident). A wrong type at the top has no place
  // to give. The positional form needs all four values, although score and flag may be left out of
  // an object.
  const Row rows[] = {
      {R"({"items":[]})", "missing field `id` (in Outer)"},
      {R"({"id":"a","items":[{"n":1},{"count":2}]})", "missing field `n` (in Inner at items[1])"},
      {R"({"id":"a","items":[{"n":1,"count":-4}]})", "invalid value: integer `-4`, expected u64 (in Inner at items[0].count)"},
      {R"({"id":"a","items":{}})", "invalid type: map, expected a sequence (in Outer at items)"},
      {R"({"id":"a","items":[[]]})", "invalid type: sequence, expected struct Inner (in Outer at items[0])"},
      {R"({"id":"a","ident":"b","items":[]})", "duplicate field `id` (in Outer)"},
      {R"({"ident":7,"items":[]})", "invalid type: integer `7`, expected a string (in Outer at ident)"},
      {R"({"id":"a","items":[],"flag":null})", "invalid type: null, expected a boolean (in Outer at flag)"},
      {R"({"id":"a","items":[],"score":"1"})", "invalid type: string \"1\", expected f64 (in Outer at score)"},
      {R"(["a",[]])", "invalid length 2, expected struct Outer with 4 elements (in Outer)"},
      {R"([null,[],null,false])", "invalid type: null, expected a string (in Outer at id)"},
      {R"(true)", "invalid type: boolean `true`, expected struct Outer"},
      {R"("x")", "invalid type: string \"x\", expected struct Outer"},
  };
  for (const Row& r : rows) {
    auto read = read_json<Outer>(r.json);
    ASSERT_FALSE(read) << r.json;
    EXPECT_EQ(read.error(), r.sentence) << r.json;
  }
}

TEST(JsonRecord, ScalarsKeepTheirBounds) {
  // Success and failure both come back as text, so one comparison checks either outcome.
  const auto n_of = [](const char* value) {
    auto r = read_json<Inner>(std::string(R"({"n":)") + value + "}");
    return r ? std::to_string(r->n) : r.error();
  };
  EXPECT_EQ(n_of("-9223372036854775808"), "-9223372036854775808");
  EXPECT_EQ(n_of("9223372036854775807"), "9223372036854775807");
  // This is 2^63, one past the largest i64.
  EXPECT_EQ(n_of("9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64 (in Inner at n)");
  // An exponent makes the number a float, even with a whole value, and an integer member takes no
  // floats.
  EXPECT_EQ(n_of("1e3"), "invalid type: floating point `1000.0`, expected i64 (in Inner at n)");
  EXPECT_EQ(read_json<Inner>(R"({"n":0,"count":18446744073709551615})").value().count,
            std::numeric_limits<std::uint64_t>::max());
  // A float member takes integers, even past 2^53, as the nearest double.
  EXPECT_EQ(read_json<Outer>(R"({"id":"a","items":[],"score":9007199254740993})").value().score, 9007199254740992.0);
}

TEST(JsonRecord, QuotedTextIsCutShort) {
  const std::string long_text(500, 'x');
  // The cut comes after 60 characters. Here the ellipsis follows the closing quote, while
  // unknown_variant puts it inside the backticks.
  const auto d = msg::describe(Json(long_text));
  EXPECT_EQ(d, "string \"" + std::string(60, 'x') + "\"…");
  EXPECT_EQ(msg::describe(Json("naïve \"q\"\n")), R"(string "naïve \"q\"\n")");
  const std::string_view one[] = {"only"};
  EXPECT_EQ(msg::unknown_variant(long_text, one), "unknown variant `" + std::string(60, 'x') + "…`, expected `only`");
}

TEST(JsonRecord, WritesInTableOrderAndLeavesOutWhatItShould) {
  // The first item leaves count empty and score is empty too, so the dump shows both treatments of
  // a none: null for count, no key for score.
  const Outer o{.id = "a", .items = {{.n = 1}, {.n = 2, .count = 3}}, .score = std::nullopt, .flag = true};
  EXPECT_EQ(dump_json(to_json(o)), R"({"id":"a","items":[{"n":1,"count":null},{"n":2,"count":3}],"flag":true})");
  // Read under the second key, written under the first; unknown keys dropped.
  auto back = read_json<Outer>(R"({"flag":true,"zzz":[1,{}],"items":[{"n":1},{"count":3,"n":2}],"ident":"a"})");
  ASSERT_TRUE(back) << back.error();
  // The input had its keys in another order, in the items too, and no count in the first item;
  // neither makes a difference to the record.
  EXPECT_EQ(*back, o);
  // Positional: the values in table order, null for a none.
  EXPECT_EQ(read_json<Outer>(R"(["a",[{"n":1},{"n":2,"count":3}],null,true])").value(), o);
}

TEST(JsonRecord, FlattenedRecordsShareTheObject) {
  // Inner's keys come first because flatten stands first in Wide's table; reading looks for them
  // last, as the errors below show.
  EXPECT_EQ(dump_json(to_json(Wide{.inner = {.n = 5}, .tag = "t"})), R"({"n":5,"count":null,"tag":"t"})");
  EXPECT_EQ(read_json<Wide>(R"({"tag":"t","n":5})").value(), (Wide{.inner = {.n = 5}, .tag = "t"}));
  // The outer record's own members are read, and missed, first.
  EXPECT_EQ(read_json<Wide>("{}").error(), "missing field `tag` (in Wide)");
  // The failure names Inner but gives no path, since the flattened record lies in the top object
  // itself.
  EXPECT_EQ(read_json<Wide>(R"({"tag":"t"})").error(), "missing field `n` (in Inner)");
}

}  // namespace
}  // namespace ovel::text
