// The reads behind prepared replies over an index of their own: the style
// pool with the choice of samples over 300 sent messages of 10 KB each
// (among 3,000 received ones), and the drafts shown for one mailbox out of
// 10,000 rows of drafts over ten mailboxes and every state; and one run of the
// prepare pass over 400 eligible asks (8 admitted, 2 drafted) with a model
// that answers at once: the store work of a run and its longest writer-lock
// hold.
#include <benchmark/benchmark.h>

#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "noise/owner.h"
#include "prepared/drafts.h"
#include "prepared/run.h"
#include "support/lock_probe.h"
#include "store/store.h"
#include "style/style.h"
#include "support/temp_folder.h"

namespace ovel {
namespace {

void must(const Status& s) {
  if (!s) throw std::runtime_error(s.error());
}

// About 10 KB: a few lines of the founder's own, then a quoted history and
// a signature that the prose reader drops.
std::string sent_body(int i) {
  std::string body = fmt::format(
      "Hi Ann,\n\nThanks for the notes on round {}. I went through the figures again this morning and I think we "
      "can close the open points on Thursday. Could you send me the latest version of the model before then?\n\n"
      "Best,\nMe\n\n--\nMe, Founder\n\nOn Monday, Ann wrote:\n",
      i);
  while (body.size() < 10'000) {
    body += "> Here is the history of the conversation, quoted line after line as mail clients keep it.\n";
  }
  return body;
}

struct Index {
  bench::TempFolder folder{"ovel-bench-prepared"};
  std::optional<store::Store> store;

  Index() {
    auto opened = store::Store::open(folder.path() / "index.sqlite3");
    if (!opened) throw std::runtime_error(opened.error());
    store.emplace(std::move(*opened));
    auto guard = store->lock();
    if (!guard) throw std::runtime_error(guard.error());
    auto tx = store::Tx::write(guard->conn());
    if (!tx) throw std::runtime_error(tx.error());
    auto insert = guard->conn().prepare(
        "INSERT INTO messages (id, account, thread_id, from_email, to_emails, subject, received_at, first_seen_at, "
        "body, direction) VALUES (?1, 'acct-0', ?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7)");
    if (!insert) throw std::runtime_error(insert.error());
    for (int i = 0; i < 3300; ++i) {
      const bool out = i % 11 == 0;
      const std::string at = fmt::format("2026-{:02}-{:02}T{:02}:{:02}:00.000Z", 1 + i % 12, 1 + i % 28, i % 24,
                                         i % 60);
      insert->reset().bind_all(fmt::format("m{}", i), out ? "me@founder.example" : "ann@partner.example",
                               out ? fmt::format("person{}@org{}.example", i % 40, i % 7) : "me@founder.example",
                               fmt::format("Round {}", i), at, sent_body(i), out ? "out" : "in");
      must(insert->run());
    }
    auto draft = guard->conn().prepare(fmt::format(
        "INSERT INTO prepared_drafts ({}) VALUES (?1, ?2, 'c', 'm', 'r', ?3, 'a@b.example', 'Re: x', 'body', NULL, "
        "NULL, ?4, NULL, 0, 'm', ?5, ?5, ?5)",
        prepared::kColumns));
    if (!draft) throw std::runtime_error(draft.error());
    constexpr std::string_view states[] = {"prepared", "declined", "failed", "invalidated", "dismissed"};
    for (int i = 0; i < 10'000; ++i) {
      const std::string at = fmt::format("2026-03-01T{:02}:{:02}:{:02}.{:03}Z", i / 3600 % 24, i / 60 % 60, i % 60,
                                         i % 1000);
      draft->reset().bind_all(fmt::format("ob{}", i), fmt::format("acct-{}", i % 10), states[i / 10 % 5],
                              i % 3 == 0 ? std::optional<std::string>(at) : std::nullopt, at);
      must(draft->run());
    }
    // 400 asks the founder owes, each in a chain of its own, and 400 drafts
    // already prepared of another account's past.
    auto ask = guard->conn().prepare(
        "INSERT INTO messages (id, account, thread_id, chain_id, from_email, to_emails, subject, received_at, "
        "first_seen_at, body, direction, noise_class) VALUES (?1, 'acct-r', ?1, ?2, ?3, 'me@founder.example', "
        "'Report', ?4, ?4, ?5, 'in', 'human')");
    auto owed = guard->conn().prepare(
        "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by, "
        "ball_in_court, confidence, first_seen_at, last_seen_at) VALUES (?1, 'acct-r', ?2, ?3, ?4, ?5, "
        "'me@founder.example', 'me', 0.9, 'x', 'x')");
    if (!ask || !owed) throw std::runtime_error("cannot prepare the ask statements");
    for (int i = 0; i < 400; ++i) {
      const std::string quote = fmt::format("Could you send me report number {} before the review?", i);
      const std::string at = fmt::format("2026-02-{:02}T{:02}:{:02}:00.000Z", 1 + i % 28, i % 24, i % 60);
      ask->reset().bind_all(fmt::format("a{}", i), fmt::format("acct-r|c{}", i),
                            fmt::format("sender{}@partner{}.example", i, i % 13), at,
                            fmt::format("Hi,\n{}\nThanks", quote));
      must(ask->run());
      owed->reset().bind_all(fmt::format("ob-r{}", i), fmt::format("acct-r|c{}", i),
                             fmt::format("send report {}", i), quote, fmt::format("a{}", i));
      must(owed->run());
    }
    must(tx->commit());
  }
};

Index& index() {
  static Index i;
  return i;
}

void BM_StylePoolAndPick(benchmark::State& state) {
  const noise::Owner owner{"me@founder.example"};
  std::size_t chosen = 0;
  index();  // built before the timing starts
  for (auto _ : state) {
    auto pool = style::pool(*index().store, "acct-0", owner);
    if (!pool) {
      state.SkipWithError(pool.error().c_str());
      return;
    }
    chosen = style::pick(*pool, "person3@org3.example").size();
    benchmark::DoNotOptimize(chosen);
  }
  state.counters["chosen"] = static_cast<double>(chosen);
}
BENCHMARK(BM_StylePoolAndPick)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Ready(benchmark::State& state) {
  index();
  for (auto _ : state) {
    auto shown = prepared::ready(*index().store, "acct-3");
    if (!shown || shown->size() != 5) {
      state.SkipWithError("ready did not answer five drafts");
      return;
    }
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_Ready)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PrepareRun(benchmark::State& state) {
  store::Store& s = *index().store;
  const noise::Owner owner{"me@founder.example"};
  const prepared::ModelCall call = [](model::Request, std::stop_token) {
    return std::expected<model::Completion, model::ModelError>(model::Completion{
        .text = R"({"body": "Hi, here is the report you asked for, with the figures attached.", "note": "Check it."})",
        .model = "gemma3:4b"});
  };
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto g = s.lock();
      must(g->conn().exec("DELETE FROM prepared_drafts WHERE account = 'acct-r'"));
    }
    state.ResumeTiming();
    std::optional<Result<prepared::Report>> report;
    const double held = bench::longest_hold_ms(s, [&] { report = prepared::run(s, "acct-r", owner, call); });
    longest = std::max(longest, held);
    if (!*report || (*report)->drafted != 2 || (*report)->waiting != 400) {
      state.SkipWithError("the run did not draft two of 400");
      return;
    }
  }
  state.counters["longest_hold_ms"] = longest;
}
BENCHMARK(BM_PrepareRun)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
