// The brief's due state read from the index and judged by the loop's brief
// rule, one table: the hour, today's stored brief and its prompt version,
// the markers the pass and the scheduler leave.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "brief/due.h"
#include "harness.h"
#include "rt/clock.h"
#include "scheduler/loop.h"
#include "store/assistant/generated.h"
#include "text/time.h"

namespace ovel::scheduler {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

// `iso` must be a valid RFC 3339 time, since the parse result is dereferenced without a check.
text::Instant at(std::string_view iso) { return *text::parse_rfc3339(iso); }

// `version_json` is pasted in as raw JSON, so a string has to bring its own quotes, while a bare
// null gives a brief whose version is null.
std::string brief_data(const std::string& version_json) {
  return R"({"headline":null,"content":"A calm day.","model":"m","prompt_version":)" + version_json + "}";
}

TEST(BriefDueState, OneTableOverTheLoopsRule) {
  struct Case {
    const char* what;
    const char* now;  // UTC; the zone is UTC
    std::function<void(Harness&)> arrange;
    bool due;
  };
  // Both helpers return a function instead of acting at once, because a row's Harness does not
  // exist until the loop reaches it. The captured pointers are to string literals, which outlive
  // the table.
  auto set = [](const char* k, const char* v) { return [=](Harness& h) { h.set(k, v); }; };
  auto stored = [](std::string id, std::string data) {
    return [=](Harness& h) {
      // ASSERT_TRUE needs a function returning void, which this lambda is. A failure leaves the
      // lambda only, so the row's own check still runs afterwards.
      ASSERT_TRUE(store::put_generated(h.store(), {.kind = "brief",
                                                   .id = id,
                                                   .for_date = id,
                                                   .data = data,
                                                   .generated_at = "2026-03-04T06:00:00.000Z",
                                                   .updated_at = "2026-03-04T06:00:00.000Z"}));
    };
  };
  // Most rows change one fact against a plain 07:00 on 4 March, when a brief with nothing stored
  // is due. The version has to match exactly: one trailing space makes today's brief stale.
  // Unreadable values, whether the brief's data or the retry time, leave the brief due and do not
  // block it.
  const Case cases[] = {
      {"05:59:59", "2026-03-04T05:59:59Z", {}, false},
      {"06:00:00", "2026-03-04T06:00:00Z", {}, true},
      {"today's brief current", "2026-03-04T07:00:00Z", stored("2026-03-04", brief_data(R"("ovel-desktop-brief-3")")),
       false},
      {"a trailing space", "2026-03-04T07:00:00Z", stored("2026-03-04", brief_data(R"("ovel-desktop-brief-3 ")")),
       true},
      {"another version", "2026-03-04T07:00:00Z", stored("2026-03-04", brief_data(R"("ovel-desktop-brief-2")")), true},
      {"no version", "2026-03-04T07:00:00Z", stored("2026-03-04", brief_data("null")), true},
      {"unreadable data", "2026-03-04T07:00:00Z", stored("2026-03-04", "{not json"), true},
      {"yesterday's brief", "2026-03-04T07:00:00Z", stored("2026-03-03", brief_data(R"("ovel-desktop-brief-3")")),
       true},
      {"settled today", "2026-03-04T07:00:00Z", set("brief.settled_for", "2026-03-04"), false},
      {"settled yesterday", "2026-03-04T07:00:00Z", set("brief.settled_for", "2026-03-03"), true},
      {"mail wants more", "2026-03-04T07:00:00Z", set("pass.mail.more", "1"), false},
      {"retry ahead", "2026-03-04T07:00:00Z", set("brief.retry_after", "2026-03-04T07:10:00Z"), false},
      {"retry passed", "2026-03-04T07:00:00Z", set("brief.retry_after", "2026-03-04T06:50:00Z"), true},
      {"retry unreadable", "2026-03-04T07:00:00Z", set("brief.retry_after", "soon"), true},
      {"failed 19 min 59 s ago", "2026-03-04T07:19:59Z",
       [](Harness& h) {
         // No brief is stored here, so only the wait after a failure holds the run back. From
         // 07:00:00 to 07:19:59 is 19 whole minutes, one short of the 20 needed.
         h.set("pass.brief.ok", "0");
         h.set("pass.brief.at", "2026-03-04T07:00:00.000Z");
       },
       false},
      {"failed 20 min ago", "2026-03-04T07:20:00Z",
       [](Harness& h) {
         // The same failure one second later: exactly 20 minutes is enough.
         h.set("pass.brief.ok", "0");
         h.set("pass.brief.at", "2026-03-04T07:00:00.000Z");
       },
       true},
      {"failed, no time", "2026-03-04T07:00:00Z", set("pass.brief.ok", "0"), true},
      {"current, written before the mailbox came", "2026-03-04T07:00:00Z",
       [=](Harness& h) {
         // `stored` builds the arranging function and the trailing (h) runs it at once. The
         // version is current, but the last run at 06:00 came before the mailboxes changed at
         // 06:30, so the brief is due again.
         stored("2026-03-04", brief_data(R"("ovel-desktop-brief-3")"))(h);
         h.set("pass.brief.at", "2026-03-04T06:00:00.000Z");
         h.set("mailboxes.changed_at", "2026-03-04T06:30:00.000Z");
       },
       true},
      {"current, written over the mail now in", "2026-03-04T07:00:00Z",
       [=](Harness& h) {
         stored("2026-03-04", brief_data(R"("ovel-desktop-brief-3")"))(h);
         h.set("pass.brief.at", "2026-03-04T06:40:00.000Z");
         h.set("mailboxes.changed_at", "2026-03-04T06:30:00.000Z");
         // This equals mailboxes.changed_at, marking the 06:40 run as one that had already seen
         // the present mail. Today's brief therefore stands.
         h.set("pass.brief.mail_seen", "2026-03-04T06:30:00.000Z");
       },
       false},
      {"failed, time in the future", "2026-03-04T07:00:00Z",
       [](Harness& h) {
         // The last run lies an hour ahead of the clock, so the minutes since it are -60. That is
         // below 20, and the brief waits as it would after a recent failure.
         h.set("pass.brief.ok", "0");
         h.set("pass.brief.at", "2026-03-04T08:00:00.000Z");
       },
       false},
  };
  for (const Case& c : cases) {
    // Each row gets its own store, so markers set by one cannot reach the next.
    Harness h;
    rt::FakeClock clock(at(c.now));
    rt::ScopedClock pinned(clock);
    // Rows without an arrangement hold an empty std::function, and calling one would throw.
    if (c.arrange) c.arrange(h);
    const text::LocalTime local = text::to_local(clock.now(), clock.zone());
    // The facts are read from the store first and judged second, both against the same local time,
    // so the day and the hour cannot disagree.
    EXPECT_EQ(brief_due(brief_due_from_settings(h.store(), local), local), c.due) << c.what;
  }
}

TEST(BriefDueState, TheFactsAsRead) {
  Harness h;
  rt::FakeClock clock(at("2026-03-04T07:19:30Z"));
  rt::ScopedClock pinned(clock);
  EXPECT_EQ(brief::due_state(h.store(), "2026-03-04", "brief"), brief::BriefDue{});
  h.set("pass.brief.at", "2026-03-04T07:00:00Z");
  h.set("pass.brief.ok", "0");
  h.set("pass.mail.more", "1");
  // From 07:00:00 to 07:19:30 is 19.5 minutes, counted as 19. The fields not named here keep their
  // defaults, so the comparison also proves that nothing else was set.
  EXPECT_EQ(brief::due_state(h.store(), "2026-03-04", "brief"),
            (brief::BriefDue{
                .has_last_run = true, .minutes_since_last_run = 19, .mail_wants_another = true, .last_failed = true}));
  h.set("pass.brief.at", "2026-03-04T07:40:00Z");
  // A last run in the future gives a negative count rather than zero. From 07:40:00 back to
  // 07:19:30 is -20.5 minutes, cut towards zero to -20.
  EXPECT_EQ(brief::due_state(h.store(), "2026-03-04", "brief").minutes_since_last_run, -20);
}

}  // namespace
}  // namespace ovel::scheduler
