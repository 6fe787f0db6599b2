// Throughput of the noise rules over a synthetic mailbox of 100k messages:
// bodies of about 2 KB, one message in a hundred at about 200 KB (a long
// thread with its quoted history, or a newsletter), and the usual mix of
// people, role mailboxes, no-reply senders and mailing hosts. Bodies are drawn
// from a pool of distinct texts so that the corpus stays small in memory; the
// rules never cache anything between messages, so reuse does not flatter them.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "noise/alert.h"
#include "noise/classify.h"

namespace {

using namespace ovel;

// Pools of body texts are generated first, then messages combining a sender, a subject, a body and
// an intent drawn from one seeded generator. The result is a constant built once and shared by
// every benchmark thread without locking. A setup hook builds it before timing starts, and a
// common runner passes each message of a thread's share to the rule being measured. Changing a
// pool, a size or the order of draws changes the corpus, so figures from before and after no
// longer compare.
constexpr std::size_t kMessages = 100'000;
constexpr std::size_t kSmallBody = 2 * 1024;
constexpr std::size_t kLargeBody = 200 * 1024;
// The pools hold 2048 texts of 2 KB and 64 of 200 KB, about 16.5 MB, where a separate text for
// each message would take about 390 MB.
constexpr std::size_t kSmallPool = 2048;
constexpr std::size_t kLargePool = 64;

// The size is spelled out, so it must change with the list: too many entries fail to compile,
// while too few leave empty senders that would be drawn like the rest. The same holds for the
// tables below.
constexpr std::array<std::string_view, 16> kSenders = {
    "ann.lee@acme.io",          "bob@initech.com",          "noreply@github.com",
    "billing@stripe.com",       "notifications@linear.app", "jane@em.shopify.com",
    "support+cus_42@vendor.io", "marketing@news.brand.co",  "carla.ruiz@gmail.com",
    "ops-alerts@acme.io",       "Dmitri@startup.dev",       "no-reply@accounts.google.com",
    "hello@newsletter.io",      "team@notion.so",           "émile@café.fr",
    "jane@fiverr.com",
};

// Drawn independently of the sender, so pairs need not make sense together, such as a payment
// failure from a personal address.
constexpr std::array<std::string_view, 24> kSubjects = {
    "Lunch on Friday?",
    "Re: Contract draft v3",
    "Fwd: Intro to the Initech team",
    "Your payment failed",
    "Accepted: Weekly sync",
    "Automatic reply: Out until Monday",
    "[acme-web] Failed: production deploy",
    "Your domain acme.io expires in 7 days",
    "Last chance: 40% off everything",
    "🎉 We're live!",
    "Your account statement is ready",
    "Re: Your account statement is ready",
    "Ann shared \"Q3 plan\" with you",
    "New order #A-1042 was received",
    "New lead: Jane from Initech",
    "You have a new message from buyer_jane",
    "Quick question about the invoice",
    "Weekly digest: 12 new posts",
    "Action required: verify your identity",
    "Notes from today's call",
    "Re: Re: Re: pricing for the pilot",
    "Your verification code is 123456",
    "Board deck — comments by Thursday",
    "Привет, по поводу договора",
};

// The French and Russian entries bring in two-byte UTF-8 characters, which is why cutting a body
// to size needs care.
constexpr std::array<std::string_view, 12> kParagraphs = {
    "Thanks for sending this over. I went through the draft this morning and the structure "
    "works for me; the only part I would change is the payment schedule in section four.",
    "Could you confirm whether the pilot can start on the first of next month? The team is "
    "ready on our side and we only need the signed order form.",
    "I spoke with Dmitri about the integration and he thinks two weeks is realistic if the API "
    "keys arrive by Wednesday. Let me know if that is a problem.",
    "Attached are the numbers from last quarter. Revenue is up, churn is flat, and the new "
    "onboarding flow cut the time to first value roughly in half.",
    "We would love to hear what you think of the new dashboard. Your feedback shapes what we "
    "build next, and it only takes a minute.",
    "Ce message contient des informations sur la réunion de jeudi; merci de vérifier l'ordre "
    "du jour et de m'envoyer vos remarques avant midi.",
    "Please review the pull request when you get a chance; the failing check is a flaky test "
    "that we are tracking separately.",
    "If you have any questions, just reply to this email and someone from the team will get "
    "back to you within one business day.",
    "Your invoice for the period is attached. The amount will be charged to the card on file "
    "on the date shown below.",
    "Следующая встреча назначена на понедельник, пожалуйста, подтвердите участие.",
    "Happy to jump on a call tomorrow afternoon; anything after two works for me.",
    "The shipment left our warehouse today and should arrive within three to five days.",
};

// Added after the cut to size, so a signature, reply header or footer stands whole at the end of
// the body.
constexpr std::array<std::string_view, 6> kTails = {
    "\n--\nAnn Lee\nHead of Operations, Acme\n",
    "\nOn Mon, 3 Jun 2024 at 09:12, Bob <bob@initech.com> wrote:\n> Sounds good.\n> Talk soon.\n",
    "\nYou are receiving this email because you signed up for updates.\nManage your email "
    "preferences or unsubscribe from marketing.\n",
    "\nThis is an automatically generated message. Please do not reply to this email.\n",
    "\n---------- Forwarded message ---------\nFrom: Carla <carla.ruiz@gmail.com>\nSubject: "
    "notes\n\nSee below.\n",
    "\n> Please don’t reply to this address.\n> It is not monitored.\n",
};

// The result is the requested size, less at most one character at the cut, plus one tail. The
// generator is taken by reference and moves on with each call, so successive bodies differ.
std::string make_body(std::mt19937_64& rng, std::size_t size) {
  std::string body = "Hi,\n\n";
  while (body.size() < size) {
    body.append(kParagraphs[rng() % kParagraphs.size()]);
    // About one paragraph break in four starts the next paragraph as a quoted line.
    body.append(rng() % 4 == 0 ? "\n> " : "\n\n");
  }
  // The loop ends at or above the size, so this only ever shortens the text.
  body.resize(size);
  // Do not leave a split UTF-8 sequence at the cut.
  while (!body.empty() && (static_cast<unsigned char>(body.back()) & 0xC0) == 0x80) body.pop_back();
  // The loop above removes trailing continuation bytes, and this removes the lead byte they
  // belonged to. A whole character at the cut goes too: for é, stored as C3 A9, first A9 and then
  // C3 is dropped. An ASCII ending is left alone.
  if (!body.empty() && static_cast<unsigned char>(body.back()) >= 0xC0) body.pop_back();
  body.append(kTails[rng() % kTails.size()]);
  return body;
}

// Both pools are complete before the first message is built and do not change afterwards, so a
// body's address stays valid for as long as the corpus lives.
struct Corpus {
  std::vector<std::string> small_bodies;
  std::vector<std::string> large_bodies;
  std::vector<noise::Mail> mails;
};

const Corpus& corpus() {
  // Initialisation of a local static is thread-safe, so several benchmark threads may call this at
  // once and still get a single corpus.
  static const Corpus built = [] {
    Corpus c;
    // A fixed seed with plain modulo draws repeats the same sequence everywhere; the standard
    // fixes this generator's output but not that of its distributions.
    std::mt19937_64 rng(20240603);
    for (std::size_t i = 0; i < kSmallPool; ++i)
      c.small_bodies.push_back(make_body(rng, kSmallBody));
    for (std::size_t i = 0; i < kLargePool; ++i)
      c.large_bodies.push_back(make_body(rng, kLargeBody));
    // The three empty entries leave about half of the messages without an intent; each named one
    // falls on about a sixth.
    constexpr std::array<std::optional<std::string_view>, 6> intents = {
        std::nullopt, std::nullopt, std::nullopt, "ask", "noise", "meeting"};
    c.mails.reserve(kMessages);
    for (std::size_t i = 0; i < kMessages; ++i) {
      // A fixed stride instead of a random draw gives exactly 1,000 large messages, evenly spread,
      // so each of four threads gets 250. Though 1 % of the messages, they carry about half of the
      // text.
      const bool large = i % 100 == 37;  // 1 %
      const std::string& body =
          large ? c.large_bodies[rng() % kLargePool] : c.small_bodies[rng() % kSmallPool];
      c.mails.push_back(noise::Mail{.from = kSenders[rng() % kSenders.size()],
                                    .subject = kSubjects[rng() % kSubjects.size()],
                                    .text = body,
                                    .intent = intents[rng() % intents.size()]});
    }
    return c;
  }();
  return built;
}

// Each thread takes its own share of the corpus per iteration.
template <class F>
void run_corpus(benchmark::State& state, F&& per_message) {
  const auto& mails = corpus().mails;
  // Rounds down: four threads take 25,000 messages each, but three would take 33,333 and leave the
  // last message out.
  const std::size_t share = mails.size() / static_cast<std::size_t>(state.threads());
  const std::size_t begin = share * static_cast<std::size_t>(state.thread_index());
  for (auto _ : state) {
    for (std::size_t i = begin; i < begin + share; ++i) per_message(mails[i]);
  }
  // Counts this thread's share alone, since the library adds up the threads' figures.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * share));
}

void BM_Classify(benchmark::State& state) {
  // Without this the compiler could drop a call whose result is unused.
  run_corpus(state, [](const noise::Mail& m) { benchmark::DoNotOptimize(noise::classify(m)); });
}

void BM_Alert(benchmark::State& state) {
  run_corpus(state, [](const noise::Mail& m) { benchmark::DoNotOptimize(noise::alert(m)); });
}

// What the store's classification step does per stored message.
void BM_ClassifyAndAlert(benchmark::State& state) {
  // Both rules see a message back to back, so the second may find its text already in the cache,
  // and the time need not equal the sum of the two separate benchmarks.
  run_corpus(state, [](const noise::Mail& m) {
    benchmark::DoNotOptimize(noise::classify(m));
    benchmark::DoNotOptimize(noise::alert(m));
  });
}

// The library calls this before each run, outside the timing; only the first call builds anything.
void setup(const benchmark::State&) { (void)corpus(); }

BENCHMARK(BM_Classify)->Setup(setup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Alert)->Setup(setup)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time makes the throughput of one and four threads comparable, as CPU time would not
// show the gain from running in parallel.
BENCHMARK(BM_ClassifyAndAlert)
    ->Setup(setup)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(4);

}  // namespace

BENCHMARK_MAIN();
