// Admission before each pass: by pace, power and the model's recent load,
// the bite of the queue passes on battery, the notes it leaves for the
// reading, and the passes it never limits. A fake power source, a fake
// clock and chains written into a real index.
#include "scheduler/admit.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "budget/memory.h"
#include "scheduler/loop.h"
#include "support/fake_ollama.h"
#include "support/temp_home.h"
#include "harness.h"
#include "providers/actions.h"
#include "rt/clock.h"
#include "store/sqlite.h"
#include "text/time.h"

namespace ovel::scheduler {
namespace {

using testing::bare_seams;
using testing::Harness;

constexpr std::string_view kNow = "2026-03-02T12:00:00.000Z";

std::string ago(std::chrono::seconds d) { return text::iso_millis(*text::parse_rfc3339(kNow) - d); }
std::string hours_ago(int h) { return ago(std::chrono::hours(h)); }
std::string days_ago(int d) { return ago(std::chrono::hours(24 * d)); }

class Admit : public ::testing::Test {
 protected:
  Admit() {
    Seams s = bare_seams();
    s.power = [this] { return power_; };
    seams_.emplace(std::move(s));
  }

  void exec(const std::string& sql) {
    auto g = h_.store().lock();
    ASSERT_TRUE(g);
    auto done = g->conn().exec(sql);
    ASSERT_TRUE(done) << done.error();
  }
  // One chain per time (none: a chain without a last message time), each
  // with one human message to read, so that it waits in both queues.
  void chains(const std::vector<std::optional<std::string>>& last) {
    for (const std::optional<std::string>& time : last) {
      const int i = next_++;
      const std::string at = time ? fmt::format("'{}'", *time) : "NULL";
      exec(fmt::format("INSERT INTO chains (id, account, key, message_count, last_message_at) "
                       "VALUES ('c{0}', 'acct', 'k{0}', 1, {1})", i, at));
      exec(fmt::format("INSERT INTO messages (id, account, thread_id, chain_id, from_email, received_at, snippet, "
                       "noise_class, first_seen_at) VALUES ('m{0}', 'acct', 't{0}', 'c{0}', 'ann@example.com', "
                       "'{1}', 'a few words', 'human', '{1}')", i, time.value_or(days_ago(40))));
    }
  }
  // The local model busy for `pct` percent of the last ten minutes.
  void busy(int pct) {
    exec(fmt::format("INSERT INTO facts (event, name, ms, at) VALUES ('called', 'post:ollama', {}, '{}')",
                     pct * 6000, ago(std::chrono::seconds(1))));
  }

  Admission admit(Pass pass) { return scheduler::admit(h_.app(), pass, memory_); }
  std::optional<budget::State> verdict() { return memory_.copy().last_verdict; }
  std::optional<budget::Waiting> queue_note(std::string_view key) { return memory_.copy().queue.get(key); }
  std::optional<budget::Waiting> after_note(std::string_view key) { return memory_.copy().after.get(key); }

