// The frame of one run: the bookkeeping it leaves, the crash and time-out
// outcomes, the span, the event, an index that did not open, and one pass
// never running twice at once.
#include "scheduler/frame.h"

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "rt/clock.h"
#include "store/assistant/facts.h"
#include "store/mail/accounts.h"
#include "support/index/conversations.h"
#include "text/time.h"

namespace ovel::scheduler {
namespace {

using namespace std::chrono_literals;
using testing::bare_seams;
using testing::Harness;
using testing::Json;

const std::regex kMillisUtc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

std::vector<store::RecordedFact> facts_of(store::Store& store) {
  auto f = store::facts(store, 100);
  EXPECT_TRUE(f) << f.error();
  return f.value_or(std::vector<store::RecordedFact>{});
}

// Scripted bodies, time-outs one thousandth of their seconds.
Seams scripted(Pass pass, Body body) {
  Seams s = bare_seams();
  s.limits.timeout_second = 1ms;
  s.bodies[index_of(pass)] = std::move(body);
  return s;
}

TEST(Frame, ARunLeavesItsOutcomeAndAnnouncesIt) {
  struct Case {
    const char* what;
    Body body;
    PassOutcome want;
  };
  const Case cases[] = {
      {"ok", [](auto&, auto&, auto) { return PassOutcome{"3 retired", true, true}; }, {"3 retired", true, true}},
      {"declined", [](auto&, auto&, auto) { return declined("could not age: database is locked"); },
       {"could not age: database is locked", false, false}},
      {"throws a text", [](auto&, auto&, auto) -> PassOutcome { throw std::runtime_error("bad row 7"); },
       {"it crashed: bad row 7", false, false}},
      {"throws nothing readable", [](auto&, auto&, auto) -> PassOutcome { throw 7; },
       {"it crashed: no reason given", false, false}},
  };
  for (const Case& c : cases) {
    Harness h;
    ScopedSeams seams(scripted(Pass::age, c.body));
    h.set("pass.age.began", "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(perform(h.app(), Pass::age), c.want) << c.what;
    EXPECT_EQ(h.get("pass.age.began"), std::nullopt) << c.what;
    const auto at = h.get("pass.age.at");
    ASSERT_TRUE(at) << c.what;
    EXPECT_TRUE(std::regex_match(*at, kMillisUtc)) << *at;
    EXPECT_EQ(h.get("pass.age.said"), c.want.said);
    EXPECT_EQ(h.get("pass.age.ok"), c.want.ok ? "1" : "0");
    EXPECT_EQ(h.get("pass.age.more"), c.want.more ? "1" : "0");
    EXPECT_EQ(h.pass_ran(), (std::vector<Json>{Json::array({"age", c.want.said})})) << c.what;
    // The age pass has a span: closed as itself when ok, else as a failure.
    const auto facts = facts_of(h.store());
    ASSERT_EQ(facts.size(), 1u) << c.what;
    EXPECT_EQ(facts[0].event, c.want.ok ? "aged" : "command_failed") << c.what;
  }
}

// A run of a pass that reads mail keeps the mailboxes' change mark it
// started from; the mark moving during the run or after it makes the
// outcome overtaken (shown as stale, due again), and the next run from the
// present mark is current. The passes that do not read mail never are.
TEST(Frame, AMailboxChangeDuringOrAfterARunOvertakesItsOutcome) {
  struct Case {
    const char* what;
    Pass pass;
    bool mark_before = false;  // a mailbox connected before the run
    bool mark_during = false;  // its first mail came in while the run worked
    bool mark_after = false;
    bool stale;
  };
  const Case cases[] = {
      {"no mailbox ever", Pass::triage, false, false, false, false},
      {"connected before the run", Pass::triage, true, false, false, false},
      {"first mail during the run", Pass::triage, true, true, false, true},
      {"connected after the run", Pass::eras, false, false, true, true},
      {"the brief, after", Pass::brief, true, false, true, true},
      {"mail does not read the index's mail", Pass::mail, false, true, true, false},
      {"nor does quest", Pass::quest, true, true, false, false},
  };
  rt::FakeClock clock(*text::parse_rfc3339("2026-03-02T07:00:00.000Z"));
  rt::ScopedClock pin(clock);
  for (const Case& c : cases) {
    Harness h;
    const auto move_mark = [&] {
      clock.advance(1s);
      ASSERT_TRUE(store::mark_mailboxes_changed(h.store()));
    };
    if (c.mark_before) move_mark();
    bool first = true;
    ScopedSeams seams(scripted(c.pass, [&](app::Application&, const RunContext&, std::stop_token) {
      if (c.mark_during && first) move_mark();
      first = false;
      return declined("no mailbox connected, so Ovel does not know your own address yet");
    }));
    perform(h.app(), c.pass);
    if (c.mark_after) move_mark();
    EXPECT_EQ(overtaken(h.store(), c.pass), c.stale) << c.what;
    const auto rows = pass_status(h.store(), std::array{c.pass});
    EXPECT_EQ(rows[0].stale, c.stale) << c.what;
    EXPECT_EQ(Json(rows[0])["stale"], c.stale) << c.what;
    if (!c.stale) continue;
    // Run again from the present mark, it is current.
    perform(h.app(), c.pass);
    EXPECT_FALSE(overtaken(h.store(), c.pass)) << c.what;
  }
}

// The runs in a row that failed with one sentence are counted; another
// sentence, or a success, starts over. For the brief the count starts over
// each local day as well, so that every morning's first failure gets its
// short wait; another pass counts on across midnight.
TEST(Frame, TheRunsInARowThatFailAlikeAreCounted) {
  rt::FakeClock clock(*text::parse_rfc3339("2026-03-02T22:00:00.000Z"));
  rt::ScopedClock pin(clock);
  struct Step {
    PassOutcome outcome;
    std::chrono::minutes later;  // after the step before
    std::optional<std::string> count;
  };
  const PassOutcome outage = declined("Ollama at http://127.0.0.1:11434 is not answering.");
  const PassOutcome other = declined("the model answered in a shape Ovel cannot read");
  const std::vector<Step> eras = {
      {outage, 0min, "1"},  {outage, 20min, "2"}, {outage, 60min, "3"},
      // Past midnight.
      {outage, 60min, "4"}, {other, 60min, "1"},  {outage, 60min, "1"},
      {did("2 conversations placed, 0 new phases, 0 in none"), 60min, std::nullopt},
      {outage, 60min, "1"},
  };
  const std::vector<Step> brief = {
      {outage, 0min, "1"}, {outage, 20min, "2"}, {outage, 40min, "3"},
      // Past midnight.
      {outage, 7h, "1"},
  };
  for (const auto& [pass, steps] : {std::pair{Pass::eras, eras}, std::pair{Pass::brief, brief}}) {
    Harness h;
    clock.set(*text::parse_rfc3339("2026-03-02T22:00:00.000Z"));
    std::size_t i = 0;
    ScopedSeams seams(scripted(pass, [&](app::Application&, const RunContext&, std::stop_token) {
      return steps[i].outcome;
    }));
    for (i = 0; i < steps.size(); ++i) {
      clock.advance(steps[i].later);
      perform(h.app(), pass);
      EXPECT_EQ(h.get(pass_setting(pass, "same_failures")), steps[i].count) << key(pass) << " step " << i;
    }
  }
}

// Triage has caught up with the mail it started from (so that prepare and
// the brief read that mail again) once nothing waits in its queue. A run
// with the whole batch, that found fewer than twelve, went over the queue
// whole; a run held to a bite on battery went over its bite only, and has
// caught up only if the queue is empty after it.
TEST(Frame, TriageHasCaughtUpOnlyWithItsQueueEmpty) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> bite;
    bool left_in_queue;  // a conversation triage has yet to read, after the run
    PassOutcome outcome;
    bool caught_up;
  };
  const Case cases[] = {
      {"the whole batch, fewer found", std::nullopt, true, did("1 kept of 4"), true},
      {"the whole batch, more to read", std::nullopt, true, {"3 kept of 12, more to read", true, true}, false},
      {"a failed run", std::nullopt, false, declined("0 kept of 4 · nothing could be read"), false},
      {"a bite, older conversations left", 3, true, did("1 kept of 3"), false},
      {"a bite that emptied the queue", 3, false, did("1 kept of 3"), true},
  };
  for (const Case& c : cases) {
    Harness h;
    ASSERT_TRUE(store::mark_mailboxes_changed(h.store()));
    const std::string mark = **store::mailboxes_changed_at(h.store());
    if (c.left_in_queue)
      testkit::put_mail(h.store(), {.id = "m1", .chain_id = "c1", .subject = "Spring order",
                                    .body = "Could we talk about the order?"});
    ScopedSeams seams(scripted(Pass::triage, [&](app::Application&, const RunContext&, std::stop_token) {
      return c.outcome;
    }));
    perform(h.app(), Pass::triage, RunContext{c.bite});
    EXPECT_EQ(h.get("pass.triage.caught_up"), c.caught_up ? std::optional(mark) : std::nullopt) << c.what;
  }
}

TEST(Frame, TheRunIsMarkedBegunWhileItsBodyRuns) {
  Harness h;
  std::optional<std::string> began;
  ScopedSeams seams(scripted(Pass::mail, [&](app::Application&, const RunContext&, std::stop_token) {
    began = h.get("pass.mail.began");
    return did("0 new from your mailboxes");
  }));
  perform(h.app(), Pass::mail);
  ASSERT_TRUE(began);
  EXPECT_TRUE(std::regex_match(*began, kMillisUtc)) << *began;
  // Mail has no span of its own.
  EXPECT_TRUE(facts_of(h.store()).empty());
}

TEST(Frame, ABodyOverItsTimeOutIsStoppedAndRecordedAsSuch) {
  Harness h;
  std::atomic<bool> saw_stop = false;
  // 4200 s scaled to 4.2 ms of waiting; the body then winds down on its own.
  ScopedSeams seams(scripted(Pass::summarise, [&](app::Application&, const RunContext&, std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    saw_stop = true;
    return did("finished after all");
  }));
  const PassOutcome out = perform(h.app(), Pass::summarise);
  EXPECT_EQ(out, (PassOutcome{"it was still running after 70 minutes and was stopped", false, false}));
  EXPECT_EQ(h.get("pass.summarise.ok"), "0");
  EXPECT_EQ(h.get("pass.summarise.more"), "0");
  const auto facts = facts_of(h.store());
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].event, "command_failed");
  EXPECT_TRUE(settle(Pass::summarise, 5s));
  EXPECT_TRUE(saw_stop);
}

