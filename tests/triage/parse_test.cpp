// Reading the model's answer: where the array is found, how each element is
// read, and the one problem sentence that says what was lost.
#include "triage/parse.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace ovel::triage {
namespace {

using obligations::Claim;
using obligations::Verdict;

// One complete element, with `extra` spliced in before its closing brace.
std::string element(std::string_view action = "Send the deck", std::string_view extra = "") {
  // Doubled braces print as one, so element("A") gives {"action": "A", "quote": "Could you send
  // the deck?", "messageId": "m1"}. `extra` must bring its own leading comma. Neither argument is
  // escaped for JSON, so a quote or backslash in one changes the structure of the element.
  return fmt::format(R"({{"action": "{}", "quote": "Could you send the deck?", "messageId": "m1"{}}})", action, extra);
}

std::vector<std::string> actions(const ClaimReading& r) {
  std::vector<std::string> out;
  for (const Claim& c : r.claims) out.push_back(c.action);
  return out;
}

// The text taken runs from the first "[" to the last "]" once reasoning has been removed. That is
// why an object around the array does no harm, while two arrays with prose between them are read
// as one broken text. In the cut-off case the last "]" is the one in "Send [draft]", so the taken
// text ends inside a string and the reader reports Eof, not Syntax.
TEST(ParseClaims, FindsTheArrayOrSaysWhyNot) {
  struct Case {
    std::string name;
    std::string answer;
    std::vector<std::string> actions;
    std::optional<std::string> problem;  // the sentence, or its start where the position does not matter
  };
  const std::vector<Case> cases = {
      {"reasoning then empty", "<think>x</think>\n[]", {}, std::nullopt},
      {"unclosed reasoning hides the array", "<think>here: [" + element() + "]", {}, "no array in the answer"},
      {"thinking tag", "<thinking>[1]</thinking>[" + element("A") + "]", {"A"}, std::nullopt},
      {"prose only", "Nothing is owed here.", {}, "no array in the answer"},
      {"no closing bracket", "[" + element(), {}, "no array in the answer"},
      {"closes before it opens", "] and then [", {}, "the array closes before it opens"},
      {"array inside an object after prose",
       "Here is what I found:\n{\"obligations\": [" + element("A") + ", " + element("B") + "]}",
       {"A", "B"},
       std::nullopt},
      {"two arrays with prose between", "[" + element("A") + "] and also [" + element("B") + "]", {}, "Syntax at "},
      {"cut off after a bracket inside a quote", R"([{"action": "Send [draft]", "quote": "see)", {}, "Eof at "},
  };
  for (const Case& c : cases) {
    const ClaimReading r = parse_claims_detail(c.answer);
    // Checked for the failing cases too: an answer with a problem here must yield no claims at
    // all.
    EXPECT_EQ(actions(r), c.actions) << c.name;
    // An ASSERT, because the block below dereferences `r.problem` once `c.problem` is set. It ends
    // the whole test, so later cases do not run after a mismatch.
    ASSERT_EQ(r.problem.has_value(), c.problem.has_value()) << c.name;
    if (c.problem) {
      EXPECT_TRUE(r.problem->starts_with(*c.problem)) << c.name << ": " << *r.problem;
    }
  }
}

TEST(ParseClaims, ReportsTheReadersClassAndPositionInTheTakenText) {
  struct Case {
    std::string answer;
    std::string problem;
  };
  const std::vector<Case> cases = {
      // Counted from the first "[", not from the start of the answer.
      {"Sure!\n[\n  {\"action\": tru}\n]", "Syntax at line 2 column 17"},
      // Columns count characters, not bytes.
      {"[\"é\" x]", "Syntax at line 1 column 6"},
      // A raw line feed the repair escaped still counts as a line break.
      {"[\"a\nb\" x]", "Syntax at line 2 column 4"},
      {"[\"unterminated]", "Eof at line 1 column 15"},
      {"[1e400]", "Syntax at line 1 column 6"},
      {"[\"\xff\"]", "Syntax at line 1 column 3"},
      {R"(["\ud800"])", "Syntax at line 1 column 9"},
  };
  for (const Case& c : cases) {
    const ClaimReading r = parse_claims_detail(c.answer);
    EXPECT_TRUE(r.claims.empty()) << c.answer;
    // Compares the whole sentence, so a changed position fails here, unlike the prefix check in
    // the test above. An absent problem does not equal any string and fails too.
    EXPECT_EQ(r.problem, c.problem) << c.answer;
  }
}

// Arrays may nest 512 deep. At that depth the text still parses, and its single element is an
// array without the seven values of a claim, hence the shape problem instead of a syntax one.
TEST(ParseClaims, NestingPastTheCapIsASyntaxProblem) {
  const std::string fine = std::string(512, '[') + std::string(512, ']');
  EXPECT_EQ(parse_claims_detail(fine).problem, "1 of 1 elements had the wrong shape");
  const std::string deep = std::string(513, '[') + std::string(513, ']');
  EXPECT_EQ(parse_claims_detail(deep).problem, "Syntax at line 1 column 513");
  // The position stays at 513 however many brackets follow, which shows that the reader stops at
  // the first one past the cap and does not descend further.
  const std::string hostile = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(parse_claims_detail(hostile).problem, "Syntax at line 1 column 513");
}

// An object is read by its keys, an array by position and only with exactly seven values. Two
// different names for one field make the element unreadable even when the values agree or one is
// null. This differs from the same key written twice, where the last value wins.
TEST(ParseClaims, ReadsAnElementByKeyOrByPosition) {
  struct Case {
    std::string name;
    std::string element;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"aliases", R"({"action": "A", "quote": "q", "id": "m1", "owner": "dana@x.com"})", true},
      {"snake case", R"({"action": "A", "quote": "q", "message_id": "m1", "owed_by": "dana@x.com"})", true},
      {"two names of the debtor", R"({"action": "A", "quote": "q", "id": "m1", "owner": "a", "owedBy": "b"})", false},
      {"two names of the message", R"({"action": "A", "quote": "q", "id": "m1", "messageId": "m1"})", false},
      {"null beside its alias still counts", R"({"action": "A", "quote": "q", "id": "m1", "owner": null, "owedBy": "b"})", false},
      {"confidence as a string", R"({"action": "A", "quote": "q", "id": "m1", "confidence": "0.9"})", false},
      {"action as a number", R"({"action": 5, "quote": "q", "id": "m1"})", false},
      {"due as an object", R"({"action": "A", "quote": "q", "id": "m1", "due": {}})", false},
      {"unknown keys ignored", R"({"action": "A", "quote": "q", "id": "m1", "why": [1, 2]})", true},
      {"seven values", R"(["A", "dana@x.com", "q", "m1", "done", "Friday", 0.8])", true},
      {"seven values with nulls", R"(["A", null, "q", "m1", null, null, null])", true},
      {"six values", R"(["A", "dana@x.com", "q", "m1", "done", "Friday"])", false},
      {"eight values", R"(["A", "dana@x.com", "q", "m1", "done", "Friday", 0.8, 1])", false},
      {"seven values, confidence a string", R"(["A", "d", "q", "m1", "open", null, "0.8"])", false},
      {"a string", R"("Send the deck")", false},
      {"a number", "3", false},
      {"true", "true", false},
      {"null", "null", false},
  };
  for (const Case& c : cases) {
    const ClaimReading r = parse_claims_detail("[" + c.element + "]");
    EXPECT_EQ(r.claims.size(), c.readable ? 1u : 0u) << c.name;
    // The optional is spelled out because std::nullopt and a plain string have no common type for
    // the conditional operator.
    EXPECT_EQ(r.problem, c.readable ? std::nullopt : std::optional<std::string>("1 of 1 elements had the wrong shape"))
        << c.name;
  }
  // The table above checks only whether an element is readable; from here on the values must also
  // land in the right fields.
  const ClaimReading aliased = parse_claims_detail(R"([{"action": "A", "quote": "q", "id": "m7", "owner": "dana@x.com"}])");
  ASSERT_EQ(aliased.claims.size(), 1u);
  EXPECT_EQ(aliased.claims[0].message_id, "m7");
  EXPECT_EQ(aliased.claims[0].owed_by, "dana@x.com");
  // The order is action, debtor, quote, message, status, due, confidence. All seven values differ,
  // so two swapped positions would show. "done" and 0.8 also differ from the defaults open and
  // 0.5, so a value that was skipped would show as well.
  const ClaimReading positional = parse_claims_detail(R"([["A", "dana@x.com", "q", "m1", "done", "Friday", 0.8]])");
  ASSERT_EQ(positional.claims.size(), 1u);
  const Claim& p = positional.claims[0];
  EXPECT_EQ(p.action, "A");
  EXPECT_EQ(p.owed_by, "dana@x.com");
  EXPECT_EQ(p.quote, "q");
  EXPECT_EQ(p.message_id, "m1");
  EXPECT_EQ(p.status, Verdict::done);
  EXPECT_EQ(p.due, "Friday");
  EXPECT_DOUBLE_EQ(p.confidence, 0.8);
}

