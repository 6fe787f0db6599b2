// What a mail pass holds in memory while it reads mail of great size: the
// peak resident size of the process over one pass, against a loopback IMAP
// server (the hostile server of the test kit) holding messages of 50 MiB of
// text each, one of them or twenty; messages whose headers never end (a To
// list of 22 MB, subjects of megabytes) and a digest of large messages, with
// the largest subject, To list and text one row keeps; and over a listing
// whose answer is a line that never ends, which the reader cuts off at its
// response cap.
//
// Each case runs once in a fresh index: the peak is reset (clear_refs) just
// before the pass and read from /proc/self/status (VmHWM) after it. The
// figures are the peak and the resident size before the pass; the pass's
// memory should be bounded by the largest message, not by how many there
// are, and the cut-off line by the cap. Run one case per process
// (--benchmark_filter) for figures that owe nothing to the cases before it,
// with TMPDIR on a file system with room for a gigabyte of index.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "ingest/imap/source.h"
#include "ingest/pass.h"
#include "store/mail/accounts.h"
#include "store/store.h"
#include "support/hostile_imap.h"
#include "support/peak_memory.h"
#include "support/temp_folder.h"
#include "support/test_ca.h"

namespace {

using namespace ovel;
using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1u << 20;

using bench::reset_peak;
using bench::status_mib;

struct Figures {
  double before_mib = 0;
  double peak_mib = 0;
  std::string outcome;
  // The largest stored subject, To list and text of one row, in MiB.
  double subject_mib = 0;
  double to_mib = 0;
  double text_mib = 0;
};

double largest(store::Store& store, std::string_view column) {
  auto reader = store.read();
  if (!reader) return -1;
  auto n = reader->conn().scalar<std::int64_t>(
      fmt::format("SELECT COALESCE(MAX(length(CAST({} AS BLOB))), 0) FROM messages", column));
  return n && *n ? static_cast<double>(**n) / kMiB : -1;
}

// One pass over a fresh index of account "acct" against `server`.
Figures one_pass(testkit::TestCa& ca, int port) {
  bench::TempFolder dir("ovel-bench-imap-memory");
  auto store = store::Store::open(dir.path() / "index.sqlite3");
  if (!store) throw std::runtime_error(store.error());
  store::MailAccount account{.id = "acct", .provider = "imap", .address = "ann@x.org", .auth_ref = "mail.acct",
                             .created_at = "2026-01-01T00:00:00.000Z"};
  if (auto a = store::add_mail_account(*store, account); !a) throw std::runtime_error(a.error());
  auto accounts = store::list_mail_accounts(*store);
  ingest::ImapTestSeams seams;
  seams.anchors = *ingest::imap::TrustAnchors::from_pem(ca.ca_pem());
  ingest::ImapSource source("acct", "ann@x.org", "pw",
                            ingest::ImapServer{"localhost", static_cast<std::uint16_t>(port), "ann"}, std::move(seams));
  Figures f;
  reset_peak();
  f.before_mib = status_mib("VmRSS");
  auto report = ingest::pass(*store, accounts->front(), source, {}, {});
  f.peak_mib = status_mib("VmHWM");
  f.outcome = report ? fmt::format("{} listed, {} bodies", report->seen, report->bodies_fetched) : report.error();
  f.subject_mib = largest(*store, "subject");
  f.to_mib = largest(*store, "to_emails");
  f.text_mib = largest(*store, "body");
  return f;
}

void report(benchmark::State& state, const Figures& f) {
  state.counters["peak_MiB"] = f.peak_mib;
  state.counters["before_MiB"] = f.before_mib;
  state.counters["row_subject_MiB"] = f.subject_mib;
  state.counters["row_to_MiB"] = f.to_mib;
  state.counters["row_text_MiB"] = f.text_mib;
  state.SetLabel(f.outcome);
}

// `messages` messages of `size` bytes of text each.
void LargeMessages(benchmark::State& state) {
  const auto messages = static_cast<std::uint32_t>(state.range(0));
  const auto size = static_cast<std::size_t>(state.range(1)) * kMiB;
  testkit::TestCa ca;
  testkit::HostileImapServer server(ca);
  for (std::uint32_t uid = 1; uid <= messages; ++uid)
    server.add("INBOX", {.uid = uid, .subject = fmt::format("report {}", uid), .text_bytes = size});
  Figures f;
  for (auto _ : state) f = one_pass(ca, server.port());
  report(state, f);
}
BENCHMARK(LargeMessages)->Args({1, 50})->Args({2, 50})->Args({5, 50})->Args({10, 50})->Args({20, 50})->Iterations(1)->Unit(benchmark::kSecond);

// `messages` messages shaped by `shape`, each with its own UID.
template <class Shape>
void Shaped(benchmark::State& state, std::uint32_t messages, Shape&& shape) {
  testkit::TestCa ca;
  testkit::HostileImapServer server(ca);
  for (std::uint32_t uid = 1; uid <= messages; ++uid) {
    testkit::HostileMessage m{.uid = uid, .subject = fmt::format("report {}", uid)};
    shape(m);
    server.add("INBOX", std::move(m));
  }
  Figures f;
  for (auto _ : state) f = one_pass(ca, server.port());
  report(state, f);
}

// Headers that never end: 20 messages whose To header is 22 MB of
// addresses (in the envelope too, as a server gives it), 10 with subjects
// of 20 MiB, 1,000 envelopes with subjects of 200 kB; and a digest of three
// messages of 8 MiB of text each.
void HugeToHeaders(benchmark::State& state) {
  Shaped(state, 20, [](testkit::HostileMessage& m) { m.to_addresses = 22'000'000 / 34; });
}
BENCHMARK(HugeToHeaders)->Iterations(1)->Unit(benchmark::kSecond);

// The same To headers in the messages alone, their envelopes' To lists empty:
// what the body fetch holds, without the listing's share.
void HugeToHeadersInTheMessagesOnly(benchmark::State& state) {
  Shaped(state, 20, [](testkit::HostileMessage& m) {
    m.to_addresses = 22'000'000 / 34;
    m.to_in_envelope = false;
  });
}
BENCHMARK(HugeToHeadersInTheMessagesOnly)->Iterations(1)->Unit(benchmark::kSecond);

void HugeSubjects(benchmark::State& state) {
  Shaped(state, 10, [](testkit::HostileMessage& m) { m.subject_bytes = std::size_t{20} << 20; });
}
BENCHMARK(HugeSubjects)->Iterations(1)->Unit(benchmark::kSecond);

void LongSubjects(benchmark::State& state) {
  Shaped(state, 1000, [](testkit::HostileMessage& m) { m.subject_bytes = 200'000; });
}
BENCHMARK(LongSubjects)->Iterations(1)->Unit(benchmark::kSecond);

void DigestOfLargeParts(benchmark::State& state) {
  Shaped(state, 1, [](testkit::HostileMessage& m) {
    m.digest_parts = 3;
    m.text_bytes = std::size_t{8} << 20;
  });
}
BENCHMARK(DigestOfLargeParts)->Iterations(1)->Unit(benchmark::kSecond);

// A listing answered with one line that never ends.
void EndlessLine(benchmark::State& state) {
  testkit::TestCa ca;
  testkit::HostileImapServer server(ca);
  server.add("INBOX", {.uid = 1});
  const std::string megabyte(kMiB, 'a');
  server.script().on("UID FETCH", [&](const testkit::ImapCommand&) {
    return testkit::ImapReply{{{0ms, "* 1 FETCH (UID 1 FLAGS ("}, {.bytes = megabyte, .repeat = 1024}},
                              testkit::ImapReply::End::keep};
  });
  Figures f;
  for (auto _ : state) f = one_pass(ca, server.port());
  report(state, f);
}
BENCHMARK(EndlessLine)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
