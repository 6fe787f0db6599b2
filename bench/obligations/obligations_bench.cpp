// The text rules the ageing pass runs over every stored obligation, over 20k
// quote and action pairs: `conditional`, `reports_done` and
// `redact_one_time_codes` (on the quote and on the action), alone and
// together, and the compilation of the per-call completion pattern of
// `reports_done` alone, so that its share of `reports_done` can be read off.
//
// Pairs are drawn with a fixed seed from pools of verbs, objects, openers,
// sentences and closers written the way asks, offers, reports of done work
// and code mails read; a few in a hundred carry a one-time code.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "obligations/clauses.h"
#include "obligations/patterns.h"
#include "obligations/redact.h"
#include "text/regex.h"

namespace {

using namespace ovel;

constexpr std::size_t kPairs = 20'000;

struct Pair {
  std::string quote;
  std::string action;
};

constexpr std::array<std::string_view, 16> kVerbs = {"send",    "review", "sign",   "book",  "share", "confirm",
                                                     "forward", "pay",    "update", "check", "reply", "schedule",
                                                     "upload",  "write",  "launch", "finish"};
constexpr std::array<std::string_view, 12> kObjects = {
    "the deck",          "the Q3 numbers",   "the signed contract", "a call with Dana",
    "the invoice",       "the hiring plan",  "the launch notes",    "the board memo",
    "the travel budget", "the NDA",          "the pricing page",    "the demo video",
};
constexpr std::array<std::string_view, 8> kOpeners = {
    "Thanks for the update.", "Hi Sam,", "Quick one:", "Following up on Tuesday.",
    "Great call today!",      "",        "Hope the week is going well.", "As discussed,",
};
// "{v}" is the verb, "{o}" the object, "{p}" the past form.
constexpr std::array<std::string_view, 12> kSentences = {
    "Could you {v} {o} by Friday?",
    "Please {v} {o} when you get a chance",
    "If you want, feel free to {v} {o}",
    "I have already {p} {o}, so we're good",
    "We've just {p} {o} and it's now live",
    "I will {v} {o} tomorrow, then ping you",
    "Once you've signed up you'll be able to {v} {o}",
    "Can you {v} {o}; the host needs to approve it first",
    "Let me know if you can {v} {o} before the board meeting",
    "Happy to help if you need me to {v} {o}",
    "Your verification code is 482913, use it to {v} {o}",
    "Reminder: {v} {o} — the deadline is end of month",
};
constexpr std::array<std::string_view, 6> kClosers = {"Cheers.", "Thanks!", "", "Best, Dana", "Talk soon.",
                                                      "Let me know if anything is unclear."};

std::string past(std::string_view verb) {
  if (verb == "send") return "sent";
  if (verb == "pay") return "paid";
  if (verb == "write") return "written";
  if (verb.ends_with('e')) return std::string(verb) + "d";
  return std::string(verb) + "ed";
}

std::string fill(std::string_view form, std::string_view verb, std::string_view object) {
  std::string out(form);
  const auto put = [&](std::string_view key, std::string_view value) {
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size())) {
      out.replace(at, key.size(), value);
    }
  };
  put("{v}", verb);
  put("{o}", object);
  put("{p}", past(verb));
  return out;
}

const std::vector<Pair>& pairs() {
  static const std::vector<Pair> all = [] {
    std::mt19937_64 rng(27);
    const auto pick = [&](const auto& pool) { return pool[rng() % pool.size()]; };
    std::vector<Pair> out;
    out.reserve(kPairs);
    for (std::size_t i = 0; i < kPairs; ++i) {
      const std::string_view verb = pick(kVerbs);
      const std::string_view object = pick(kObjects);
      std::string quote(pick(kOpeners));
      if (!quote.empty()) quote += ' ';
      quote += fill(pick(kSentences), verb, object);
      if (const std::string_view closer = pick(kClosers); !closer.empty()) quote.append(" ").append(closer);
      std::string action = (i % 7 == 0 ? "Please " : "") + std::string(verb) + " " + std::string(object);
      out.push_back({std::move(quote), std::move(action)});
    }
    return out;
  }();
  return all;
}

void per_pair(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPairs));
  state.counters["us_per_pair"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kPairs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}

void BM_Conditional(benchmark::State& state) {
  const auto& all = pairs();
  for (auto _ : state) {
    for (const Pair& p : all) benchmark::DoNotOptimize(obligations::conditional(p.quote, p.action));
  }
  per_pair(state);
}
BENCHMARK(BM_Conditional)->Unit(benchmark::kMillisecond);

void BM_ReportsDone(benchmark::State& state) {
  const auto& all = pairs();
  for (auto _ : state) {
    for (const Pair& p : all) benchmark::DoNotOptimize(obligations::reports_done(p.quote, p.action));
  }
  per_pair(state);
}
BENCHMARK(BM_ReportsDone)->Unit(benchmark::kMillisecond);

// The per-call pattern of `reports_done`, built and compiled as it does, for
// exactly the pairs that reach that step (the chosen sentence neither asks
// nor hedges, and the action has a verb), and nothing else. Counted per pair
// of all 20k, so that its time per pair over that of BM_ReportsDone is the
// share of the compilation.
void BM_CompletionPatternCompile(benchmark::State& state) {
  std::vector<std::string> verbs;
  for (const Pair& p : pairs()) {
    if (obligations::patterns::done_asks().search(obligations::sentence_for(p.quote, p.action))) continue;
    std::string_view a = p.action;
    if (a.starts_with("Please ")) a.remove_prefix(7);
    verbs.emplace_back(a.substr(0, a.find(' ')));
  }
  state.counters["compiled_share_of_pairs"] = static_cast<double>(verbs.size()) / static_cast<double>(kPairs);
  for (auto _ : state) {
    for (const std::string& verb : verbs) {
      benchmark::DoNotOptimize(text::Regex::compile(obligations::patterns::completion_pattern(verb)));
    }
  }
  per_pair(state);
}
BENCHMARK(BM_CompletionPatternCompile)->Unit(benchmark::kMillisecond);

void BM_RedactOneTimeCodes(benchmark::State& state) {
  const auto& all = pairs();
  for (auto _ : state) {
    for (const Pair& p : all) {
      benchmark::DoNotOptimize(obligations::redact_one_time_codes(p.quote));
      benchmark::DoNotOptimize(obligations::redact_one_time_codes(p.action));
    }
  }
  per_pair(state);
}
BENCHMARK(BM_RedactOneTimeCodes)->Unit(benchmark::kMillisecond);

// What the ageing pass asks of each obligation's texts.
void BM_AgeingRules(benchmark::State& state) {
  const auto& all = pairs();
  for (auto _ : state) {
    for (const Pair& p : all) {
      benchmark::DoNotOptimize(obligations::conditional(p.quote, p.action) == obligations::Condition::Offer);
      benchmark::DoNotOptimize(obligations::reports_done(p.quote, p.action));
      benchmark::DoNotOptimize(obligations::redact_one_time_codes(p.quote));
      benchmark::DoNotOptimize(obligations::redact_one_time_codes(p.action));
    }
  }
  per_pair(state);
}
BENCHMARK(BM_AgeingRules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
