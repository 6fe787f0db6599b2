// The loop with every body scripted, on the fake clock: the rounds, the due
// tests and the brief's gate, housekeeping, and a forced run meeting the
// loop's run of the same pass.
#include "scheduler/loop.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "ollama/base.h"
#include "ollama/server.h"
#include "rt/clock.h"
#include "scheduler/frame.h"
#include "store/assistant/facts.h"
#include "store/assistant/generated.h"
#include "store/mail/accounts.h"
#include "store/mail/work_queues.h"
#include "store/sqlite.h"
#include "support/index/conversations.h"
#include "support/index/seed.h"
#include "text/time.h"

namespace ovel::scheduler {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;
using testing::bare_seams;
using testing::Harness;

text::Instant at(std::string_view iso) { return *text::parse_rfc3339(iso); }

// The loop over scripted bodies: every pass answers did("ran"), the sleeps
// move the fake clock, and the loop ends after `rounds` rounds.
class Loop : public ::testing::Test {
 protected:
  Seams seams(int rounds) {
    Seams s = bare_seams();
    for (Pass p : kDeclarationOrder)
      s.bodies[index_of(p)] = [this, p](app::Application&, const RunContext&, std::stop_token) {
        std::lock_guard lock(mu_);
        ran_.push_back(std::string(key(p)));
        return did("ran");
      };
    s.sleep = [this, rounds](std::chrono::nanoseconds d, std::stop_token) {
      std::lock_guard lock(mu_);
      sleeps_.push_back(std::chrono::duration_cast<seconds>(d));
      clock_.advance(d);
      // The first sleep is the start delay; each later one ends a round.
      if (sleeps_.size() > 1) ran_.push_back("|");
      return static_cast<int>(sleeps_.size()) <= rounds;
    };
    return s;
  }
  std::vector<std::string> ran() {
    std::lock_guard lock(mu_);
    return ran_;
  }
  // The brief's body that stores today's brief, current.
  PassOutcome write_todays_brief() {
    const std::string today = "2026-03-02";
    EXPECT_TRUE(store::put_generated(
        h_.store(), {.kind = "brief", .id = today, .for_date = today,
                     .data = R"({"headline":null,"content":"A calm day.","model":"m","prompt_version":"ovel-desktop-brief-3"})",
                     .generated_at = store::now_iso(), .updated_at = store::now_iso()}));
    return did("today's brief written");
  }
  // The brief's body that records its run and stores today's brief.
  Body recorded_brief() {
    return [this](app::Application&, const RunContext&, std::stop_token) {
      {
        std::lock_guard lock(mu_);
        ran_.push_back("brief");
      }
      return write_todays_brief();
    };
  }
  // The founder connects a mailbox: the mailboxes' mark moves.
  void connect_a_mailbox() {
    EXPECT_TRUE(store::add_mail_account(h_.store(), {.id = "acct-1", .provider = "imap", .address = "me@founder.example",
                                                     .auth_ref = "mail.acct-1", .created_at = store::now_iso()}));
  }

