// The IMAP layer's two costs: parsing a large FETCH answer, and signing in.
//
// ParseFetchAnswer frames and reads a 1000-message answer of the kind the
// listing asks for (UID, FLAGS, INTERNALDATE, ENVELOPE, X-GM-THRID and a
// literal of six header fields), fed in 16 KiB reads as the TLS stream hands
// them over; bytes per second is the figure. SignInAndOpen runs, against a
// private dovecot on loopback, what a first pass does before it reads mail:
// connect, TLS, greeting and LOGIN, then CAPABILITY, LIST and EXAMINE; the
// median over repetitions is the figure.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "ingest/imap/reader.h"
#include "ingest/imap/source.h"
#include "support/dovecot.h"

namespace {

using namespace ovel::ingest;
using namespace std::chrono_literals;

std::string fetch_answer(std::size_t messages) {
  std::string out;
  for (std::size_t i = 1; i <= messages; ++i) {
    std::string header = fmt::format(
        "Message-ID: <{0}.{1}@mail.example.org>\r\n"
        "References: <{2}.root@mail.example.org> <{3}.x@mail.example.org>\r\n"
        "In-Reply-To: <{3}.x@mail.example.org>\r\n"
        "List-Unsubscribe: <mailto:leave-{0}@lists.example.org>, <https://lists.example.org/u/{0}>\r\n"
        "List-Id: Team updates <team.lists.example.org>\r\n\r\n",
        i, i * 7919, i / 10, i - 1);
    out += fmt::format(
        "* {0} FETCH (UID {1} X-GM-THRID {2} FLAGS (\\Seen $NotJunk) INTERNALDATE \"{3:02}-Mar-2025 08:{4:02}:17 +0100\" "
        "ENVELOPE (\"Mon, 3 Mar 2025 08:15:17 +0100\" \"=?UTF-8?Q?Re:_Caf=C3=A9_plans_for_week_{0}?=\" "
        "((\"Ann \\\"A\\\" Lee\" NIL \"ann.lee\" \"acme.io\")) ((\"Ann Lee\" NIL \"ann.lee\" \"acme.io\")) "
        "((NIL NIL \"replies\" \"acme.io\")) ((\"Bob\" NIL \"bob\" \"initech.com\")(NIL NIL \"carla\" \"example.org\")) "
        "NIL NIL \"<{5}.x@mail.example.org>\" \"<{0}.{6}@mail.example.org>\") "
        "BODY[HEADER.FIELDS (MESSAGE-ID REFERENCES IN-REPLY-TO LIST-UNSUBSCRIBE LIST-ID PRECEDENCE)] {{{7}}}\r\n{8})\r\n",
        i, 40000 + i, 1622386470591926034ull + i / 10, 1 + i % 28, i % 60, i - 1, i * 7919, header.size(), header);
  }
  out += "A7 OK Fetch completed (0.012 + 0.000 secs).\r\n";
  return out;
}

void ParseFetchAnswer(benchmark::State& state) {
  const std::string answer = fetch_answer(1000);
  constexpr std::size_t kRead = 16 * 1024;
  std::size_t items = 0;
  for (auto _ : state) {
    imap::Framer framer;
    std::size_t fed = 0;
    while (true) {
      auto framed = framer.next();
      if (!framed) {
        state.SkipWithError(framed.error().c_str());
        return;
      }
      if (!*framed) {
        if (fed >= answer.size()) break;
        std::size_t n = std::min(kRead, answer.size() - fed);
        framer.feed(std::string_view(answer).substr(fed, n));
        fed += n;
        continue;
      }
      auto head = imap::read_head(std::move(**framed));
      if (head && head->is_untagged("FETCH")) {
        auto fetched = imap::read_fetch(*head);
        if (!fetched) {
          state.SkipWithError(fetched.error().c_str());
          return;
        }
        items += fetched->size();
      }
    }
  }
  benchmark::DoNotOptimize(items);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
  state.counters["answer_bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(ParseFetchAnswer)->Unit(benchmark::kMillisecond);

void SignInAndOpen(benchmark::State& state) {
  static std::unique_ptr<ovel::testkit::Dovecot> dovecot;
  if (!dovecot) {
    try {
      dovecot = std::make_unique<ovel::testkit::Dovecot>();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    for (int i = 0; i < 20; ++i)
      dovecot->deliver("INBOX", fmt::format("From: a@b.c\r\nSubject: {}\r\nMessage-ID: <{}@b.c>\r\n\r\nhi\r\n", i, i));
  }
  for (auto _ : state) {
    ImapTestSeams seams;
    seams.anchors = *imap::TrustAnchors::from_pem(dovecot->ca().ca_pem());
    ImapSource source("bench", dovecot->user(), dovecot->password(),
                      ImapServer{"localhost", static_cast<std::uint16_t>(dovecot->imaps_port()), {}}, std::move(seams));
    auto session = source.session({});
    if (!session) {
      state.SkipWithError(session.error().c_str());
      return;
    }
    imap::Io io({}, imap::Clock::now() + 60s);
    auto caps = (*session)->capability(io);
    auto folders = (*session)->list("", "*", io);
    auto inbox = (*session)->examine("INBOX", io);
    if (!caps || !folders || !inbox || !inbox->uidvalidity) {
      state.SkipWithError("a command failed");
      return;
    }
  }
}
BENCHMARK(SignInAndOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(20)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
