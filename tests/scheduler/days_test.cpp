// The loop over several days on the fake clock, with the work budget's own
// admission and triage reading the index's real queue at its real batch
// size: a brief written before any mailbox, then a mailbox of a few
// thousand conversations connected on the first morning, new mail every
// morning after, a morning on battery, and two passes that fail the same
// way from the moment the mail is in.
#include "scheduler/loop.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "ollama/base.h"
#include "ollama/shared.h"
#include "rt/clock.h"
#include "scheduler/admit.h"
#include "scheduler/says.h"
#include "store/assistant/generated.h"
#include "store/mail/accounts.h"
#include "store/mail/work_queues.h"
#include "support/index/conversations.h"
#include "text/time.h"

namespace ovel::scheduler {
namespace {

using namespace std::chrono_literals;
using testing::bare_seams;
using testing::Harness;

text::Instant at(std::string_view iso) { return *text::parse_rfc3339(iso); }

// Monday 2 March 2026 in UTC, the fake clock's zone.
constexpr std::string_view kStart = "2026-03-02T05:59:00.000Z";
constexpr std::string_view kConnect = "2026-03-02T09:00:00.000Z";
constexpr std::string_view kUnplugged = "2026-03-03T08:00:00.000Z";
constexpr std::string_view kPluggedIn = "2026-03-03T12:00:00.000Z";
constexpr std::string_view kEnd = "2026-03-04T07:00:00.000Z";

// Conversations in the mailbox: ten of the last thirty hours, the rest one
// every eight hours back over nearly three years.
constexpr int kConversations = 2400;
constexpr int kRecent = 10;
// How long the local model takes over one conversation.
constexpr auto kModelTime = 20s;

constexpr std::string_view kOutage = "Ollama at http://127.0.0.1:11434 is not answering.";
constexpr std::string_view kUnreadable = "the model answered in a shape Ovel cannot read";

struct PassRun {
  Pass pass;
  text::Instant at;
  int round;
  PassOutcome outcome;
  bool over_triaged = false;  // prepare and the brief: triage had caught up with the mail they read
};

class Days : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing any earlier test probed stands for this run's model server.
    ollama::with([](ollama::Shared& s) { s.sightings.clear(); });
  }

  std::string now_iso() { return text::iso_millis(clock_.now()); }
  std::string today() {
    const text::LocalTime t = text::to_local(clock_.now(), clock_.zone());
    return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
  }