TEST(ParseClaims, MapsEachFieldAsTheModelMeantIt) {
  // Reads one element with `extra` spliced in. The size check is an EXPECT because ASSERT macros
  // return void and cannot be used in a lambda that returns a Claim; the empty Claim keeps the
  // index from reading past an empty vector.
  const auto one = [](std::string_view extra) {
    const ClaimReading r = parse_claims_detail("[" + element("Send the deck", extra) + "]");
    EXPECT_EQ(r.claims.size(), 1u) << extra;
    return r.claims.empty() ? Claim{} : r.claims[0];
  };
  // A key written twice keeps its last value.
  EXPECT_EQ(one(R"(, "action": "Send the signed deck")").action, "Send the signed deck");
  // Texts stay as sent.
  EXPECT_EQ(parse_claims_detail(R"([{"action": "  Send it ", "quote": " q ", "id": " m1"}])").claims.at(0).action,
            "  Send it ");

  struct Status {
    std::string sent;
    Verdict verdict;
  };
  // Statuses match exactly, without trimming or folding case, so "Done" and " done" fall back to
  // open just as the unknown word "waiting" does. An unknown status does not drop the claim.
  for (const Status& s : std::vector<Status>{{"open", Verdict::open},
                                             {"done", Verdict::done},
                                             {"completed", Verdict::done},
                                             {"resolved", Verdict::done},
                                             {"Done", Verdict::open},
                                             {" done", Verdict::open},
                                             {"not owed", Verdict::not_owed},
                                             {"not_owed", Verdict::not_owed},
                                             {"waiting", Verdict::open}}) {
    EXPECT_EQ(one(fmt::format(R"(, "status": "{}")", s.sent)).status, s.verdict) << s.sent;
  }
  // A missing status also reads as open.
  EXPECT_EQ(one("").status, Verdict::open);

  struct Due {
    // Raw JSON, quotes included, so that the string "null" and the bare null can be told apart.
    std::string json;
    std::optional<std::string> due;
  };
  // The string "null" and a text of blanks count as no due date. "None" is kept as a text, and a
  // real text keeps its outer spaces.
  for (const Due& d : std::vector<Due>{{R"("null")", std::nullopt},
                                       {R"("   ")", std::nullopt},
                                       {"null", std::nullopt},
                                       {R"("None")", "None"},
                                       {R"(" by Friday ")", " by Friday "}}) {
    EXPECT_EQ(one(R"(, "due": )" + d.json).due, d.due) << d.json;
  }

  struct Confidence {
    std::string json;
    double value;
  };
  // Numbers are clamped to the range 0 to 1: 7 and 1e2 become 1.0, -3 becomes 0.0. A null takes
  // the same default of 0.5 as a missing key.
  for (const Confidence& c : std::vector<Confidence>{{"7", 1.0}, {"-3", 0.0}, {"0.35", 0.35}, {"1e2", 1.0}, {"null", 0.5}}) {
    EXPECT_DOUBLE_EQ(one(R"(, "confidence": )" + c.json).confidence, c.value) << c.json;
  }
  // With only the three required texts sent, every other field checked here must hold its default.
  const Claim plain = one("");
  EXPECT_DOUBLE_EQ(plain.confidence, 0.5);
  EXPECT_EQ(plain.owed_by, "");
  EXPECT_EQ(plain.due_at, std::nullopt);
  EXPECT_EQ(plain.addressed, obligations::Addressed::unknown);
  EXPECT_EQ(plain.due_source, obligations::DueSource::None);
}

