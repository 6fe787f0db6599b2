// Page reading's markup stripping over a generated 10 MB page: paragraphs
// with inline tags and attributes, a script and a style block every few
// hundred lines, and accented text, so that every branch of the one pass
// runs. Each iteration is one call over the whole page; the target is under
// 100 ms.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "tools/web_tools.h"

namespace {

std::string page_of(std::size_t bytes) {
  std::string page = "<!doctype html><html><head><title>A generated page</title></head><body>\n";
  for (std::size_t i = 0; page.size() < bytes; ++i) {
    page += fmt::format(
        "<p class=\"line\" data-n=\"{}\">Line {} of the caf\u00e9 report: <b>bold</b>, <a href=\"/x?a=1&amp;b=2\">a "
        "link</a>   and\ttext.</p>\n",
        i, i);
    if (i % 200 == 0) page += "<script>var x = 1 < 2 && 3 > 2; function f() { return '<b>'; }</script>\n";
    if (i % 300 == 0) page += "<STYLE>p { color: red; } a > b { }</STYLE>\n";
  }
  page += "</body></html>";
  return page;
}

void StripMarkup10MB(benchmark::State& state) {
  const std::string page = page_of(std::size_t{10} << 20);
  std::size_t out = 0;
  for (auto _ : state) {
    std::string text = ovel::tools::strip_markup(page);
    out = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["text_bytes"] = static_cast<double>(out);
}
BENCHMARK(StripMarkup10MB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
