// The output guards and the two answer readers: markup removal, clipping,
// sentence splitting, amounts in cents, the date and amount guards, and the
// readers that put them together.
#include "brief/answers.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <unordered_set>

#include "brief/guards.h"
#include "brief/markup.h"

namespace ovel::brief {
namespace {

using Opt = std::optional<std::string>;

TEST(Markup, TakesTheFirstObjectSpanOnly) {
  EXPECT_EQ(json_object(R"(Here you go: {"a":1} thanks)")->dump(), R"({"a":1})");
  EXPECT_EQ(json_object("```json\n{\"a\":{\"b\":2}}\n```")->dump(), R"({"a":{"b":2}})");
  for (const char* none : {R"({"a":1} {"b":2})", R"({"a":1)", "} {", "no object", R"({"a":1,"a":2})", ""})
    EXPECT_FALSE(json_object(none)) << none;
}

TEST(Markup, ReducesMarkdownToBoldAndPlainText) {
  struct Row {
    const char* in;
    const char* bold;
    const char* plain;
  };
  const Row rows[] = {
      {"# Plan\n- first _point_\n- second\n\nNext", "Plan first point second\n\nNext",
       "Plan first point second\n\nNext"},
      {"**Pay the [invoice](inv-42)** now", "**Pay the invoice** now", "Pay the invoice now"},
      {"snake_case and _word_ and __init__", "snake_case and word and init", "snake_case and word and init"},
      {"#1 priority", "1 priority", "1 priority"},
      {"## * `code` *soft* ***x***", "code soft **x**", "code soft x"},
      {"\u2022 bullet\r\n* star\r\n+ plus", "bullet star + plus", "bullet star + plus"},
      {"a\n\n\n\nb\n   \nc", "a\n\nb\n\nc", "a\n\nb\n\nc"},
      {"caf\u00e9_cr\u00e8me \u0663_\u0664", "caf\u00e9_cr\u00e8me \u0663_\u0664", "caf\u00e9_cr\u00e8me \u0663_\u0664"},
      {"[a](b) [c](d", "a [c](d", "a [c](d"},
      {"  \n\n", "", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(only_bold(r.in), r.bold) << r.in;
    EXPECT_EQ(plain(r.in), r.plain) << r.in;
  }
}

TEST(Markup, SplitsSentencesOnlyAtTerminatorsBeforeABlank) {
  using V = std::vector<std::string>;
  EXPECT_EQ(sentences("e.g. the fund"), (V{"e.g.", "the fund"}));
  EXPECT_EQ(sentences("release 2.0 ships"), (V{"release 2.0 ships"}));
  EXPECT_EQ(sentences("Raised $1.5m. Now?! Yes!\n\tNo"), (V{"Raised $1.5m.", "Now?!", "Yes!", "No"}));
  EXPECT_EQ(sentences("  \n "), V{});
  EXPECT_EQ(sentences("a .  b."), (V{"a .", "b."}));
}

TEST(Cents, ReadsNumbersWithScales) {
  const std::string too_long(400, '9');
  struct Row {
    const char* number;
    std::optional<std::string_view> scale;
    std::optional<std::int64_t> cents;
  };
  const Row rows[] = {
      {"5,000", std::nullopt, 500'000},
      {"2.5", "M", 250'000'000},
      {"0.125", std::nullopt, 13},
      {"1.005", std::nullopt, 100},
      {"3", "bn", 300'000'000'000},
      {"3", "B", 300'000'000'000},
      {"12", "k", 1'200'000},
      {"7", "mm", 700'000'000},
      {"7", "dollars", 700},
      {",,,", std::nullopt, std::nullopt},
      {"\u0663", std::nullopt, std::nullopt},
      {"99999999999999999999999", "bn", std::numeric_limits<std::int64_t>::max()},
      {too_long.c_str(), std::nullopt, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(cents(r.number, r.scale), r.cents) << r.number;
}

TEST(Guards, KeepOnlyAmountsTheEvidenceHolds) {
  struct Row {
    const char* evidence;
    const char* text;
    const char* kept;
    std::size_t removed;
  };
  const Row rows[] = {
      {"Invoice of $4,200 due", "Pay the $4,200 invoice. Pay the $4,500 invoice.", "Pay the $4,200 invoice.", 1},
      {"raised 2.5m", "They raised $2.5m. Or $2.5 per share.", "They raised $2.5m. Or $2.5 per share.", 0},
      {"3 bn", "A \u00a33b round.", "A \u00a33b round.", 0},
      {"3,000,000,000", "A \u00a33b round.", "A \u00a33b round.", 0},
      {"3bn", "A \u00a33b round.", "A \u00a33b round.", 0},
      {"3b", "A \u00a33b round.", "", 1},
      {"5 euros", "Send $5. Send 5 usd. Send 5 pounds.", "Send $5. Send 5 usd. Send 5 pounds.", 0},
      {"", "Owe \u20ac10. Meet 12 people. Buy 3 items.", "Meet 12 people. Buy 3 items.", 1},
      {"$10", "One $10 and one $11.\n\nAll $11.\n\nDone.", "Done.", 2},
      {"", "  Ragged   text.\nMore\n\n\n\nParagraph  ", "Ragged text. More\n\nParagraph", 0},
  };
  for (const Row& r : rows) {
    const auto got = guard_amounts(r.text, r.evidence);
    EXPECT_EQ(got.text, r.kept) << r.evidence << " / " << r.text;
    EXPECT_EQ(got.removed, r.removed) << r.evidence << " / " << r.text;
  }
}

TEST(Guards, KeepOnlyDaysTheEvidenceHolds) {
  const auto got = guard_dates("Pay by March 14. Meet on 2026-03-20.\n\nCall on 3/21. Ship it.\n\nOn 2026-03-22.",
                               "Invoice due 2026-03-14; call 03/21.");
  EXPECT_EQ(got.text, "Pay by March 14.\n\nCall on 3/21. Ship it.");
  EXPECT_EQ(got.removed, 2u);
  const auto same = guard_dates("On 2026-03-22. Fine. On 2026-03-22.", "");
  EXPECT_EQ(same.text, "Fine.");
  EXPECT_EQ(same.removed, 2u);
  const auto undated = guard_dates("  Ragged   text.\nMore\n\n\n\nParagraph  ", "");
  EXPECT_EQ(undated.text, "Ragged text. More\n\nParagraph");
  EXPECT_EQ(undated.removed, 0u);
}

// A character outside ASCII that no pattern reads, after a line break, so
// that an evidence with it is read through its ASCII image and means the
// same.
constexpr std::string_view kBeyondAscii = "\n\u00b7";

TEST(Guards, PreparedEvidenceAndScannersGiveTheOneShotResults) {
  const std::string_view evidence[] = {
      "Invoice of $4,200 due 2026-03-14; call 03/21. Raised 2.5m, then 3 bn and 1,2_ and 12_ and 1.23x and 5,000,",
      "Fees: 1.2.3 and 7mm, 7 MMx, 9 k, 4 BN. 10\tK 11\nm 5  k; Sept. 5th, March 7 and 1/2/345678.",
      "", "no figures at all", "2026-03-07/08 $99,999.99 EUR 12 dollars 0.125 1.005",
      // Too long a run for the number scanner: the pattern reads it.
      "Total 1,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000.5 and $7",
  };
  const std::string_view texts[] = {
      "Pay the $4,200 invoice by March 14. Pay $4,500 on 2026-03-20.\n\nCall on 3/21. Send 2.5m usd.",
      "Owe \u20ac9 by 9/5. Owe $7 on Sept 5. Meet 12 people. A $1.2 fee, a $7mm fee and $4b.",
      "Nothing dated. Nothing priced.",
      "",
  };
  for (std::string_view e : evidence) {
    const KnownDays days(e);
    const KnownAmounts amounts(e);
    const std::string wide = std::string(e) + std::string(kBeyondAscii);
    EXPECT_EQ(amounts.known(), KnownAmounts(wide).known()) << e;
    EXPECT_EQ(amounts.known(), amounts_by_pattern(e)) << e;
    EXPECT_EQ(days.days(), KnownDays(wide).days()) << e;
    for (std::string_view t : texts) {
      const auto dated = guard_dates(t, e);
      const auto priced = guard_amounts(t, e);
      EXPECT_EQ(days.guard(t).text, dated.text) << e << " / " << t;
      EXPECT_EQ(days.guard(t).removed, dated.removed) << e << " / " << t;
      EXPECT_EQ(amounts.guard(t).text, priced.text) << e << " / " << t;
      EXPECT_EQ(amounts.guard(t).removed, priced.removed) << e << " / " << t;
    }
  }

  // The number scanner against the pattern over random texts of the pieces
  // its choices turn on.
  const std::string_view pieces[] = {"1", "23", ",", ".", " ", "\t", "\n", "k", "K", "m", "mm", "M", "b", "bn",
                                     "BN", "n", "x", "_", "$", "4,200", "2.5", "s"};
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), length(1, 24);
  for (int i = 0; i < 5000; ++i) {
    std::string e;
    for (std::size_t n = length(rng); n > 0; --n) e += pieces[piece(rng)];
    ASSERT_EQ(KnownAmounts(e).known(), amounts_by_pattern(e)) << e;
    ASSERT_EQ(KnownAmounts(e).known(), KnownAmounts(e + std::string(kBeyondAscii)).known()) << e;
  }
}

TEST(Guards, NumberScannerReadsTextBeyondAsciiAsThePatternDoes) {
  using Amounts = std::unordered_set<std::int64_t>;
  struct Case {
    std::string_view evidence;
    Amounts known;
  };
  const Case cases[] = {
      // A digit of another script is matched but reads as no number.
      {"\u0663\u0664 and 5", {500}},
      {"1\u0662", {}},
      // A word character beyond ASCII holds off the boundary after a number
      // or a scale; one that is not a word character does not.
      {"12\u00e9", {}},
      {"12\u2019", {1200}},
      {"12m\u00e9", {}},
      {"\u00e912", {1200}},
      {"2.5m\u4e2d", {200}},  // only "2" stands before a boundary
      {"2.5m\U0001F600", {250, 250'000'000}},
      // Spaces of other kinds before a scale.
      {"12\u00a0k", {1200, 1'200'000}},
      {"12\u3000bn", {1200, 1'200'000'000'000}},
      // The Kelvin sign is a caseless "k" to the pattern, but not a scale of a thousand.
      {"5\u212a", {500}},
      {"caf\u00e9 $4,200 na\u00efve 3 bn \u20ac9", {420'000, 300, 300'000'000'000, 900}},
      // Not well-formed: the pattern matches nothing.
      {"$4,200 \xff", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(amounts_by_pattern(c.evidence), c.known) << c.evidence;
    EXPECT_EQ(KnownAmounts(c.evidence).known(), c.known) << c.evidence;
  }

  const std::string_view pieces[] = {"1",      "23",     ",",      ".",      " ",      "\n",     "k",      "K",
                                     "m",      "mm",     "b",      "bn",     "n",      "x",      "_",      "4,200",
                                     "2.5",    "\u00e9", "\u00c9", "\u4e2d", "\U0001F600", "\u0301", "\u0663",
                                     "\u0967", "\u00a0", "\u3000", "\u2019", "\u212a", "\u017f", "\u20ac",
                                     "\u00b7", "\xff"};
  std::mt19937 rng(23);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), length(1, 24);
  for (int i = 0; i < 5000; ++i) {
    std::string e;
    for (std::size_t n = length(rng); n > 0; --n) e += pieces[piece(rng)];
    ASSERT_EQ(KnownAmounts(e).known(), amounts_by_pattern(e)) << e;
  }
}

TEST(ReadBrief, CleansGuardsAndCapsTheAnswer) {
  const std::string evidence = "Invoice of $4,200 due 2026-03-14";
  struct Row {
    const char* name;
    std::string answer;
    std::optional<ReadBrief> want;
  };
  const std::string long_headline(400, 'h');
  const std::string wide_headline = std::string(299, 'h') + "\u00e9";
  const Row rows[] = {
      {"prose around the object", R"(Sure. {"headline":"**Pay** Ana","content":"Pay the **$4,200**."} Bye)",
       ReadBrief{"Pay the **$4,200**.", "Pay Ana", 0}},
      {"unsupported sentences counted", R"({"headline":"Today","content":"Pay $4,500. Meet on 2026-03-20. Go."})",
       ReadBrief{"Go.", "Today", 2}},
      {"headline with an unsupported amount dropped, not counted",
       R"({"headline":"Pay $9","content":"Pay the $4,200 invoice."})", ReadBrief{"Pay the $4,200 invoice.", {}, 0}},
      {"headline dates are not guarded", R"({"headline":"Due 2026-04-01","content":"Go."})",
       ReadBrief{"Go.", "Due 2026-04-01", 0}},
      {"content missing: the headline stands in", R"({"headline":"**Call** Bo"})", ReadBrief{"Call Bo", {}, 0}},
      {"content not a string", R"({"headline":"Call Bo","content":["x"]})", ReadBrief{"Call Bo", {}, 0}},
      {"content all removed: the headline stands in", R"({"headline":"Call Bo","content":"Pay $1."})",
       ReadBrief{"Call Bo", {}, 1}},
      {"headline not a string", R"({"headline":7,"content":"Go."})", ReadBrief{"Go.", {}, 0}},
      {"headline blank after markup", R"({"headline":"** **","content":"Go."})", ReadBrief{"Go.", {}, 0}},
      {"long headline clipped", R"({"headline":")" + long_headline + R"(","content":"Go."})",
       ReadBrief{"Go.", std::string(300, 'h'), 0}},
      {"clipped before a wide character", R"({"headline":")" + wide_headline + R"(","content":"Go."})",
       ReadBrief{"Go.", std::string(299, 'h'), 0}},
      {"bold capped at five", R"({"content":"**1** **2** **3** **4** **5** **6** **7**"})",
       ReadBrief{"**1** **2** **3** **4** **5** 6 7", {}, 0}},
      {"unpaired marker", R"({"content":"a **b** c **d"})", ReadBrief{"a **b** c d", {}, 0}},
      {"nothing usable", R"({"headline":"","content":"  "})", std::nullopt},
      {"two objects", R"({"content":"a"} {"content":"b"})", std::nullopt},
      {"no closing brace", R"({"content":"a")", std::nullopt},
  };
  for (const Row& r : rows) {
    const auto got = read_brief(r.answer, evidence);
    ASSERT_EQ(got.has_value(), r.want.has_value()) << r.name;
    if (!got) continue;
    EXPECT_EQ(got->content, r.want->content) << r.name;
    EXPECT_EQ(got->headline, r.want->headline) << r.name;
    EXPECT_EQ(got->removed, r.want->removed) << r.name;
  }
  const std::string huge = R"({"content":")" + std::string(40'000, 'x') + R"("})";
  EXPECT_EQ(read_brief(huge, evidence)->content.size(), kContentBytes);
}

TEST(ReadNarrative, GuardsContentAndSectionsAndBoundsTheNumbers) {
  // The prompt names a date the evidence does not: the earlier narrative's.
  const std::string prompt = "Earlier: the board meets 2026-05-01.\nEvidence: fee $300.";
  const std::string evidence = "Evidence: fee $300.";
  const auto read = [&](std::string_view answer, std::int64_t previous = 0) {
    return read_narrative(answer, prompt, evidence, previous);
  };

  const auto n = read(R"({"content":"You run **Kiln**.\nThe board meets 2026-05-01. Fee $400.",
     "sections":{"business":"The board meets 2026-05-01.","currentAsks":"The board meets 2026-05-01. Pay $300.",
                 "people":"  ","priorities":7,"relationshipMap":"[Ana](x) is **key**.","other":"skipped"},
     "confidence":1.7})",
                      4);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->content, "You run **Kiln**. The board meets 2026-05-01.");
  EXPECT_EQ(n->sections, (Sections{{"business", "The board meets 2026-05-01."},
                                   {"currentAsks", "Pay $300."},
                                   {"relationshipMap", "Ana is key."}}));
  EXPECT_EQ(n->version, 5);
  EXPECT_EQ(n->confidence, 1.0);

  const std::pair<const char*, double> confidences[] = {
      {R"({"content":"c","confidence":-2})", 0.0},
      {R"({"content":"c"})", 0.1},
      {R"({"content":"c","confidence":"0.5"})", 0.1},
      {R"({"content":"c","confidence":0.42})", 0.42},
  };
  for (const auto& [answer, confidence] : confidences) {
    const auto c = read(answer);
    ASSERT_TRUE(c) << answer;
    EXPECT_EQ(c->confidence, confidence) << answer;
    EXPECT_EQ(c->version, 1) << answer;
    EXPECT_TRUE(c->sections.empty());
  }

  // A stored version at the top of the range stays there instead of overflowing.
  const auto top = read(R"({"content":"c"})", std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(top);
  EXPECT_EQ(top->version, std::numeric_limits<std::int64_t>::max());

  for (const char* none : {R"({"sections":{"business":"b"}})", R"({"content":"Fee $999."})", "[1]", "none"})
    EXPECT_FALSE(read(none)) << none;

  const std::string big = R"({"content":")" + std::string(40'000, 'c') + R"(","sections":{"people":")" +
                          std::string(5'000, 'p') + R"("}})";
  const auto clipped = read(big);
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->content.size(), kNarrativeBytes);
  EXPECT_EQ(clipped->sections.at("people").size(), kSectionBytes);
}

}  // namespace
}  // namespace ovel::brief