TEST(Frame, WithTheIndexNotOpenTheBodyRunsNothingIsWrittenAndTheEventGoes) {
  Harness h(/*open=*/false);
  bool ran = false;
  ScopedSeams seams(scripted(Pass::age, [&](app::Application&, const RunContext&, std::stop_token) {
    ran = true;
    return declined("no index");
  }));
  EXPECT_EQ(perform(h.app(), Pass::age), declined("no index"));
  EXPECT_TRUE(ran);
  EXPECT_EQ(h.pass_ran(), (std::vector<Json>{Json::array({"age", "no index"})}));
}

TEST(Frame, ThePassNowRunCarriesNoBiteAndTheLoopsItsOwn) {
  Harness h;
  std::optional<std::uint32_t> seen;
  ScopedSeams seams(scripted(Pass::triage, [&](app::Application&, const RunContext& c, std::stop_token) {
    seen = c.bite;
    return did("0 kept of 0");
  }));
  perform(h.app(), Pass::triage, RunContext{4});
  EXPECT_EQ(seen, 4u);
  EXPECT_EQ(force(h.app(), Pass::triage), "0 kept of 0");
  EXPECT_EQ(seen, std::nullopt);
}

TEST(Frame, ASecondRunOfOnePassWaitsUntilTheFirstBodyHasEnded) {
  Harness h;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running = 0;
  std::atomic<int> most = 0;
  std::atomic<int> runs = 0;
  // The first body outlives its time-out (1.2 s scaled to 12 ms) and ends
  // only when the test lets it; the second must not start before.
  Seams s = scripted(Pass::mail, [&](app::Application&, const RunContext&, std::stop_token) {
    most = std::max(most.load(), ++running);
    if (runs++ == 0) released.wait();
    --running;
    return did("ran");
  });
  s.limits.timeout_second = 10us;
  ScopedSeams seams(std::move(s));
  const PassOutcome first = perform(h.app(), Pass::mail);
  EXPECT_EQ(first.said, "it was still running after 20 minutes and was stopped");
  auto second = std::async(std::launch::async, [&] { return perform(h.app(), Pass::mail); });
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(runs.load(), 1);
  release.set_value();
  EXPECT_EQ(second.get().said, "ran");
  EXPECT_EQ(most.load(), 1);
  // Other passes are not held up meanwhile.
}

TEST(Frame, SpanEvents) {
  using telemetry::Event;
  EXPECT_EQ(span_event(Pass::summarise), Event::summarised);
  EXPECT_EQ(span_event(Pass::age), Event::aged);
  EXPECT_EQ(span_event(Pass::verify), Event::verified);
  EXPECT_EQ(span_event(Pass::chain), Event::chained);
  EXPECT_EQ(span_event(Pass::brief), Event::briefed);
  for (Pass p : {Pass::mail, Pass::triage, Pass::eras, Pass::prepare, Pass::gensync, Pass::notify, Pass::quest})
    EXPECT_EQ(span_event(p), std::nullopt) << key(p);
}

}  // namespace
}  // namespace ovel::scheduler
