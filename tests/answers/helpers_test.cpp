// The executor's shared helpers: counts, people, subjects, times, windows,
// the counting line and the sync-health notes, and the two answers that
// need no mail.
#include <gtest/gtest.h>

#include <string>

#include "answers_fixture.h"
#include "answers/sentences.h"
#include "store/keys.h"
#include "store/settings.h"

namespace ovel::answers::testing {
namespace {

using execute::Cx;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// The month and day are unsigned because std::chrono builds them from unsigned values. Nothing
// here checks that the date exists.
execute::Date ymd(int y, unsigned m, unsigned d) { return execute::Date{year{y}, month{m}, day{d}}; }

// Exactly 1 takes the singular. Zero and negative counts, even -1, take the plural, so the choice
// rests on the signed value and not its size.
TEST(AnswerHelpers, PluralPersonAndSubject) {
  EXPECT_EQ(execute::plural(1, "message", "messages"), "1 message");
  EXPECT_EQ(execute::plural(0, "message", "messages"), "0 messages");
  EXPECT_EQ(execute::plural(2, "person", "different people"), "2 different people");
  EXPECT_EQ(execute::plural(-1, "day", "days"), "-1 days");

  // A usable name is trimmed and keeps its case. A missing name, a blank one, or one that repeats
  // the address in capitals yields the lower-case address.
  struct Case {
    std::optional<std::string> name;
    std::string_view expected;
  } people[] = {
      {"  Sam Lee ", "Sam Lee"},
      {"SAM@NORTHWIND.TEST", "sam@northwind.test"},
      {std::nullopt, "sam@northwind.test"},
      {" \t", "sam@northwind.test"},
  };
  for (const auto& c : people) EXPECT_EQ(execute::person(c.name, "sam@northwind.test"), c.expected);

  // Unlike person(), subject() does not trim what it returns: "  Lunch  " keeps its spaces. A
  // blank subject and an unset one both become the placeholder.
  store::StoredMessage m;
  m.subject = "   ";
  EXPECT_EQ(execute::subject(m), "(no subject)");
  m.subject = "  Lunch  ";
  EXPECT_EQ(execute::subject(m), "  Lunch  ");
  m.subject.reset();
  EXPECT_EQ(execute::subject(m), "(no subject)");
}

class ContextTest : public AnswersTest {};

// The clock stands at 09:00 UTC on 12 March 2025, 10:00 in Berlin, and "today" and "yesterday" are
// judged on the local date. The year is written when it differs from the current one, so 25
// December 2025, still ahead, goes without. Text that is no instant is cut to ten characters, not
// bytes: "été 2024 —" is longer than ten bytes but comes back whole.
TEST_F(ContextTest, WhenWritesLocalTimesForTheFounder) {
  const Cx c = cx();
  struct Case {
    std::string_view stored, expected;
  } cases[] = {
      {"2025-03-12T13:05:00.000Z", "today 14:05"},
      {"2025-03-11T23:30:00.000Z", "today 00:30"},  // already the 12th in Berlin
      {"2025-03-11T08:30:00.000Z", "yesterday 09:30"},
      {"2025-03-03T12:00:00.000Z", "3 Mar"},
      {"2025-12-25T12:00:00.000Z", "25 Dec"},
      {"2024-03-03T12:00:00.000Z", "3 Mar 2024"},
      {"2025-03-12", "2025-03-12"},
      {"sometime last spring", "sometime l"},
      {"été 2024 — juillet", "été 2024 —"},
      {"", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(c.when(k.stored), k.expected) << k.stored;
}

// An instant is moved to the local zone before its date is taken, so 23:30 UTC on the 11th gives
// the 12th. A plain date at the start of the text is taken as it stands, whatever follows it. An
// impossible day such as 30 February gives no date, and a cut at ten bytes that would split a
// character must be refused rather than read.
TEST_F(ContextTest, LocalDateReadsInstantsAndPlainDates) {
  const Cx c = cx();
  struct Case {
    std::string_view stored;
    std::optional<execute::Date> expected;
  } cases[] = {
      {"2025-03-11T23:30:00.000Z", ymd(2025, 3, 12)},
      {"2025-03-05 sometime", ymd(2025, 3, 5)},
      {"2025-02-30", std::nullopt},
      {"yesterday", std::nullopt},
      {"2025-03-1\xc3\xa9", std::nullopt},  // the tenth byte is inside a character
  };
  for (const auto& k : cases) EXPECT_EQ(c.local_date(k.stored), k.expected) << k.stored;
  // Calendar days are counted, not spans of 24 hours: from noon UTC on the 9th to 09:00 on the
  // 12th is under three full days, yet the answer is 12 - 9 = 3.
  EXPECT_EQ(c.days_ago("2025-03-09T12:00:00.000Z"), 3);
  // A time that can't be read counts as 0 days ago instead of failing, so a caller can't tell it
  // from today by this number.
  EXPECT_EQ(c.days_ago("unreadable"), 0);
}

// A local day need not begin at 00:00 exactly once. Havana skips from 00:00 to 01:00 on 9 March,
// so that day opens at 05:00 UTC, and it repeats midnight on 2 November, where the earlier one,
// still on summer time at UTC-4, gives 04:00 UTC. The Etc zones carry an inverted sign, which is
// why GMT-2 lies ahead of UTC.
TEST_F(ContextTest, MidnightIsTheFirstInstantOfTheLocalDayInTheStoredForm) {
  EXPECT_EQ(cx().utc_midnight(ymd(2025, 3, 12)), "2025-03-11T23:00:00.000Z");
  struct Case {
    std::string_view zone;
    execute::Date day;
    std::string_view expected;
  } cases[] = {
      {"Etc/GMT-2", ymd(2025, 3, 12), "2025-03-11T22:00:00.000Z"},  // two hours ahead of UTC
      {"America/Havana", ymd(2025, 3, 9), "2025-03-09T05:00:00.000Z"},  // midnight skipped: the end of the gap
      {"America/Havana", ymd(2025, 11, 2), "2025-11-02T04:00:00.000Z"},  // 00:00 twice: the earlier
      {"America/Havana", ymd(2025, 3, 10), "2025-03-10T04:00:00.000Z"},
  };
  for (const auto& k : cases) {
    // The zone comes from the time zone data by name, so the null check has to stop the test
    // before the pointer is dereferenced to build a context for that zone.
    const auto* z = text::find_zone(k.zone);
    ASSERT_NE(z, nullptr) << k.zone;
    EXPECT_EQ(Cx(store(), at(kNow), *z).utc_midnight(k.day), k.expected) << k.zone;
  }
}

// A message stored at exactly local midnight opens the day: it counts for
// 12 March and not for 11 March.
TEST_F(ContextTest, AMessageAtLocalMidnightBelongsToTheDayItOpens) {
  mailbox("acct-a", "me@founder.test", std::string(kNow));
  put({{.id = "m1", .at = "2025-03-11T23:00:00.000Z"}});
  // 23:00 UTC on the 11th is 00:00 on the 12th in Berlin. The two answers together pin a window
  // that includes its start and excludes its end; otherwise the message would count twice or not
  // at all.
  EXPECT_EQ(answer("how many emails did i get today").summary, "received today: 1");
  EXPECT_EQ(answer("how many emails did i get yesterday").summary, "received yesterday: none");
}

TEST_F(ContextTest, TheCountingLineAndTheHealthNotes) {
  {
    // With no mailbox at all there is no sync time to give, so the counting line leaves that part
    // out, and there is nothing to warn about either.
    Cx c = cx();
    auto done = c.finish("Text.", {});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, "Text.\n\n_Counted over 0 messages in your mailbox._");
    auto notes = c.health_notes();
    ASSERT_TRUE(notes) << notes.error();
    EXPECT_TRUE(notes->empty());
  }

  // Against the 09:00 UTC clock, the first mailbox is 14 hours behind, the second 2 hours 45
  // minutes, and the third has no sync time. The first and third earn a note. The test fixes these
  // cases, not the exact limit between them.
  mailbox("acct-a", "evening@founder.test", "2025-03-11T19:00:00.000Z", "2025-01-01T00:00:00.000Z");
  mailbox("acct-b", "morning@founder.test", "2025-03-12T06:15:00.000Z", "2025-01-02T00:00:00.000Z");
  mailbox("acct-c", "new@founder.test", std::nullopt, "2025-01-03T00:00:00.000Z");
  put({{.id = "m1"}, {.id = "m2"}, {.id = "b1", .account = "acct-b"}});
  // Longer than the note's 80 characters: it ends at a word, marked as cut.
  const std::string trouble =
      "could not sync: the hosted mailbox answered 503 while reading its second page of messages; Ovel tries "
      "again later";
  ASSERT_TRUE(store::sync_set(store(), store::key::kEmailsLastTrouble, trouble));

  Cx c = cx();
  auto notes = c.health_notes();
  ASSERT_TRUE(notes) << notes.error();
  // Mailbox notes come first and the failed attempt last. The failure text is kept up to "page",
  // 77 characters; adding " of" would make 80 before the ellipsis is counted.
  EXPECT_EQ(*notes, (std::vector<std::string>{
                        "Note: evening@founder.test last synced yesterday 20:00 — anything since is not in the index.",
                        "Note: new@founder.test has never synced, so nothing from it is counted.",
                        "Note: the last sync attempt failed (could not sync: the hosted mailbox answered 503 "
                        "while reading its second page…).",
                    }));
  auto done = c.finish("Text.", {"A note."});
  ASSERT_TRUE(done) << done.error();
  // The line quotes the latest sync among the mailboxes, 06:15 UTC or 07:15 local, even though
  // others are older or never synced. Notes passed in follow it as their own paragraph.
  EXPECT_EQ(*done, "Text.\n\n_Counted over 2 messages in your mailbox, last synced today 07:15._\n\nA note.");
}

TEST_F(ContextTest, ThreadLinesNameWhoWroteLast) {
  mailbox("acct-a", "me@founder.test", std::string(kNow));
  put({{.id = "a1", .from = "sam@northwind.test", .name = "Sam Lee", .at = "2025-03-09T08:00:00.000Z",
        .subject = "Plans", .thread = "ta"},
       {.id = "b1", .from = "sam@northwind.test", .at = "2025-03-10T08:00:00.000Z", .subject = "Offer",
        .thread = "tb"},
       {.id = "b2", .from = "me@founder.test", .at = "2025-03-12T08:30:00.000Z", .subject = "Re: Offer",
        .thread = "tb", .direction = "out"},
       {.id = "c1", .from = "ann@elsewhere.test", .thread = "tc"}});
  Cx c = cx();
  // Addresses match whatever their case. Threads come back with the latest activity first, so tb
  // (12 March) precedes ta (9 March), and tc is left out because Sam did not write in it.
  auto threads = c.threads_of({"SAM@northwind.test"});
  ASSERT_TRUE(threads) << threads.error();
  ASSERT_EQ(threads->size(), 2u);
  EXPECT_EQ(execute::thread_source((*threads)[0]).label, "(no subject)");  // before hydrate
  // Subjects are filled in by this call, so it has to run before the lines are written; until then
  // a thread shows the placeholder.
  ASSERT_TRUE(c.hydrate(*threads, 10));
  // The title and time come from the thread's last message, b2, not from the one that opened it.
  // Since b2 went out from the founder's own address, the writer is "you".
  EXPECT_EQ(c.thread_line((*threads)[0]), "- **Re: Offer** — you wrote last, today 09:30 (0 days ago)");
  EXPECT_EQ(c.thread_line((*threads)[1]), "- **Plans** — Sam Lee wrote last, 9 Mar (3 days ago)");
  EXPECT_EQ(execute::thread_source((*threads)[0]),
            (tools::Source{"message", "b2", "Re: Offer", std::string("2025-03-12T08:30:00.000Z")}));

  // An address without threads is a successful, empty result, not an error.
  auto none = c.threads_of({"nobody@nowhere.test"});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST_F(ContextTest, NowAndCapabilitiesNeedNoMail) {
  LocalAnswer now = answer("what time is it");
  EXPECT_EQ(now.kind, "now");
  EXPECT_EQ(now.text, "It is **Wednesday 12 March 2025**, 10:00 local time (09:00 UTC).");
  EXPECT_EQ(now.summary, "now: 2025-03-12T10:00:00+01:00");
  EXPECT_TRUE(now.sources.empty());
  // In July Berlin is two hours ahead, so 21:45 UTC reads 23:45 and the offset becomes +02:00. The
  // text drops seconds, while the summary keeps them with their milliseconds.
  auto later = ask("what time is it", "2025-07-01T21:45:30.120Z");
  // Two layers are checked: that the call did not fail, and that it produced an answer. Both must
  // hold before the arrows below may dereference it.
  ASSERT_TRUE(later && *later);
  EXPECT_EQ((*later)->text, "It is **Tuesday 1 July 2025**, 23:45 local time (21:45 UTC).");
  EXPECT_EQ((*later)->summary, "now: 2025-07-01T23:45:30.120+02:00");

  mailbox("acct-a", "me@founder.test", std::string(kNow));
  put({{.id = "m1"}});
  LocalAnswer can = answer("what can you do");
  EXPECT_EQ(can.kind, "capabilities");
  EXPECT_EQ(can.summary, "capabilities");
  EXPECT_TRUE(can.text.starts_with("On this device, without a model, I can answer from your index of 1 message "
                                   "across 1 mailbox:\n\n- **Mail** —"))
      << can.text;
  // The index size is already in the opening sentence, and this answer carries no counting line.
  EXPECT_EQ(can.text.find("_Counted"), std::string::npos);
}

}  // namespace
}  // namespace ovel::answers::testing