TEST(ParseClaims, DropsIncompleteElementsAndCountsWrongShapes) {
  // Five elements: two complete ones, two bare strings, and the object "B" that lacks its quote.
  const std::string answer = "[" + element("A") + R"(, "a string", {"action": "B", "messageId": "m1"}, "another", )" +
                             element("C") + "]";
  const ClaimReading r = parse_claims_detail(answer);
  EXPECT_EQ(actions(r), (std::vector<std::string>{"A", "C"}));
  // Only the two strings count as wrong shapes. "B" is dropped without being counted among them,
  // yet it still belongs to the total of 5.
  EXPECT_EQ(r.problem, "2 of 5 elements had the wrong shape");

  // Blank texts drop the element silently.
  const ClaimReading blank = parse_claims_detail(
      R"([{"action": " \t", "quote": "q", "id": "m1"}, {"action": "A", "quote": "q", "id": "\u00a0"}, {"action": "A", "quote": null, "id": "m1"}])");
  // The action is a space and a tab, the id a no-break space, the quote null. Each one alone is
  // enough to drop its element, so white space beyond ASCII counts as blank too.
  EXPECT_TRUE(blank.claims.empty());
  EXPECT_EQ(blank.problem, std::nullopt);
}

// JSON forbids raw control characters inside strings, so this answer parses only because they are
// escaped first. Decoding then turns the escapes back into the same characters, and the carriage
// return is neither lost nor merged with a line feed.
TEST(ParseClaims, RawLineBreaksInsideAQuoteReadBack) {
  const ClaimReading r =
      parse_claims_detail("[{\"action\": \"Send\tit\", \"quote\": \"first line\nsecond line\r\", \"id\": \"m1\"}]");
  ASSERT_EQ(r.claims.size(), 1u) << r.problem.value_or("");
  EXPECT_EQ(r.claims[0].quote, "first line\nsecond line\r");
  EXPECT_EQ(r.claims[0].action, "Send\tit");
}

