// The pass table, the status rows over a real index, and the sentence
// builders of the passes with composed outcomes.
#include "scheduler/pass.h"

#include <exception>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "ollama/base.h"
#include "ollama/server.h"
#include "rt/clock.h"
#include "store/assistant/generated.h"
#include "store/mail/accounts.h"
#include "support/index/conversations.h"
#include "scheduler/says.h"
#include "text/json.h"

namespace ovel::scheduler {
namespace {

using testing::Harness;
using testing::Json;

// The rows as the JSON their conversion gives, in round order, so the tests can pick by position:
// 0 is mail, 3 is triage, 11 is the brief.
std::vector<Json> status_json(store::Store& store) {
  std::vector<Json> rows;
  for (const PassStatus& row : pass_status(store, kRoundOrder)) rows.push_back(Json(row));
  return rows;
}

TEST(PassStatus, AFreshIndexGivesTwelveRowsInRoundOrder) {
  Harness h;
  const auto rows = status_json(h.store());
  ASSERT_EQ(rows.size(), 12u);
  // Compared as dumped text, which also pins the order of the fields and that unknown values are
  // written as null instead of being left out.
  EXPECT_EQ(text::dump_json(rows[0]),
            R"({"key":"mail","says":"Check for new mail","everySeconds":600,"lastRunAt":null,"lastOutcome":null,)"
            R"("lastOk":null,"unfinishedSince":null,"needsAuth":true,"needsWindow":false,"stale":false,"nextRun":null})");
  std::vector<std::string> keys;
  for (const Json& r : rows) keys.push_back(r["key"].get<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{"mail", "notify", "summarise", "triage", "age", "verify", "eras",
                                            "prepare", "chain", "gensync", "quest", "brief"}));
  // Comparing against the condition checks both sides: the named passes must say true and the
  // other rows false.
  for (const Json& r : rows) {
    const std::string k = r["key"].get<std::string>();
    EXPECT_EQ(r["needsAuth"], k == "mail" || k == "gensync") << k;
    EXPECT_EQ(r["needsWindow"], k == "chain") << k;
  }
  EXPECT_EQ(rows[11]["everySeconds"], 86400);
  EXPECT_EQ(rows[11]["says"], "Write this morning's brief and keep your narrative current");
}

// The stored flag counts as a failure just when it is exactly "0"; "no" or a missing flag reads as
// true. Without an outcome text there is no run to judge, so even "0" gives null.
TEST(PassStatus, LastOkIsFalseOnlyForOkZeroAndNullWithoutASaidText) {
  struct Case {
    std::optional<std::string> ok;
    bool said;
    Json last_ok;
  };
  const Case cases[] = {{"0", true, false}, {"1", true, true}, {std::nullopt, true, true},
                        {"no", true, true}, {"0", false, nullptr}};
  for (const Case& c : cases) {
    // A new index for each case, because a setting left from the case before would stand in for
    // one this case means to be missing.
    Harness fresh;
    if (c.ok) fresh.set("pass.triage.ok", *c.ok);
    if (c.said) fresh.set("pass.triage.said", "3 kept of 12");
    const auto rows = status_json(fresh.store());
    EXPECT_EQ(rows[3]["key"], "triage");
    EXPECT_EQ(rows[3]["lastOk"], c.last_ok) << c.ok.value_or("(none)") << " said " << c.said;
    EXPECT_EQ(rows[3]["lastOutcome"], c.said ? Json("3 kept of 12") : Json(nullptr));
  }
}

TEST(PassStatus, ALeftoverBeganShowsAsUnfinishedBesideTheRunBefore) {
  Harness h;
  h.set("pass.mail.at", "2026-03-01T08:00:00.000Z");
  h.set("pass.mail.began", "2026-03-01T08:10:00.000Z");
  const auto rows = status_json(h.store());
  EXPECT_EQ(rows[0]["lastRunAt"], "2026-03-01T08:00:00.000Z");
  EXPECT_EQ(rows[0]["unfinishedSince"], "2026-03-01T08:10:00.000Z");
  // The table's interval, never a shortened one.
  EXPECT_EQ(rows[0]["everySeconds"], 600);
}

// A row whose outcome the mail overtook, or whose failure a later sighting
// of the model server contradicts, says when the pass runs again, or why it
// waits: the work budget as it would answer now, or the brief's gate.
TEST(PassStatus, AStaleRowSaysWhenItRunsOrWhyItWaits) {
  const std::string base = ollama_base();
  // A case names just what differs from the plain one: a pass that last ran at 04:00, on mains
  // power, at 09:00, with mail changed since.
  struct Case {
    const char* what;
    Pass pass;
    std::vector<std::pair<std::string, std::string>> settings;  // over the pass's last run
    Power power = Power::mains();
    const char* local_time = "2026-03-02T09:00:00.000Z";  // the clock's zone is UTC
    bool model_silent = false;  // the run failed on a silent server that answers now
    bool unread_today = false;  // a conversation of this morning triage has yet to read
    bool todays_brief = false;  // today's brief is stored, current
    std::optional<std::string> next;
  };
  // Triage has seen the latest mail change but stopped with more to read. "MARK" stands for that
  // change's mark, which exists only once the case has its index; the loop puts it in.
  const std::vector<std::pair<std::string, std::string>> triage_reads = {
      {"pass.triage.mail_seen", "MARK"}, {"pass.triage.more", "1"}, {"pass.triage.at", "2026-03-02T08:59:00.000Z"},
      {"pass.triage.said", "3 kept of 12, more to read"}};
  // Several cases work as pairs. A paused pace holds triage but not age. The two briefs beside
  // triage share their settings and differ in one unread conversation of this morning, so that
  // conversation decides, not triage's "more" flag. The brief that failed alike twice last tried
  // at 08:45; 40 minutes on is 09:25, still ahead of the 09:00 clock, so it has to wait.
  const std::vector<Case> cases = {
      {.what = "overtaken", .pass = Pass::triage, .next = "Runs again soon, now that your mail is here."},
      {.what = "paused", .pass = Pass::triage, .settings = {{"budget.pace", "paused"}},
       .next = "Waits until you choose a pace: background reading is paused."},
      {.what = "low battery", .pass = Pass::summarise, .power = Power::battery(10),
       .next = "Waits until the battery is above 20% or the computer is plugged in."},
      {.what = "a heavy pass on battery", .pass = Pass::verify, .power = Power::battery(80),
       .next = "Waits until the computer is plugged in."},
      {.what = "a pass the budget leaves alone", .pass = Pass::age, .settings = {{"budget.pace", "paused"}},
       .next = "Runs again soon, now that your mail is here."},
      {.what = "the brief before six", .pass = Pass::brief, .local_time = "2026-03-02T05:30:00.000Z",
       .next = "Writes today's brief after 06:00."},
      {.what = "the brief while triage reads its window", .pass = Pass::brief, .settings = triage_reads,
       .unread_today = true, .next = "Writes the brief once Ovel has read your new conversations."},
      {.what = "the brief once triage has read its window", .pass = Pass::brief, .settings = triage_reads,
       .next = "Runs again soon, now that your mail is here."},
      {.what = "the brief another computer wrote today", .pass = Pass::brief,
       .settings = {{"brief.settled_for", "2026-03-02"}},
       .next = "Another computer wrote today's brief, so this one waits until tomorrow."},
      {.what = "the brief after failing alike twice", .pass = Pass::brief,
       .settings = {{"pass.brief.at", "2026-03-02T08:45:00.000Z"}, {"pass.brief.ok", "0"},
                    {"pass.brief.said", "could not write the brief: the model's answer had no brief in it"},
                    {"pass.brief.same_failures", "2"}},
       .next = "Tries again 40 minutes after its last attempt failed."},
      {.what = "the model server answers again", .pass = Pass::summarise, .model_silent = true,
       .next = "Runs again soon, now that Ollama answers again."},
      {.what = "the brief on this computer's model, which answers again", .pass = Pass::brief,
       .model_silent = true, .next = "Runs again soon, now that Ollama answers again."},
      {.what = "today's brief written over the mail before a failed run", .pass = Pass::brief,
       .settings = {{"pass.brief.mail_read", "MARK"}}, .model_silent = true, .todays_brief = true,
       .next = "Today's brief is written; the next one comes tomorrow."},
  };
  for (const Case& c : cases) {
    // Pinned before the index is made, so that the whole case is set up and read at its own time;
    // the scopes then come down in reverse order, the index first.
    rt::FakeClock clock(*text::parse_rfc3339(c.local_time));
    rt::ScopedClock pin(clock);
    Seams seams = testing::bare_seams();
    // Holds the case by reference, which is fine because the seams are taken down at the end of
    // this turn of the loop.
    seams.power = [&] { return c.power; };
    ScopedSeams installed(std::move(seams));
    Harness h;
    ASSERT_TRUE(store::mark_mailboxes_changed(h.store()));
    // Dereferenced twice: once for the read having worked, once for a mark being there, which the
    // line above makes sure of.
    const std::string mark = **store::mailboxes_changed_at(h.store());
    // Earlier than the clock of every case, the earliest being 05:30. A case that needs another
    // time, such as 08:45, overwrites it further down.
    h.set(pass_setting(c.pass, "at"), "2026-03-02T04:00:00.000Z");
    h.set(pass_setting(c.pass, "said"), c.model_silent ? "Ollama is not answering." : "0 kept of 0");
    // Giving the pass the current mark rules out newer mail as the reason for a stale row, which
    // leaves the server's return. The base stored as silent has to be the same one that is then
    // noticed answering.
    if (c.model_silent) {
      h.set(pass_setting(c.pass, "mail_seen"), mark);
      h.set(pass_setting(c.pass, "ok"), "0");
      h.set(pass_setting(c.pass, "silent_model"), base);
      ollama::noticed(base, true);
    }
    // Written after the defaults above so that a case's own values win.
    for (const auto& [k, v] : c.settings) h.set(k, v == "MARK" ? mark : v);
    if (c.unread_today)
      testkit::put_mail(h.store(), {.id = "m1", .chain_id = "c1", .subject = "Spring order",
                                    .body = "Could we talk about the order?", .received_at = "2026-03-02T08:00:00.000Z"});
    // Stored under the clock's date as both id and date, so it is the brief of that day. With it
    // there, the server's return gives no second brief, and the row speaks of tomorrow.
    if (c.todays_brief) {
      ASSERT_TRUE(store::put_generated(
          h.store(), {.kind = "brief", .id = "2026-03-02", .for_date = "2026-03-02",
                      .data = R"({"headline":null,"content":"A calm day.","model":"m","prompt_version":"ovel-desktop-brief-3"})",
                      .generated_at = store::now_iso(), .updated_at = store::now_iso()}));
    }
    const PassStatus row = pass_status(h.store(), std::array{c.pass})[0];
    EXPECT_TRUE(row.stale) << c.what;
    EXPECT_EQ(row.next_run, c.next) << c.what;
    // Every case sets its sentence, so the dereference holds; a new case without one would break
    // here.
    EXPECT_EQ(Json(row)["nextRun"], Json(*c.next)) << c.what;
  }
  // A row that is the current state says nothing of the kind.
  Harness current;
  // An outcome alone, with no mail change marked and no silent server noted, leaves nothing to
  // make the row stale.
  current.set("pass.triage.said", "1 kept of 4");
  const PassStatus row = pass_status(current.store(), std::array{Pass::triage})[0];
  EXPECT_FALSE(row.stale);
  EXPECT_EQ(Json(row)["nextRun"], Json(nullptr));
}

// A failure met while the model server was silent is past once it answers
// again only for a pass that asks that server: not age, which asks no
// model, nor a brief written on a paid route. Their rows keep their
// failure, and nothing brings them round sooner.
TEST(PassStatus, OnlyAPassThatAsksTheModelServerIsFreedWhenItAnswersAgain) {
  const std::string base = ollama_base();
  struct Case {
    const char* what;
    Pass pass;
    std::optional<std::string> brief_route;
    bool back;
  };
  // The brief appears twice with only its route changed, so the route decides: "local" asks the
  // model server, "claude" does not.
  const Case cases[] = {
      {"summarise", Pass::summarise, std::nullopt, true},
      {"age asks no model", Pass::age, std::nullopt, false},
      {"the brief on this computer's model", Pass::brief, "local", true},
      {"the brief on a paid route", Pass::brief, "claude", false},
  };
  for (const Case& c : cases) {
    Harness h;
    if (c.brief_route) h.set("ai.brief.route", *c.brief_route);
    h.set(pass_setting(c.pass, "at"), "2026-03-02T04:00:00.000Z");
    // The same words for each pass, so the differing results come from the pass and its route, not
    // from the sentence.
    h.set(pass_setting(c.pass, "said"), "could not age: Ollama is not answering.");
    h.set(pass_setting(c.pass, "ok"), "0");
    h.set(pass_setting(c.pass, "silent_model"), base);
    // This call takes no index, so the sighting is not tied to one case's store. What ties a row
    // to it is the base written as its silent model.
    ollama::noticed(base, true);
    EXPECT_EQ(model_back(h.store(), c.pass), c.back) << c.what;
    const PassStatus row = pass_status(h.store(), std::array{c.pass})[0];
    // No mail change is marked in this test, so the row can be stale only through the server's
    // return, and must agree with the direct question above.
    EXPECT_EQ(row.stale, c.back) << c.what;
    // The failure stays on the row even when the pass is freed: coming round again does not
    // rewrite how the last run ended.
    EXPECT_EQ(row.last_ok, std::optional<bool>(false)) << c.what;
  }
}

TEST(PassTable, KeysReadBackExactlyAndTheMinuteFigureIsTheTimeOut) {
  // Walks the whole table, so a new pass is held to both rules: its key must read back to it, and
  // its two time-out figures must agree. Summarise's 70 minutes, for instance, have to be 4200
  // seconds.
  for (Pass p : kDeclarationOrder) {
    EXPECT_EQ(parse_pass(key(p)), p);
    EXPECT_EQ(info(p).timeout.count(), info(p).timeout_minutes * 60) << key(p);
  }
  // Keys are matched with their case, and an unknown or empty one gives no pass instead of a
  // default.
  EXPECT_EQ(parse_pass("Mail"), std::nullopt);
  EXPECT_EQ(parse_pass(""), std::nullopt);
}

TEST(Says, TheFrameSentences) {
  // An outcome is the sentence, whether the run was ok, and whether it wants another run for more.
  // A stopped or crashed run is neither ok nor asking for more.
  EXPECT_EQ(timed_out(Pass::summarise), (PassOutcome{"it was still running after 70 minutes and was stopped", false, false}));
  EXPECT_EQ(crashed(std::make_exception_ptr(std::runtime_error("disk on fire"))),
            (PassOutcome{"it crashed: disk on fire", false, false}));
  // The thrown value need not be an exception: a text is quoted as it is. A value of another type,
  // or an exception whose text is empty, falls back to "no reason given", so the sentence does not
  // end at its colon.
  EXPECT_EQ(crashed(std::make_exception_ptr(std::string("a thrown text"))).said, "it crashed: a thrown text");
  EXPECT_EQ(crashed(std::make_exception_ptr(42)).said, "it crashed: no reason given");
  EXPECT_EQ(crashed(std::make_exception_ptr(std::runtime_error(""))).said, "it crashed: no reason given");
}

TEST(Says, TheBuildersAsOneTable) {
  struct Case {
    const char* what;
    PassOutcome got;
    PassOutcome want;
  };
  const HostedLeg not_run = HostedNotRun{};
  const HostedLeg failed = HostedFailed{"no credential"};
  // In this table a run that is not ok asks for no further run, even where notify was given
  // `more`. A first notify run hides its count of 4. Mail adds the hosted count when that read
  // worked, so 2 and 5 give "7 new"; when it failed or did not run, the words limit the count to
  // "your mailboxes". A recovery is told before the troubles.
  const Case cases[] = {
      {"triage at twelve asks for more", triage_says({.considered = 12, .read = 12, .kept = 3}),
       {"3 kept of 12, more to read", true, true}},
      {"triage under twelve does not", triage_says({.considered = 11, .read = 11, .kept = 3}),
       {"3 kept of 11", true, false}},
      {"triage starved alone asks for more", triage_says({.considered = 20, .starved = 1}),
       {"0 kept of 20, more to read", true, true}},
      {"triage read nothing", triage_says({.considered = 40, .failed = 2}),
       {"0 kept of 40 · nothing could be read", false, false}},
      {"triage all unreadable", triage_says({.considered = 5, .read = 5, .kept = 0, .unreadable = 5}),
       {"0 kept of 5 · the model answered in a shape Ovel cannot read", false, false}},
      {"notify first run", notify_says({.first_run = true, .shown = 4}),
       {"started watching; nothing already here is news", true, false}},
      {"notify nothing", notify_says({}), {"nothing needed you", true, false}},
      {"notify all parts, more", notify_says({.shown = 1, .counted_in_one = 2, .held_for_focus = 3,
                                              .named_after_focus = 4, .waiting_to_sort = 5, .more = true}),
       {"1 shown, 2 counted in one, 3 held for after focus hours, 4 named after focus hours, "
        "waiting for 5 new messages to be sorted first",
        true, true}},
      {"notify not shown", notify_says({.shown = 2, .not_shown = 1, .more = true}),
       {"2 shown; 1 could not be shown by the system", false, false}},
      {"brief note", brief_says({.note = "nothing new since yesterday", .narrative_updated = true}),
       {"nothing new since yesterday, narrative updated", true, false}},
      {"brief written, one left out", brief_says({.written = true, .unsupported = 1, .narrative_updated = true}),
       {"today's brief written (1 unsupported sentence left out), narrative updated", true, false}},
      {"brief written, two left out, unread",
       brief_says({.written = true, .unsupported = 2, .unread = {"calendar", "tasks"}}),
       {"today's brief written (2 unsupported sentences left out), without fully reading calendar, tasks", true,
        false}},
      {"brief not written", brief_says({}), {"no brief written", false, false}},
      {"mail hosted read", mail_says(0, std::nullopt, std::nullopt, HostedRead{3}), {"3 new", true, false}},
      {"mail hosted read adds", mail_says(2, std::nullopt, std::nullopt, HostedRead{5}), {"7 new", true, false}},
      {"mail hosted failed", mail_says(2, std::nullopt, std::nullopt, failed),
       {"2 new from your mailboxes · no credential", false, false}},
      {"mail hosted failed, none", mail_says(0, std::nullopt, std::nullopt, failed), {"no credential", false, false}},
      {"mail local only", mail_says(6, std::nullopt, std::nullopt, not_run),
       {"6 new from your mailboxes", true, false}},
      {"mail trouble and recovery", mail_says(1, "T1 · T2", "R1", not_run),
       {"1 new from your mailboxes · R1 · T1 · T2", false, false}},
  };
  // The outcomes were built along with the table, so a mismatch here does not stop the other rows
  // from being compared.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what << ": " << c.got.said;
}

// Missing reasons are skipped wherever they stand, but an empty text is skipped just in first
// place. In the second line the empty second reason keeps its separators, which leaves two spaces
// between the dots.
TEST(Says, JoinReasonsDropsOnlyAnEmptyFirst) {
  EXPECT_EQ(join_reasons("", "b", std::nullopt, "d"), "b · d");
  EXPECT_EQ(join_reasons("a", "", "c", std::nullopt), "a ·  · c");
  EXPECT_EQ(join_reasons(std::nullopt, std::nullopt, std::nullopt, std::nullopt), "");
}

}  // namespace
}  // namespace ovel::scheduler
