// The reads the front end waits on, over the shared generated corpus of
// 100k messages in one account: searches, the first mailbox page with and
// without filters, a page deep in the mail, a long conversation's pages,
// and the counts and facets.
//
// Every read runs as the program runs it, through the Store: the account
// scope is resolved first (the corpus has no connected mailbox, so the scope
// is the account of the newest message), then the read takes the lock. The
// flag sweep of the corpus account is set half way down its INBOX, so the
// facets run the per-folder subtraction too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/mail/counts.h"
#include "store/mail/mailbox.h"
#include "store/mail/message.h"
#include "store/mail/search.h"
#include "store/mail/threads.h"
#include "store/mail/upsert.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/corpus.h"
#include "text/time.h"

namespace ovel {
namespace {

struct Corpus {
  std::optional<bench::WorkCopy> copy;
  std::optional<store::Store> store;
};

store::Store& corpus() {
  static Corpus c = [] {
    Corpus out;
    bench::open_copy(bench::default_corpus(), out.copy, out.store);
    auto s = store::sync_set(*out.store, "mail.flags." + bench::account_id(0),
                             R"({"INBOX":{"uidvalidity":1,"top":100000,"below":50000}})");
    if (!s) throw std::runtime_error(s.error());
    return out;
  }();
  return *c.store;
}

// The same corpus with one long conversation on top: 500 messages newer
// than the rest, every other one the owner's reply (Sent), so that the
// Inbox's first page is 200 rows of it.
constexpr std::string_view kLongThread = "t-long";
store::Store& long_corpus() {
  static Corpus c = [] {
    Corpus out;
    bench::open_copy(bench::default_corpus(), out.copy, out.store);
    const auto start = *text::parse_rfc3339("2026-03-01T00:00:00Z");
    std::vector<store::NewMessage> thread;
    for (int i = 0; i < 500; ++i) {
      const bool mine = i % 2 == 1;
      thread.push_back({.id = fmt::format("long-{}", i), .account = bench::account_id(0),
                        .thread_id = std::string(kLongThread), .subject = "Re: The launch",
                        .from_email = mine ? "owner0@corpus.example" : "ana@acme.example",
                        .received_at = store::ReceivedAt(start + std::chrono::minutes(i)),
                        .snippet = "About the launch", .direction = mine ? "out" : "in"});
    }
    if (auto s = store::upsert_messages(*out.store, thread); !s) throw std::runtime_error(s.error());
    return out;
  }();
  return *c.store;
}

template <class R>
void check(benchmark::State& state, const R& r) {
  if (!r) state.SkipWithError(r.error().c_str());
}

// ---- search ----------------------------------------------------------------

void search(benchmark::State& state, const char* query) {
  auto& store = corpus();
  std::size_t hits = 0;
  for (auto _ : state) {
    auto r = store::search(store, query, 25);
    check(state, r);
    if (!r) return;
    hits = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
// A sender's own token: about 50 messages hold it.
BENCHMARK_CAPTURE(search, one_word, "farid5")->Unit(benchmark::kMillisecond);
// A word of the corpus vocabulary: most messages hold it.
BENCHMARK_CAPTURE(search, common_word, "invoice")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, two_word_phrase, "board report")->Unit(benchmark::kMillisecond);

void BM_SearchBetween(benchmark::State& state) {
  auto& store = corpus();
  for (auto _ : state) {
    auto r = store::search_between(store, "invoice AND payment AND renewal", "2026-02-15T00:00:00.000Z",
                                   "2026-03-01T00:00:00.000Z", 3);
    check(state, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SearchBetween)->Unit(benchmark::kMillisecond);

// ---- mailbox pages ---------------------------------------------------------

void page_of(benchmark::State& state, store::Store& store, const store::MailboxFilter& filter, std::int64_t limit) {
  std::size_t rows = 0;
  for (auto _ : state) {
    auto r = store::mailbox_page(store, filter, std::nullopt, limit);
    check(state, r);
    if (!r) return;
    rows = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
void page(benchmark::State& state, store::MailboxFilter filter) { page_of(state, corpus(), filter, 200); }
BENCHMARK_CAPTURE(page, all_mail, store::MailboxFilter{})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, inbox, store::MailboxFilter{.mailbox = "inbox"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, inbox_unread, store::MailboxFilter{.unread = true, .mailbox = "inbox"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, starred, store::MailboxFilter{.mailbox = "starred"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, sent, store::MailboxFilter{.mailbox = "sent"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, updates_tab, store::MailboxFilter{.mailbox = "updates"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, people_with_attachments, store::MailboxFilter{.attachments = true, .mailbox = "people"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, calendar_class_unread_starred,
                  store::MailboxFilter{.unread = true, .starred = true, .noise_class = "calendar"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, common_word_query, store::MailboxFilter{.query = "invoice"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, rare_word_query, store::MailboxFilter{.query = "farid5"})->Unit(benchmark::kMillisecond);
// Found in 271 messages (snippets cut "agenda" short): few enough to be
// looked up and sorted, more than a page.
BENCHMARK_CAPTURE(page, few_hundred_matches_query, store::MailboxFilter{.query = "age"})
    ->Unit(benchmark::kMillisecond);

// The Inbox whose first page is one long conversation, and that
// conversation opened: its newest 50, from every mailbox.
void long_conversation(benchmark::State& state, store::MailboxFilter filter, std::int64_t limit) {
  page_of(state, long_corpus(), filter, limit);
}
BENCHMARK_CAPTURE(long_conversation, inbox, store::MailboxFilter{.mailbox = "inbox"}, 200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(long_conversation, opened, store::MailboxFilter{.thread_id = std::string(kLongThread)}, 50)
    ->Unit(benchmark::kMillisecond);

// A page half way down the mail: keyset paging costs the same at any depth.
void BM_MailboxDeepPage(benchmark::State& state) {
  auto& store = corpus();
  const store::MailCursor before{"2025-09-01T00:00:00.000Z", "~"};
  for (auto _ : state) {
    auto r = store::mailbox_page(store, {}, before, 200);
    check(state, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MailboxDeepPage)->Unit(benchmark::kMillisecond);

void BM_RecentMessages(benchmark::State& state) {
  auto& store = corpus();
  for (auto _ : state) {
    auto r = store::recent_messages_before(store, 10, state.range(0) != 0, std::nullopt);
    check(state, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RecentMessages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- threads ---------------------------------------------------------------

// Every thread's state (25k threads), and those active in the last week.
void BM_ThreadStates(benchmark::State& state) {
  auto& store = corpus();
  const char* since = state.range(0) ? "2026-02-22T00:00:00.000Z" : "";
  std::size_t threads = 0;
  for (auto _ : state) {
    auto r = store::thread_states(store, since);
    check(state, r);
    if (!r) return;
    threads = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(BM_ThreadStates)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- counts ----------------------------------------------------------------

void BM_MailboxFacets(benchmark::State& state) {
  auto& store = corpus();
  for (auto _ : state) {
    auto r = store::mailbox_facets(store);
    check(state, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MailboxFacets)->Unit(benchmark::kMillisecond);

void BM_MailboxCounts(benchmark::State& state) {
  auto& store = corpus();
  for (auto _ : state) {
    auto guard = store.lock();
    if (!guard) {
      state.SkipWithError(guard.error().c_str());
      return;
    }
    auto r = store::mailbox_counts(guard->conn(), bench::account_id(0));
    check(state, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MailboxCounts)->Unit(benchmark::kMillisecond);

void BM_MailboxSize(benchmark::State& state) {
  auto& store = corpus();
  for (auto _ : state) {
    auto r = store::mailbox_size(store);
    check(state, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MailboxSize)->Unit(benchmark::kMillisecond);

void BM_ScopedMessageCount(benchmark::State& state) {
  auto& store = corpus();
  for (auto _ : state) {
    auto r = store::scoped_message_count(store);
    check(state, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ScopedMessageCount)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