  // `count` conversations of one message each, the first `recent` of them
  // from the last thirty hours, newest first.
  void deliver(std::string_view prefix, int count, int recent, int hours_apart_after) {
    const std::string now = now_iso();
    testkit::writer_exec(
        h_.store(),
        fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {count}) "
                    "INSERT INTO messages (id, account, thread_id, chain_id, subject, from_email, to_emails, "
                    "received_at, body, first_seen_at, noise_class, direction) "
                    "SELECT '{p}m' || i, 'acct-1', '{p}c' || i, '{p}c' || i, 'Thread ' || i, "
                    "'person' || i || '@partner.example', 'me@founder.example', "
                    "strftime('%Y-%m-%dT%H:%M:%fZ', '{now}', '-' || (CASE WHEN i <= {recent} THEN i * 3 "
                    "ELSE 40 + (i - {recent}) * {apart} END) || ' hours'), "
                    "'Could we settle the plan for the spring order this week?', '{now}', 'human', 'in' FROM n",
                    fmt::arg("count", count), fmt::arg("p", prefix), fmt::arg("now", now),
                    fmt::arg("recent", recent), fmt::arg("apart", hours_apart_after)));
    testkit::writer_exec(h_.store(),
                         fmt::format("INSERT INTO chains (id, account, key, title, message_count, first_message_at, "
                                     "last_message_at) SELECT chain_id, account, chain_id, subject, 1, received_at, "
                                     "received_at FROM messages WHERE id LIKE '{}m%'",
                                     prefix));
  }

  void connect() {
    ASSERT_TRUE(store::add_mail_account(h_.store(), {.id = "acct-1", .provider = "imap",
                                                     .address = "me@founder.example", .auth_ref = "mail.acct-1",
                                                     .created_at = now_iso()}));
    deliver("a", kConversations, kRecent, 8);
  }

  std::size_t triage_queue() {
    auto q = store::chains_needing_triage(h_.store(), 1);
    EXPECT_TRUE(q) << q.error();
    return q ? q->size() : 1;
  }
  bool over_triaged() {
    auto mark = store::mailboxes_changed_at(h_.store());
    auto caught_up = store::sync_get(h_.store(), "pass.triage.caught_up");
    return mark && *mark && caught_up && *caught_up == *mark;
  }

  void record(Pass pass, const PassOutcome& outcome, bool triaged = false) {
    std::lock_guard lock(mu_);
    runs_.push_back(PassRun{pass, started_, round_, outcome, triaged});
  }

  // Triage at its real batch size over the index's queue: the bite when
  // one was granted and it is below twelve, else twelve, newest first, each
  // read by a model that takes its time.
  PassOutcome triage(const RunContext& context) {
    const std::uint32_t limit = context.bite && *context.bite < 12 ? *context.bite : 12;
    auto chains = store::chains_needing_triage(h_.store(), limit);
    if (!chains) return declined(chains.error());
    for (const store::StoredChain& c : *chains) {
      clock_.advance(kModelTime);
      EXPECT_TRUE(store::set_triage_watermark(h_.store(), c.id, *c.last_message_at, "gemma3:4b"));
    }
    const auto n = static_cast<std::uint32_t>(chains->size());
    PassOutcome out = triage_says({.considered = n, .read = n});
    // Caught up: a run that asks for no other, with nothing left to read.
    if (!caught_up_at_ && !out.more && triage_queue() == 0 &&
        store::mailboxes_changed_at(h_.store()).value_or(std::nullopt)) {
      caught_up_at_ = clock_.now();
      caught_up_round_ = round_;
    }
    return out;
  }

  PassOutcome brief() {
    const std::string day = today();
    EXPECT_TRUE(store::put_generated(
        h_.store(), {.kind = "brief", .id = day, .for_date = day,
                     .data = R"({"headline":null,"content":"A calm day.","model":"m","prompt_version":"ovel-desktop-brief-3"})",
                     .generated_at = now_iso(), .updated_at = now_iso()}));
    return did("today's brief written");
  }

  Seams seams() {
    Seams s = bare_seams();
    // Rounds five minutes apart: every spacing here is a multiple of it.
    s.limits.round_pause = 5min;
    s.admit = [](app::Application& app, Pass pass) { return admit(app, pass); };
    s.finished = default_seams().finished;
    s.power = [this] { return on_battery_ ? Power::battery(80) : Power::mains(); };
    const auto body = [this](Pass p, auto fn) {
      return [this, p, fn](app::Application&, const RunContext& context, std::stop_token) {
        started_ = clock_.now();
        const bool triaged = over_triaged();
        PassOutcome out = fn(context);
        record(p, out, triaged);
        return out;
      };
    };
    for (Pass p : kDeclarationOrder) s.bodies[index_of(p)] = body(p, [](const RunContext&) { return did("ran"); });
    s.bodies[index_of(Pass::mail)] = body(Pass::mail, [this](const RunContext&) {
      // New mail every morning from the second, at nine (on the second day
      // while the computer runs on its battery): four conversations.
      const text::LocalTime t = text::to_local(clock_.now(), clock_.zone());
      if (connected_ && t.hour >= 9 && today() != "2026-03-02" && delivered_on_ != today()) {
        delivered_on_ = today();
        deliver(fmt::format("n{}", t.day), 4, 4, 1);
      }
      return did("0 new from your mailboxes");
    });
    s.bodies[index_of(Pass::triage)] = body(Pass::triage, [this](const RunContext& c) { return triage(c); });
    s.bodies[index_of(Pass::brief)] = body(Pass::brief, [this](const RunContext&) { return brief(); });
    s.bodies[index_of(Pass::verify)] = body(Pass::verify, [this](const RunContext&) {
      return connected_ ? declined(std::string(kOutage)) : did("0 closed of 0 checked");
    });
    s.bodies[index_of(Pass::eras)] = body(Pass::eras, [this](const RunContext&) {
      return connected_ ? declined(std::string(kUnreadable)) : did("nothing new to place");
    });
    s.sleep = [this](std::chrono::nanoseconds d, std::stop_token) {
      clock_.advance(std::chrono::duration_cast<std::chrono::milliseconds>(d));
      ++round_;
      if (!connected_ && clock_.now() >= at(kConnect)) {
        connected_ = true;
        connect();
      }
      on_battery_ = clock_.now() >= at(kUnplugged) && clock_.now() < at(kPluggedIn);
      // Caught up, as the passes after triage read it, only with nothing
      // left in triage's queue.
      const bool triaged = over_triaged();
      if (triaged && !was_triaged_) {
        EXPECT_EQ(triage_queue(), 0u) << "caught up at " << now_iso() << " with conversations still to read";
      }
      was_triaged_ = triaged;
      return clock_.now() < at(kEnd);
    };
    return s;
  }

  std::vector<PassRun> runs_of(Pass pass) {
    std::vector<PassRun> out;
    for (const PassRun& r : runs_)
      if (r.pass == pass) out.push_back(r);
    return out;
  }

  rt::FakeClock clock_{at(kStart)};
  rt::ScopedClock pin_{clock_};
  Harness h_;
  std::mutex mu_;
  std::vector<PassRun> runs_;
  text::Instant started_{};
  int round_ = 0;
  bool connected_ = false;
  bool on_battery_ = false;
  bool was_triaged_ = false;
  std::string delivered_on_;
  std::optional<text::Instant> caught_up_at_;
  int caught_up_round_ = -1;
};