TEST(EscapeRawControls, RepairsInsideStringsOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Two inputs need care in C++: "\x1f" is split from "b" because a hex escape would swallow the
  // "b" as another digit, and the text with a NUL gives its length, 7, because it would otherwise
  // end at the NUL.
  const std::vector<Case> cases = {
      {"[\"a\tb\"]", R"(["a\tb"])"},
      {"[\"a\nb\"]", R"(["a\nb"])"},
      {"[\"a\rb\"]", R"(["a\rb"])"},
      {"[\"a\x1f" "b\"]", R"(["a\u001fb"])"},
      {std::string("[\"a\0b\"]", 7), R"(["a\u0000b"])"},
      // Outside strings nothing changes.
      {"[1,\t2,\n3]", "[1,\t2,\n3]"},
      // An escaped quote does not end the string: the tab after it is inside.
      {"[\"a\\\"\tb\"]", R"(["a\"\tb"])"},
      // An escaped backslash does not escape the quote after it: the tab is outside.
      {"[\"a\\\\\"\t]", "[\"a\\\\\"\t]"},
      // The character after a backslash is copied as it stands.
      {"[\"a\\\tb\"]", "[\"a\\\tb\"]"},
      {"[\"é\t\"]", R"(["é\t"])"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_raw_controls(c.in), c.out) << c.in;
}

TEST(WithoutReasoning, RemovesEachBlockAndEverythingAfterAnUnclosedOne) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Tag names are case-sensitive, so <THINK> stays. In the third case the later <think> block is
  // found first, and the search goes on only behind it; the <thinking> block in front of it is
  // therefore left in place.
  const std::vector<Case> cases = {
      {"a<think>x</think>b<think>y</think>c", "abc"},
      {"a<thinking>x</thinking>b", "ab"},
      // "<think>" is looked for first, anywhere in the rest.
      {"a<thinking>x</thinking>b<think>y</think>c", "a<thinking>x</thinking>bc"},
      // A "<think>" block may close with "</thinking>" when no "</think>" follows.
      {"a<think>x</thinking>b", "ab"},
      {"a<think>x", "a"},
      {"a<THINK>x</THINK>b", "a<THINK>x</THINK>b"},
      {"no reasoning", "no reasoning"},
  };
  for (const Case& c : cases) EXPECT_EQ(without_reasoning(c.in), c.out) << c.in;
}

// Tells an answer that is an empty array from one that holds a value or no array. Reasoning is
// removed first: "<think>[1]</think>[]" says nothing, while in "<think>[]" the unclosed tag takes
// the array with it. Prose before the brackets is allowed, but a null or an empty object between
// them counts as content.
TEST(AnsweredNothing, OnlyBracketsAndWhiteSpace) {
  struct Case {
    std::string answer;
    bool nothing;
  };
  const std::vector<Case> cases = {
      {"[]", true},         {"[[]]", true},        {"[ \n ]", true},    {"Nothing: [ \t\r\n ]", true},
      {"<think>[1]</think>[]", true},              {"[{}]", false},     {"[null]", false},
      {"[1]", false},       {"no array", false},   {"][", false},       {"<think>[]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(answered_nothing(c.answer), c.nothing) << c.answer;
}

}  // namespace
}  // namespace ovel::triage
