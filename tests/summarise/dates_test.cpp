/*
 * Checks how dates are read out of text and how an answer loses the lines whose dates its source
 * does not support. date_claims() gives, for each date found, the month/day forms it may stand
 * for, and day_forms() gives the forms of a whole text as one set. claimed_forms() turns the first
 * into the second, so the two readers can be held against each other on chosen cases and on random
 * texts. The last tests cover the line filter and the building of a source text from messages.
 */
#include "summarise/dates.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ovel::summarise {
namespace {

// Forms are month/day without leading zeros, and the year is dropped. A slash date can be read
// either way, so it carries both forms, the one as written first: "07/03/2026" gives 7/3 and 3/7.
// When both readings agree, as in "3/3/26", there is a single form.
TEST(DateClaims, FormsOfEachNotation) {
  struct Case {
    std::string_view text;
    std::vector<DateClaim> claims;
  };
  const Case cases[] = {
      {"2026-03-07", {{"3/7"}}},
      {"07/03/2026", {{"7/3", "3/7"}}},
      {"03/07", {{"3/7", "7/3"}}},
      {"3/3/26", {{"3/3"}}},
      {"Mar. 07", {{"3/7"}}},
      {"March 7", {{"3/7"}}},
      {"MAY 1", {{"5/1"}}},
      {"june 30 and Jun 1", {{"6/30"}, {"6/1"}}},
      {"Sept 5th, Sep. 6 and September 7", {{"9/5"}, {"9/6"}, {"9/7"}}},
      {"by December 31st", {{"12/31"}}},
      // Every kind in text order, ISO first, then numeric, then month names.
      {"March 7, then 2026-03-08, then 1/2", {{"3/8"}, {"1/2", "2/1"}, {"3/7"}}},
      // Digits of any script are read by value.
      {"\u0667/\u0663", {{"7/3", "3/7"}}},
      {"2026-\u0660\u0663-\u0660\u0667", {{"3/7"}}},
      // No claim: day first, weekdays, words that only start like a month.
      {"7 March 2026", {}},
      {"Meeting on Tue", {}},
      {"Marketing 12 people", {}},
      {"Mayday 5 alarms", {}},
      {"Decade 3", {}},
      {"March 123", {}},
      {"", {}},
      // A stray invalid byte hides nothing.
      {"due \xff 3/7 and March 9\xc3", {{"3/7", "7/3"}, {"3/9"}}},
  };
  for (const auto& c : cases) {
    // Compares the claims with their order and grouping, which the set comparisons further down
    // cannot see.
    EXPECT_EQ(date_claims(c.text), c.claims) << c.text;
  }
}

// The forms date_claims() gives, as a set: what day_forms() must answer.
DayForms claimed_forms(std::string_view text) {
  // Which claim a form came from is lost here, and repeated forms merge: a text with both 3/7 and
  // March 7 yields 3/7 once.
  DayForms forms;
  for (const DateClaim& claim : date_claims(text)) forms.insert(claim.begin(), claim.end());
  return forms;
}

// The claims serve as the reference, so a change to how dates are recognised has to be made in
// both readers or this test fails.
TEST(DayForms, AsciiScannerAgreesWithThePatterns) {
  // Cases where the patterns' backtracking, word boundaries and overlaps decide.
  const std::string_view cases[] = {
      "2026-03-07/08", "1/2/345678", "12/3456", "123/4", "1/2/3", "1/23/45_", "01/02/2026x 3/4", "x1/2 _3/4 -5/6",
      "2026-03-0712", "a2026-03-07", "12026-03-07", "Mar. \n 7", "march\t\v\f\r 07th", "Marchx 7", "SEPTEMBER 9TH",
      "Sept. 5thx", "Sep 5thx 6", "june 1st2", "jun. 30", "Julys 4", "dec 3_", "Mayday 5", "may 3rd, may 44",
      "Nov 12th.Oct 1", "_Mar 7", "Apr1", "feb  \n\n 29 2026-02-29", "3/3 03/03 3/03/26", "", "\x01 2026-01-01",
  };
  for (std::string_view text : cases) EXPECT_EQ(day_forms(text), claimed_forms(text)) << text;

  // And random texts made of the pieces those cases use.
  const std::string_view pieces[] = {"2026", "-", "03", "/", "1", "12", "123", " ", "\n", ".", "Mar", "march",
                                     "Sept", "sep", "May", "june", "JUL", "st", "TH", "nd", "x", "_", ",", "\t",
                                     "07", "2026-03-07", "9", "0", "ember", "ust"};
  // A fixed seed repeats the same texts on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(7);
  // Both bounds are inclusive, hence the size minus one. A text has 1 to 24 pieces.
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), length(1, 24);
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    // Pieces are joined without separators, so they also form longer words and broken dates, such
    // as "Sept" and "ember" making a full month name.
    for (std::size_t n = length(rng); n > 0; --n) text += pieces[piece(rng)];
    // Stops at the first mismatch and prints the text that caused it, instead of reporting
    // thousands.
    ASSERT_EQ(day_forms(text), claimed_forms(text)) << text;
  }
  // Text beyond ASCII is read through its ASCII image.
  EXPECT_EQ(day_forms("\u0667/\u0663 and caf\u00e9 March 7"), (DayForms{"7/3", "3/7", "3/7"}));
}

