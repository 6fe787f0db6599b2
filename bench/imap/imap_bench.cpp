// The IMAP layer's costs: parsing a large FETCH answer, signing in, and what
// a mail pass spends on older mail, bodies and Gmail's tabs (below).
//
// ParseFetchAnswer frames and reads a 1000-message answer of the kind the
// listing asks for (UID, FLAGS, INTERNALDATE, ENVELOPE, X-GM-THRID and a
// literal of six header fields), fed in 16 KiB reads as the TLS stream hands
// them over; bytes per second is the figure. SignInAndOpen runs, against a
// private dovecot on loopback, what a first pass does before it reads mail:
// connect, TLS, greeting and LOGIN, then CAPABILITY, LIST and EXAMINE; the
// median over repetitions is the figure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ingest/imap/gmail.h"
#include "ingest/imap/reader.h"
#include "ingest/imap/source.h"
#include "store/mail/detail.h"
#include "store/store.h"
#include "support/corpus.h"
#include "support/dovecot.h"
#include "support/imap_script.h"
#include "support/test_ca.h"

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
    // The literal's announced length must be header.size() exactly, blank line included, because a
    // reader takes that many bytes before it looks for the closing parenthesis. PRECEDENCE is
    // asked for but absent from the literal, as when a message lacks the field. The escaped quotes
    // in Ann's name and the encoded subject exercise the less plain string forms.
    out += fmt::format(
        "* {0} FETCH (UID {1} X-GM-THRID {2} FLAGS (\\Seen $NotJunk) INTERNALDATE \"{3:02}-Mar-2025 08:{4:02}:17 +0100\" "
        "ENVELOPE (\"Mon, 3 Mar 2025 08:15:17 +0100\" \"=?UTF-8?Q?Re:_Caf=C3=A9_plans_for_week_{0}?=\" "
        "((\"Ann \\\"A\\\" Lee\" NIL \"ann.lee\" \"acme.io\")) ((\"Ann Lee\" NIL \"ann.lee\" \"acme.io\")) "
        "((NIL NIL \"replies\" \"acme.io\")) ((\"Bob\" NIL \"bob\" \"initech.com\")(NIL NIL \"carla\" \"example.org\")) "
        "NIL NIL \"<{5}.x@mail.example.org>\" \"<{0}.{6}@mail.example.org>\") "
        "BODY[HEADER.FIELDS (MESSAGE-ID REFERENCES IN-REPLY-TO LIST-UNSUBSCRIBE LIST-ID PRECEDENCE)] {{{7}}}\r\n{8})\r\n",
        i, 40000 + i, 1622386470591926034ull + i / 10, 1 + i % 28, i % 60, i - 1, i * 7919, header.size(), header);
  }
  // The tagged line closes the answer. It is framed like the others, but is not an untagged FETCH,
  // so the benchmark passes over it.
  out += "A7 OK Fetch completed (0.012 + 0.000 secs).\r\n";
  return out;
}

