// What a mail pass holds in memory while it reads mail of great size or a
// server that sends far more than it was asked: the peak resident size of
// the process over one pass, against a loopback IMAP server (the hostile
// server of the test kit) holding messages of 50 MiB of text each, one of
// them or twenty, in words or without a space; subjects and To: lists of
// megabytes; a thousand envelopes of 200 kB subjects; a digest of three large
// messages; a folder list of two million entries; two hundred thousand FETCH
// answers nobody asked for; and a listing whose answer is a line that never
// ends, which the reader cuts off at its response cap. Beside the peak it
// gives the largest subject, To list and text one row keeps.
//
// The server runs in a child process, so that what it holds to answer (a
// subject of megabytes is built for every answer) is not counted; the pass
// runs in this one. Each case runs once in a fresh index: the peak is reset
// (clear_refs) just before the pass and read from /proc/self/status (VmHWM)
// after it. The figures are the peak and the resident size before the pass;
// the pass's memory should stay within twice its largest message and 100 MiB,
// whatever the headers, folders or answers hold, and the cut-off line within
// the cap. Run one case per process (--benchmark_filter) for figures that owe
// nothing to the cases before it, with TMPDIR on a file system with room for
// a gigabyte of index.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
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

// The hostile server, made by `fill` in a child process that lives until
// this goes; its port.
class ServerProcess {
 public:
  ServerProcess(const testkit::TestCa& ca, const std::function<void(testkit::HostileImapServer&)>& fill) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      close(fds[0]);
      {
        testkit::HostileImapServer server(ca);
        fill(server);
        const int port = server.port();
        if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
        pause();
      }
      _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], &port_, sizeof port_) != sizeof port_) throw std::runtime_error("the server did not start");
    close(fds[0]);
  }
  ~ServerProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// One pass over a fresh index of account "acct" against a server `fill`
// makes.
Figures one_pass(const std::function<void(testkit::HostileImapServer&)>& fill) {
  testkit::TestCa ca;
  ServerProcess server(ca, fill);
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
                            ingest::ImapServer{"localhost", static_cast<std::uint16_t>(server.port()), "ann"},
                            std::move(seams));
  Figures f;
  reset_peak();
  f.before_mib = status_mib("VmRSS");
  auto report = ingest::pass(*store, accounts->front(), source, {}, {});
  f.peak_mib = status_mib("VmHWM");
  f.outcome = report ? fmt::format("{} listed, {} bodies, {} left out", report->seen, report->bodies_fetched,
                                   report->skipped)
                     : report.error();
  f.subject_mib = largest(*store, "subject");
  f.to_mib = largest(*store, "to_emails");
  f.text_mib = largest(*store, "body");
  return f;
}

void run(benchmark::State& state, const std::function<void(testkit::HostileImapServer&)>& fill) {
  Figures f;
  for (auto _ : state) f = one_pass(fill);
  state.counters["peak_MiB"] = f.peak_mib;
  state.counters["before_MiB"] = f.before_mib;
  state.counters["row_subject_MiB"] = f.subject_mib;
  state.counters["row_to_MiB"] = f.to_mib;
  state.counters["row_text_MiB"] = f.text_mib;
  state.SetLabel(f.outcome);
}

// `messages` messages of `size` MiB of text each.
void LargeMessages(benchmark::State& state) {
  const auto messages = static_cast<std::uint32_t>(state.range(0));
  const auto size = static_cast<std::size_t>(state.range(1)) * kMiB;
  run(state, [&](testkit::HostileImapServer& server) {
    for (std::uint32_t uid = 1; uid <= messages; ++uid)
      server.add("INBOX", {.uid = uid, .subject = fmt::format("report {}", uid), .text_bytes = size});
  });
}
BENCHMARK(LargeMessages)
    ->Args({1, 50})
    ->Args({2, 50})
    ->Args({5, 50})
    ->Args({10, 50})
    ->Args({20, 50})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A listing answered with one line that never ends.
