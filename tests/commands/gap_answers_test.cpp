// The open questions as the page lists, counts, answers and dismisses them:
// the chief of staff's account, the namespace and path of the fact an answer
// records, and an answer or dismissal that finds no open gap.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "index_harness.h"
#include "rt/clock.h"
#include "store/assistant/agents.h"
#include "store/assistant/gaps.h"
#include "store/settings.h"
#include "support/index/conversations.h"
#include "text/time.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// Checks how open questions are listed, counted, answered and dismissed, and what an answer leaves
// in the memory tables. The chief of staff's account is A while the mailbox setting is M, so a
// command that used the wrong scope would show up in the results. Gaps are written straight into
// the store under a fake clock that moves one second for each, then handled through the commands.
// Helpers read the tables back as one line of text for exact comparison.
class GapAnswers : public ::testing::Test {
 protected:
  std::string read(const std::string& s) { return testkit::read_text(index_.store(), s); }
  // The chief of staff works for account "A"; the mailbox scope is "M".
  void chief_of_staff() {
    // An assertion in a helper leaves only the helper, so the test itself carries on after a
    // failure here.
    ASSERT_TRUE(store::put_agent(index_.store(),
                                 agents::Agent{.id = "cos-1", .account = "A", .name = "Ada", .role = "cos",
                                               .created_by = "seed", .created_at = "2026-01-01T00:00:00.000Z",
                                               .updated_at = "2026-01-01T00:00:00.000Z"}));
    ASSERT_TRUE(store::sync_set(index_.store(), "account.id", "M"));
  }
  std::string gap(std::string_view account, std::string_view subject) {
    auto id = store::put_gap(index_.store(), text::AccountId(account), subject,
                             fmt::format("Who is {}, and how do you know them?", subject));
    EXPECT_TRUE(id) << id.error();
    // Gives each gap its own creation second; without it the newest-first order would rest on
    // equal times.
    clock_.advance(std::chrono::seconds(1));
    return id ? *id : std::string();
  }
  // "null" for a success, else the answer.
  std::string answer(std::string_view gap_id, std::string_view ns, std::string_view path,
                     std::string_view summary = "Dana runs the studio") {
    // Built as JSON and then dumped, so that blanks, slashes and quotes in the arguments are
    // escaped properly.
    const Json args = {{"gapId", std::string(gap_id)},
                       {"namespace", std::string(ns)},
                       {"path", std::string(path)},
                       {"summary", std::string(summary)}};
    const Json got = index_.call("gap_answer", text::dump_json(args));
    return got.contains("ok") ? got["ok"].dump() : got.dump();
  }
  // One entry reads as account, namespace, path, summary and forgotten time, with a dash when it
  // is not forgotten. The dash matters: a NULL there would make the whole entry NULL and drop it
  // from the joined text.
  std::string facts() {
    return read("SELECT group_concat(account || ' ' || namespace || ' ' || path || ' ' || summary || ' ' || "
                "COALESCE(forgotten_at, '-'), '|') FROM memory_entries");
  }

  // The order of these members matters: the scoped clock refers to the fake one, and the index is
  // built while the fake clock is already in place.
  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T10:00:00.000Z")};
  rt::ScopedClock scoped_{clock_};
  IndexCommands index_;
};

TEST_F(GapAnswers, WithoutAChiefOfStaffNothingIsOpenAndNothingIsAnswered) {
  // A gap does exist, filed under M, but with no chief of staff there is no account to list for,
  // so both reads come back empty.
  gap("M", "dana@x.test");
  EXPECT_EQ(index_.ok("gaps_open"), Json::array());
  EXPECT_EQ(index_.ok("gap_count"), Json(0));
  EXPECT_EQ(index_.err("gap_answer", R"({"gapId":"g","namespace":"people","path":"dana","summary":"s"})"),
            "no founder is signed in");
  // group_concat over no rows gives NULL, which read_text shows as this marker: the refused answer
  // stored no fact.
  EXPECT_EQ(facts(), "<null>");

  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot open it")))));
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"gaps_open", "{}"},
           {"gap_count", "{}"},
           {"gap_answer", R"({"gapId":"g","namespace":"people","path":"dana","summary":"s"})"},
           {"gap_dismiss", R"({"id":"g"})"}})
    EXPECT_EQ(closed.err(name, args), "cannot open it") << name;
}

