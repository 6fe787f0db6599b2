// The brief's evidence guards over 10,000 model answers of three lines, each
// held to a source of 40 messages, as the brief pass and the prepared
// replies run them: every answer names dates and amounts, about half of
// them found in its source. Sources are drawn from a pool of 64 so that the
// corpus stays small; the one-shot guards read the evidence afresh on every
// call, so reuse does not flatter them. The brief pass guards one answer
// against its own evidence, which is this shape. Variants: sources with one
// character beyond ASCII, sources written throughout in mixed scripts
// (accented and combining letters, CJK, emoji, Arabic-Indic digits, no-break
// spaces: both read through their ASCII image), and one evidence read once
// for every answer (KnownDays, KnownAmounts).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "brief/guards.h"

namespace {

using namespace ovel;

constexpr std::size_t kAnswers = 10'000;
constexpr std::size_t kMessages = 40;
constexpr std::size_t kSources = 64;

const char* const kMonths[] = {"January", "February", "March", "April", "May", "June",
                               "July", "August", "September", "October", "November", "December"};
const char* const kPeople[] = {"Ana", "Bo", "Cy", "Di", "Ed", "Flo", "Gus", "Hana"};

std::string source(std::mt19937& rng) {
  std::uniform_int_distribution<int> month(1, 12), day(1, 28), amount(10, 99'999), who(0, 7);
  std::string out;
  for (std::size_t m = 0; m < kMessages; ++m) {
    out += fmt::format(
        "From {} on 2026-{:02}-{:02}: the invoice of ${},{:03} is due {} {}. We raised {}.{}m "
        "last round and agreed to meet again on {}/{} to go over {} EUR of costs.\n",
        kPeople[who(rng)], month(rng), day(rng), amount(rng) / 1000, amount(rng) % 1000, kMonths[month(rng) - 1],
        day(rng), day(rng) % 9, day(rng) % 10, month(rng), day(rng), amount(rng));
  }
  return out;
}

std::string answer(std::mt19937& rng) {
  std::uniform_int_distribution<int> month(1, 12), day(1, 28), amount(10, 99'999), who(0, 7);
  return fmt::format(
      "**{}** is waiting on the ${},{:03} invoice due {} {}.\n"
      "You meet {} on 2026-{:02}-{:02} about the {} EUR of costs.\n"
      "The round of ${}.{}m closes next week, so reply today.",
      kPeople[who(rng)], amount(rng) / 1000, amount(rng) % 1000, kMonths[month(rng) - 1], day(rng),
      kPeople[who(rng)], month(rng), day(rng), amount(rng), day(rng) % 9, day(rng) % 10);
}

// The same source in mixed scripts: every line gains accented and combining
// letters, CJK, emoji, Arabic-Indic digits and no-break spaces around the
// same dates and amounts.
std::string mixed(std::string_view source) {
  std::string out;
  for (std::size_t at = 0; at < source.size();) {
    const std::size_t end = source.find('\n', at);
    out += fmt::format("Chlo\u00e9 \u201c{}\u201d \U0001F44D \u4f1a\u8bae\u5728 \u0648\u0661\u0662 Jose\u0301\u00a0"
                       "r\u00e9sum\u00e9 \uc548\ub155.\n",
                       source.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

struct Corpus {
  std::vector<std::string> sources;
  std::vector<std::string> wide_sources;   // each with a curly apostrophe
  std::vector<std::string> mixed_sources;  // beyond ASCII on every line
  std::vector<std::string> answers;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    std::mt19937 rng(42);
    Corpus out;
    for (std::size_t i = 0; i < kSources; ++i) {
      out.sources.push_back(source(rng));
      out.wide_sources.push_back("We\u2019ll see.\n" + out.sources.back());
    }
    for (std::size_t i = 0; i < kAnswers; ++i) out.answers.push_back(answer(rng));
    for (const std::string& s : out.sources) out.mixed_sources.push_back(mixed(s));
    return out;
  }();
  return c;
}

// One iteration guards all 10,000 answers, dates then amounts; argument 1
// takes the sources with one character beyond ASCII, 2 those in mixed scripts.
void BM_GuardDatesThenAmounts(benchmark::State& state) {
  const Corpus& c = corpus();
  const auto& sources = state.range(0) == 0 ? c.sources : state.range(0) == 1 ? c.wide_sources : c.mixed_sources;
  std::size_t removed = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      const std::string& evidence = sources[i % sources.size()];
      const auto dated = brief::guard_dates(c.answers[i], evidence);
      const auto priced = brief::guard_amounts(dated.text, evidence);
      removed += dated.removed + priced.removed;
      benchmark::DoNotOptimize(priced.text.data());
    }
  }
  state.counters["answers/s"] =
      benchmark::Counter(static_cast<double>(c.answers.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["removed/answer"] = static_cast<double>(removed) /
                                     static_cast<double>(c.answers.size() * state.iterations());
}
BENCHMARK(BM_GuardDatesThenAmounts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same 10,000 answers against one evidence, read once.
void BM_PreparedEvidence(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    const brief::KnownDays days(c.sources.front());
    const brief::KnownAmounts amounts(c.sources.front());
    for (const std::string& a : c.answers)
      benchmark::DoNotOptimize(amounts.guard(days.guard(a).text).removed);
  }
}
BENCHMARK(BM_PreparedEvidence)->Unit(benchmark::kMillisecond);

// Each guard alone over the same 10,000 answers.
void BM_GuardDates(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state)
    for (std::size_t i = 0; i < c.answers.size(); ++i)
      benchmark::DoNotOptimize(brief::guard_dates(c.answers[i], c.sources[i % c.sources.size()]).removed);
}
BENCHMARK(BM_GuardDates)->Unit(benchmark::kMillisecond);

void BM_GuardAmounts(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state)
    for (std::size_t i = 0; i < c.answers.size(); ++i)
      benchmark::DoNotOptimize(brief::guard_amounts(c.answers[i], c.sources[i % c.sources.size()]).removed);
}
BENCHMARK(BM_GuardAmounts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
