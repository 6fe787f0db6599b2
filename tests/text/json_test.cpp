/*
 * Covers parsing, typed field reading, dumping and the search for a JSON value inside prose.
 * Parsing returns either a document or a reason as text, and the field readers take such a
 * document and again return a value or a reason, with an empty optional for an absent field. A
 * repeated key is an error to parse_json and first_json_value, while parse_json_noting_repeats
 * records where it was and carries on. Nesting is limited to 512 levels, which the tests probe
 * from both sides.
 */
#include "text/json.h"

#include <gtest/gtest.h>

#include <string>

namespace ovel::text {
namespace {

TEST(ParseJson, AcceptsDocumentsAndKeepsKeyOrder) {
  auto v = parse_json(R"( {"z": 1, "a": [true, null, "x"], "m": {"k": -2.5}} )");
  ASSERT_TRUE(v) << v.error();
  // Comparing the dump rather than the value is what checks the order: sorted keys would put "a"
  // before "z".
  EXPECT_EQ(dump_json(*v), R"({"z":1,"a":[true,null,"x"],"m":{"k":-2.5}})");
  // Scalars are documents too.
  EXPECT_EQ(parse_json("null").value(), Json(nullptr));
  EXPECT_EQ(parse_json(" 42 ").value(), Json(42));
}

TEST(ParseJson, RejectsMalformedInputWithoutThrowing) {
  struct Case {
    const char* text;
    const char* reason_part;  // a piece of the reason we expect
  };
  // The repeats sit at the top, two levels down and in the second element of an array, so a check
  // of the outermost object alone would not pass. Two documents in a row are refused as well.
  const Case cases[] = {
      {R"({"limit": 1, "limit": 2})", "duplicate field `limit`"},
      {R"({"a": {"b": 1, "c": {"d": 1, "d": 1}}})", "duplicate field `d`"},
      {R"([{"x": 1}, {"y": 1, "y": 2}])", "duplicate field `y`"},
      {R"({"a": 1} {"b": 2})", ""},
      {R"({"a": 1} x)", ""},
      {"", ""},
      {"   ", ""},
      {R"({"a": })", ""},
      {R"({"a": 1,})", ""},
      {"[1, 2", ""},
      {"\"unterminated", ""},
      {"{\"a\": \"\xff\"}", ""},  // invalid UTF-8 in a string
      {"NaN", ""},
      {"// comment\n{}", ""},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_FALSE(v.error().empty()) << c.text;
    // An empty reason_part is found at position 0 of any string, so those rows ask only for some
    // reason and leave its wording open.
    EXPECT_NE(v.error().find(c.reason_part), std::string::npos) << c.text << " -> " << v.error();
  }
}

TEST(ParseJson, SameKeyInSiblingObjectsIsFine) {
  // Repeats are judged within one object: "id" appears five times here, each time in an object of
  // its own.
  auto v = parse_json(R"({"a": {"id": 1}, "b": {"id": 2}, "id": 3, "list": [{"id": 4}, {"id": 5}]})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ((*v)["list"][1]["id"], 5);
}

TEST(ParseJson, RefusesHostileNestingButTakesDeepRecords) {
  // Without a limit, input like this could exhaust the stack in any code that walks the value by
  // recursion.
  const std::string deep(100'000, '[');
  auto v = parse_json(deep + std::string(100'000, ']'));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), "too deeply nested");

  // Each round opens an object and an array, so nest(n) is 2n levels deep: nest(2) is
  // {"a":[{"a":[1]}]}.
  const auto nest = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += R"({"a":[)";
    s += "1";
    for (int i = 0; i < levels; ++i) s += "]}";
    return s;
  };
  EXPECT_TRUE(parse_json(nest(256)));  // 512 levels of objects and arrays
  // One more bracket makes 513 levels, the first depth refused.
  EXPECT_EQ(parse_json("[" + nest(256) + "]").error(), "too deeply nested");
}

TEST(ParseJsonNotingRepeats, NotesEachRepeatByItsPathAndKeepsTheLaterValue) {
  using Paths = std::vector<std::vector<std::string>>;
  // A path lists object keys and array positions, both as strings, and ends with the repeated key.
  // In the row giving a, 2, 0, c, the third element of "a" is an array whose first element holds
  // the two "c". Every occurrence after the first is noted, so three "x" give two entries. A key
  // "0" and position 0 look the same in a path.
  struct Case {
    std::string text;
    Paths repeats;
  } cases[] = {
      {R"({"id":1,"args":{"limit":5}})", {}},
      {R"({"cmd":"x","cmd":"y"})", {{"cmd"}}},
      {R"({"args":{"limit":5,"limit":6}})", {{"args", "limit"}}},
      {R"({"args":{"filter":{"unread":true,"unread":false}}})", {{"args", "filter", "unread"}}},
      {R"({"a":[1,{"b":1},[{"c":1,"c":2}]]})", {{"a", "2", "0", "c"}}},
      {R"([{"x":1,"x":2,"x":3},{"x":1}])", {{"0", "x"}, {"0", "x"}}},
      {R"({"0":{"k":1,"k":2},"list":[{"k":1,"k":2}]})", {{"0", "k"}, {"list", "0", "k"}}},
  };
  for (const auto& c : cases) {
    auto v = parse_json_noting_repeats(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->repeats, c.repeats) << c.text;
  }
  auto later = parse_json_noting_repeats(R"({"limit":5,"other":1,"limit":6})");
  ASSERT_TRUE(later);
  // The later value takes the place of the earlier one, so limit still comes before other.
  EXPECT_EQ(text::dump_json(later->value), R"({"limit":6,"other":1})");
  // Every other rule holds.
  EXPECT_EQ(parse_json_noting_repeats(std::string(100'000, '[') + std::string(100'000, ']')).error(),
            "too deeply nested");
  EXPECT_FALSE(parse_json_noting_repeats(R"({"a":1} x)"));
}

TEST(FieldReaders, CountsAcceptOnlyPlainNonNegativeIntegers) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> expected;  // nullopt: rejected
  };
  // The spelling decides, not the value: 5.0 and 1e2 are whole numbers but parse as floats, so
  // they are refused.
  const Case cases[] = {
      {"5", 5},       {"0", 0},         {"18446744073709551615", UINT64_MAX},
      {"5.0", {}},    {"-1", {}},       {"\"5\"", {}},
      {"true", {}},   {"1e2", {}},      {"0.5", {}},
      {"[]", {}},     {"{}", {}},
      {"18446744073709551616", {}},  // past uint64: nlohmann makes it a float
  };
  for (const auto& c : cases) {
    auto doc = parse_json(std::string(R"({"n": )") + c.value + "}");
    // The document itself must parse, so that a rejection below comes from the reader.
    ASSERT_TRUE(doc) << c.value;
    auto n = field::count(*doc, "n");
    if (c.expected) {
      ASSERT_TRUE(n) << c.value << ": " << n.error();
      // A reader's success is itself an optional, because an absent field is a success with no
      // value.
      EXPECT_EQ(*n, c.expected) << c.value;
    } else {
      ASSERT_FALSE(n) << c.value;
      EXPECT_EQ(n.error(), "expected a count") << c.value;
    }
    EXPECT_EQ(is_count((*doc)["n"]), c.expected.has_value()) << c.value;
    // as_count folds a mismatch into nullopt, where field::count keeps it apart as an error.
    EXPECT_EQ(as_count((*doc)["n"]), c.expected) << c.value;
  }
}

TEST(FieldReaders, ValuesBuiltInCodeReadLikeParsedOnes) {
  // The library stores an int given in code as signed, but a parsed 7 as unsigned. A reader that
  // looked only for the unsigned kind would refuse the first of these.
  Json j = {{"signed", 7}, {"negative", -7}, {"float", 7.0}};
  EXPECT_EQ(field::count(j, "signed").value(), 7u);
  EXPECT_FALSE(field::count(j, "negative"));
  EXPECT_FALSE(field::count(j, "float"));
}

TEST(FieldReaders, AbsentOrNullIsNoneForEveryReader) {
  auto doc = parse_json(R"({"gone": null})").value();
  // A null and a missing key give the same result, so a caller cannot tell them apart. Calling
  // value() on a failure would throw, so each line also checks that the read succeeded.
  for (std::string_view key : {"gone", "missing"}) {
    EXPECT_EQ(field::count(doc, key).value(), std::nullopt);
    EXPECT_EQ(field::integer(doc, key).value(), std::nullopt);
    EXPECT_EQ(field::number(doc, key).value(), std::nullopt);
    EXPECT_EQ(field::string(doc, key).value(), std::nullopt);
    EXPECT_EQ(field::boolean(doc, key).value(), std::nullopt);
  }
}

TEST(FieldReaders, EachReaderTakesItsTypeAndNamesTheMismatch) {
  // "big" is 2^63, one past the largest signed 64-bit integer: a valid number in the document, but
  // out of range for field::integer. "u" is stored as unsigned and still has to read as an
  // integer.
  auto doc = parse_json(
                 R"({"s": "text", "b": false, "i": -12, "u": 12, "f": 2.5, "big": 9223372036854775808})")
                 .value();
  EXPECT_EQ(field::string(doc, "s").value(), "text");
  EXPECT_EQ(field::boolean(doc, "b").value(), false);
  EXPECT_EQ(field::integer(doc, "i").value(), -12);
  EXPECT_EQ(field::integer(doc, "u").value(), 12);
  EXPECT_EQ(field::number(doc, "f").value(), 2.5);
  EXPECT_EQ(field::number(doc, "i").value(), -12.0);

  EXPECT_EQ(field::string(doc, "b").error(), "expected a string");
  EXPECT_EQ(field::boolean(doc, "s").error(), "expected a boolean");
  // Numbers are not taken for truth values, nor, further down, booleans for numbers.
  EXPECT_EQ(field::boolean(doc, "u").error(), "expected a boolean");
  EXPECT_EQ(field::integer(doc, "f").error(), "expected an integer");
  EXPECT_EQ(field::integer(doc, "big").error(), "expected an integer");
  EXPECT_EQ(field::integer(doc, "s").error(), "expected an integer");
  EXPECT_EQ(field::number(doc, "s").error(), "expected a number");
  EXPECT_EQ(field::number(doc, "b").error(), "expected a number");

  // Reading a field of something that is not an object is a failure, not a throw.
  EXPECT_FALSE(field::string(Json::array({1}), "s"));
  EXPECT_FALSE(field::count(Json("x"), "n"));
}

TEST(DumpJson, ReplacesInvalidUtf8) {
  // Neither byte can occur in UTF-8, and each becomes a U+FFFD of its own (EF BF BD) instead of
  // one for the pair. The original bytes cannot be recovered from the dump.
  Json j = {{"s", std::string("ok\xff\xfe!")}};
  EXPECT_EQ(dump_json(j), "{\"s\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD!\"}");
  EXPECT_EQ(dump_json(j, true), R"({"s":"ok\ufffd\ufffd!"})");
  EXPECT_EQ(dump_json_pretty(j, 2), "{\n  \"s\": \"ok\xEF\xBF\xBD\xEF\xBF\xBD!\"\n}");
}

TEST(DumpJson, AsciiFormEscapesEveryNonAsciiCharacter) {
  struct Case {
    std::string in, plain, ascii;
  };
  // A character past U+FFFF needs a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
  // ten bits, 0x3D, give d83d and lower ten, 0x200, give de00.
  const Case cases[] = {
      {"é", "\"é\"", R"("\u00e9")"},
      {"😀", "\"😀\"", R"("\ud83d\ude00")"},
      {"a\u2028b", "\"a\u2028b\"", R"("a\u2028b")"},
      {"tab\t\"q\"", R"("tab\t\"q\"")", R"("tab\t\"q\"")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_json(Json(c.in)), c.plain);
    EXPECT_EQ(dump_json(Json(c.in), true), c.ascii);
    // Either form reads back to the same text.
    EXPECT_EQ(parse_json(dump_json(Json(c.in), true)).value(), Json(c.in));
  }
}

TEST(FirstJsonValue, FindsTheFirstCompleteValueInProse) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;  // compact dump
  };
  // Only objects and arrays count as values here, so 42 and "text" alone give nothing. The
  // earliest complete value wins, not the longest: the list is returned and the map after it
  // ignored.
  const Case cases[] = {
      {R"({"a":1})", R"({"a":1})"},
      {"Here you go:\n```json\n{\"items\": [1, 2]}\n```\nAnything else?", R"({"items":[1,2]})"},
      {"The list is [1, \"two\"] and the map {\"k\": null}.", R"([1,"two"])"},
      // Braces in prose that are not JSON are passed over.
      {"I think {maybe} this: {\"ok\": true}", R"({"ok":true})"},
      // A string holding a closing brace does not end the value early.
      {R"(x {"s": "a } b", "t": "[\"]"} y)", R"({"s":"a } b","t":"[\"]"})"},
      // An outer value that fails leaves its inner ones as candidates.
      {R"({"a": 1, oops {"b": 2}})", R"({"b":2})"},
      // Duplicate keys make a candidate invalid like any other fault.
      {R"({"a": 1, "a": 2} then [3])", "[3]"},
      {"no json here", std::nullopt},
      {"{\"unfinished\": [1, 2", std::nullopt},
      {"42 and \"text\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = first_json_value(c.text);
    if (c.expected) {
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(dump_json(*v), *c.expected) << c.text;
    } else {
      EXPECT_FALSE(v) << c.text;
    }
  }
}

TEST(FirstJsonValue, HostileBracketsStillEndWithTheRightAnswer) {
  // Each of these would take a full scan or a full parse per bracket if
  // candidates were judged one by one.
  const std::string unclosed = std::string(100'000, '[') + R"({"a": 1})";
  // None of the opening brackets is ever closed, so the object at the very end is the only
  // complete value.
  EXPECT_EQ(dump_json(first_json_value(unclosed).value()), R"({"a":1})");

  const std::string nested = std::string(100'000, '[') + std::string(100'000, ']');
  auto v = first_json_value(nested);
  ASSERT_TRUE(v);  // the outermost value nesting few enough levels to be read
  // The count starts at 1 for the outermost array and grows with each step into a first element,
  // until the innermost, empty one. 512 is parse_json's own limit, so the outer 99,488 brackets
  // were passed over.
  int levels = 1;
  for (const Json* p = &*v; !p->empty(); p = &(*p)[0]) ++levels;
  EXPECT_EQ(levels, 512);
}

}  // namespace
}  // namespace ovel::text