TEST_F(GapAnswers, OpenGapsNewestFirstAndAnAnswerClosesOne) {
  chief_of_staff();
  // This gap is filed under the mailbox scope, so it must stay out of the list and the count,
  // which cover account A only.
  gap("M", "someone@else.test");
  const std::string dana = gap("A", "dana@x.test");
  const std::string eli = gap("A", "eli@x.test");
  const Json open = index_.ok("gaps_open");
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0]["id"], eli);
  EXPECT_EQ(open[1]["question"], "Who is dana@x.test, and how do you know them?");
  EXPECT_EQ(index_.ok("gap_count"), Json(2));

  // The namespace is trimmed and lowercased and the name turned into a path segment: Dana Reyes
  // under people becomes people/dana-reyes. The answer also closes the gap, so the count falls
  // from 2 to 1.
  EXPECT_EQ(answer(dana, " People ", "Dana Reyes"), "null");
  EXPECT_EQ(index_.ok("gap_count"), Json(1));
  EXPECT_EQ(facts(), "A people people/dana-reyes Dana runs the studio -");
  // The decision keeps the summary as its quote and marks a person as the source.
  EXPECT_EQ(read("SELECT source || ' ' || quote FROM memory_decisions"), "person Dana runs the studio");

  // Dismissed twice: the first time stays.
  EXPECT_EQ(index_.ok("gap_dismiss", fmt::format(R"({{"id":"{}"}})", eli)), Json(nullptr));
  const std::string first = read("SELECT dismissed_at FROM gaps WHERE id = '" + eli + "'");
  // An hour passes between the two dismissals, so a second write of the time would be visible.
  clock_.advance(std::chrono::hours(1));
  EXPECT_EQ(index_.ok("gap_dismiss", fmt::format(R"({{"id":"{}"}})", eli)), Json(nullptr));
  EXPECT_EQ(read("SELECT dismissed_at FROM gaps WHERE id = '" + eli + "'"), first);
  // An id that matches no gap is accepted quietly, just as a repeated dismissal is.
  EXPECT_EQ(index_.ok("gap_dismiss", R"({"id":"nobody"})"), Json(nullptr));
  EXPECT_EQ(index_.ok("gap_count"), Json(0));
}

TEST_F(GapAnswers, TheFactAnAnswerRecords) {
  chief_of_staff();
  struct Case {
    std::string ns, path;
    std::string want;  // the answer's error, or the stored path
  };
  // The first two spellings must meet in one path: the namespace prefix is not doubled, outer
  // slashes go, and underscores and blanks both become hyphens. A refused namespace is quoted back
  // exactly as sent, with its blanks.
  const std::vector<Case> cases = {
      {"Areas", "areas/Home_Office", "areas/home-office"},
      {"areas", "/Home Office/", "areas/home-office"},
      {"friends", "dana", "`friends` is not a memory namespace"},
      {" Friends ", "dana", "` Friends ` is not a memory namespace"},
      {"people", "people/../x", "a memory path cannot contain `..` or an empty segment"},
      {"people", "  ", "a memory needs a name \u2014 what or who it is about"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns + " " + c.path);
    const Json got = index_.call("gap_answer", text::dump_json(Json{{"gapId", "none"}, {"namespace", c.ns},
                                                                    {"path", c.path}, {"summary", "s"}}));
    // A slash in the wanted text marks a stored path, as none of the error texts has one. If a
    // path was expected but the call failed, the other branch compares the error with that path
    // and the case fails.
    if (c.want.find('/') != std::string::npos && got.contains("ok")) {
      EXPECT_EQ(read("SELECT path FROM memory_entries ORDER BY updated_at DESC, rowid DESC LIMIT 1"), c.want);
    } else {
      EXPECT_EQ(got.value("err", Json("")), Json(c.want));
    }
  }
  EXPECT_EQ(read("SELECT COUNT(*) FROM memory_entries"), "1") << "both spellings are one fact; refusals store none";

  // A forgotten fact comes back with the new summary, whatever the gap id.
  testkit::writer_exec(index_.store(), "UPDATE memory_entries SET forgotten_at = '2026-03-01T11:00:00.000Z'");
  // The stored row is revived, not copied: same path, new summary and the forgotten time cleared.
  // The gap id matches nothing, which does not stop the fact from being recorded.
  EXPECT_EQ(answer("nobody", "areas", "home office", "Works from the attic"), "null");
  EXPECT_EQ(facts(), "A areas areas/home-office Works from the attic -");
}

}  // namespace
}  // namespace ovel::commands