TEST(DayForms, ScannerReadsTextBeyondAsciiAsThePatternsDo) {
  // Where a character beyond ASCII decides: digits of other scripts, word
  // characters that hold off a boundary, spaces of other kinds, letters that
  // fold to ASCII ones, invalid bytes.
  const std::string_view cases[] = {
      "\u0667/\u0663", "2026-\u0660\u0663-\u0660\u0667", "\u0661\u0662/\u0663\u0664\u0665",
      "3/7\u00e9", "\u00e93/7", "3/7\u2019", "\u2018March 7\u2019", "caf\u00e9 March 7th",
      "March\u00a07", "Mar.\u3000\u2003 7", "\u017fept 5", "\u017fep\u212a 5", "Sept 5\u0301",
      "March 7\u4e2d", "\u4e2dMarch 7", "2026-03-07\U0001F600", "\U0001F6002026-03-07", "\xff 3/7 \xc3",
      "Mar\xe2\x80 7", "1\u0662/3",
  };
  // The long s (U+017F) folds to "s" and the Kelvin sign (U+212A) to "k", so a case-insensitive
  // match can accept them where a plain ASCII comparison would not.
  for (std::string_view text : cases) EXPECT_EQ(day_forms(text), claimed_forms(text)) << text;

  // Mixes the ASCII pieces with accented letters, other digits, unusual spaces, a combining mark
  // and an invalid byte, so that these land right beside digits and month names.
  const std::string_view pieces[] = {"2026", "-", "03", "/", "1", "12", " ", "\n", ".", "Mar", "march", "Sept",
                                     "May", "june", "st", "TH", "x", "_", "07", "2026-03-07", "9", "\u00e9",
                                     "\u00c9", "\u4e2d\u6587", "\U0001F600", "\u0301", "\u0663", "\u0967",
                                     "\u00a0", "\u3000", "\u2019", "\u017f", "\u212a", "\u00b7", "\xff"};
  std::mt19937 rng(17);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), length(1, 24);
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    for (std::size_t n = length(rng); n > 0; --n) text += pieces[piece(rng)];
    ASSERT_EQ(day_forms(text), claimed_forms(text)) << text;
  }
}