  rt::FakeClock clock_{at("2026-03-02T07:00:00.000Z")};
  rt::ScopedClock pin_{clock_};
  Harness h_;
  std::mutex mu_;
  std::vector<std::string> ran_;
  std::vector<seconds> sleeps_;
};

TEST_F(Loop, TheFirstRoundVisitsEveryDuePassInRoundOrderThenPauses) {
  ScopedSeams s(seams(1));
  run_rounds(h_.app(), {});
  // No window, so no chain; the brief at 07:00 is due on a fresh index.
  EXPECT_EQ(ran(), (std::vector<std::string>{"mail", "notify", "summarise", "triage", "age", "verify", "eras",
                                             "prepare", "gensync", "quest", "brief", "|"}));
  EXPECT_EQ(sleeps_, (std::vector<seconds>{20s, 30s}));
  // Every run was recorded and announced.
  EXPECT_EQ(h_.pass_ran().size(), 11u);
  EXPECT_EQ(h_.get("pass.chain.at"), std::nullopt);
}

TEST_F(Loop, WithAWindowTheChainRunsInItsPlace) {
  h_.set_window(true);
  ScopedSeams s(seams(1));
  run_rounds(h_.app(), {});
  const auto r = ran();
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(r[8], "chain");
}

TEST_F(Loop, ASecondRoundRunsOnlyWhatIsDueAgain) {
  Seams scripted = seams(2);
  // Age asks for more; everything else is done for a while.
  scripted.bodies[index_of(Pass::age)] = [this](app::Application&, const RunContext&, std::stop_token) {
    std::lock_guard lock(mu_);
    ran_.push_back("age");
    return PassOutcome{"0 retired, 0 re-filed, more to re-read", true, true};
  };
  ScopedSeams s(std::move(scripted));
  run_rounds(h_.app(), {});
  auto r = ran();
  const auto second = std::vector<std::string>(std::find(r.begin(), r.end(), "|") + 1, r.end());
  // 30 s later: the 30 s passes and age with its more; and the brief, which
  // until the brief module answers is never found current.
  EXPECT_EQ(second, (std::vector<std::string>{"age", "quest", "brief", "|"}));
}

// A new founder's first minutes: the first round finds no mailbox, and the
// passes that read mail would then wait their whole interval (20 minutes to
// a day) with nothing done. A mailbox connected, and then its first mail,
// each make them due in the next round, in round order, and once they have
// run over it their intervals hold again. The brief, current after its first
// run, is written again too.
TEST_F(Loop, AMailboxConnectedAndItsFirstMailMakeThePassesThatReadMailDueAtOnce) {
  Seams scripted = seams(4);
  scripted.bodies[index_of(Pass::brief)] = recorded_brief();
  int pauses = 0;
  scripted.sleep = [&, sleep = scripted.sleep](std::chrono::nanoseconds d, std::stop_token stop) {
    const bool go_on = sleep(d, stop);
    // After the first round, the founder connects a mailbox; after the
    // second, its first mail comes in.
    if (++pauses == 2) {
      connect_a_mailbox();
    }
    if (pauses == 3) {
      EXPECT_TRUE(store::mark_mailboxes_changed(h_.store()));
    }
    return go_on;
  };
  ScopedSeams s(std::move(scripted));
  run_rounds(h_.app(), {});
  const std::vector<std::string> reading = {"summarise", "triage", "age", "verify", "eras", "prepare"};
  auto round = [](std::vector<std::string> head, const std::vector<std::string>& middle, std::vector<std::string> tail) {
    head.insert(head.end(), middle.begin(), middle.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  std::vector<std::string> want = round({"mail", "notify"}, reading, {"gensync", "quest", "brief", "|"});
  for (const auto& r : {round({}, reading, {"quest", "brief", "|"}), round({"notify"}, reading, {"quest", "brief", "|"}),
                        std::vector<std::string>{"quest", "|"}})
    want.insert(want.end(), r.begin(), r.end());
  EXPECT_EQ(ran(), want);
  // None of the rows shows an outcome the mail has overtaken.
  for (const PassStatus& row : pass_status(h_.store(), kRoundOrder)) EXPECT_FALSE(row.stale) << row.key;
}

// Today's brief written before any mailbox, then a mailbox connected: the
// brief's run over the new mail and prepare's both fail (the model server
// did not answer). Neither outcome has read that mail, so neither counts as
// done with it: they are tried again 20 minutes after the failure, as a
// failed brief is (prepare's interval is an hour), and once a run over the
// mail succeeds they hold again.
TEST_F(Loop, ARunOverTheNewMailThatFailsStaysDueUnderTheUsualRetryUntilOneSucceeds) {
  Seams scripted = seams(50);
  bool failing = false;
  std::vector<std::pair<std::string, seconds>> runs;  // pass, time since the first round began
  const text::Instant first = clock_.now() + 20s;
  const auto record = [&](Pass p) {
    std::lock_guard lock(mu_);
    runs.emplace_back(std::string(key(p)), std::chrono::duration_cast<seconds>(clock_.now() - first));
  };
  scripted.bodies[index_of(Pass::brief)] = [&](app::Application&, const RunContext&, std::stop_token) {
    record(Pass::brief);
    if (failing) return declined("could not write the brief: Ollama at http://127.0.0.1:11434 is not answering.");
    return write_todays_brief();
  };
  scripted.bodies[index_of(Pass::prepare)] = [&](app::Application&, const RunContext&, std::stop_token) {
    record(Pass::prepare);
    return failing ? declined("could not prepare drafts: Ollama at http://127.0.0.1:11434 is not answering.")
                   : did("nothing waiting on you to draft for");
  };
  int pauses = 0;
  scripted.sleep = [&, sleep = scripted.sleep](std::chrono::nanoseconds d, std::stop_token stop) {
    const bool go_on = sleep(d, stop);
    if (++pauses == 2) {
      connect_a_mailbox();
      failing = true;
    }
    if (pauses == 3) failing = false;  // the server answers again; nothing else tells the loop
    return go_on;
  };
  ScopedSeams s(std::move(scripted));
  run_rounds(h_.app(), {});
  // Rounds begin every 30 s: the first, the one after the connect (both
  // fail), then 20 minutes after the failure, and nothing more.
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, seconds>>{
                      {"prepare", 0s}, {"brief", 0s}, {"prepare", 30s}, {"brief", 30s},
                      {"prepare", 1230s}, {"brief", 1230s}}));
  const auto rows = pass_status(h_.store(), std::array{Pass::prepare, Pass::brief});
  for (const PassStatus& row : rows) EXPECT_FALSE(row.stale) << row.key;
}

// While triage reads a newly connected mailbox batch by batch, the brief
// waits for it to read this morning's conversations, and once triage has
// caught up, prepare (which drafts for what triage found) and the brief run
// again over what it found, in that same round; then both hold.
TEST_F(Loop, WhileTriageCatchesUpWithNewMailTheBriefWaitsAndPrepareFollowsIt) {
  Seams scripted = seams(4);
  int triage_runs = 0;
  scripted.bodies[index_of(Pass::triage)] = [&](app::Application&, const RunContext&, std::stop_token) {
    {
      std::lock_guard lock(mu_);
      ran_.push_back("triage");
    }
    // Before the mailbox, then its first batch, then the rest, this
    // morning's conversation among it.
    ++triage_runs;
    if (triage_runs == 2) return PassOutcome{"3 kept of 12, more to read", true, true};
    if (triage_runs == 3) {
      EXPECT_TRUE(store::set_triage_watermark(h_.store(), "c-morning", "2026-03-02T06:00:00.000Z", "gemma3:4b"));
    }
    return did("1 kept of 4");
  };
  scripted.bodies[index_of(Pass::brief)] = recorded_brief();
  int pauses = 0;
  scripted.sleep = [&, sleep = scripted.sleep](std::chrono::nanoseconds d, std::stop_token stop) {
    const bool go_on = sleep(d, stop);
    if (++pauses == 2) {
      connect_a_mailbox();
      testkit::put_mail(h_.store(), {.id = "m-morning", .chain_id = "c-morning", .account = "acct-1",
                                     .subject = "Spring order", .body = "Could we settle the order today?",
                                     .received_at = "2026-03-02T06:00:00.000Z"});
    }
    return go_on;
  };
  ScopedSeams s(std::move(scripted));
  run_rounds(h_.app(), {});
  const auto r = ran();
  std::vector<std::vector<std::string>> rounds(1);
  for (const std::string& p : r) {
    if (p == "|") {
      rounds.emplace_back();
    } else if (p == "triage" || p == "prepare" || p == "brief") {
      rounds.back().push_back(p);
    }
  }
  EXPECT_EQ(rounds, (std::vector<std::vector<std::string>>{{"triage", "prepare", "brief"},
                                                           {"triage", "prepare"},
                                                           {"triage", "prepare", "brief"},
                                                           {},
                                                           {}}));
}

// A pass that failed while the model server did not answer is due again
// once a later sighting finds the server answering, not only after its
// interval: its failure is past.
TEST_F(Loop, APassThatFailedOnASilentModelServerRunsAgainOnceTheServerAnswers) {
  const std::string base = ollama_base();
  Seams scripted = seams(4);
  int summarise_runs = 0;
  scripted.bodies[index_of(Pass::summarise)] = [&](app::Application&, const RunContext&, std::stop_token) {
    {
      std::lock_guard lock(mu_);
      ran_.push_back("summarise");
    }
    if (++summarise_runs > 1) return did("2 summarised");
    ollama::noticed(base, false);  // what its model call found
    return declined(fmt::format("Ollama at {} is not answering.", base));
  };
  int pauses = 0;
  scripted.sleep = [&, sleep = scripted.sleep](std::chrono::nanoseconds d, std::stop_token stop) {
    const bool go_on = sleep(d, stop);
    if (++pauses == 3) ollama::noticed(base, true);  // Set up's poll, the chat, another pass
    return go_on;
  };
  ScopedSeams s(std::move(scripted));
  run_rounds(h_.app(), {});
  const auto r = ran();
  std::vector<int> rounds_with_summarise;
  int round = 0;
  for (const std::string& p : r) {
    if (p == "|") ++round;
    if (p == "summarise") rounds_with_summarise.push_back(round);
  }
  // The first round fails; the second, with the server still silent, waits;
  // the third, after the server answered, runs; the fourth holds again.
  EXPECT_EQ(rounds_with_summarise, (std::vector<int>{0, 2}));
  EXPECT_EQ(h_.get("pass.summarise.silent_model"), std::nullopt);
}

TEST_F(Loop, AThrowingDueTestSkipsThatPassOnce) {
  Seams scripted = seams(2);
  auto calls = std::make_shared<int>(0);
  scripted.brief_due = [calls](store::Store& st, const text::LocalTime& now) -> BriefDue {
    if ((*calls)++ == 0) throw std::runtime_error("settings unreadable");
    return brief_due_from_settings(st, now);
  };
  ScopedSeams s(std::move(scripted));
  run_rounds(h_.app(), {});
  const auto r = ran();
  EXPECT_EQ(std::count(r.begin(), r.end(), "brief"), 1);
  EXPECT_EQ(r[r.size() - 2], "brief");
  EXPECT_EQ(std::find(r.begin(), r.end(), "brief") > std::find(r.begin(), r.end(), "|"), true);
}

// Housekeeping leaves no mark of its own; a fact older than 30 days that it
// would expire, planted before each round, tells whether it ran.
TEST_F(Loop, HousekeepingRunsAfterTheFirstRoundThenHourly) {
  const auto plant = [&] {
    auto g = h_.store().lock();
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->conn().exec("INSERT INTO facts (event, at) VALUES ('launched', '2026-01-01T00:00:00.000Z')"));
  };
  const auto stale = [&] {
    auto all = store::facts(h_.store(), 100);
    EXPECT_TRUE(all);
    return std::ranges::count_if(*all, [](const auto& f) { return f.event == "launched"; });
  };
  Seams scripted = bare_seams();
  std::vector<bool> kept;
  scripted.sleep = [&](std::chrono::nanoseconds d, std::stop_token) {
    if (d == seconds(30)) {
      kept.push_back(stale() == 0);
      // Rounds 1000 s apart.
      clock_.advance(seconds(1000));
    } else {
      clock_.advance(d);
    }
    plant();
    return kept.size() < 6;
  };
  ScopedSeams s(std::move(scripted));
  run_rounds(h_.app(), {});
  // Rounds end 0, 1000, ..., 5000 s after the first: it runs after the first
  // and next after the round that ends 3600 s or more later.
  EXPECT_EQ(kept, (std::vector<bool>{true, false, false, false, true, false}));
}

