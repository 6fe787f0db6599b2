// The chain rebuild's pure half and the prose filter over generated mail.
//
//   Rebuild/100000: document_frequency + thread_scopes + one chain_key per
//                   message, over 100k synthetic messages (one rebuild).
//   Prose/20000:    summarise::prose over 20k synthetic bodies, with and
//                   without footer stripping.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "chain/chain.h"
#include "summarise/prose.h"

namespace {

using ovel::chain::Party;

// Times the chain keys and the prose filter over mail generated ahead of the timing loops.
// make_words draws the vocabularies; make_corpus builds subjects, thread ids and parties from them
// for Rebuild, and make_bodies builds message texts for Prose. Each generator seeds its own engine
// with a constant and passes it through all its draws, so a draw that is added, removed or moved
// changes the mail after it, and figures from before and after such a change are not comparable.
std::vector<std::string> make_words(std::mt19937& rng, std::size_t n) {
  static constexpr std::string_view kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "te",
                                                    "vo", "bri", "dan", "fel", "gor", "hal"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kSyllables) - 1);
  std::uniform_int_distribution<int> len(2, 4);
  std::vector<std::string> words;
  for (std::size_t i = 0; i < n; ++i) {
    std::string w;
    for (int k = len(rng); k > 0; --k) w += kSyllables[pick(rng)];
    words.push_back(std::move(w));
  }
  return words;
}

// Three parallel vectors: index i is the same message in each, and Rebuild relies on that.
struct Corpus {
  std::vector<std::string> subjects;
  std::vector<std::string> thread_ids;
  std::vector<Party> parties;
};

Corpus make_corpus(std::size_t messages) {
  std::mt19937 rng(42);
  const auto vocab = make_words(rng, 3000);
  const auto domains = make_words(rng, 400);
  // The empty prefix is listed three times to weight it: 3 subjects in 7 get none.
  static constexpr std::string_view kPrefixes[] = {"", "", "", "Re: ", "RE: Fwd: ", "[ops] ",
                                                   "Fw: "};
  static constexpr std::string_view kFillers[] = {"meeting", "Tuesday", "10am", "invoice",
                                                  "2026-0042", "update", "the", "for", "Q3",
                                                  "a3f9c2", "plan", "— review!"};
  // Zipf-like topic popularity: a few words are everywhere, most are rare.
  std::vector<double> weights(vocab.size());
  // The distribution normalises these weights. Over 3,000 words they add up to about 8.6, so the
  // first word is drawn about 12% of the time and the last about 0.004%.
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
  std::discrete_distribution<std::size_t> topic(weights.begin(), weights.end());
  std::uniform_int_distribution<std::size_t> prefix(0, std::size(kPrefixes) - 1);
  std::uniform_int_distribution<std::size_t> filler(0, std::size(kFillers) - 1);
  std::uniform_int_distribution<std::size_t> domain(0, domains.size() - 1);
  std::uniform_int_distribution<int> coin(0, 9);

  Corpus c;
  // Needs at least 3 messages, since this is the divisor below. For 100,000 it gives 33,333
  // threads; message 99,999 wraps to thread 0, which so has four messages while the others have
  // three.
  const std::size_t threads = messages / 3;
  for (std::size_t i = 0; i < messages; ++i) {
    const std::size_t thread = i % threads;
    std::string subject(kPrefixes[prefix(rng)]);
    subject += vocab[topic(rng)];
    subject += ' ';
    subject += kFillers[filler(rng)];
    subject += ' ';
    subject += vocab[topic(rng)];
    // One subject in ten is left empty, which Rebuild passes on as no subject at all.
    c.subjects.push_back(coin(rng) == 0 ? std::string() : std::move(subject));

    const bool outbound = coin(rng) < 3;
    // The number in the name and address follows i, but the domain is drawn anew, so one person
    // can turn up at several domains.
    const std::string other = "Person " + std::to_string(i % 977) + " <p" + std::to_string(i % 977) +
                              "@mail." + domains[domain(rng)] + (coin(rng) < 2 ? ".co.uk>" : ".com>");
    Party p;
    p.thread = "acct-1|t" + std::to_string(thread);
    // Days run from 10 to 27, so they have two digits and the strings sort by time. A thread's
    // messages are not in time order: those of thread 0 fall on days 10, 25, 22 and 19.
    p.received = "2026-03-" + std::to_string(10 + i % 18) + "T08:00:00.000Z";
    if (outbound) {
      p.from = "founder@startup.io";
      p.to = other + "\ncc" + std::to_string(i % 13) + "@gmail.com";
    } else {
      p.from = coin(rng) == 0 ? "friend" + std::to_string(i % 50) + "@gmail.com" : other;
    }
    p.outbound = outbound;
    // The bare id, which chain_key takes; the party's thread has the account in front and is the
    // key for looking up scopes.
    c.thread_ids.push_back("t" + std::to_string(thread));
    c.parties.push_back(std::move(p));
  }
  return c;
}