TEST_F(Days, ABriefEveryMorningRetriesThatBackOffAndTriagesRealCatchUp) {
  ScopedSeams installed(seams());
  run_rounds(h_.app(), {});

  // Triage read the whole mailbox, on the second day.
  ASSERT_TRUE(caught_up_at_) << "triage never caught up";
  EXPECT_GT(*caught_up_at_, at(kPluggedIn));
  EXPECT_LT(*caught_up_at_, at("2026-03-04T00:00:00.000Z"));

  // A brief every morning, written in its first half hour after 06:00.
  const std::vector<PassRun> briefs = runs_of(Pass::brief);
  for (const char* day : {"2026-03-02", "2026-03-03", "2026-03-04"}) {
    const text::Instant six = at(fmt::format("{}T06:00:00.000Z", day));
    const bool written = std::ranges::any_of(
        briefs, [&](const PassRun& r) { return r.outcome.ok && r.at >= six && r.at < six + 30min; });
    EXPECT_TRUE(written) << "no brief on the morning of " << day;
  }
  // On the day the mailbox came, the brief over it waited only for the
  // conversations it tells of, not for the years behind them.
  EXPECT_TRUE(std::ranges::any_of(briefs, [&](const PassRun& r) {
    return r.outcome.ok && r.at > at(kConnect) && r.at < at(kConnect) + 1h;
  })) << "no brief over the new mail on its first day";

  // Prepare and the brief ran again over what triage found once it had
  // read everything, in the round it caught up, and never before.
  for (Pass p : {Pass::prepare, Pass::brief}) {
    const std::vector<PassRun> runs = runs_of(p);
    const auto first = std::ranges::find_if(runs, [](const PassRun& r) { return r.over_triaged; });
    ASSERT_NE(first, runs.end()) << key(p) << " never ran over triage's catch-up";
    EXPECT_EQ(first->round, caught_up_round_) << key(p);
    EXPECT_GE(first->at, *caught_up_at_) << key(p);
  }

  // Once a pass has failed the same way twice in a row, it runs no more
  // often than its own spacing.
  for (Pass p : kDeclarationOrder) {
    if (p == Pass::brief) continue;
    const std::vector<PassRun> runs = runs_of(p);
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
      const bool repeated = !runs[i].outcome.ok && !runs[i - 1].outcome.ok && runs[i].outcome.said == runs[i - 1].outcome.said;
      if (!repeated) continue;
      const auto gap = std::chrono::duration_cast<std::chrono::seconds>(runs[i + 1].at - runs[i].at);
      EXPECT_GE(gap, info(p).interval) << key(p) << " ran again " << gap.count() << " s after "
                                       << text::iso_millis(runs[i].at);
    }
  }
  // And the two failing passes did fail all along, at their spacing: a
  // failure that can pass got its one retry 20 minutes on.
  const std::vector<PassRun> verify = runs_of(Pass::verify);
  const auto first_failure = std::ranges::find_if(verify, [](const PassRun& r) { return !r.outcome.ok; });
  ASSERT_NE(first_failure, verify.end());
  ASSERT_NE(first_failure + 1, verify.end());
  EXPECT_LT((first_failure + 1)->at - first_failure->at, 30min);
  // Eras failed for some 42 hours on power: about once an hour, where a
  // retry every 20 minutes would have run it three times as often.
  EXPECT_GE(runs_of(Pass::eras).size(), 25u);
  EXPECT_LE(runs_of(Pass::eras).size(), 48u);
}

}  // namespace
}  // namespace ovel::scheduler
