// Answers about memory, the brief and what Ovel itself did on this computer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "agents/agent.h"
#include "answers/notifications.h"
#include "answers_fixture.h"
#include "store/assistant/agents.h"
#include "store/assistant/facts.h"
#include "store/assistant/founder_memory.h"
#include "store/assistant/generated.h"
#include "store/assistant/quests.h"
#include "store/assistant/task_runs.h"
#include "store/keys.h"
#include "store/maintenance/stats.h"
#include "store/sentences.h"
#include "store/settings.h"
#include "text/unicode.h"

namespace ovel::answers::testing {
namespace {

// Checks the answers drawn from the assistant's own records: stated facts, briefs, sync settings,
// agents, runs, quests and notifications. A test writes records through the store, then asks a
// question in words with `answer` or `ask`, or hands a ready intent to `run`, and compares the
// wording, summary and sources. The index, the pinned clock and the time zone come from the shared
// base, and times are stored in UTC but expected in Berlin time, one hour ahead. Steps within a
// test build on each other, so the order of writes and questions matters.
const text::AccountId kOrg("org-1");

class AssistantAnswersTest : public AnswersTest {
 protected:
  // Depth sets two more things besides itself: 0 gives the pipeline tier and a creation day of 1
  // January, 1 gives the corpus tier and 2 January. Keep it between 0 and 8, because the day is
  // written as a zero followed by `1 + depth` and 9 would make it `010`.
  void agent(std::string id, std::string name, std::string role, std::string remit, bool approved,
             std::int64_t depth) {
    agents::Agent a;
    a.id = std::move(id);
    a.account = kOrg.str();
    a.name = std::move(name);
    a.role = std::move(role);
    a.remit = std::move(remit);
    a.tier = depth == 0 ? agents::Tier::pipeline : agents::Tier::corpus;
    a.route = agents::AgentRoute(model::Route::local);
    a.depth = depth;
    a.created_by = std::string(agents::kCreatedBySeed);
    // Left unset, the agent stays unapproved, which the list of agents prints as "not yet
    // approved".
    if (approved) a.approved_at = "2025-03-01T09:00:00.000Z";
    a.created_at = fmt::format("2025-01-0{}T09:00:00.000Z", 1 + depth);
    a.updated_at = a.created_at;
    ASSERT_TRUE(store::put_agent(store(), a));
  }
  // The memory answers need this agent to exist; without it the same question comes back with no
  // answer.
  void chief() { agent("cos", "Mira", std::string(agents::kRoleChiefOfStaff), "Runs the founder's week.", true, 0); }

  void remember(memory::Namespace ns, std::string path, std::string summary, std::optional<std::string> quote = {}) {
    // The clock is pinned and does not move by itself, so facts written in a row would all carry
    // one time. The third call, for example, writes at 09:00:03 UTC. The questions still pass
    // `kNow` themselves.
    clock_.set(at(kNow) + std::chrono::seconds(++remembered_));  // a later entry is a newer one
    auto r = store::remember_fact(store(), kOrg, ns, path, summary, std::string("detail of ") + path, quote);
    ASSERT_TRUE(r) << r.error();
  }

  // Raised before use, so the first fact lands one second after `kNow`.
  int remembered_ = 0;

