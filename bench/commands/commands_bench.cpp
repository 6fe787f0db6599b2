// The index commands as the page waits on them, over the shared generated
// corpus of 100k messages in one account: each call goes through the
// dispatcher (the arguments read by the table, the index guard, the store's
// read, the rows turned into JSON) and is timed from invoke to its answer as
// JSON text.
//
//   Mailbox: index_mailbox's first page (200 rows) with no filter, with a
//     common word and with a rare word as the query; beside each, the mail
//     store's own page read (store::mailbox_page) on the same index, so the
//     difference is what the command adds.
//   DebugCalls: debug_calls {"kind":"ai"} over 200 model rows carrying 20 KB
//     prompts (4 MB of JSON), on the command lane, which a sync command holds
//     for its whole length.
//
// Each reports p50_ms and p99_ms over its iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/dispatch.h"
#include "commands/diagnostics.h"
#include "commands/index.h"
#include "store/assistant/debug_calls.h"
#include "store/index.h"
#include "store/mail/mailbox.h"
#include "support/corpus.h"
#include "text/json.h"

namespace ovel {
namespace {

using Clock = std::chrono::steady_clock;

struct Discard : app::Outbox {
  void post(app::Json) override {}
};

// The corpus copy, its index as the program manages it, and a dispatcher
// with the index and diagnostics commands bound.
struct Program {
  std::optional<bench::WorkCopy> copy;
  std::shared_ptr<store::Index> index;
  std::shared_ptr<Discard> outbox = std::make_shared<Discard>();
  std::unique_ptr<app::Application> app;
  std::unique_ptr<app::Dispatcher> dispatcher;

  store::Store& store() { return **index->store(); }
};

Program& program() {
  static Program p = [] {
    Program out;
    auto copy = bench::WorkCopy::of(bench::default_corpus());
    if (!copy) throw std::runtime_error(copy.error());
    out.copy.emplace(std::move(*copy));
    out.index = std::make_shared<store::Index>(store::Store::open(out.copy->path()));
    if (!out.index->is_open()) throw std::runtime_error(out.index->store().error());
    // 200 model calls whose prompts are 20 KB each.
    const std::string prompt(20 * 1024, 'p');
    for (int i = 0; i < 200; ++i) {
      store::NewDebugCall call{.kind = "ai", .model = "qwen3:8b", .route = "local", .sent = prompt,
                               .response = "an answer of a few words"};
      call.ok = true;
      call.duration_ms = 900;
      if (auto r = store::debug_log(out.store(), call, "ovel.example"); !r) throw std::runtime_error(r.error());
    }
    out.app = std::make_unique<app::Application>(out.outbox, app::Application::Hooks{});
    out.app->state().manage(app::Injected::Index, out.index);
    out.dispatcher = std::make_unique<app::Dispatcher>(app::Dispatcher::Options{out.app.get(), out.outbox, {}});
    commands::index::bind(*out.dispatcher, *out.app);
    commands::diagnostics::bind(*out.dispatcher, *out.app);
    return out;
  }();
  return p;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}

// One call through the dispatcher, answered as JSON text; the answer's size
// in bytes, or a failure.
Result<std::size_t> call(app::Dispatcher& dispatcher, const char* name, const char* args) {
  std::promise<Result<std::size_t>> done;
  auto answered = done.get_future();
  app::Invocation inv;
  inv.name = name;
  inv.args = *text::parse_json(args);
  inv.reply = [&done](app::Answer a) {
    if (!a) done.set_value(fail(text::dump_json(a.error())));
    else done.set_value(text::dump_json(*a).size());
  };
  if (!dispatcher.invoke(std::move(inv))) return fail(std::string("not bound: ") + name);
  return answered.get();
}

void command(benchmark::State& state, const char* name, const char* args) {
  Program& p = program();
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto r = call(*p.dispatcher, name, args);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    bytes = *r;
  }
  report(state, ms);
  state.counters["answer_kb"] = static_cast<double>(bytes) / 1024.0;
}

// The mail store's own page read, for the figures beside the command's.
void store_page(benchmark::State& state, store::MailboxFilter filter) {
  Program& p = program();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto r = store::mailbox_page(p.store(), filter, std::nullopt, 200);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  report(state, ms);
}

// The store's page read, each row turned into the page's JSON and written
// as text, on the calling thread: the command without the dispatcher.
void page_as_text(benchmark::State& state, store::MailboxFilter filter) {
  Program& p = program();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto r = store::mailbox_page(p.store(), filter, std::nullopt, 200);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    app::Json page = app::Json::array();
    for (const auto& row : *r) page.push_back(commands::index::mailbox_row(row));
    benchmark::DoNotOptimize(text::dump_json(page));
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  report(state, ms);
}

BENCHMARK_CAPTURE(command, index_mailbox_first_page, "index_mailbox", "{}")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(store_page, store_first_page, store::MailboxFilter{})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_as_text, first_page_as_text, store::MailboxFilter{})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, index_mailbox_common_word, "index_mailbox", R"({"filter":{"query":"invoice"}})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(store_page, store_common_word, store::MailboxFilter{.query = "invoice"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, index_mailbox_rare_word, "index_mailbox", R"({"filter":{"query":"farid5"}})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(store_page, store_rare_word, store::MailboxFilter{.query = "farid5"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, debug_calls_200_ai_of_20kb, "debug_calls", R"({"kind":"ai"})")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