  rt::FakeClock clock_{*text::parse_rfc3339(kNow)};
  rt::ScopedClock pin_{clock_};
  Harness h_;
  std::optional<ScopedSeams> seams_;
  Power power_ = Power::mains();
  budget::Memory memory_;
  int next_ = 0;
};

TEST_F(Admit, ThePaceSetsTheCapOnTheModelsRecentLoad) {
  chains({hours_ago(2)});
  busy(30);
  EXPECT_EQ(admit(Pass::summarise), Admission::skip());  // gentle allows 25
  EXPECT_EQ(verdict(), budget::State::resting);
  h_.set("budget.pace", "fast");
  EXPECT_EQ(admit(Pass::summarise), Admission{});
  EXPECT_EQ(verdict(), std::nullopt);
  h_.set("budget.pace", "Fast");  // not a pace: gentle
  EXPECT_EQ(admit(Pass::summarise), Admission::skip());
  h_.set("budget.pace", "paused");
  EXPECT_EQ(admit(Pass::verify), Admission::skip());
  EXPECT_EQ(verdict(), budget::State::paused);
}

TEST_F(Admit, ALowBatteryHoldsEveryBudgetedPassAfterThePause) {
  chains({hours_ago(2)});
  power_ = Power::battery(15);
  h_.set("budget.pace", "fast");
  for (Pass p : {Pass::summarise, Pass::triage, Pass::verify, Pass::eras, Pass::prepare, Pass::brief}) {
    EXPECT_EQ(admit(p), Admission::skip()) << key(p);
    EXPECT_EQ(verdict(), budget::State::low_battery) << key(p);
  }
  h_.set("budget.pace", "paused");
  EXPECT_EQ(admit(Pass::triage), Admission::skip());
  EXPECT_EQ(verdict(), budget::State::paused);

  h_.set("budget.pace", "fast");
  power_ = Power::battery(20);
  EXPECT_EQ(admit(Pass::triage), Admission::with_bite(1));
  EXPECT_EQ(verdict(), std::nullopt);
}

TEST_F(Admit, OnBatteryHeavyPassesWaitAndQueuePassesTakeOnlyTheirNewChains) {
  power_ = Power::battery();
  for (Pass p : {Pass::verify, Pass::eras, Pass::prepare}) {
    EXPECT_EQ(admit(p), Admission::skip()) << key(p);
    EXPECT_EQ(verdict(), budget::State::battery_waits) << key(p);
  }
  // Nothing new: summarise waits too, but notes what waits.
  chains({days_ago(3), days_ago(20)});
  EXPECT_EQ(admit(Pass::summarise), Admission::skip());
  EXPECT_EQ(verdict(), budget::State::battery_waits);
  EXPECT_EQ(queue_note("summarise"), budget::Waiting::recent);
  // Two chains newer than a day (one exactly a day old) among the first 20.
  chains({hours_ago(1), ago(std::chrono::hours(24))});
  EXPECT_EQ(admit(Pass::summarise), Admission::with_bite(2));
  EXPECT_EQ(verdict(), std::nullopt);
  EXPECT_EQ(queue_note("summarise"), budget::Waiting::new_);
  EXPECT_EQ(after_note("summarise"), budget::Waiting::recent);
}

TEST_F(Admit, TheBiteCountsOnlyNewChainsAmongTheFirstOfTheQueue) {
  power_ = Power::battery(80);
  h_.set("budget.pace", "fast");
  std::vector<std::optional<std::string>> times;
  for (int i = 0; i < 14; ++i) times.push_back(ago(std::chrono::minutes(i + 1)));
  chains(times);
  EXPECT_EQ(admit(Pass::triage), Admission::with_bite(12));
  EXPECT_EQ(admit(Pass::summarise), Admission::with_bite(14));
}

TEST_F(Admit, AfterTheBiteTheQueueNoteIsWhatWasLeft) {
  power_ = Power::battery();
  chains({hours_ago(1), hours_ago(2), hours_ago(3), days_ago(2), std::nullopt});
  EXPECT_EQ(admit(Pass::triage), Admission::with_bite(3));
  EXPECT_EQ(after_note("triage"), budget::Waiting::recent);
  // Stopped with more: the note stays what admission saw.
  budget::finished(memory_, "triage", true, true, true);
  EXPECT_EQ(queue_note("triage"), budget::Waiting::new_);
  budget::finished(memory_, "triage", true, false, false);
  EXPECT_EQ(queue_note("triage"), budget::Waiting::new_);
  budget::finished(memory_, "triage", true, true, false);
  EXPECT_EQ(queue_note("triage"), budget::Waiting::recent);
  EXPECT_TRUE(memory_.copy().sweep_owed);
  EXPECT_EQ(memory_.copy().finished_at, std::string(kNow));
}

TEST_F(Admit, OnMainsOldChainsRunWithoutABiteAndACleanRunCatchesUp) {
  chains({days_ago(15), std::nullopt});
  EXPECT_EQ(admit(Pass::triage), Admission{});
  EXPECT_EQ(queue_note("triage"), budget::Waiting::backlog);
  EXPECT_EQ(after_note("triage"), budget::Waiting::none);
  budget::finished(memory_, "triage", true, true, false);
  EXPECT_EQ(queue_note("triage"), budget::Waiting::none);
  // Unknown power counts as mains.
  power_ = Power::unknown();
  EXPECT_EQ(admit(Pass::verify), Admission{});
}

TEST_F(Admit, AQueueThatCannotBeReadRunsOnMainsAndWaitsOnBattery) {
  exec("DROP TABLE chains");
  EXPECT_EQ(admit(Pass::summarise), Admission{});
  EXPECT_EQ(queue_note("summarise"), std::nullopt);
  power_ = Power::battery();
  EXPECT_EQ(admit(Pass::summarise), Admission::skip());
  EXPECT_EQ(verdict(), budget::State::battery_waits);
}

TEST_F(Admit, ABriefOffTheLocalModelAndTheFreePassesAreNotLimited) {
  h_.set("budget.pace", "paused");
  power_ = Power::battery(5);
  for (const char* route : {"openai", "ovel"}) {
    h_.set(providers::setting::route(providers::Action::brief), route);
    EXPECT_EQ(admit(Pass::brief), Admission{}) << route;
    EXPECT_EQ(verdict(), std::nullopt) << route;
  }
  h_.set(providers::setting::route(providers::Action::brief), "local");
  EXPECT_EQ(admit(Pass::brief), Admission::skip());
  EXPECT_EQ(verdict(), budget::State::paused);

  budget::Memory untouched;
  for (Pass p : {Pass::mail, Pass::age, Pass::chain, Pass::gensync, Pass::notify, Pass::quest})
    EXPECT_EQ(scheduler::admit(h_.app(), p, untouched), Admission{}) << key(p);
  const budget::Remembered r = untouched.copy();
  EXPECT_TRUE(r.queue.empty());
  EXPECT_TRUE(r.after.empty());
  EXPECT_EQ(r.last_verdict, std::nullopt);
}

TEST_F(Admit, WithTheIndexNotOpenThePassRunsAndReportsItItself) {
  Harness closed(/*open=*/false);
  power_ = Power::battery(5);
  EXPECT_EQ(scheduler::admit(closed.app(), Pass::summarise, memory_), Admission{});
  EXPECT_EQ(verdict(), std::nullopt);
}

// The loop with the budget's own seams (the process's memory): the round in
// which summarise ran owes the sweep, the next quiet round-end unloads the
// mail models from the server at OLLAMA_HOST.
TEST(BudgetInTheLoop, AQuietRoundAfterBudgetedWorkUnloadsTheMailModels) {
  testkit::FakeOllama ollama({.models = {"gemma3:4b", "qwen3:8b"}, .loaded = {"gemma3:4b", "qwen3:8b"}});
  testkit::EnvGuard env;
  env.set("OLLAMA_HOST", ollama.base_url());
  rt::FakeClock clock{*text::parse_rfc3339(kNow)};
  rt::ScopedClock pin{clock};
  Harness h;
  Seams s = default_seams();
  s.bodies = {};
  s.power = [] { return Power::mains(); };
  std::vector<std::string> seen;  // the rounds' ends, with the requests the server had by then
  s.bodies[index_of(Pass::summarise)] = [](app::Application&, const RunContext&, std::stop_token) {
    return did("0 conversations summarised");
  };
  s.sleep = [&](std::chrono::nanoseconds d, std::stop_token) {
    clock.advance(d);
    seen.push_back(std::to_string(ollama.requests().size()));
    return seen.size() <= 3;
  };
  ScopedSeams scoped(std::move(s));
  run_rounds(h.app(), {});
  // After the start delay nothing was asked; after the round that ran
  // summarise neither; the next round-end asked for the loaded models and
  // unloaded the one mail model; the third owed nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "0", "2", "2"}));
  ASSERT_EQ(ollama.requests_to("POST", "/api/generate").size(), 1u);
  EXPECT_EQ(ollama.requests_to("POST", "/api/generate")[0].body, R"({"model":"gemma3:4b","keep_alive":0})");
  EXPECT_EQ(ollama.loaded(), std::vector<std::string>{"qwen3:8b"});
}

}  // namespace
}  // namespace ovel::scheduler
