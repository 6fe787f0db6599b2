// Throughput of readable() over a newsletter and over inputs built for the
// worst case of each stage, each at 1 MB and at 10 MB. Every stage is meant
// to be one forward pass, so the rate at 10 MB should match the rate at
// 1 MB; a rate that falls as the input grows means some stage rescans.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "mailtext/readable.h"

namespace {

using namespace ovel;

constexpr std::size_t kMB = 1'000'000;

// Enough markup at the start that the input counts as HTML.
constexpr std::string_view kHtmlHead = "<html><body><div><p>";

// Repeats `unit` after `head` until the text reaches `size` bytes.
std::string repeated(std::string_view head, std::string_view unit, std::size_t size) {
  std::string s(head);
  s.reserve(size + unit.size());
  while (s.size() < size) s.append(unit);
  return s;
}

// One story block of a marketing newsletter as mail programs write them:
// layout tables, inline styles, links with escaped query strings, entities,
// preheader padding and a tracking comment.
constexpr std::string_view kStory =
    "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\"><tr>\r\n"
    "<td class=\"story\" style=\"padding:24px 32px;font-family:Helvetica,Arial,sans-serif\">\r\n"
    "<h2 style=\"margin:0 0 12px\">This week&rsquo;s picks &mdash; caf&eacute; &amp; more</h2>\r\n"
    "<p style=\"margin:0 0 16px;line-height:1.5\">Our editors tried every spring menu in town so you\r\n"
    "don&#39;t have to. Prices from &euro;9&nbsp;to&nbsp;&euro;24, and one place &ndash; you&#x27;ll\r\n"
    "see which &hellip; &ldquo;worth the queue&rdquo;.</p>\r\n"
    "<!-- story-tracking: <img src=\"https://t.example/o.gif?id=123&amp;u=456\"> -->\r\n"
    "<p><a href=\"https://news.example/r?u=abc&amp;m=def&amp;l=ghi\" style=\"color:#0a66c2\">Read more</a>\r\n"
    "&nbsp;&middot;&nbsp;<span style=\"color:#888\">4 min read</span><br>\r\n"
    "<span style=\"display:none\">&zwnj;&nbsp;&zwnj;&nbsp;&zwnj;&nbsp;&zwnj;&nbsp;</span></p>\r\n"
    "</td></tr></table>\r\n";

constexpr std::string_view kNewsletterHead =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\r\n"
    "<html><head><meta charset=\"utf-8\"><style type=\"text/css\">\r\n"
    "body{margin:0;padding:0} .story h2{font-size:20px} @media (max-width:600px){.story{padding:12px}}\r\n"
    "</style></head><body><div class=\"wrapper\">\r\n";

void run(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    std::string out = mailtext::readable(input);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
}

std::size_t size_of(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)) * kMB; }

void BM_Newsletter(benchmark::State& state) { run(state, repeated(kNewsletterHead, kStory, size_of(state))); }

// "<" that never closes: 10 bytes a unit, 10^6 of them at 10 MB.
void BM_UnclosedAngles(benchmark::State& state) { run(state, repeated(kHtmlHead, "< abcdefgh", size_of(state))); }

// "&" whose ";" falls inside the window but names nothing: every one is
// looked up and copied.
void BM_Ampersands(benchmark::State& state) { run(state, repeated("", "&abcdefgh;", size_of(state))); }

// Style openers with no closing tag: the first searches to the end.
void BM_StyleOpeners(benchmark::State& state) { run(state, repeated(kHtmlHead, "<style>abc", size_of(state))); }

// Comment openers with no end.
void BM_CommentOpeners(benchmark::State& state) { run(state, repeated(kHtmlHead, "<!--abcdef", size_of(state))); }

// Indented lines with trailing white space and runs of blank lines.
void BM_Lines(benchmark::State& state) { run(state, repeated("", "  ab \xC2\xA0 \r\n\r\n \r\n", size_of(state))); }

BENCHMARK(BM_Newsletter)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedAngles)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ampersands)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleOpeners)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommentOpeners)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
