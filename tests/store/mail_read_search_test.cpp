// Full-text search: free text as one phrase, excerpts, scope, ranking and
// the time-bounded search with the caller's own expression.
#include "store/mail/search.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::minute;
using testing::with_conn;
using Strings = std::vector<std::string>;

// Checks how typed text becomes a full-text query and what that query finds. fts_phrase is tested
// first by itself, as it turns free text into one quoted phrase or into nothing. The fixture then
// sends queries through fts_phrase and search_phrase by way of hits(), and ids() reduces the hits
// to a sorted id list for tests that don't care about rank. The last test skips fts_phrase and
// hands its expression to search_between unchanged, so there operators do have their meaning.
TEST(FtsPhrase, QuotesBecomeSpacesAndBlankIsNone) {
  // Quotes turn into spaces one for one, then the ends are trimmed and inner runs stay: "board"
  // report" with its three quotes becomes board, two spaces, report. The blank cases include
  // Unicode spaces. The NUL case needs the explicit length 12 (5 + 1 + 6), since a plain literal
  // would end at the NUL.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"cafe", "\"cafe\""},
      {"  board  report ", "\"board  report\""},
      {"\"board\" report\"", "\"board  report\""},
      {"NOT invoice*", "\"NOT invoice*\""},
      {"", std::nullopt},
      {" \" \"\t\"", std::nullopt},
      {"\u2003\u00a0", std::nullopt},
      {std::string("board\0report", 12), "\"board report\""},
  };
  for (const auto& [query, want] : cases) EXPECT_EQ(fts_phrase(query), want) << query;
}

class SearchTest : public testing::IndexTest {
 protected:
  // "board" has the two words side by side, "apart" has both but never adjacent, and "ops" is made
  // of words and signs that a query language would read as operators. "other" matches like "board"
  // but sits in another account.
  void SetUp() override {
    IndexTest::SetUp();
    insert(db(), MessageRow{.id = "cafe", .subject = "Café crème", .received_at = minute(1),
                            .body = "Meet at the CAFÉ at noon"});
    insert(db(), MessageRow{.id = "board",
                            .subject = "Quarterly board report",
                            .received_at = minute(2),
                            .body = "Please read the board report before Friday."});
    insert(db(), MessageRow{.id = "apart", .subject = "Report", .received_at = minute(3),
                            .body = "the board met; no report yet"});
    insert(db(), MessageRow{.id = "ops",
                            .subject = "NOT a drill OR is it",
                            .received_at = minute(4),
                            .body = "invoice NEAR the subject: column (and brackets)"});
    insert(db(), MessageRow{.id = "other", .account = "other", .subject = "board report", .received_at = minute(2)});
  }
  std::vector<SearchHit> hits(const std::string& query, std::optional<std::string> scope = "acct",
                              std::int64_t limit = 25) {
    auto phrase = fts_phrase(query);
    // Blank text has no phrase to run, so it counts as no hits without touching the store.
    if (!phrase) return {};
    auto got = with_conn(store(), [&](Conn& c) { return search_phrase(c, scope, *phrase, limit); });
    EXPECT_TRUE(got) << query << ": " << got.error();
    return got.value_or(std::vector<SearchHit>{});
  }
  // Sorted by id, so a change in ranking does not disturb the tests that use it.
  Strings ids(const std::string& query, std::optional<std::string> scope = "acct") {
    Strings out;
    for (const auto& h : hits(query, std::move(scope))) out.push_back(h.id);
    std::ranges::sort(out);
    return out;
  }
};

TEST_F(SearchTest, PhraseMatchingFoldsCaseAndAccents) {
  EXPECT_EQ(ids("cafe"), (Strings{"cafe"}));
  EXPECT_EQ(ids("CAFE CREME"), (Strings{"cafe"}));
  EXPECT_EQ(ids("board report"), (Strings{"board"}));  // "apart" holds both, not adjacent
  // A phrase is ordered: the same two words reversed match nothing.
  EXPECT_EQ(ids("report board"), Strings{});
  // The inner quotes become spaces, leaving one phrase of two adjacent words rather than two
  // separate phrases.
  EXPECT_EQ(ids("\"board\" \"report\""), (Strings{"board"}));
  EXPECT_EQ(ids("board report", std::nullopt), (Strings{"board", "other"}));
  EXPECT_EQ(ids("board report", "other"), (Strings{"other"}));
}