TEST_F(Loop, EveryRoundLeavesTheLogEmptyForTheNext) {
  // Something is written during every pause, and so before every round; the
  // hourly housekeeping runs after the first round only.
  Seams scripted = seams(3);
  std::vector<std::uintmax_t> wal;
  scripted.sleep = [&, sleep = scripted.sleep](std::chrono::nanoseconds d, std::stop_token stop) {
    if (!sleeps_.empty()) wal.push_back(std::filesystem::file_size(h_.dir() / "index.sqlite3-wal"));
    h_.set("owner.emails", fmt::format("me{}@founder.example", wal.size()));
    return sleep(d, stop);
  };
  ScopedSeams s(std::move(scripted));
  run_rounds(h_.app(), {});
  EXPECT_EQ(wal, (std::vector<std::uintmax_t>{0, 0, 0}));
}

TEST_F(Loop, AFailedHousekeepingIsRecordedAsAFailedCommand) {
  {
    auto c = store::Conn::open((h_.dir() / "index.sqlite3").string());
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec("DROP TABLE debug_calls"));
  }
  housekeep(h_.app());
  auto all = store::facts(h_.store(), 10);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].event, "command_failed");
  EXPECT_TRUE((*all)[0].name.has_value());
}

TEST_F(Loop, WithTheIndexNotOpenEveryPassIsSkippedAndTheLoopGoesOn) {
  Harness closed(/*open=*/false);
  ScopedSeams s(seams(3));
  run_rounds(closed.app(), {});
  EXPECT_EQ(ran(), (std::vector<std::string>{"|", "|", "|"}));
  EXPECT_TRUE(closed.pass_ran().empty());
}