void Rebuild(benchmark::State& state) {
  const Corpus c = make_corpus(static_cast<std::size_t>(state.range(0)));
  std::size_t fallbacks = 0;
  for (auto _ : state) {
    const auto frequencies = ovel::chain::document_frequency(c.subjects);
    const auto scopes = ovel::chain::thread_scopes(c.parties);
    // Reset in each iteration, so the counter tells the fallbacks of one rebuild however many are
    // run.
    fallbacks = 0;
    for (std::size_t i = 0; i < c.subjects.size(); ++i) {
      const auto found = scopes.find(std::string_view(c.parties[i].thread));
      const std::string_view scope = found == scopes.end() ? std::string_view() : found->second;
      const std::optional<std::string_view> subject =
          c.subjects[i].empty() ? std::nullopt : std::optional<std::string_view>(c.subjects[i]);
      const std::string key =
          ovel::chain::chain_key(subject, c.thread_ids[i], scope, frequencies, c.subjects.size());
      fallbacks += key.starts_with("thread:");
      benchmark::DoNotOptimize(key);
    }
  }
  // The library multiplies the count by the iterations before dividing by the time: 100,000
  // messages at 50 ms a rebuild show as 2,000,000 per second.
  state.counters["messages_per_s"] = benchmark::Counter(
      static_cast<double>(c.subjects.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["thread_fallbacks"] = static_cast<double>(fallbacks);
}
BENCHMARK(Rebuild)->Arg(100000)->Unit(benchmark::kMillisecond);

std::vector<std::string> make_bodies(std::size_t n) {
  std::mt19937 rng(7);
  const auto vocab = make_words(rng, 2000);
  std::uniform_int_distribution<std::size_t> word(0, vocab.size() - 1);
  std::uniform_int_distribution<int> count(6, 18);
  std::uniform_int_distribution<int> coin(0, 3);
  const auto sentence = [&] {
    std::string s;
    for (int k = count(rng); k > 0; --k) s += vocab[word(rng)] + ' ';
    // Turns the space after the last word into the full stop. There are at least six words, so the
    // string is never empty here.
    s.back() = '.';
    return s;
  };
  std::vector<std::string> bodies;
  for (std::size_t i = 0; i < n; ++i) {
    std::string b = "Hi Ann,\r\n\r\n";
    for (int p = 0; p < 3; ++p) b += sentence() + " " + sentence() + "\r\n" + sentence() + "\r\n\r\n";
    // This draw and the next are separate, so a body can have both lines, one or neither.
    if (coin(rng) == 0) b += "Click here to unsubscribe from these emails.\r\n";
    if (coin(rng) == 0) b += "Réponse rapide : ça marche très bien, à jeudi.\r\n";
    b += "Best,\r\nBo\r\n";
    // A quarter of the bodies end in a signature, a quarter in a notice and half in neither; the
    // quoted reply follows in all cases.
    switch (coin(rng)) {
      case 0: b += "-- \r\nBo Example | CEO\r\n"; break;
      case 1: b += "Confidentiality Notice: this message is for the addressee only.\r\n"; break;
      default: break;
    }
    b += "On Mon, 2 Mar 2026 at 09:00, Ann <ann@example.com> wrote:\r\n";
    for (int q = 0; q < 8; ++q) b += "> " + sentence() + "\r\n";
    bodies.push_back(std::move(b));
  }
  return bodies;
}

void Prose(benchmark::State& state) {
  const auto bodies = make_bodies(static_cast<std::size_t>(state.range(0)));
  const bool strip = state.range(1) != 0;
  std::size_t bytes = 0;
  for (const auto& b : bodies) bytes += b.size();
  for (auto _ : state) {
    for (const auto& b : bodies) benchmark::DoNotOptimize(ovel::summarise::prose(b, strip));
  }
  state.counters["bodies_per_s"] = benchmark::Counter(static_cast<double>(bodies.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate);
  // Unlike the counter above, this takes the total of the whole run, hence the multiplication. The
  // bytes are those of the input, whatever prose() keeps of it.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
// The second argument is the strip flag. The bodies come from a fixed seed, so both cases filter
// the same texts and differ only in the stripping.
BENCHMARK(Prose)->Args({20000, 1})->Args({20000, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