  // The time is not passed in: the store stamps the fact by the pinned clock, so it falls on 12
  // March unless a test moves the clock.
  void fact(std::string event, std::string name = "", std::int64_t n = 0) {
    ASSERT_TRUE(store::record_fact(store(), {.event = std::move(event), .name = std::move(name), .n = n}));
  }
};

TEST_F(AssistantAnswersTest, MemoryListsOnlyWhatWasStated) {
  // The star takes off the Result, so the check is on the optional inside: the question was passed
  // over, which is different from an error.
  EXPECT_FALSE(*ask("what have you remembered"));  // no chief of staff: the model answers
  chief();
  // An empty scope still gets an answer of its own once the chief exists, instead of falling
  // through to the model.
  EXPECT_EQ(run(intent::Memory{{intent::MemoryScope::Kind{"areas"}}}).text,
            "Nothing stated under areas of work yet. Memory holds only what you tell me.");
  remember(memory::Namespace::you, "you/diet", "I do not eat meat");
  // The stored detail, "detail of you/diet", is absent from the expected text: an entry shows its
  // summary, its path and a quote if there is one.
  EXPECT_EQ(answer("what have you remembered").text,
            "What you have told me, as it stands:\n\n**About you**\n- I do not eat meat _[you/diet]_\n\n_1 fact "
            "stated in memory. Only what a person said stands here; nothing inferred._");
  EXPECT_EQ(answer("what have you remembered").summary, "memory (me): 1 facts");

  // Longer than an answer quotes. Of these 200 letters, the 140 expected below are what remains
  // before the closing quote mark.
  const std::string quote(200, 'q');
  remember(memory::Namespace::people, "people/sam-lee", "Sam Lee chairs the board", quote);
  remember(memory::Namespace::areas, "areas/hiring", "Hiring is paused until June");
  remember(memory::Namespace::preferences, "preferences/sam-calls", "Calls with Sam only after 10");
  LocalAnswer kind = run(intent::Memory{{intent::MemoryScope::Kind{"people"}}});
  EXPECT_EQ(kind.text, "People — what you have stated:\n- Sam Lee chairs the board _[people/sam-lee]_ — you said: \"" +
                           std::string(140, 'q') +
                           "\"\n\n_1 fact stated in memory. Only what a person said stands here; nothing inferred._");
  // Four facts are stored by now and two concern sam, `people/sam-lee` and
  // `preferences/sam-calls`. The diet and hiring facts must stay out, hence the count of 2 below.
  LocalAnswer about = run(intent::Memory{{intent::MemoryScope::About{{intent::Who::Form::Name, "sam"}}}});
  EXPECT_NE(about.text.find("What you have told me about **sam**:\n\n**Preferences**\n- Calls with Sam"),
            std::string::npos)
      << about.text;
  EXPECT_NE(about.text.find("\n\n**People**\n- Sam Lee"), std::string::npos) << about.text;
  EXPECT_NE(about.text.find("_2 facts stated that mention them"), std::string::npos) << about.text;
  EXPECT_EQ(about.exactness, "approximate");
  EXPECT_EQ(about.sources.front().kind, "memory");
  // `run` records a test failure when there is no answer, so this calls the executor directly: a
  // name no fact mentions must give an empty optional without an error.
  auto nobody = execute::execute(store(), intent::Memory{{intent::MemoryScope::About{{intent::Who::Form::Name, "quentin"}}}},
                                 at(kNow), zone());
  ASSERT_TRUE(nobody) << nobody.error();
  EXPECT_FALSE(*nobody);
}

TEST_F(AssistantAnswersTest, TodaysBriefAndTheNightWithoutOne) {
  mailbox("acct-a", "me@founder.test", std::string(kNow));
  // 20:00 UTC is 21:00 in Berlin on the 11th, which puts the message inside the span from 11 to 12
  // March that the overnight answer covers.
  put({{.id = "m1", .at = "2025-03-11T20:00:00.000Z", .subject = "Evening note"}});
  EXPECT_EQ(answer("is there a brief for today").text,
            "No brief for Wednesday 12 March yet. The brief pass has not run in the last week.");
  // These facts come after the first question on purpose, since that answer says the pass has not
  // run in the last week. There is still no brief stored, so "what's new" is put together from the
  // mail and the recorded facts.
  fact("briefed");
  fact("synced", "imap", 4);
  LocalAnswer night = answer("what's new");
  EXPECT_EQ(night.kind, "overnight");
  EXPECT_NE(night.text.find("**1 message** came in from 11 Mar to 12 Mar.\n\n- **Evening note**"), std::string::npos)
      << night.text;
  EXPECT_NE(night.text.find("\n\n---\n\nWhat Ovel did from 11 Mar to 12 Mar:\n\n"), std::string::npos) << night.text;
  EXPECT_EQ(night.sources.size(), 1u);

  // The null headline and the padded content are deliberate: the answer must leave out the
  // headline and trim the blanks. 05:12 UTC reads as 06:12 in Berlin.
  ASSERT_TRUE(store::put_generated(store(), {.kind = "brief", .id = "2025-03-12", .for_date = "2025-03-12",
                                             .data = R"({"headline":null,"content":"  Three things today.  ","model":"m"})",
                                             .generated_at = "2025-03-12T05:12:00.000Z",
                                             .updated_at = "2025-03-12T05:12:00.000Z"}));
  EXPECT_EQ(answer("is there a brief for today").text, "**Yes** — today's brief was written at today 06:12.");
  LocalAnswer brief = answer("what's new");
  // The kind is the same with and without a brief, so the summary is what tells the two apart.
  EXPECT_EQ(brief.kind, "overnight");
  EXPECT_EQ(brief.text, "Three things today.\n\n_Written on this device at today 06:12._");
  EXPECT_EQ(brief.summary, "brief for 2025-03-12: written");
}

TEST_F(AssistantAnswersTest, SyncAgentsRunsAndQuests) {
  EXPECT_EQ(answer("when did you last sync").text,
            "No mailbox is connected on this device, so there is nothing to sync.");
  mailbox("acct-a", "me@founder.test", std::string(kNow));
  LocalAnswer never = answer("when did you last sync");
  // The two lines have separate origins. The time is the mailbox's own `last_sync_at`, while the
  // closing sentence depends on the sync settings, none of which is written yet.
  EXPECT_EQ(never.text, "- **me@founder.test** (imap) — last synced today 10:00\n\nNo sync has been attempted yet.");
  EXPECT_EQ(never.summary, "sync: 1 accounts; trouble or never");
  // An empty value means the last read succeeded, whereas a missing key means none was tried. With
  // no attempt time stored, the sentence carries no time in brackets either.
  ASSERT_TRUE(store::sync_set(store(), store::key::kEmailsLastTrouble, ""));
  LocalAnswer ok = answer("when did you last sync");
  EXPECT_TRUE(ok.text.ends_with("\n\nThe last attempt succeeded.")) << ok.text;
  EXPECT_EQ(ok.summary, "sync: 1 accounts; last attempt ok");
  ASSERT_TRUE(store::sync_set(store(), store::key::kEmailsLastTrouble, "the server said no"));
  // Asking why puts the outcome first and the mailboxes after it; asking when gives them the other
  // way round.
  EXPECT_TRUE(answer("why hasn't my mail synced").text.starts_with("**The last attempt failed**: the server said no\n\n- **me@"));

  chief();
  // The remit is nothing but blanks, so the line for Scout must end without a colon and an empty
  // description.
  agent("w1", "Scout", "worker", "   ", false, 1);
  LocalAnswer agents = answer("what agents do i have");
  EXPECT_EQ(agents.text, "**2 agents**, 1 approved to work:\n\n- **Mira** — cos, pipeline tier: Runs the founder's week.\n"
                         "- **Scout** — worker, corpus tier, **not yet approved**");
  EXPECT_EQ(agents.summary, "agents: 2 (1 approved)");

  // Finish times rise with `i`: run 0 ends at 00:00 UTC, run 6 at 01:30 and run 11 at 01:55, shown
  // as 02:55 in Berlin. All fall on 12 March in both zones. Run 0 is the one error, with a message
  // long enough to be cut.
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(store::put_task_run(store(),
                                    {.task_id = fmt::format("t{}", i), .agent_id = "w1", .agent_name = "Scout",
                                     .status = i == 0 ? "error" : "done",
                                     .finished_at = fmt::format("2025-03-12T0{}:{:02}:00.000Z", i / 6, i * 5),
                                     .error = i == 0 ? std::optional<std::string>(std::string(300, 'e')) : std::nullopt},
                                    std::string(kNow)));
  // The same event and name twice: the failures answer folds them into one line marked × 2, and
  // the summary of the runs counts them as 1.
  fact("model_failed", "qwen3", 1);
  fact("model_failed", "qwen3", 1);
  LocalAnswer runs = run(intent::AgentRuns{when::Day{execute::Date{std::chrono::year{2025}, std::chrono::month{3}, std::chrono::day{12}}}});
  EXPECT_TRUE(runs.text.starts_with("**12 agent runs** finished today:\n- **Scout** — done, today 02:55")) << runs.text;
  // Ten line breaks leave room for at most ten lines below the heading, so the list is capped
  // while the heading still counts all 12 runs.
  EXPECT_EQ(std::count(runs.text.begin(), runs.text.end(), '\n'), 10);
  EXPECT_EQ(runs.summary, "agent runs today: 12 runs, 1 failure facts");
  LocalAnswer failures = answer("what failed");
  // The line break right after the 100 letters proves the cut, as the stored error has 300.
  EXPECT_TRUE(failures.text.starts_with("What went wrong from 11 Mar to 12 Mar:\n- **Scout** — error, today 01:00: " +
                                        std::string(100, 'e') + "\n- model failed × 2 (qwen3)"))
      << failures.text;

  ASSERT_TRUE(store::quest_insert(store(), {.id = "q1", .account = kOrg.str(), .title = "Done one", .goal = "g",
                                           .folder = "f", .max_runs = 3, .created_at = "2025-03-01T09:00:00.000Z"}));
  ASSERT_TRUE(store::quest_insert(store(), {.id = "q2", .account = kOrg.str(), .title = "Older running", .goal = "g",
                                           .folder = "f", .max_runs = 5, .created_at = "2025-03-02T09:00:00.000Z"}));
  ASSERT_TRUE(store::quest_insert(store(), {.id = "q3", .account = kOrg.str(), .title = "Newer paused", .goal = "g",
                                           .folder = "f", .max_runs = 4, .created_at = "2025-03-03T09:00:00.000Z"}));
  // q2 is left with the status it was inserted with, which the summary counts as running. That
  // gives one quest in each of the three groups.
  ASSERT_TRUE(*store::quest_set_status(store(), "q1", quests::Status::done, std::nullopt, std::string(kNow)));
  ASSERT_TRUE(*store::quest_set_status(store(), "q3", quests::Status::paused, "waiting on you", std::string(kNow)));
  LocalAnswer quests = answer("how are my quests doing");
  EXPECT_EQ(quests.summary, "quests: paused 1, running 1, done 1");
  // A paused quest shows its reason after the run count, and the 4 is its own `max_runs`.
  EXPECT_TRUE(quests.text.starts_with("**3 quests**:\n\n**paused** (1)\n- **Newer paused** — 0 of 4 runs: waiting on "
                                      "you\n\n**running** (1)"))
      << quests.text;
}

// The answers about syncing, the counting answers' note and the statistics
// tell one last read, as the Mail page tells it: the worse of the hosted
// mailbox's read and the sweep of the mailboxes connected directly, a read
// that went through with text left for later as that and not as a failure,
// and each trouble of a mailbox named. A hosted read refused for want of any
// session is no failure of mail read directly.
TEST_F(AssistantAnswersTest, TheSyncAnswersTellTheWorseOfTheHostedAndTheDirectRead) {
  using store::key::kEmailsLastAttemptAt;
  using store::key::kEmailsLastTrouble;
  using store::key::kMailboxesLastAttemptAt;
  using store::key::kMailboxesLastFailure;
  using store::key::kMailboxesLastPartial;
  using store::key::kMailboxesLastTrouble;
  // Both members are views, so a value must be a literal or one of the strings declared below,
  // which outlive the table and the loop.
  struct Setting {
    std::string_view key, value;
  };
  // A key left out of `settings` is missing from the index, which is not the same as one set to
  // the empty string. `trouble` is the bare sentence, while `status` and `note` put the mailbox's
  // address in front of it.
  struct Case {
    const char* what;
    std::vector<Setting> settings;
    std::string status;   // the last line of "when did you last sync"
    const char* summary;  // how the summary ends
    std::optional<std::string> trouble;  // what the statistics say made it fail
    std::optional<std::string> note;     // the counting answers' note on the read
  };
  const std::string attempt = "2025-03-12T08:30:00.000Z";  // today 09:30 in Berlin
  // Twenty minutes before `attempt`, so 09:10 in Berlin. Having two times shows which read an
  // answer reports: a failed sweep at 09:10 is told even when the hosted read succeeded at 09:30.
  const std::string earlier = "2025-03-12T08:10:00.000Z";
  // Long enough that the counting answers' note has to cut it, while the sync answer gives it
  // whole.
  const std::string waits = "some message text could not be downloaded and is tried again on a later read (timed out)";
  // Taken from the store's own constant so that the stored text is exactly the sentence the
  // answers recognise; other hosted trouble counts as a failure.
  const std::string no_session(store::sentence::kNoHostedSession);
  // The rows pin these rules. An empty failure means success, or a partial read if text was left
  // over. A missing failure falls back on the trouble setting. The address goes in front unless
  // the sentence already names the mailbox. When both reads fail, the later time is shown and the
  // hosted trouble comes first. A refusal for want of a session is passed over together with its
  // time.
  const std::vector<Case> cases = {
      {"nothing tried", {}, "No sync has been attempted yet.", "trouble or never", std::nullopt, std::nullopt},
      {"the mailboxes read",
       {{kMailboxesLastAttemptAt, attempt}, {kMailboxesLastTrouble, ""}, {kMailboxesLastFailure, ""}},
       "The last attempt (today 09:30) succeeded.", "last attempt ok", std::nullopt, std::nullopt},
      {"the mailboxes failed",
       {{kMailboxesLastAttemptAt, attempt}, {kMailboxesLastTrouble, "the server refused the login"},
        {kMailboxesLastFailure, "the server refused the login"}},
       "**The last attempt failed** (today 09:30): me@founder.test: the server refused the login", "trouble or never",
       "the server refused the login", "Note: the last sync attempt failed (me@founder.test: the server refused the login)."},
      {"the mailboxes failed with a sentence that names the mailbox",
       {{kMailboxesLastAttemptAt, attempt}, {kMailboxesLastFailure, "'me@founder.test' has an unknown provider 'IMAP'"}},
       "**The last attempt failed** (today 09:30): 'me@founder.test' has an unknown provider 'IMAP'", "trouble or never",
       "'me@founder.test' has an unknown provider 'IMAP'",
       "Note: the last sync attempt failed ('me@founder.test' has an unknown provider 'IMAP')."},
      {"the mailboxes failed under an earlier program, which kept no failure apart",
       {{kMailboxesLastAttemptAt, attempt}, {kMailboxesLastTrouble, "refused"}},
       "**The last attempt failed** (today 09:30): me@founder.test: refused", "trouble or never", "refused",
       "Note: the last sync attempt failed (me@founder.test: refused)."},
      {"the mailboxes read with text left for the next read",
       {{kMailboxesLastAttemptAt, attempt}, {kMailboxesLastTrouble, waits}, {kMailboxesLastFailure, ""},
        {kMailboxesLastPartial, waits}},
       "The last attempt (today 09:30) went through, but me@founder.test: " + waits + ".", "last attempt partial",
       std::nullopt,
       "Note: the last sync attempt went through, but " + text::cut_at_word("me@founder.test: " + waits, 80) + "."},
      {"the hosted mailbox read, the mailboxes failed",
       {{kEmailsLastAttemptAt, attempt}, {kEmailsLastTrouble, ""}, {kMailboxesLastAttemptAt, earlier},
        {kMailboxesLastFailure, "refused"}},
       "**The last attempt failed** (today 09:10): me@founder.test: refused", "trouble or never", "refused",
       "Note: the last sync attempt failed (me@founder.test: refused)."},
      {"the hosted mailbox failed, the mailboxes read",
       {{kEmailsLastAttemptAt, attempt}, {kEmailsLastTrouble, "the cloud said no"},
        {kMailboxesLastAttemptAt, earlier}, {kMailboxesLastFailure, ""}},
       "**The last attempt failed** (today 09:30): the cloud said no", "trouble or never", "the cloud said no",
       "Note: the last sync attempt failed (the cloud said no)."},
      {"both failed",
       {{kEmailsLastAttemptAt, earlier}, {kEmailsLastTrouble, "the cloud said no"},
        {kMailboxesLastAttemptAt, attempt}, {kMailboxesLastFailure, "refused"}},
       "**The last attempt failed** (today 09:30): the cloud said no · me@founder.test: refused", "trouble or never",
       "the cloud said no · refused", "Note: the last sync attempt failed (the cloud said no · me@founder.test: refused)."},
      {"signed out, the mailboxes read",
       {{kEmailsLastAttemptAt, attempt}, {kEmailsLastTrouble, no_session}, {kMailboxesLastAttemptAt, earlier},
        {kMailboxesLastFailure, ""}},
       "The last attempt (today 09:10) succeeded.", "last attempt ok", std::nullopt, std::nullopt},
      {"signed out, the mailboxes never read",
       {{kEmailsLastAttemptAt, attempt}, {kEmailsLastTrouble, no_session}}, "No sync has been attempted yet.",
       "trouble or never", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings left from the previous case would change the result, since a missing key has a
    // meaning. The description doubles as the file name, so it must be unique and contain no
    // slash.
    fresh_store(c.what);
    mailbox("acct-a", "me@founder.test", std::string(kNow));
    put({{.id = "m1"}});
    for (const Setting& set : c.settings) ASSERT_TRUE(store::sync_set(store(), set.key, set.value));
    auto stats = store::stats(store());
    ASSERT_TRUE(stats) << stats.error();
    // A partial read has no trouble here, just like a success; it shows in the answers alone.
    EXPECT_EQ(stats->last_trouble, c.trouble);

    const LocalAnswer last = answer("when did you last sync");
    EXPECT_EQ(last.text, "- **me@founder.test** (imap) — last synced today 10:00\n\n" + c.status);
    EXPECT_EQ(last.summary, std::string("sync: 1 accounts; ") + c.summary);
    EXPECT_TRUE(answer("why hasn't my mail synced").text.starts_with(c.status));
    const LocalAnswer size = answer("how many emails do i have");
    const auto note = size.text.find("Note: the last sync attempt");
    // The note is taken from where it starts to the end of the text, so nothing may follow it. If
    // none is found, the value is nullopt, and a note that appears after a good read fails too.
    EXPECT_EQ(note == std::string::npos ? std::nullopt : std::optional(size.text.substr(note)), c.note) << size.text;
  }
}

// With several mailboxes each trouble names its own, as the sweep stored it.
TEST_F(AssistantAnswersTest, TheSyncAnswersLeaveTheSweepToNameSeveralMailboxes) {
  mailbox("acct-a", "me@founder.test", std::string(kNow));
  // No last sync is given, which the list must show as "never synced" rather than leave out.
  mailbox("acct-b", "me@side.test", std::nullopt, "2025-02-01T00:00:00.000Z");
  ASSERT_TRUE(store::sync_set(store(), store::key::kMailboxesLastAttemptAt, "2025-03-12T08:30:00.000Z"));
  // The address is already in the stored sentence, and the answer must not put another in front.
  ASSERT_TRUE(store::sync_set(store(), store::key::kMailboxesLastFailure, "me@side.test: the server refused the login"));
  EXPECT_EQ(answer("why hasn't my mail synced").text,
            "**The last attempt failed** (today 09:30): me@side.test: the server refused the login\n\n"
            "- **me@founder.test** (imap) — last synced today 10:00\n- **me@side.test** (imap) — never synced");
}

TEST_F(AssistantAnswersTest, NotificationsAndActivity) {
  fact("sync_failed", "imap");
  // A failed sync on its own does not count as something that ran, so the day still reads as
  // empty.
  EXPECT_EQ(run(intent::Activity{}).text, "Nothing ran today. The scheduler only works while the app is open.");
  fact("synced", "imap", 40);
  fact("answered", "received", 0);
  LocalAnswer did = run(intent::Activity{when::Span{execute::Date{std::chrono::year{2025}, std::chrono::month{3}, std::chrono::day{3}},
                                                    execute::Date{std::chrono::year{2025}, std::chrono::month{3}, std::chrono::day{9}}}});
  EXPECT_NE(did.text.find("- synced mail — 1 time, 40 items"), std::string::npos) << did.text;
  EXPECT_NE(did.text.find("- answered from the index — "), std::string::npos) << did.text;
  // Overdue is no stretch of time that activity can cover; the reply is a sentence saying so, not
  // an error.
  EXPECT_EQ(run(intent::Activity{intent::DayRange(when::Overdue{})}).text, "Activity does not have an overdue.");
  EXPECT_FALSE(*ask("what did you tell me"));  // no notification log on this computer yet
  // Stands in for the notification log, newest first: N11 at 01:55 UTC down to N0 at midnight. Odd
  // numbers point at a message and even ones at a thread, and N11 alone is unopened.
  set_notification_history([](std::size_t limit) -> Result<std::vector<Logged>> {
    std::vector<Logged> out;
    for (int i = 11; i >= 0; --i)
      out.push_back({.at = fmt::format("2025-03-12T0{}:{:02}:00.000Z", i / 6, i * 5), .kind = "urgent",
                     .title = fmt::format("N{}", i), .target = i % 2 ? fmt::format("message:m{}", i) : "thread:t",
                     .opened_at = i == 11 ? std::optional<std::string>() : std::string("x")});
    // Two days old, so it must not be counted among today's 12.
    out.push_back({.at = "2025-03-10T09:00:00.000Z", .kind = "k", .title = "old", .target = "message:old"});
    // Taking the smaller of the two sizes means this can shorten the list but not pad it with
    // blank entries.
    out.resize(std::min(out.size(), limit));
    return out;
  });
  LocalAnswer n = answer("what did you tell me");
  // The log is set through a free function and not held by the fixture, so it is taken out again
  // before the checks, and later tests start without it.
  set_notification_history({});
  EXPECT_EQ(n.kind, "notifications");
  EXPECT_TRUE(n.text.starts_with("**12 notifications** today:\n\n- **N11** — urgent, today 02:55 (unopened)\n- **N10**"))
      << n.text;
  EXPECT_TRUE(n.text.ends_with("\n\n…and 2 more.")) << n.text;
  std::vector<std::string> ids;
  for (const Source& s : n.sources) ids.push_back(s.id);
  // Ten entries are listed, N11 to N2, and those aimed at a message give a source. m1 is missing
  // because N1 is one of the two left over.
  EXPECT_EQ(ids, (std::vector<std::string>{"m11", "m9", "m7", "m5", "m3"}));

}

}  // namespace
}  // namespace ovel::answers::testing