TEST_F(Loop, AForcedRunDuringTheLoopsStartsAfterTheFirstBodyReturned) {
  std::promise<void> in_body;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running = 0;
  std::atomic<bool> overlapped = false;
  std::atomic<int> mail_runs = 0;
  Seams scripted = seams(1);
  scripted.bodies[index_of(Pass::mail)] = [&](app::Application&, const RunContext&, std::stop_token) {
    if (++running > 1) overlapped = true;
    if (mail_runs++ == 0) {
      in_body.set_value();
      released.wait();
    }
    --running;
    return did("0 new from your mailboxes");
  };
  ScopedSeams s(std::move(scripted));
  auto loop = std::async(std::launch::async, [&] { run_rounds(h_.app(), {}); });
  in_body.get_future().wait();
  auto forced = std::async(std::launch::async, [&] { return force(h_.app(), Pass::mail); });
  EXPECT_EQ(forced.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(forced.get(), "0 new from your mailboxes");
  loop.get();
  EXPECT_EQ(mail_runs.load(), 2);
  EXPECT_FALSE(overlapped);
}

// The due test of the passes but the brief, from their settings and the
// fake clock's present.
TEST_F(Loop, DueFromTheLastRunTheMoreFlagPowerAndWaitingBodies) {
  struct Case {
    const char* what;
    Pass pass;
    std::optional<std::string> at;  // pass.{key}.at
    bool more = false;
    bool bodies = false;            // a message of a connected mailbox waits for its body
    Power power = Power::unknown();
    bool due;
  };
  const Case cases[] = {
      {"never ran", Pass::eras, std::nullopt, false, false, Power::unknown(), true},
      {"not an instant", Pass::eras, "yesterday", false, false, Power::unknown(), true},
      {"interval not reached", Pass::eras, "2026-03-02T06:00:01.000Z", false, false, Power::unknown(), false},
      {"interval reached", Pass::eras, "2026-03-02T06:00:00.000Z", false, false, Power::unknown(), true},
      {"more after 30 s", Pass::eras, "2026-03-02T06:59:30.000Z", true, false, Power::unknown(), true},
      {"more before 30 s", Pass::eras, "2026-03-02T06:59:31.000Z", true, false, Power::unknown(), false},
      {"in the future", Pass::eras, "2026-03-02T07:30:00.000Z", false, false, Power::unknown(), false},
      {"mail, bodies, unknown power", Pass::mail, "2026-03-02T06:58:00.000Z", false, true, Power::unknown(), true},
      {"mail, bodies, mains", Pass::mail, "2026-03-02T06:58:00.000Z", false, true, Power::mains(), true},
      {"mail, bodies, just short", Pass::mail, "2026-03-02T06:58:01.000Z", false, true, Power::mains(), false},
      {"mail, bodies, battery", Pass::mail, "2026-03-02T06:58:00.000Z", false, true, Power::battery(), false},
      {"mail, bodies, battery at 90%", Pass::mail, "2026-03-02T06:58:00.000Z", false, true, Power::battery(90), false},
      {"mail, bodies, battery 600 s", Pass::mail, "2026-03-02T06:50:00.000Z", false, true, Power::battery(), true},
      {"mail, no bodies", Pass::mail, "2026-03-02T06:58:00.000Z", false, false, Power::mains(), false},
      {"mail, no bodies 600 s", Pass::mail, "2026-03-02T06:50:00.000Z", false, false, Power::mains(), true},
  };
  for (const Case& c : cases) {
    Harness h;
    if (c.bodies) {
      ASSERT_TRUE(testkit::seed_index(h.store()));
    }
    if (c.at) h.set(pass_setting(c.pass, "at"), *c.at);
    if (c.more) h.set(pass_setting(c.pass, "more"), "1");
    Seams s = bare_seams();
    s.power = [&] { return c.power; };
    auto d = due(h.store(), c.pass, s);
    ASSERT_TRUE(d) << c.what << ": " << d.error();
    EXPECT_EQ(*d, c.due) << c.what;
  }
}

// A pass whose runs over the present mail failed: tried again 20 minutes
// on when the failure can pass by itself, at its own spacing (eras: an
// hour) when it cannot or when it failed so twice in a row, and at its own
// spacing on an ordinary day, when it had read the present mail already.
TEST_F(Loop, AFailedPassIsTriedSoonOnlyWhileItsFailureCanPass) {
  struct Case {
    const char* what;
    std::string said;
    int same_failures;
    bool read_the_mail;  // a run from the present mark succeeded before
    int minutes_ago;
    bool due;
  };
  const std::string outage = "Ollama at http://127.0.0.1:11434 is not answering.";
  const std::string downloading =
      "no local model for reading mail yet; downloading gemma3:4b (llama3.1:8b is used instead whenever it is "
      "installed)";
  const Case cases[] = {
      {"an outage, 19 minutes on", outage, 1, false, 19, false},
      {"an outage, 20 minutes on", outage, 1, false, 20, true},
      {"the same outage twice, 20 minutes on", outage, 2, false, 20, false},
      {"the same outage twice, an hour on", outage, 2, false, 60, true},
      {"a time-out", "it was still running after 8 minutes and was stopped", 1, false, 20, true},
      {"the model still downloading", downloading, 1, false, 20, true},
      {"an outage quoted in the pass's own words", "could not place conversations: " + outage, 1, false, 20, true},
      {"an answer Ovel cannot read", "the model answered in a shape Ovel cannot read", 1, false, 20, false},
      {"an answer Ovel cannot read, an hour on", "the model answered in a shape Ovel cannot read", 1, false, 60, true},
      {"an outage on an ordinary day", outage, 1, true, 20, false},
  };
  for (const Case& c : cases) {
    Harness h;
    ASSERT_TRUE(store::mark_mailboxes_changed(h.store()));
    const std::string mark = **store::mailboxes_changed_at(h.store());
    h.set("pass.eras.at", text::iso_millis(clock_.now() - std::chrono::minutes(c.minutes_ago)));
    h.set("pass.eras.said", c.said);
    h.set("pass.eras.ok", "0");
    h.set("pass.eras.mail_seen", mark);
    h.set("pass.eras.mail_read", c.read_the_mail ? mark : "an older mark");
    h.set("pass.eras.same_failures", std::to_string(c.same_failures));
    auto d = due(h.store(), Pass::eras, bare_seams());
    ASSERT_TRUE(d) << c.what << ": " << d.error();
    EXPECT_EQ(*d, c.due) << c.what;
  }
}

// The brief over mail that came in today waits while triage, reading it
// without failing, still has conversations of the brief's window (its last
// 36 hours) to read; on a later day, once that window is read, or while
// triage fails, it does not.
TEST_F(Loop, TheBriefWaitsForTriageOverItsOwnWindowOnTheDayTheMailCame) {
  struct Case {
    const char* what;
    bool marked_yesterday = false;
    std::optional<int> queued_hours_ago = 10;  // the newest conversation triage has yet to read
    bool triage_ok = true;
    bool triage_from_the_mark = true;
    bool awaits;
  };
  const Case cases[] = {
      {"today, a conversation of the window unread", false, 10, true, true, true},
      {"today, only older conversations unread", false, 40, true, true, false},
      {"today, nothing left to read", false, std::nullopt, true, true, false},
      {"the mail came yesterday", true, 10, true, true, false},
      {"triage fails", false, 10, false, true, false},
      {"triage has not read since the mail came", false, 10, true, false, false},
  };
  for (const Case& c : cases) {
    Harness h;
    clock_.set(at(c.marked_yesterday ? "2026-03-01T18:00:00.000Z" : "2026-03-02T06:30:00.000Z"));
    ASSERT_TRUE(store::mark_mailboxes_changed(h.store()));
    const std::string mark = **store::mailboxes_changed_at(h.store());
    clock_.set(at("2026-03-02T08:00:00.000Z"));
    // Today's brief predates the mail.
    h.set("pass.brief.at", "2026-03-02T06:00:00.000Z");
    h.set("pass.brief.said", "today's brief written");
    h.set("pass.brief.mail_seen", "an older mark");
    h.set("pass.brief.mail_read", "an older mark");
    h.set("pass.triage.at", "2026-03-02T07:59:00.000Z");
    h.set("pass.triage.said", c.triage_ok ? "3 kept of 12, more to read" : "0 kept of 12 · nothing could be read");
    h.set("pass.triage.ok", c.triage_ok ? "1" : "0");
    h.set("pass.triage.mail_seen", c.triage_from_the_mark ? mark : "an older mark");
    if (c.queued_hours_ago)
      testkit::put_mail(h.store(), {.id = "m1", .chain_id = "c1", .subject = "Spring order", .body = "Could we talk?",
                                    .received_at = text::iso_millis(clock_.now() - std::chrono::hours(*c.queued_hours_ago))});
    const auto local = text::to_local(clock_.now(), clock_.zone());
    const BriefDue state = brief_due_from_settings(h.store(), local);
    EXPECT_TRUE(state.overtaken) << c.what;
    EXPECT_EQ(state.awaits_triage, c.awaits) << c.what;
    EXPECT_EQ(brief_due(state, local), !c.awaits) << c.what;
  }
}

TEST_F(Loop, BodiesQueuedAsksOnlyAfterMailOfConnectedMailboxes) {
  EXPECT_FALSE(bodies_queued(h_.store()));
  ASSERT_TRUE(testkit::seed_index(h_.store()));
  EXPECT_TRUE(bodies_queued(h_.store()));
}

TEST(BriefGate, FromSixLocalTimeUnlessAMarkerHolds) {
  const auto local = [](int h, int m, int s) { return text::LocalTime{2026, 3, 2, h, m, s, 0}; };
  struct Case {
    const char* what;
    text::LocalTime now;
    BriefDue state;
    bool due;
  };
  const Case cases[] = {
      {"05:59:59", local(5, 59, 59), {}, false},
      {"06:00:00", local(6, 0, 0), {}, true},
      {"current", local(8, 0, 0), {.current = true}, false},
      {"current, but the mail overtook it", local(8, 0, 0), {.current = true, .overtaken = true}, true},
      {"overtaken and settled elsewhere", local(8, 0, 0), {.current = true, .overtaken = true, .settled_today = true},
       false},
      {"over new mail while triage still reads the brief's window", local(8, 0, 0),
       {.current = true, .overtaken = true, .awaits_triage = true}, false},
      {"triage reads, the day's brief not yet written", local(8, 0, 0), {.awaits_triage = true}, true},
      {"settled", local(8, 0, 0), {.settled_today = true}, false},
      {"mail wants more", local(8, 0, 0), {.mail_wants_more = true}, false},
      {"retry later", local(8, 0, 0), {.retry_later = true}, false},
      {"failed 19 minutes ago", local(7, 19, 0), {.last_failed = true, .minutes_since = 19}, false},
      {"failed 20 minutes ago", local(7, 20, 0), {.last_failed = true, .minutes_since = 20}, true},
      {"failed, time unknown", local(7, 1, 0), {.last_failed = true}, true},
      // The same failure again doubles the wait: 40 minutes, then 80.
      {"failed alike twice, 39 minutes ago", local(7, 39, 0),
       {.last_failed = true, .minutes_since = 39, .same_failures = 2}, false},
      {"failed alike twice, 40 minutes ago", local(7, 40, 0),
       {.last_failed = true, .minutes_since = 40, .same_failures = 2}, true},
      {"failed alike three times, 79 minutes ago", local(8, 19, 0),
       {.last_failed = true, .minutes_since = 79, .same_failures = 3}, false},
      {"failed alike three times, 80 minutes ago", local(8, 20, 0),
       {.last_failed = true, .minutes_since = 80, .same_failures = 3}, true},
      {"failed on a model server that answers again", local(7, 5, 0),
       {.last_failed = true, .minutes_since = 5, .same_failures = 4, .model_back = true}, true},
      {"ok 1 minute ago", local(7, 1, 0), {.minutes_since = 1}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(brief_due(c.state, c.now), c.due) << c.what;
}

TEST_F(Loop, TheBriefsStateFromItsSettings) {
  // A brief that failed at 07:00 is not tried before 07:20.
  h_.set("pass.brief.at", "2026-03-02T07:00:00.000Z");
  h_.set("pass.brief.ok", "0");
  h_.set("brief.settled_for", "2026-03-01");
  h_.set("brief.retry_after", "2026-03-02T07:10:00.000Z");
  clock_.set(at("2026-03-02T07:19:59.000Z"));
  const auto local = text::to_local(clock_.now(), clock_.zone());
  BriefDue state = brief_due_from_settings(h_.store(), local);
  EXPECT_EQ(state.minutes_since, 19);
  EXPECT_TRUE(state.last_failed);
  EXPECT_FALSE(state.settled_today);
  EXPECT_FALSE(state.retry_later);
  EXPECT_FALSE(state.current);
  EXPECT_FALSE(brief_due(state, local));
  clock_.set(at("2026-03-02T07:20:00.000Z"));
  EXPECT_TRUE(brief_due(brief_due_from_settings(h_.store(), text::to_local(clock_.now(), clock_.zone())),
                        text::to_local(clock_.now(), clock_.zone())));
  h_.set("brief.settled_for", "2026-03-02");
  h_.set("pass.mail.more", "1");
  h_.set("brief.retry_after", "2026-03-02T09:00:00.000Z");
  state = brief_due_from_settings(h_.store(), text::to_local(clock_.now(), clock_.zone()));
  EXPECT_TRUE(state.settled_today);
  EXPECT_TRUE(state.mail_wants_more);
  EXPECT_TRUE(state.retry_later);
}

}  // namespace
}  // namespace ovel::scheduler