void EndlessLine(benchmark::State& state) {
  run(state, [](testkit::HostileImapServer& server) {
    server.add("INBOX", {.uid = 1});
    static const std::string megabyte(kMiB, 'a');
    server.script().on("UID FETCH", [](const testkit::ImapCommand&) {
      return testkit::ImapReply{{{0ms, "* 1 FETCH (UID 1 FLAGS ("}, {.bytes = megabyte, .repeat = 1024}},
                                testkit::ImapReply::End::keep};
    });
  });
}
BENCHMARK(EndlessLine)->Iterations(1)->Unit(benchmark::kSecond);

// `messages` messages of 50 MiB of text in one run, without a space.
void TextWithoutSpaces(benchmark::State& state) {
  const auto messages = static_cast<std::uint32_t>(state.range(0));
  run(state, [&](testkit::HostileImapServer& server) {
    for (std::uint32_t uid = 1; uid <= messages; ++uid)
      server.add("INBOX", {.uid = uid, .text_bytes = 50 * kMiB, .text_without_spaces = true});
  });
}
BENCHMARK(TextWithoutSpaces)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

// `messages` messages whose subject is `size` KiB, in the listing and in
// the message.
void LargeSubjects(benchmark::State& state) {
  const auto messages = static_cast<std::uint32_t>(state.range(0));
  const auto size = static_cast<std::size_t>(state.range(1)) << 10;
  run(state, [&](testkit::HostileImapServer& server) {
    for (std::uint32_t uid = 1; uid <= messages; ++uid) server.add("INBOX", {.uid = uid, .subject_bytes = size});
  });
}
BENCHMARK(LargeSubjects)
    ->Args({10, 20 << 10})
    ->Args({20, 20 << 10})
    ->Args({1000, 200})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// `messages` messages whose To header is 22 MB of addresses, in the
// envelope too, as a server gives it (range(1) = 1), or in the messages
// alone, their envelopes' To lists empty (0): what the body fetch holds,
// without the listing's share.
void LongToLists(benchmark::State& state) {
  const auto messages = static_cast<std::uint32_t>(state.range(0));
  const bool in_envelope = state.range(1) != 0;
  run(state, [&](testkit::HostileImapServer& server) {
    for (std::uint32_t uid = 1; uid <= messages; ++uid)
      server.add("INBOX", {.uid = uid, .to_addresses = 22'000'000 / 34, .to_in_envelope = in_envelope});
  });
}
BENCHMARK(LongToLists)->Args({20, 1})->Args({20, 0})->Iterations(1)->Unit(benchmark::kSecond);

// A digest of three messages of 8 MiB of text each.
void DigestOfLargeParts(benchmark::State& state) {
  run(state, [](testkit::HostileImapServer& server) {
    server.add("INBOX", {.uid = 1, .text_bytes = std::size_t{8} << 20, .digest_parts = 3});
  });
}
BENCHMARK(DigestOfLargeParts)->Iterations(1)->Unit(benchmark::kSecond);

// Ten small messages, and the server quirk `quirk` sets to the case's
// figure: what the pass holds is then what the quirk makes it hold.
void quirky(benchmark::State& state, void (testkit::HostileImapServer::*quirk)(std::size_t)) {
  const auto n = static_cast<std::size_t>(state.range(0));
  run(state, [&](testkit::HostileImapServer& server) {
    for (std::uint32_t uid = 1; uid <= 10; ++uid) server.add("INBOX", {.uid = uid});
    (server.*quirk)(n);
  });
}

// A folder list of that many entries.
void ManyFolders(benchmark::State& state) { quirky(state, &testkit::HostileImapServer::extra_folders); }
BENCHMARK(ManyFolders)->Arg(2'000'000)->Iterations(1)->Unit(benchmark::kSecond);

// That many FETCH responses for a UID nobody asked for before every
// envelope answer.
void UnaskedAnswers(benchmark::State& state) { quirky(state, &testkit::HostileImapServer::unasked_fetches); }
BENCHMARK(UnaskedAnswers)->Arg(200'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
