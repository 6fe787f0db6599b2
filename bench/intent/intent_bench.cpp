// The question parser over a 1,000-question mixed corpus: questions the
// rules take (with people, windows, classes and day counts), questions the
// cheap tests refuse (conjunctions, links, long questions, act verbs) and
// questions no rule takes, which run the whole table. Reports the time per
// question as p50 and p99 beside the mean, and the one-time build of the
// table (checking and compiling its 120 texts).
//
// Questions are drawn with a fixed seed; each is written the way a founder
// types, capitals, greetings and trailing punctuation included.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "intent/parse.h"
#include "intent/rules.h"

namespace {

using namespace ovel;

constexpr std::size_t kQuestions = 1'000;
constexpr intent::Date kToday{std::chrono::year{2025}, std::chrono::March, std::chrono::day{12}};

// "{p}" is a person, "{w}" a time phrase.
constexpr std::array<std::string_view, 40> kTaken = {
    "How many emails did I get {w}?",
    "who emailed me most {w}",
    "how many emails from {p} {w}",
    "has {p} emailed me {w}",
    "when did {p} last email me",
    "Show me emails from {p}",
    "what did {p} send me {w}",
    "have I replied to {p} yet?",
    "did {p} reply",
    "what do i owe {p}",
    "what does {p} owe me",
    "what is due {w}",
    "what's overdue?",
    "what did i promise {w}",
    "what has been settled {w}",
    "what failed {w}",
    "who is {p}",
    "how many unread",
    "Hey Ovel, what's new?",
    "what have i ignored for more than 3 days",
    "how much of my mail is marketing",
    "who owes me",
    "what's in my court",
    "when did i first email {p}",
    "threads with {p}",
    "what did you do {w}",
    "what notifications did i miss {w}",
    "is the sync broken",
    "when did you last sync",
    "what agents do i have",
    "how are my quests doing",
    "what can you do",
    "what time is it",
    "what's my brief",
    "how many emails do i have",
    "how far back does my mail go",
    "which threads are active right now",
    "who have i not replied to",
    "emails from anyone at northwind.test {w}",
    "files {p} sent me",
};
constexpr std::array<std::string_view, 12> kRefused = {
    "who emailed me and when",
    "How many emails from {p}, {w}?",
    "what is \"overdue\"",
    "summarise https://northwind.test/report for me",
    "schedule a call with {p} {w}",
    "can you draft a reply to {p}",
    "remind me to call {p} tomorrow",
    "read me my brief please",
    "what do you remember about me",
    "please tell me everything that {p} sent me about the launch plan over the last few weeks",
    "how many emails did i get since next year",
    "when did the boss last email me",
};
constexpr std::array<std::string_view, 8> kUnmatched = {
    "how is the weather in {p}",
    "justin's emails",
    "what should i say to {p}",
    "is {p} a good hire",
    "how many of my mail is spam",
    "tell me a joke",
    "where is the board deck",
    "why is {p} upset with me",
};
constexpr std::array<std::string_view, 8> kPeople = {
    "sam", "sam lee", "dana", "@northwind.test", "priya@northwind.test", "alex's", "jo", "the boss",
};
constexpr std::array<std::string_view, 12> kWindows = {
    "today", "this week", "last week", "yesterday", "since monday", "in the last 3 days",
    "the past 2 weeks", "last wednesday", "next friday", "this month", "2025-02-28", "recently",
};

std::string fill(std::string_view pattern, std::mt19937& rng) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.substr(i, 3) == "{p}") {
      out += kPeople[rng() % kPeople.size()];
      i += 2;
    } else if (pattern.substr(i, 3) == "{w}") {
      out += kWindows[rng() % kWindows.size()];
      i += 2;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Seven in ten questions the rules take, two refused early, one unmatched.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> questions = [] {
    std::mt19937 rng(20250312);
    std::vector<std::string> out;
    out.reserve(kQuestions);
    for (std::size_t i = 0; i < kQuestions; ++i) {
      const unsigned pick = rng() % 10;
      if (pick < 7) {
        out.push_back(fill(kTaken[rng() % kTaken.size()], rng));
      } else if (pick < 9) {
        out.push_back(fill(kRefused[rng() % kRefused.size()], rng));
      } else {
        out.push_back(fill(kUnmatched[rng() % kUnmatched.size()], rng));
      }
    }
    return out;
  }();
  return questions;
}

void BM_ParseCorpus(benchmark::State& state) {
  const std::vector<std::string>& questions = corpus();
  (void)intent::parse("warm up", kToday);  // the table is built outside the timed loop
  std::vector<double> micros;
  micros.reserve(questions.size() * 64);
  for (auto _ : state) {
    for (const std::string& q : questions) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(intent::parse(q, kToday));
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::ranges::sort(micros);
  const auto at = [&](double q) {
    return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * questions.size()));
}
BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);

// Each kind of question alone: what the cheap refusal tests save.
void BM_ParseKind(benchmark::State& state, std::string question) {
  (void)intent::parse("warm up", kToday);
  for (auto _ : state) benchmark::DoNotOptimize(intent::parse(question, kToday));
}
BENCHMARK_CAPTURE(BM_ParseKind, early_rule, std::string("how many unread"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseKind, late_rule, std::string("what time is it"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseKind, unmatched, std::string("how is the weather in lisbon"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseKind, conjunction, std::string("who emailed me and when"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseKind, act_verb, std::string("schedule a call with sam"))->Unit(benchmark::kMicrosecond);

// The one-time build: the 120 texts checked and compiled (JIT included).
void BM_BuildTable(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const intent::Rule& r : intent::rules()) texts.push_back(r.pattern.pattern());
  for (auto _ : state) benchmark::DoNotOptimize(intent::compile_anchored(texts));
}
BENCHMARK(BM_BuildTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
