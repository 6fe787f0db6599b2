// The walk state of the flag sweep and list-mark walk: its stored form, the
// planning of windows and their recording, and the reading of flag names.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ingest/imap/envelope.h"
#include "ingest/imap/sweep.h"

namespace ovel::ingest::imap {
namespace {

// kNow serves as the time of recording and kStale as the limit for a finished walk: one stamped
// before kStale is due again, a later one rests.
constexpr std::string_view kNow = "2026-02-02T10:00:00.000Z";
constexpr std::string_view kStale = "2026-02-01T10:00:00.000Z";  // a day before kNow

ImapCursor cursor(std::initializer_list<std::tuple<std::string, std::uint32_t, std::uint32_t>> folders) {
  ImapCursor out;
  for (const auto& [name, uidvalidity, last_uid] : folders) out[name] = FolderCursor{uidvalidity, last_uid, {}};
  return out;
}

// "7001-12000" per window, folders named when more than one is planned.
std::vector<std::string> spans(const std::vector<FlagWindow>& windows) {
  // Each text carries its folder, as in "INBOX 7001-12000", so an expected list also checks the
  // order in which folders are walked.
  std::vector<std::string> out;
  for (const FlagWindow& w : windows) out.push_back(fmt::format("{} {}-{}", w.folder, w.from_uid, w.to_uid));
  return out;
}

// Records every window, as a refresh does once each is read.
void record_all(FlagSweep& sweep, const std::vector<FlagWindow>& windows, std::string_view now = kNow) {
  // The windows go in as planned, from the highest UIDs down, so each lowers the folder's position
  // in turn and the last one leaves it at the lowest UID read.
  for (const FlagWindow& w : windows) record_flag_window(sweep, w, now);
}

TEST(FlagSweepText, IsWrittenInByteOrderAndReadBackLeniently) {
  FlagSweep sweep;
  sweep["Sent"] = {4, 10, 1, std::string(kNow)};
  sweep["INBOX"] = {7, 12000, 7001, std::nullopt};
  sweep["[Gmail]/Sent Mail"] = {9, 0, 1, std::nullopt};
  // The four names tell byte order from alphabetical order: capitals come before "[", and "["
  // before small letters, so "a" is last although a case-blind sort would put it ahead of INBOX.
  // Its below of 3 is one above its top of 2, the position of a walk that has read nothing yet.
  sweep["a"] = {1, 2, 3, std::nullopt};
  auto text = write_sweep(sweep);
  ASSERT_TRUE(text) << text.error();
  // A missing swept_at is left out of the text, not written as null.
  EXPECT_EQ(*text,
            R"({"INBOX":{"uidvalidity":7,"top":12000,"below":7001},)"
            R"("Sent":{"uidvalidity":4,"top":10,"below":1,"swept_at":"2026-02-02T10:00:00.000Z"},)"
            R"("[Gmail]/Sent Mail":{"uidvalidity":9,"top":0,"below":1},"a":{"uidvalidity":1,"top":2,"below":3}})");
  EXPECT_EQ(read_sweep(*text), sweep);

  const FlagSweep inbox{{"INBOX", {7, 5, 2, std::nullopt}}};
  struct Case {
    std::optional<std::string> stored;
    FlagSweep read;
  };
  // One bad entry empties the whole result, the good INBOX beside it included. A number must fit
  // 32 unsigned bits, so -2 and 4294967296 (one past the largest) are refused. A field given twice
  // within an entry is refused too, while a folder given twice keeps its last entry. Unknown
  // fields are passed over, and a null swept_at reads as absent.
  const std::vector<Case> cases = {
      {std::nullopt, {}},
      {"", {}},
      {"not json", {}},
      {"[1]", {}},
      {R"({"INBOX":{"uidvalidity":7,"top":5}})", {}},  // no below: the whole text counts as empty
      {R"({"INBOX":{"uidvalidity":7,"top":5,"below":2},"Sent":{"uidvalidity":1,"top":1}})", {}},
      {R"({"INBOX":{"uidvalidity":7,"top":5,"below":2,"below":3}})", {}},
      {R"({"INBOX":{"uidvalidity":7,"top":5,"below":-2}})", {}},
      {R"({"INBOX":{"uidvalidity":7,"top":5,"below":4294967296}})", {}},
      {R"({"INBOX":{"uidvalidity":7,"top":5,"below":2,"swept_at":5}})", {}},
      {R"({"INBOX":{"uidvalidity":7,"top":5,"below":2,"swept_at":null,"later":{"x":[1]}}})", inbox},
      {R"({"INBOX":{"uidvalidity":1,"top":1,"below":1},"INBOX":{"uidvalidity":7,"top":5,"below":2}})", inbox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<none>"));
    EXPECT_EQ(read_sweep(c.stored), c.read);
  }
}

TEST(PlanFlagWindows, WalksDownFromTheTopWithinTheBudget) {
  // 12000: three windows, 8000 left for the next folder.
  FlagSweep sweep;
  // A window spans at most 5000 UIDs. INBOX takes 5000 + 5000 + 2000 = 12000 of the 20000, and
  // Sent gets the other 8000 as 5000 + 3000, which stops it at UID 1001.
  auto windows = plan_flag_windows(cursor({{"INBOX", 7, 12000}, {"Sent", 4, 9000}}), sweep, kStale, 20000);
  EXPECT_EQ(spans(windows), (std::vector<std::string>{"INBOX 7001-12000", "INBOX 2001-7000", "INBOX 1-2000",
                                                      "Sent 4001-9000", "Sent 1001-4000"}));
  // Planning enters a new folder with below at top + 1, here 12001, and leaves it there: only
  // recording moves it, so windows planned but not read are planned again.
  EXPECT_EQ(sweep.at("INBOX"), (FolderSweep{7, 12000, 12001, std::nullopt})) << "planning moves no entry";
  record_all(sweep, windows);
  // INBOX was recorded down to UID 1 and gets its swept_at; Sent stopped at 1001, so its walk is
  // still open and unstamped.
  EXPECT_EQ(sweep.at("INBOX"), (FolderSweep{7, 12000, 1, std::string(kNow)}));
  EXPECT_EQ(sweep.at("Sent"), (FolderSweep{4, 9000, 1001, std::nullopt}));

  // 30000: four windows spend the budget, the next refresh finishes.
  sweep.clear();
  windows = plan_flag_windows(cursor({{"A", 1, 30000}, {"B", 1, 10}}), sweep, kStale, 20000);
  EXPECT_EQ(spans(windows),
            (std::vector<std::string>{"A 25001-30000", "A 20001-25000", "A 15001-20000", "A 10001-15000"}));
  EXPECT_FALSE(sweep.contains("B")) << "the plan stopped with the budget";
  record_all(sweep, windows);
  // The same cursor continues from the recorded below of 10001: the two windows left in A cost
  // 10000, which leaves room for B.
  windows = plan_flag_windows(cursor({{"A", 1, 30000}, {"B", 1, 10}}), sweep, kStale, 20000);
  EXPECT_EQ(spans(windows), (std::vector<std::string>{"A 5001-10000", "A 1-5000", "B 1-10"}));

  // A part of the budget: the window is cut to it and the plan ends.
  sweep = {{"A", {1, 20000, 10001, std::nullopt}}};
  // With below at 10001 and a budget of 3000, the window runs from 10001 - 3000 = 7001 up to
  // 10000.
  EXPECT_EQ(spans(plan_flag_windows(cursor({{"A", 1, 20000}, {"B", 1, 10}}), sweep, kStale, 3000)),
            (std::vector<std::string>{"A 7001-10000"}));

  // The largest UID: the addition saturates, the first window ends below it.
  sweep.clear();
  // Top + 1 would wrap to 0 in 32 bits, so below stays at 4294967295. The first window ends one
  // under it, at 4294967294, and starts 4999 lower, at 4294962295.
  windows = plan_flag_windows(cursor({{"A", 1, 4294967295u}}), sweep, kStale, 20000);
  EXPECT_EQ(sweep.at("A").below, 4294967295u);
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows.front().to_uid, 4294967294u);
  EXPECT_EQ(windows.front().from_uid, 4294962295u);
}

// A walk entry; "" for no swept_at. (Tables keep the texts plain: GCC warns
// falsely about optional members of aggregates in initializer lists.)
FolderSweep entry(std::uint32_t uidvalidity, std::uint32_t top, std::uint32_t below, std::string_view swept = "") {
  return FolderSweep{uidvalidity, top, below, swept.empty() ? std::nullopt : std::optional<std::string>(swept)};
}

TEST(PlanFlagWindows, RestsAfterACompleteWalkAndStartsOverOnANewGeneration) {
  struct Entry {
    std::uint32_t uidvalidity, top, below;
    std::string swept;
  };
  struct Case {
    std::string name;
    Entry stored;
    std::uint32_t uidvalidity, last_uid;
    std::string stale;
    std::vector<std::string> windows;
    Entry after_plan;
  };
  // Against kStale, which is 24 hours before kNow, ten_hours is still fresh, while day_and_more is
  // an hour too old.
  const std::string stale(kStale), ten_hours = "2026-02-02T00:00:00.000Z", day_and_more = "2026-02-01T09:00:00.000Z",
                    old = "2001-01-01T00:00:00.000Z";
  // A below of 1 marks a complete walk. Starting over sets top to the cursor's last_uid and below
  // to one more, so 60 gives 60 and 61. A walk still open keeps its old top: with below at 20 only
  // 1-19 are planned, and UIDs 51 to 60 wait for a later walk.
  const std::vector<Case> cases = {
      {"complete, fresh", {7, 50, 1, ten_hours}, 7, 60, stale, {}, {7, 50, 1, ten_hours}},
      {"complete, stale: from today's top, swept_at kept", {7, 50, 1, day_and_more}, 7, 60, stale, {"INBOX 1-60"},
       {7, 60, 61, day_and_more}},
      {"complete without swept_at", {7, 50, 1, ""}, 7, 60, stale, {"INBOX 1-60"}, {7, 60, 61, ""}},
      {"another generation resets and drops swept_at", {6, 50, 1, ten_hours}, 7, 60, stale, {"INBOX 1-60"},
       {7, 60, 61, ""}},
      {"walking: goes on below, not from the new top", {7, 50, 20, ""}, 7, 60, stale, {"INBOX 1-19"}, {7, 50, 20, ""}},
      {"empty folder: complete at once, in every refresh", {7, 0, 1, ""}, 7, 0, stale, {}, {7, 0, 1, ""}},
      // The list-mark walk: a complete walk never goes stale.
      {"no stale time, old swept_at", {7, 50, 1, old}, 7, 60, "", {}, {7, 50, 1, old}},
      {"no stale time, first seen empty, now with mail", {7, 0, 1, ""}, 7, 50, "", {"INBOX 1-50"}, {7, 50, 51, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gone is in the sweep but not in the cursor, so it must yield no window and keep its open
    // position.
    FlagSweep sweep{{"INBOX", entry(c.stored.uidvalidity, c.stored.top, c.stored.below, c.stored.swept)},
                    {"Gone", entry(3, 9, 5)}};
    auto windows = plan_flag_windows(cursor({{"INBOX", c.uidvalidity, c.last_uid}}), sweep, c.stale, 20000);
    EXPECT_EQ(spans(windows), c.windows);
    EXPECT_EQ(sweep.at("INBOX"), entry(c.after_plan.uidvalidity, c.after_plan.top, c.after_plan.below,
                                       c.after_plan.swept));
    EXPECT_EQ(sweep.at("Gone"), entry(3, 9, 5)) << "folders not in the cursor stay";
  }

  // A first-seen empty folder: {top 0, below 1}, no swept_at, no window.
  FlagSweep sweep;
  // With top 0, below is 0 + 1 = 1, which already counts as complete. The absent swept_at is what
  // lets the walk begin once mail arrives.
  EXPECT_TRUE(plan_flag_windows(cursor({{"INBOX", 7, 0}}), sweep, kStale, 20000).empty());
  EXPECT_EQ(sweep.at("INBOX"), entry(7, 0, 1));
}

TEST(RecordFlagWindow, OnlyLowersTheWalkOfItsGeneration) {
  const FolderSweep walking{7, 100, 51, std::nullopt};
  struct Case {
    std::string name;
    FlagWindow window;
    FolderSweep after;
  };
  // Recording sets below to the window's from_uid, and only if that is lower than the present 51:
  // from 21 moves it, from 51 or 60 does not. A window recorded late or twice therefore cannot
  // undo progress. UIDs of another uidvalidity name other messages, so such a window is ignored.
  const std::vector<Case> cases = {
      {"lowers", {"INBOX", 7, 21, 50}, {7, 100, 21, std::nullopt}},
      {"reaching UID 1 stamps swept_at", {"INBOX", 7, 1, 50}, {7, 100, 1, std::string(kNow)}},
      {"a window above the position", {"INBOX", 7, 60, 70}, walking},
      {"a window at the position", {"INBOX", 7, 51, 60}, walking},
      {"another generation", {"INBOX", 8, 1, 50}, walking},
      {"another folder", {"Sent", 7, 1, 50}, walking},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlagSweep sweep{{"INBOX", walking}};
    record_flag_window(sweep, c.window, kNow);
    EXPECT_EQ(sweep.at("INBOX"), c.after);
    // Recording never creates an entry; a folder enters the sweep through planning.
    EXPECT_FALSE(sweep.contains("Sent"));
  }
}

TEST(ReadFlags, SeenAndFlaggedInAnyCaseWithOrWithoutBackslashes) {
  struct Case {
    std::vector<std::string> names;
    bool seen, flagged;
  };
  // In these literals "\\Seen" is one backslash and the name, and "\\\\seen" is two. Leading
  // backslashes are dropped before the comparison, but no other sign is, so "$Seen" does not count
  // as seen, and a lone backslash matches nothing.
  const std::vector<Case> cases = {
      {{"\\Seen"}, true, false},      {{"\\SEEN"}, true, false},           {{"Seen"}, true, false},
      {{"\\\\seen"}, true, false},    {{"\\Flagged"}, false, true},        {{"\\Answered", "\\Draft"}, false, false},
      {{"$Seen", "\\"}, false, false}, {{"\\Recent", "\\Flagged", "\\Seen"}, true, true}, {{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.names, " ")));
    const MessageFlags got = read_flags(c.names);
    EXPECT_EQ(got.seen, c.seen);
    EXPECT_EQ(got.flagged, c.flagged);
  }
}

}  // namespace
}  // namespace ovel::ingest::imap