// Queries go through hits(), which also expects the search to succeed, so a sign that reached the
// engine as syntax would fail here even where no rows are wanted. A query of punctuation alone,
// such as "*", is not blank to fts_phrase but has no word to match, hence the empty results.
TEST_F(SearchTest, OperatorsAndPunctuationAreWordsNeverSyntax) {
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"NOT a drill", {"ops"}},
      {"drill OR is", {"ops"}},
      {"OR", {"ops"}},
      {"invoice NEAR", {"ops"}},
      {"invoice*", {"ops"}},  // the star is dropped, not a prefix
      {"invo*", {}},
      {"subject: column", {"ops"}},
      {"subject:column", {"ops"}},
      {"(and brackets)", {"ops"}},
      {"board\"", {"apart", "board"}},
      {"\"", {}},
      {"*", {}},
      {"(", {}},
      {"-", {}},
      {"AND", {"ops"}},  // the "and" of "(and brackets)"
      {"NEAR(", {"ops"}},
      {std::string("board\0report", 12), {"board"}},  // pasted text with a NUL is no unterminated string
  };
  for (const auto& [query, want] : cases) EXPECT_EQ(ids(query), want) << query;
}

TEST_F(SearchTest, ExcerptBracketsThePhraseAndMarksCuts) {
  // The body is longer than one excerpt, so a match deep inside it is cut in front while a match
  // on the first words is cut only behind.
  insert(db(), MessageRow{.id = "long",
                          .subject = "x",
                          .received_at = minute(5),
                          .body = "one two three four five six seven eight nine ten eleven twelve thirteen "
                                  "fourteen fifteen sixteen seventeen eighteen nineteen twenty alpha beta gamma "
                                  "delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau "
                                  "upsilon"});
  const auto board = hits("board report");
  ASSERT_EQ(board.size(), 1u);
  EXPECT_NE(board[0].snippet.find("[board report]"), std::string::npos) << board[0].snippet;

  const auto cut = hits("omicron");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_TRUE(cut[0].snippet.starts_with(" \u2026 ")) << cut[0].snippet;
  EXPECT_NE(cut[0].snippet.find("[omicron]"), std::string::npos) << cut[0].snippet;

  const auto head = hits("one two");
  ASSERT_EQ(head.size(), 1u);
  // Adjacent words of the phrase share one pair of brackets, and text that starts at the beginning
  // gets no leading mark.
  EXPECT_TRUE(head[0].snippet.starts_with("[one two] three")) << head[0].snippet;
  EXPECT_TRUE(head[0].snippet.ends_with(" \u2026 ")) << head[0].snippet;

  // The excerpt comes from the subject although the body matches too, and it keeps the stored case
  // and accents around a match found with plain "cafe".
  EXPECT_EQ(hits("cafe")[0],
            (SearchHit{.id = "cafe",
                       .subject = "Café crème",
                       .from_email = "sender@example.com",
                       .received_at = minute(1),
                       .snippet = "[Café] crème"}));
}

TEST_F(SearchTest, BestMatchFirstAndLimit) {
  // One mention among many other words, against "strong" with three mentions and nothing else.
  insert(db(), MessageRow{.id = "weak", .subject = "long", .received_at = minute(6),
                          .body = "invoice " + std::string(2000, 'x') +
                                  " and many more words to dilute the one mention"});
  insert(db(), MessageRow{.id = "strong", .subject = "invoice invoice", .received_at = minute(7), .body = "invoice"});
  const auto all = hits("invoice");
  // The third match is "ops" from the fixture, whose body mentions invoice once. Just the top
  // place is asserted, so the order of the other two is left open.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, "strong");
  EXPECT_EQ(hits("invoice", "acct", 1).size(), 1u);
  // A limit of zero means no rows, not an unlimited search.
  EXPECT_EQ(hits("invoice", "acct", 0).size(), 0u);
}

TEST_F(SearchTest, SearchBetween) {
  // The expression is passed on as written; calling fts_phrase here would make AND, NOT and the
  // star plain words.
  auto between = [&](const std::string& expr, const std::string& from, const std::string& to,
                     std::optional<std::string> scope = "acct") -> Result<Strings> {
    auto got = with_conn(store(), [&](Conn& c) { return search_between(c, scope, expr, from, to, 10); });
    if (!got) return fail(got.error());
    Strings out;
    for (const auto& h : *got) out.push_back(h.id);
    std::ranges::sort(out);
    return out;
  };
  EXPECT_EQ(between("board AND report", minute(2), minute(3)), (Strings{"apart", "board"}));  // both bounds in
  EXPECT_EQ(between("board AND report", minute(2), minute(3), std::nullopt), (Strings{"apart", "board", "other"}));
  // A range whose start is after its end is empty, not an error.
  EXPECT_EQ(between("board AND report", minute(3), minute(2)), Strings{});
  // "board" drops out because its body says Friday; operators are combined with the same case
  // folding as phrases.
  EXPECT_EQ(between("board NOT friday", minute(0), minute(9)), (Strings{"apart"}));
  // Here the star is a prefix search and finds report, unlike in the phrase search above where
  // "invo*" finds nothing.
  EXPECT_EQ(between("rep*", minute(0), minute(9)), (Strings{"apart", "board"}));
  EXPECT_EQ(between("\"board report\"", minute(2), minute(2)), (Strings{"board"}));

  // An incomplete expression must reach the caller as an error, so that it can't be mistaken for a
  // search without matches.
  auto bad = between("board AND", minute(0), minute(9));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("syntax error"), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace ovel::store
