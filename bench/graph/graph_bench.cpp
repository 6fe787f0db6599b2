// A Microsoft 365 mailbox's first listing from a loopback stand-in for Graph:
// 40 pages of 50 messages, each with a 20 KB HTML body, read and mapped by
// GraphSource::list_new; and, beside it, mailtext::readable over the same
// 2,000 bodies alone, to show its share of the listing's time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "ingest/graph/source.h"
#include "ingest/oauth_ms/endpoints.h"
#include "mailtext/readable.h"
#include "support/fake_graph.h"

namespace {

using namespace ovel;

constexpr int kPages = 40;
constexpr int kPerPage = 50;
constexpr std::size_t kBodyBytes = 20'000;

// Appends paragraphs until the text reaches kBodyBytes, so a body ends less than one paragraph,
// plus the closing tags, above 20,000 bytes. The paragraph number is the length so far: the
// opening tags take 33 bytes, so the first one reads "Paragraph 33".
std::string html_body(int n) {
  std::string s = "<html><body><div class=\"wrapper\">";
  while (s.size() < kBodyBytes)
    s += fmt::format("<p style=\"margin:0 0 16px\">Paragraph {} of message {} &mdash; caf&eacute; &amp; more, "
                     "<a href=\"https://news.example/r?u={}&amp;m=1\">read more</a></p>\r\n",
                     s.size(), n, n);
  return s + "</div></body></html>";
}

struct World {
  World() : graph(testkit::FakeGraph::Options{.page_size = kPerPage}) {
    // Three messages share a conversation (0, 1 and 2 are in conv0), and the last, conv666, has
    // two. The 2,000 messages at page_size 50 make the 40 pages. Each body is also kept in
    // `bodies`, so that the second benchmark reads the very text the server sends.
    for (int i = 0; i < kPages * kPerPage; ++i) {
      bodies.push_back(html_body(i));
      graph.add("inbox", {{"id", fmt::format("AAMkAD{:06}=", i)},
                          {"conversationId", fmt::format("conv{}", i / 3)},
                          {"subject", fmt::format("Message {}", i)},
                          {"from", {{"emailAddress", {{"address", "bo@partner.example"}, {"name", "Bo"}}}}},
                          {"toRecipients", {{{"emailAddress", {{"address", "me@contoso.example"}}}}}},
                          {"receivedDateTime", "2026-02-02T10:00:00Z"},
                          {"bodyPreview", "Paragraph"},
                          {"isRead", false},
                          {"body", {{"contentType", "html"}, {"content", bodies.back()}}}});
    }
    tokens = graph.issue_tokens();
  }
  testkit::FakeGraph graph;
  std::vector<std::string> bodies;
  std::pair<std::string, std::string> tokens;
};

// Built on the first call and shared by both benchmarks. They call it before their loops, so
// filling the mailbox is not timed.
World& world() {
  static World w;
  return w;
}

void BM_ListNew(benchmark::State& state) {
  World& w = world();
  // Points both endpoints at the loopback server, and must stay in scope while sources are
  // listing.
  ingest::oauth_ms::ScopedEndpoints here({w.graph.base_url(), w.graph.base_url()});
  std::size_t listed = 0;
  for (auto _ : state) {
    // A new source with no cursor in each iteration makes each one a full first listing, not a
    // check for newer mail.
    ingest::GraphSource source("acct", "me@contoso.example", {w.tokens.first, w.tokens.second, ""});
    auto listing = source.list_new(std::nullopt, {});
    if (!listing) {
      state.SkipWithError(listing.error().c_str());
      return;
    }
    listed = listing->messages.size();
    benchmark::DoNotOptimize(listing);
  }
  state.counters["messages"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListNew)->Unit(benchmark::kMillisecond)->UseRealTime();

// One iteration covers the same 2,000 bodies as one listing, so the two times can be compared
// directly, without scaling.
void BM_ReadableOfTheSameBodies(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    for (const std::string& b : w.bodies) {
      std::string text = mailtext::readable(b);
      benchmark::DoNotOptimize(text);
    }
  }
}
BENCHMARK(BM_ReadableOfTheSameBodies)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
