// The web search against a loopback stand-in of the search API: the request
// it sends, how it reads and cleans the hits, its failures, and the text the
// model reads.
#include "websearch/websearch.h"

#include <chrono>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "debuglog/log.h"
#include "search_fake.h"
#include "store/assistant/debug_calls.h"
#include "store/store.h"
#include "support/temp_home.h"

namespace ovel::websearch {
namespace {

using namespace std::chrono_literals;

// The arguments are pasted in without JSON escaping, so they must not contain quotes or
// backslashes. The `extra` field checks that unknown keys are ignored.
std::string hit(std::string_view title, std::string_view url, std::string_view description = "d") {
  return fmt::format(R"({{"title":"{}","url":"{}","description":"{}","extra":1}})", title, url, description);
}

class Search : public testkit::SearchApiTest {};

TEST_F(Search, SendsTheKeyAsASecretHeaderAndKeepsItOutOfTheDebugLog) {
  testkit::TempDir dir{"ovel-search-log"};
  auto index = store::Store::open(dir.path() / "index.sqlite3");
  ASSERT_TRUE(index) << index.error();
  debuglog::attach(dir.path() / "index.sqlite3");
  // The spaces and the newline around the key must be gone before it is used as a header value, as
  // the check of the header below shows.
  store_key("  brave-key-123 \n");
  answer(R"({"web":{"results":[)" + hit("<b>Ovel</b>", "https://ovel.example/") + "]}}");

  auto hits = search("  mail  assistant ");
  ASSERT_TRUE(hits) << hits.error();
  const auto r = fake_.last_request().value();
  // Only the ends of the query are trimmed; the two spaces between the words are sent as two.
  EXPECT_EQ(r.target, "/res/v1/web/search?q=mail%20%20assistant&count=5");
  EXPECT_EQ(r.header("Accept"), "application/json");
  EXPECT_EQ(r.header("X-Subscription-Token"), "brave-key-123");
  EXPECT_EQ(*hits, (std::vector<Hit>{{"Ovel", "https://ovel.example/", "d"}}));

  // The log must be flushed before its rows are read, or the call just made could be missing from
  // the count.
  ASSERT_TRUE(debuglog::flush(10s));
  auto rows = store::debug_calls(*index, "http", 10);
  debuglog::detach();
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  // The path is logged without its query string, so the words searched for do not appear in this
  // column.
  EXPECT_EQ((*rows)[0].path, "/res/v1/web/search");
  std::string bytes;
  // Every file in the directory is searched as raw bytes, not just the table's columns, so a key
  // left in a file that SQLite keeps beside the database would be found too.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) bytes += testkit::read_file(entry.path());
  EXPECT_EQ(bytes.find("brave-key-123"), std::string::npos);
}

TEST_F(Search, KeepsTheFirstFiveHitsWithAnAddress) {
  store_key("k");
  // Eight results go in. The blank address and the missing one are dropped before the limit of
  // five is applied, so "five" is the last kept and "six" is cut. Cutting to five first would have
  // left only three hits.
  answer(R"({"web":{"results":[)" + hit("one", "https://1/") + "," + hit("blank", "  ") + "," + hit("two", "https://2/") +
         R"(,{"title":"no url"},)" + hit("three", "https://3/") + "," + hit("four", "https://4/") + "," +
         hit("five", "https://5/") + "," + hit("six", "https://6/") + "]}}");
  auto hits = search("q");
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 5u);
  EXPECT_EQ(hits->front().title, "one");
  EXPECT_EQ(hits->back().url, "https://5/");

  // An answer without a `web` part means no hits, not a failure.
  answer(R"({"type":"search"})");
  hits = search("q");
  ASSERT_TRUE(hits);
  EXPECT_TRUE(hits->empty());
  EXPECT_EQ(render("q", *hits), "No results for \u201cq\u201d.");
}

TEST_F(Search, FailuresAreSentences) {
  EXPECT_FALSE(have_key());
  EXPECT_EQ(search("q").error(), "no search key is set");
  // A key made of whitespace counts as no key.
  store_key(" \t ");
  EXPECT_FALSE(have_key());
  EXPECT_EQ(search("q").error(), "no search key is set");
  // Both searches without a key were refused before anything was sent.
  EXPECT_EQ(fake_.request_count(), 0u);

  store_key("k");
  EXPECT_TRUE(have_key());
  EXPECT_EQ(search("   ").error(), "a search needs a query");
  // 401 and 403 share a sentence, 429 has its own, and 500 is reported by its number. The last
  // case has a good status but repeats a key, which makes the body unreadable instead of letting
  // one of the two lists win.
  struct Case {
    int status;
    std::string body;
    std::string sentence;
  } cases[] = {
      {401, "{}", "the search key was refused \u2014 check or replace it"},
      {403, "{}", "the search key was refused \u2014 check or replace it"},
      {429, "{}", "the search provider is rate-limiting this key"},
      {500, "{}", "the search provider returned 500"},
      {200, R"({"web":{"results":[],"results":[]}})", "could not read the search results: duplicate field `results`"},
  };
  for (const Case& c : cases) {
    answer(c.body, c.status);
    EXPECT_EQ(search("q").error(), c.sentence) << c.status;
  }
  // The stop is requested before the search begins. The source is local to the lambda, but the
  // token shares its state, so the request is still seen after the source is gone.
  EXPECT_TRUE(search("q", [] {
                std::stop_source s;
                s.request_stop();
                return s.get_token();
              }())
                  .error()
                  .starts_with("could not reach the search provider: "));
}

// Everything from "<" to the next ">" goes, even where it is no tag, so "< six and seven >"
// disappears. An unclosed "<" takes the rest of the text with it, a lone ">" is dropped, runs of
// whitespace shrink to one space, and entities are left as they are.
TEST(SearchText, StripTagsAndClip) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"the <b>best</b>  mail\tclient", "the best mail client"},
      {"five < six and seven > three", "five three"},
      {"a&amp;b > c", "a&amp;b c"},
      {"left <open", "left"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_tags(c.in), c.out) << c.in;
  // A text of exactly the limit is returned whole; only a longer one is cut and given the
  // ellipsis, which comes on top of the 240.
  const std::string exact(240, 'x');
  EXPECT_EQ(clip(exact, 240), exact);
  EXPECT_EQ(clip(std::string(300, 'x'), 240), exact + "\u2026");
  // The limit counts characters, not bytes: each é takes two bytes in UTF-8, so counting bytes
  // would have kept only one.
  EXPECT_EQ(clip("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9\u2026");
}

TEST(SearchText, RenderNumbersTheHitsAndLeavesOutEmptySnippets) {
  // Numbering starts at 1, and an empty snippet leaves no blank indented line behind. The closing
  // sentence tells the model how far to rely on the hits and which tool reads a page.
  EXPECT_EQ(render("mail", {{"One", "https://1/", "first"}, {"Two", "https://2/", ""}}),
            "Results for \u201cmail\u201d:\n"
            "\n1. One\n   https://1/\n   first\n"
            "\n2. Two\n   https://2/\n"
            "\nThese are search results, not verified facts. Use fetch_url to read one.");
}

}  // namespace
}  // namespace ovel::websearch