// Pulls before it feeds: next() is asked until it has no whole response left, and then one more
// read goes in. The loop ends when the framer has nothing to give and the answer is used up.
void ParseFetchAnswer(benchmark::State& state) {
  const std::string answer = fetch_answer(1000);
  constexpr std::size_t kRead = 16 * 1024;
  std::size_t items = 0;
  for (auto _ : state) {
    // A framer keeps unfinished bytes between reads, so each iteration starts with an empty one.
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
        // The last read is shorter, whatever is left after the full 16 KiB ones.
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
        // Summed over all iterations and handed to DoNotOptimize, so that the parsing has a result
        // the compiler must keep.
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
  // Static, because the function is entered again for each repetition and starting a server is
  // slow. If the constructor throws, the pointer stays null and the next entry tries again.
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
    // The server's certificate comes from its own test CA, so that CA has to be the source's trust
    // anchor for the TLS handshake to succeed.
    seams.anchors = *imap::TrustAnchors::from_pem(dovecot->ca().ca_pem());
    ImapSource source("bench", dovecot->user(), dovecot->password(),
                      ImapServer{"localhost", static_cast<std::uint16_t>(dovecot->imaps_port()), {}}, std::move(seams));
    auto session = source.session({});
    if (!session) {
      state.SkipWithError(session.error().c_str());
      return;
    }
    // The 60 seconds run from here and are shared by the three commands; the sign-in above is not
    // counted against them.
    imap::Io io({}, imap::Clock::now() + 60s);
    auto caps = (*session)->capability(io);
    auto folders = (*session)->list("", "*", io);
    auto inbox = (*session)->examine("INBOX", io);
    // A mailbox opened without a UIDVALIDITY counts as a failure too, since UIDs mean nothing
    // without it.
    if (!caps || !folders || !inbox || !inbox->uidvalidity) {
      state.SkipWithError("a command failed");
      return;
    }
  }
}
// Twenty repetitions of five sign-ins each: the median is taken over 20 averages, which keeps one
// slow handshake from deciding the figure.
BENCHMARK(SignInAndOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(20)->ReportAggregatesOnly(true);

// What the mail pass spends on older mail and bodies. FlagRefresh re-reads
// the flags of 20,000 UIDs of a dovecot inbox (four windows of 5,000) and
// writes them with set_message_flags into a copy of the 100k corpus index;
// the refresh and the write are timed apart. BodyFetch reads 200 messages of
// 50 KB one by one, as a pass does. GmailTabs reads the tab marks of a 100k-UID
// inbox from a scripted server (five searches) and writes them with
// set_gmail_categories into a copy of the corpus index.

ImapSource bench_source(const ovel::testkit::Dovecot& dovecot, std::string account) {
  // The anchors are moved into the source, so each call reads them from the PEM again. The account
  // name given here has to match the one inside the message ids: "acct-0" for the corpus, "bench"
  // for the body fetch.
  ImapTestSeams seams;
  seams.anchors = *imap::TrustAnchors::from_pem(dovecot.ca().ca_pem());
  return ImapSource(std::move(account), dovecot.user(), dovecot.password(),
                    ImapServer{"localhost", static_cast<std::uint16_t>(dovecot.imaps_port()), {}}, std::move(seams));
}

// Takes the digits after "uidvalidity=", a key of 12 characters, and stops at the first other
// character: "uidvalidity=1700000000 " gives "1700000000". If the digits end the output, substr
// cuts the oversized length to what is there. It relies on doveadm printing the key.
std::string uidvalidity_of(const ovel::testkit::Dovecot& dovecot, std::string_view folder) {
  std::string out = dovecot.doveadm({"-f", "flow", "mailbox", "status"}, {"uidvalidity", std::string(folder)});
  auto at = out.find("uidvalidity=");
  return out.substr(at + 12, out.find_first_not_of("0123456789", at + 12) - at - 12);
}

// The corpus index copied afresh, outside the timed part.
struct CorpusCopy {
  // Declared before the store so that it is destroyed after it: the database is closed before its
  // file's copy goes away.
  std::optional<ovel::bench::WorkCopy> copy;
  std::optional<ovel::store::Store> store;
};
// Copies the corpus index and opens a store on the copy, so writes never reach the shared index.
// The first step that fails ends the function with its own error.
ovel::Result<CorpusCopy> corpus_copy() {
  auto corpus = ovel::bench::corpus_index(ovel::bench::CorpusOptions{});
  if (!corpus) return ovel::fail(corpus.error());
  auto copy = ovel::bench::WorkCopy::of(*corpus);
  if (!copy) return ovel::fail(copy.error());
  CorpusCopy out;
  out.copy.emplace(std::move(*copy));
  auto store = ovel::store::Store::open(out.copy->path());
  if (!store) return ovel::fail(store.error());
  out.store.emplace(std::move(*store));
  return out;
}

void FlagRefresh(benchmark::State& state) {
  static std::unique_ptr<ovel::testkit::Dovecot> dovecot;
  // Kept beside the server, because the cursor is true only of this server's mailbox, whose
  // UIDVALIDITY it carries.
  static std::string cursor;
  if (!dovecot) {
    try {
      dovecot = std::make_unique<ovel::testkit::Dovecot>();
      // Every third message gets S, and every seventh of the others F: 21 gets S, 14 gets F, 1
      // gets neither. That makes 6,666 with S, 1,905 with F and 11,429 unmarked.
      for (int i = 1; i <= 20'000; ++i)
        dovecot->deliver("INBOX", fmt::format("From: a@b.c\r\nSubject: {0}\r\nMessage-ID: <{0}@b.c>\r\n\r\nhi\r\n", i),
                         i % 3 == 0 ? "S" : i % 7 == 0 ? "F" : "");
      // Doubled braces print as single ones, giving {"INBOX":{"uidvalidity":N,"last_uid":20000}}.
      // The last UID equals the number delivered because a new mailbox numbers its messages from
      // 1.
      cursor = fmt::format(R"({{"INBOX":{{"uidvalidity":{},"last_uid":20000}}}})", uidvalidity_of(*dovecot, "INBOX"));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  double refresh_ms = 0, write_ms = 0;
  std::uint64_t changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration writes to a fresh copy, so it meets the same stored flags as the one before.
    // The optional lets the copy be dropped while the clock is paused.
    std::optional<CorpusCopy> corpus;
    if (auto made = corpus_copy(); made) {
      corpus.emplace(std::move(*made));
    } else {
      state.SkipWithError(made.error().c_str());
      return;
    }
    ImapSource source = bench_source(*dovecot, "acct-0");
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    auto refreshed = source.refresh_flags(cursor, std::nullopt, {});
    const auto t1 = std::chrono::steady_clock::now();
    // Three things can go wrong: an error, an empty result, or a count other than 20,000. A short
    // answer would otherwise look like a fast one.
    if (!refreshed || !*refreshed || (*refreshed)->flags.size() != 20'000) {
      state.SkipWithError(refreshed ? "not every UID came back" : refreshed.error().c_str());
      return;
    }
    // The corpus stores its inbox under UIDVALIDITY 1.
    for (ovel::store::FlagChange& f : (*refreshed)->flags)
      f.id = fmt::format("imap:acct-0:INBOX:1:{}", f.id.substr(f.id.rfind(':') + 1));
    // The write is timed from t1, so write_ms also includes rewriting the ids above, where
    // "imap:acct-0:INBOX:1700000000:42" becomes "imap:acct-0:INBOX:1:42".
    auto n = ovel::store::set_message_flags(*corpus->store, "acct-0", (*refreshed)->flags);
    const auto t2 = std::chrono::steady_clock::now();
    if (!n) {
      state.SkipWithError(n.error().c_str());
      return;
    }
    changed = *n;
    refresh_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    write_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    state.PauseTiming();
    corpus.reset();  // the copy goes outside the timed part
    state.ResumeTiming();
  }
  // The times are averages over the iterations, while rows_changed is the last iteration's count.
  state.counters["refresh_ms"] = refresh_ms / static_cast<double>(state.iterations());
  state.counters["write_ms"] = write_ms / static_cast<double>(state.iterations());
  state.counters["rows_changed"] = static_cast<double>(changed);
}
BENCHMARK(FlagRefresh)->Unit(benchmark::kMillisecond)->Iterations(3);

void BodyFetch(benchmark::State& state) {
  static std::unique_ptr<ovel::testkit::Dovecot> dovecot;
  static std::vector<std::string> ids;
  if (!dovecot) {
    try {
      dovecot = std::make_unique<ovel::testkit::Dovecot>();
      // With its line break a line is 78 bytes, so the text stops at 657 lines, or 51,246 bytes,
      // the first length to reach 50 KiB.
      std::string line(76, 'x');
      std::string text;
      while (text.size() < 50 * 1024) text += line + "\r\n";
      for (int i = 1; i <= 200; ++i)
        dovecot->deliver("INBOX", fmt::format("From: a@b.c\r\nTo: d@e.f\r\nSubject: {0}\r\nMessage-ID: <{0}@b.c>\r\n"
                                              "Content-Type: text/plain; charset=utf-8\r\n\r\n{1}",
                                              i, text));
      const std::string v = uidvalidity_of(*dovecot, "INBOX");
      // The ids are built by hand from the account, folder, UIDVALIDITY and UID, with UIDs 1 to
      // 200 following the order of delivery into a new inbox.
      for (int i = 1; i <= 200; ++i) ids.push_back(fmt::format("imap:bench:INBOX:{}:{}", v, i));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  double total_ms = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // One source serves all 200 fetches. It is made after t0, so the cost of setting it up is
    // spread over the bodies in per_body_ms.
    ImapSource source = bench_source(*dovecot, "bench");
    for (const std::string& id : ids) {
      auto body = source.fetch_body(id, {});
      // The text may fall at most 46 bytes short of the 51,246 sent. Losing the last line break
      // passes, but turning each CRLF into LF would leave 50,589 bytes and fail.
      if (!body || !*body || !(*body)->text || (*body)->text->size() < 50 * 1024) {
        state.SkipWithError(body ? "a body did not come" : body.error().c_str());
        return;
      }
    }
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["per_body_ms"] = total_ms / (static_cast<double>(state.iterations()) * 200);
}
BENCHMARK(BodyFetch)->Unit(benchmark::kMillisecond)->Iterations(3);

void GmailTabs(benchmark::State& state) {
  using ovel::testkit::ImapCommand;
  using ovel::testkit::ImapReply;
  // Declared before the server that is built from it, so it is constructed first and destroyed
  // last.
  static ovel::testkit::TestCa ca;
  static std::unique_ptr<ovel::testkit::ScriptedImapServer> server;
  if (!server) {
    server = std::make_unique<ovel::testkit::ScriptedImapServer>(ca);
    // Every inbox UID, and each tab a share of them.
    auto answer = [](std::uint32_t step, std::uint32_t offset) {
      // Lists UIDs from 1 + offset in strides of step. Updates gets 1, 6, 11 and so on (20,000
      // UIDs), promotions 3, 7, 11 (25,000), social 4, 14 (10,000) and forums 2, 52 (2,000). The
      // shares overlap, so UID 11 is in both updates and promotions.
      std::string out = "* SEARCH";
      for (std::uint32_t u = 1 + offset; u <= 100'000; u += step) out += fmt::format(" {}", u);
      return out;
    };
    // Built once, before the handler is registered, so that formatting 100,000 numbers is no part
    // of the time measured. Being static, the map can be used by the handler without a capture.
    static const std::map<std::string, std::string> answers = {
        {"ALL", answer(1, 0)},
        {imap::tab_criteria("updates"), answer(5, 0)},
        {imap::tab_criteria("forums"), answer(50, 1)},
        {imap::tab_criteria("promotions"), answer(4, 2)},
        {imap::tab_criteria("social"), answer(10, 3)},
    };
    server->on("UID SEARCH", [](const ImapCommand& c) {
      // The key is the exact text of the search arguments. A search not in the map still succeeds
      // but finds no UIDs, so a change in the criteria's wording shows up as fewer rows, not as an
      // error.
      auto it = answers.find(c.args);
      return ImapReply::lines({it == answers.end() ? "* SEARCH" : it->second,
                               ovel::testkit::ScriptedImapServer::ok(c)});
    });
  }
  double read_ms = 0, write_ms = 0;
  std::uint64_t changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<CorpusCopy> corpus;
    if (auto made = corpus_copy(); made) {
      corpus.emplace(std::move(*made));
    } else {
      state.SkipWithError(made.error().c_str());
      return;
    }
    ImapTestSeams seams;
    seams.anchors = *imap::TrustAnchors::from_pem(ca.ca_pem());
    ImapSource source("acct-0", "ann", "pw", ImapServer{"localhost", static_cast<std::uint16_t>(server->port()), {}},
                      std::move(seams));
    // Signing in happens while the clock is paused, so read_ms covers the searches and not the TLS
    // handshake or the login.
    auto session = source.session({});
    if (!session) {
      state.SkipWithError(session.error().c_str());
      return;
    }
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    auto tabs = imap::read_gmail_categories(source, **session, 1, {});
    const auto t1 = std::chrono::steady_clock::now();
    if (!tabs) {
      state.SkipWithError(tabs.error().c_str());
      return;
    }
    // The account must be the corpus's own "acct-0", the same name the source was given, for the
    // marks to land on its rows.
    auto n = ovel::store::set_gmail_categories(*corpus->store, "acct-0", *tabs);
    const auto t2 = std::chrono::steady_clock::now();
    if (!n) {
      state.SkipWithError(n.error().c_str());
      return;
    }
    changed = *n;
    read_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    write_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    state.PauseTiming();
    corpus.reset();
    state.ResumeTiming();
  }
  state.counters["read_ms"] = read_ms / static_cast<double>(state.iterations());
  state.counters["write_ms"] = write_ms / static_cast<double>(state.iterations());
  state.counters["rows_changed"] = static_cast<double>(changed);
}
BENCHMARK(GmailTabs)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