// A line stays when each of its dates shares at least one form with the source, and a line without
// dates stays too. One unsupported date removes the whole line, even if another date in it is
// supported.
TEST(DropUnsupportedDates, KeepsOnlyLinesItsSourceSupports) {
  struct Case {
    std::string_view name;
    std::string_view answer;
    std::string_view source;
    std::string_view kept;
    std::size_t dropped;
  };
  // "Call on 3/7." is kept for a source of 7 March and of 3 July alike, because either reading is
  // enough. Kept lines lose their surrounding blanks, and blank lines disappear without adding to
  // the dropped count.
  const Case cases[] = {
      {"supported by an ISO date", "Standing: the contract is due on March 7.", "due 2026-03-07",
       "Standing: the contract is due on March 7.", 0},
      {"source without dates", "Standing: the contract is due on March 7.", "no dates here", "",
       1},
      {"either reading of the source", "Call on 3/7.", "7 March 2026 (07/03)", "Call on 3/7.", 0},
      {"received on 7 March", "Call on 3/7.", "2026-03-07T09:00:00.000Z\nhello", "Call on 3/7.", 0},
      {"received on 3 July", "Call on 3/7.", "2026-07-03T09:00:00.000Z\nhello", "Call on 3/7.", 0},
      {"one of two dates unsupported", "From March 7 to March 9.\nNo date.", "2026-03-07",
       "No date.", 1},
      {"weekday only", "Meeting on Tue", "", "Meeting on Tue", 0},
      {"three unsupported lines", "Due 4/1.\nThen May 2.\nFinally 2026-06-03.", "nothing", "", 3},
      {"blank lines vanish uncounted", "\n  a  \n\n\t\nb\n\n", "", "a\nb", 0},
      {"leading zeros never matter", "On 03/07 and 2026-3-7", "3/7", "On 03/07 and 2026-3-7", 0},
      {"ordinal of an invented day", "Due March 9th.", "2026-03-07", "", 1},
      {"month-like word is no date", "Marketing 12 people joined.", "nothing",
       "Marketing 12 people joined.", 0},
      {"empty answer", "", "2026-03-07", "", 0},
  };
  for (const auto& c : cases) {
    const DateFilterResult r = drop_unsupported_dates(c.answer, c.source);
    EXPECT_EQ(r.text, c.kept) << c.name;
    EXPECT_EQ(r.dropped, c.dropped) << c.name;

    // Repeats the case with each newline turned into CRLF. The expected text is unchanged, so
    // carriage returns must not survive in kept lines or make a blank line count as dropped.
    std::string crlf;
    for (const char ch : c.answer) {
      if (ch == '\n') crlf.push_back('\r');
      crlf.push_back(ch);
    }
    const DateFilterResult r2 = drop_unsupported_dates(crlf, c.source);
    EXPECT_EQ(r2.text, c.kept) << c.name << " (CRLF)";
    EXPECT_EQ(r2.dropped, c.dropped) << c.name << " (CRLF)";
  }
}

TEST(SourceText, ReceivedSubjectAndBodyOrSnippet) {
  // The four messages cover a body that wins over its snippet, a missing body, an empty one, and
  // neither text. Quoted lines in a body are kept.
  const std::vector<SourceMessage> messages = {
      {"2026-03-01T08:00:00.000Z", "Budget", "Body one\n> quoted 4/5", "snippet one"},
      {"2026-03-02T08:00:00.000Z", std::nullopt, std::nullopt, "snippet two"},
      {"2026-03-03T08:00:00.000Z", "", "", "snippet three"},
      {"2026-03-04T08:00:00.000Z", std::nullopt, std::nullopt, std::nullopt},
  };
  // A missing or empty subject takes no line, but the text part takes one even when there is
  // nothing to put in it, which is why the last message ends with an empty line.
  EXPECT_EQ(source_text(messages),
            "2026-03-01T08:00:00.000Z\nBudget\nBody one\n> quoted 4/5\n"
            "2026-03-02T08:00:00.000Z\nsnippet two\n"
            "2026-03-03T08:00:00.000Z\nsnippet three\n"
            "2026-03-04T08:00:00.000Z\n\n");
  EXPECT_EQ(source_text({}), "");
}

}  // namespace
}  // namespace ovel::summarise
