// A full read of a hosted mailbox of 50,000 messages (500 pages of 100, 200
// bodies) from the fake cloud on loopback into a fresh index, and the two
// halves of its listing measured alone over the same pages: reading the page
// bodies as records, and upserting the rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "auth/state.h"
#include "auth/tokens.h"
#include "cloud/records.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "support/fake_cloud.h"
#include "support/temp_folder.h"
#include "sync/read.h"
#include "telemetry/run.h"
#include "text/json.h"
#include "text/json_record.h"

namespace {

using namespace ovel;
// Three benchmarks share one generated mailbox. FullRead loads it into the fake cloud and times
// sync::read against a new store. The other two start from page_bodies(), which cuts the same
// messages into listing pages: ReadPageJson times the parsing, while UpsertPages parses ahead of
// its loop and times the writes. One iteration covers the whole mailbox in each of them, so their
// times can be set side by side. The message count must stay a multiple of 100, or page_bodies()
// leaves out the remainder.
constexpr int kMessages = 50'000;

// Nothing here is random, so message n is the same in each run. Three neighbours share a thread
// (0, 1 and 2 are in t-000000). Message 4321 is received at 2026-02-26T00:01:00Z: 4321 / 2000 = 2
// days before the 28th, hour 72 % 24 = 0, minute 1. Times repeat: messages 0 and 1440 get the same
// one.
text::Json long_form(int n) {
  return text::Json{{"id", fmt::format("h-{:06}", n)},
                    {"thread_id", fmt::format("t-{:06}", n / 3)},
                    {"from", {{"email", fmt::format("person{}@partner.example", n % 997)}, {"name", "A Person"}, {"contact_id", nullptr}}},
                    {"subject", fmt::format("Re: the plan for week {}", n)},
                    {"snippet", "Could we talk about the numbers before Friday? I have a few questions."},
                    {"received_at", fmt::format("2026-02-{:02}T{:02}:{:02}:00Z", 28 - (n / 2000) % 27, (n / 60) % 24, n % 60)},
                    {"is_read", n % 2 == 0},
                    {"is_starred", false},
                    {"has_attachments", n % 7 == 0},
                    {"importance_score", 0.5},
                    {"direction", "inbound"},
                    {"analysis", {{"summary", "Asks about the numbers."}, {"intent", "ask"}, {"urgency", "low"}, {"needs_reply", true}}},
                    {"to", {{{"email", "fran@example.com"}, {"name", nullptr}, {"contact_id", nullptr}}}},
                    {"cc", text::Json::array()},
                    {"body_text", "Hi Fran, could we talk about the numbers before Friday?"},
                    {"body_html", nullptr},
                    {"body_state", "available"},
                    {"body_purged_at", nullptr}};
}

std::vector<text::Json> mailbox() {
  std::vector<text::Json> out;
  out.reserve(kMessages);
  for (int i = 0; i < kMessages; ++i) out.push_back(long_form(i));
  return out;
}

// The 500 page bodies as the list answers them.
std::vector<std::string> page_bodies(const std::vector<text::Json>& box) {
  std::vector<std::string> out;
  for (int p = 0; p < kMessages / 100; ++p) {
    // The cursor is the index where the next page would start: "100" on page 0, and "50000" even
    // on the last page. The benchmarks here parse these bodies without following it.
    text::Json page = {{"emails", text::Json::array()}, {"next_cursor", std::to_string((p + 1) * 100)}};
    for (int i = p * 100; i < (p + 1) * 100; ++i) {
      // The listing has no recipients or bodies, so those fields are erased from a copy and the
      // box stays whole.
      text::Json m = box[i];
      for (const char* k : {"to", "cc", "body_text", "body_html", "body_state", "body_purged_at"}) m.erase(k);
      page["emails"].push_back(std::move(m));
    }
    out.push_back(text::dump_json(page));
  }
  return out;
}

void FullRead(benchmark::State& state) {
  // Declared first, so it is destroyed last, after the cloud and the auth state.
  keychain::ScopedBackend scoped{std::make_shared<platform::MemorySecretBackend>()};
  testkit::FakeCloud cloud;
  auto here = cloud.point_here();
  cloud.set_mailbox(mailbox());
  auto s = cloud.sign_in();
  (void)auth::store(auth::Tokens{s.access_token, s.refresh_token, auth::now() + 3600, {}});
  auth::AuthState auth;
  std::uint64_t bodies = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Declared before the store, so the store is destroyed first and its folder is removed after
    // it.
    bench::TempFolder dir("ovel-bench-sync");
    auto store = store::Store::open(dir.path() / "index.sqlite3");
    state.ResumeTiming();
    auto run = telemetry::Run::root(telemetry::Event::synced, telemetry::Name::of("full"));
    auto report = sync::read({}, auth, *store, run, true);
    if (!report) {
      state.SkipWithError(report.error().c_str());
      return;
    }
    // Overwritten in each iteration: the counter shows the last read, not a sum.
    bodies = report->bodies_fetched;
    state.counters["pages"] = static_cast<double>(report->pages);
  }
  state.counters["bodies"] = static_cast<double>(bodies);
}
BENCHMARK(FullRead)->Unit(benchmark::kMillisecond)->Iterations(2);

void ReadPageJson(benchmark::State& state) {
  const auto bodies = page_bodies(mailbox());
  for (auto _ : state) {
    for (const auto& b : bodies) benchmark::DoNotOptimize(text::read_json<cloud::EmailsPage>(b));
  }
}
BENCHMARK(ReadPageJson)->Unit(benchmark::kMillisecond)->Iterations(3);

void UpsertPages(benchmark::State& state) {
  std::vector<std::vector<store::NewMessage>> pages;
  for (const auto& b : page_bodies(mailbox())) {
    auto page = text::read_json<cloud::EmailsPage>(b);
    // This reference holds only until the next emplace_back, which may move the inner vectors; it
    // is used within this turn alone.
    auto& rows = pages.emplace_back();
    for (const auto& item : page->emails) rows.push_back(*sync::to_row(item, "org-1"));
  }
  // A new index for each iteration keeps the ids of the previous one out, so the upserts insert
  // rows and don't update old ones.
  for (auto _ : state) {
    state.PauseTiming();
    bench::TempFolder dir("ovel-bench-sync");
    auto store = store::Store::open(dir.path() / "index.sqlite3");
    state.ResumeTiming();
    for (const auto& rows : pages) benchmark::DoNotOptimize(store::upsert_messages(*store, rows));
  }
}
BENCHMARK(UpsertPages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
