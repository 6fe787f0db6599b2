// The coverage hold: the mail source's reading from the mailboxes' last read
// times, absence claims held back against incomplete sources (split by the
// brief's own sentence splitter, as the brief pass does), the fallback
// sentence, and the shared pattern cache.
#include "coverage/hold.h"

#include "brief/markup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ovel::coverage {
namespace {

using namespace std::chrono_literals;

SourceCoverage complete() { return {.reading = Reading::complete}; }
// Sets a reason for every reading, `complete` included, so the tests below also show that the
// reading decides and not the presence of a reason.
SourceCoverage with(Reading r) { return {.reading = r, .reason = "why"}; }

// The positions are owed, mail, calendar and tasks, the order that the `cov` helpers below rely on
// too.
BriefCoverage all_complete() { return {complete(), complete(), complete(), complete()}; }

TEST(MailCoverage, ReadsTheLastReadTimeOfThePrimaryMailbox) {
  // At noon the four times are 00:01 and 00:00 of the same day, 23:59:59 of the day before, and
  // 15:00 ahead. They sit close around the twelve-hour limit, which itself still counts as recent.
  // The strings live as long as the rows, which may hold views of them.
  const auto now = *text::parse_rfc3339("2026-03-04T12:00:00Z");
  const std::string just_recent = text::iso_millis(now - 11h - 59min);
  const std::string twelve = text::iso_millis(now - 12h);
  const std::string stale = text::iso_millis(now - 12h - 1s);
  const std::string ahead = text::iso_millis(now + 3h);
  struct Row {
    const char* name;
    std::optional<std::string_view> primary;
    std::vector<MailboxRead> mailboxes;
    std::optional<std::string_view> fallback;
    Reading reading;
    std::optional<std::string> reason;
    std::optional<std::string> as_of;
  };
  // The primary decides first. If it is absent, unread, unreadable or stale, the other mailboxes
  // do not matter; if it is recent, each other one makes the reading partial, whatever its own
  // time. The fallback time serves a primary that is not in the list, and then every listed
  // mailbox counts as another: with "hosted" and the list {a}, one was not read.
  const Row rows[] = {
      {"no primary", std::nullopt, {{"a", just_recent}}, just_recent, Reading::not_checked,
       "no mailbox is connected", std::nullopt},
      {"recent with two others", "a", {{"b", std::nullopt}, {"a", just_recent}, {"c", stale}}, std::nullopt,
       Reading::partial, "2 other connected mailboxes were not read", just_recent},
      {"recent with one other", "a", {{"a", just_recent}, {"b", stale}}, std::nullopt, Reading::partial,
       "one other connected mailbox was not read", just_recent},
      {"recent alone", "a", {{"a", just_recent}}, std::nullopt, Reading::complete, std::nullopt, just_recent},
      {"exactly twelve hours is recent", "a", {{"a", twelve}}, std::nullopt, Reading::complete, std::nullopt,
       twelve},
      {"a time ahead is recent", "a", {{"a", ahead}}, std::nullopt, Reading::complete, std::nullopt, ahead},
      {"stale whatever the others", "a", {{"a", stale}, {"b", just_recent}, {"c", just_recent}}, std::nullopt,
       Reading::stale, "the mailbox has not been read since yesterday", stale},
      {"unreadable time", "a", {{"a", "yesterday"}}, std::nullopt, Reading::not_checked,
       "the mailbox's last read time is unreadable", "yesterday"},
      {"primary never read: no fallback for a known mailbox", "a", {{"a", std::nullopt}}, just_recent,
       Reading::not_checked, "the mailbox has not been read yet", std::nullopt},
      {"hosted primary without a fallback", "hosted", {{"a", just_recent}}, std::nullopt, Reading::not_checked,
       "the mailbox has not been read yet", std::nullopt},
      {"hosted primary with a fallback counts the others", "hosted", {{"a", just_recent}}, just_recent,
       Reading::partial, "one other connected mailbox was not read", just_recent},
      {"no mailboxes, fallback", "hosted", {}, stale, Reading::stale,
       "the mailbox has not been read since yesterday", stale},
      {"ids compare byte for byte", "A", {{"a", just_recent}}, std::nullopt, Reading::not_checked,
       "the mailbox has not been read yet", std::nullopt},
  };
  for (const Row& r : rows) {
    const auto got = mail_coverage(r.primary, r.mailboxes, r.fallback, now);
    EXPECT_EQ(got.reading, r.reading) << r.name;
    EXPECT_EQ(got.reason, r.reason) << r.name;
    EXPECT_EQ(got.as_of, r.as_of) << r.name;
    // The item count stays zero, as this function knows read times and not messages.
    EXPECT_EQ(got.items, 0u) << r.name;
  }
}

TEST(Coverage, StartsUnreadAndBuildsNotCheckedAndUnavailable) {
  const SourceCoverage none{.reading = Reading::not_checked, .reason = "not read"};
  // An unread brief has a reason in each source, so it differs from four default values.
  EXPECT_EQ(BriefCoverage::unread(), (BriefCoverage{none, none, none, none}));
  EXPECT_EQ(SourceCoverage::unavailable("no answer"),
            (SourceCoverage{.reading = Reading::unavailable, .reason = "no answer"}));
  EXPECT_EQ(SourceCoverage::not_checked("off"), (SourceCoverage{.reading = Reading::not_checked, .reason = "off"}));
}

TEST(HoldToCoverage, HoldsBackAbsencesOfSourcesNotReadCompletely) {
  struct Row {
    const char* name;
    BriefCoverage coverage;
    std::optional<std::string_view> headline;
    std::string_view content;
    std::string_view want_content;
    // An empty value means no headline, either because none was given or because it was held back.
    std::optional<std::string_view> want_headline;
    // Counts the headline as well as sentences: "Clear calendar today" and "No meetings today."
    // held back together give 2.
    std::size_t held;
  };
  auto cov = [](Reading owed, Reading mail, Reading calendar, Reading tasks) {
    return BriefCoverage{with(owed), with(mail), with(calendar), with(tasks)};
  };
  constexpr auto C = Reading::complete;
  // Each claim belongs to certain sources. "Nothing is waiting on you" falls when owed or mail is
  // incomplete, while the quiet inbox depends on mail and stays when owed alone is unavailable.
  // "casino calls" contains the letters "no calls" but not as words, so it stays. Text is
  // re-flowed even when nothing is held: single breaks become spaces and runs of blank lines
  // become one paragraph break.
  const Row rows[] = {
      {"all complete: nothing held", all_complete(), "Clear calendar today",
       "No meetings today. Nothing is waiting on you.", "No meetings today. Nothing is waiting on you.",
       "Clear calendar today", 0},
      {"calendar not checked", cov(C, C, Reading::not_checked, C), "Clear calendar today",
       "No meetings today. Call the bank about the loan.", "Call the bank about the loan.", std::nullopt, 2},
      {"mail stale holds owed and mail claims", cov(C, Reading::stale, C, C), std::nullopt,
       "Nothing is waiting on you. Your inbox was quiet overnight. Call Ana.", "Call Ana.", std::nullopt, 2},
      {"owed partial", cov(Reading::partial, C, C, C), "All caught up", "You are all caught up. Call Ana.",
       "Call Ana.", std::nullopt, 2},
      {"tasks partial", cov(C, C, C, Reading::partial), std::nullopt,
       "No open tasks are overdue. Nothing is due today. No meetings today.", "No meetings today.", std::nullopt,
       2},
      {"mail claim ignored while mail complete", cov(Reading::unavailable, C, C, C), std::nullopt,
       "Your inbox was quiet. Ship it.", "Your inbox was quiet. Ship it.", std::nullopt, 0},
      {"case and word boundaries", cov(C, C, Reading::unavailable, C), std::nullopt,
       "NO MEETINGS on Friday. The casino calls at noon. Schedule: clear.",
       "The casino calls at noon. Schedule: clear.", std::nullopt, 1},
      {"re-flowed with paragraphs kept", all_complete(), std::nullopt, "  One.\nTwo.\n\n\n Three.  ",
       "One. Two.\n\nThree.", std::nullopt, 0},
      {"an emptied paragraph leaves with its break", cov(C, C, Reading::stale, C), std::nullopt,
       "Call Ana.\n\nNo meetings today.\n\nPay Bo.", "Call Ana.\n\nPay Bo.", std::nullopt, 1},
      {"everything held: the fallback", cov(Reading::partial, C, Reading::not_checked, C), std::nullopt,
       "Nothing is waiting on you. Your day is free.",
       "Ovel could not fully read what is owed or your calendar this morning, so it is not saying the day is "
       "clear.",
       std::nullopt, 2},
  };
  for (const Row& r : rows) {
    const auto got = hold_to_coverage(r.headline, r.content, r.coverage, brief::sentences);
    EXPECT_EQ(got.content, r.want_content) << r.name;
    EXPECT_EQ(got.headline, r.want_headline) << r.name;
    EXPECT_EQ(got.held, r.held) << r.name;
  }
}

TEST(FallbackLine, NamesTheSourcesNotFullyRead) {
  // True means fully read. Stale stands in for the incomplete readings, since the sentence names
  // the sources but not how they fell short.
  auto cov = [](bool owed, bool mail, bool calendar, bool tasks) {
    auto s = [](bool ok) { return ok ? complete() : with(Reading::stale); };
    return BriefCoverage{s(owed), s(mail), s(calendar), s(tasks)};
  };
  EXPECT_EQ(fallback_line(cov(true, true, true, true)), "Nothing to report this morning.");
  EXPECT_EQ(fallback_line(cov(true, true, false, true)),
            "Ovel could not fully read your calendar this morning, so it is not saying the day is clear.");
  // The names follow the fixed source order and are joined by "or"; from three on, commas come
  // before the last one, as in the next check.
  EXPECT_EQ(fallback_line(cov(true, false, true, false)),
            "Ovel could not fully read your mail or your tasks this morning, so it is not saying the day is clear.");
  EXPECT_EQ(fallback_line(cov(false, false, false, true)),
            "Ovel could not fully read what is owed, your mail or your calendar this morning, so it is not saying "
            "the day is clear.");
}

TEST(PatternCache, CompilesEachPatternOnceAndSharesIt) {
  // One slot per thread, so the threads share nothing but the cache that is being tested.
  const text::Regex* seen[8] = {};
  std::vector<std::jthread> threads;
  // All eight ask for the same pattern at about the same time, which gives a cache that looks up
  // and inserts without care the chance to compile it twice.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &rx(R"((?i)\bcache probe\b)"); });
  // Destroying a `jthread` joins it. The slots must not be read before this, as the threads may
  // still be writing them.
  threads.clear();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_TRUE(seen[0]->search("a CACHE PROBE here"));
  EXPECT_NE(&rx(R"((?i)\bother probe\b)"), seen[0]);
  // Asked again after another pattern was added, the cache must return the same address: callers
  // keep references, so growth must not move the entries.
  EXPECT_EQ(&rx(R"((?i)\bcache probe\b)"), seen[0]);
}

}  // namespace
}  // namespace ovel::coverage
