// The brief's cloud readers against the fake cloud: the calendar window and
// its pages, the task pages and the eight kept, the corrections and their
// mark, and the reason each kind of failure gives.
#include "brief/readers.h"

#include <gtest/gtest.h>

#include "cloud_fixture.h"
#include "store/settings.h"

namespace ovel::brief {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Runs each reader against a scripted cloud and checks two things together: the data returned and
// the coverage that says how far it can be relied on. The pages helper installs a route that
// serves numbered pages linked by cursor and can fail at a chosen one, which lets a test set where
// reading ends. Calendar and task reads take their day as an argument, while the corrections read
// starts from a mark held in the store.
class ReadersTest : public testing::CloudTest {
 protected:
  // Pages of `per_page` copies of `item` (ids numbered), `pages` of them,
  // each naming the next by its number; `fail_at` answers that page with
  // `status`.
  void pages(const std::string& path, const std::string& list, text::Json item, int per_page, int pages,
             int fail_at = -1, int status = 200, std::string extra = {}) {
    // The handler runs on later requests, after this call has returned, so it captures copies;
    // references to the parameters would dangle.
    cloud_.api().route("GET", path, [=](const httplib::Request& req, httplib::Response& res) {
      const int page = req.has_param("cursor") ? std::stoi(req.get_param_value("cursor")) : 0;
      if (page == fail_at) {
        res.status = status;
        res.set_content(R"({"error":"no"})", "application/json");
        return;
      }
      // The extra text supplies whatever top-level fields the reply needs besides the list and the
      // cursor, such as the calendar's window.
      text::Json body = text::parse_json(extra.empty() ? "{}" : extra).value();
      body[list] = text::Json::array();
      for (int i = 0; i < per_page; ++i) {
        text::Json one = item;
        // Page and position together make each id distinct, for example 1-0 for the first item of
        // the second page, so copies of one item do not share an id.
        one["id"] = fmt::format("{}-{}", page, i);
        body[list].push_back(one);
      }
      // The last page sends a null cursor, which tells the reader that it has everything.
      body["next_cursor"] = page + 1 < pages ? text::Json(std::to_string(page + 1)) : text::Json(nullptr);
      res.status = 200;
      res.set_content(text::dump_json(body), "application/json");
    });
  }
};

const text::Json kEvent =
    text::parse_json(R"({"title":"Pilot review","location":null,"description":null,)"
                     R"("start_at":"2026-03-04T10:00:00Z","end_at":"2026-03-04T11:00:00Z","is_all_day":false,)"
                     R"("status":"confirmed","organizer":null,"participants":[],"html_link":null})")
        .value();
const text::Json kWindow = {{"from", "x"}, {"to", "y"}};

TEST_F(ReadersTest, TheCalendarWindowIsTheLocalDayInUtc) {
  const auto& london = *date::locate_zone("Europe/London");
  auto read = read_calendar(auth_, year(2026) / March / 4, london);
  ASSERT_TRUE(read.meetings);
  EXPECT_EQ(read.coverage.reading, coverage::Reading::complete);
  auto sent = to("/v1/calendar");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("from"), "2026-03-04T00:00:00+00:00");
  EXPECT_EQ(sent[0].param("to"), "2026-03-05T00:00:00+00:00");
  EXPECT_EQ(sent[0].param("limit"), "50");
  // The parameter checks above see the decoded value, so only the raw target can show that the
  // plus sign was escaped.
  EXPECT_EQ(sent[0].target.find("+00:00"), std::string::npos) << "a bare + would read as a space: " << sent[0].target;

  // The day the clocks go forward lasts 23 hours.
  (void)read_calendar(auth_, year(2026) / March / 29, london);
  // The list holds both requests made so far, so the second read is at index 1. Its window starts
  // at midnight UTC and ends at the next London midnight, which is 23:00Z once summer time has
  // begun.
  sent = to("/v1/calendar");
  EXPECT_EQ(sent[1].param("from"), "2026-03-29T00:00:00+00:00");
  EXPECT_EQ(sent[1].param("to"), "2026-03-29T23:00:00+00:00");
}

TEST_F(ReadersTest, FourCalendarPagesAtMostAndAFailureDropsThemAll) {
  const auto& utc = *date::locate_zone("UTC");
  // Five pages of 50 are on offer and four are read, giving 200 events. A cursor is still open at
  // that point, so the coverage is partial, not complete.
  pages("/v1/calendar", "events", kEvent, 50, 5, -1, 200, text::dump_json({{"window", kWindow}}));
  auto read = read_calendar(auth_, year(2026) / March / 4, utc);
  ASSERT_TRUE(read.meetings);
  EXPECT_EQ(read.meetings->size(), 200u);
  EXPECT_EQ(read.coverage, (coverage::SourceCoverage{coverage::Reading::partial, 200, "not every event today was read",
                                                     std::nullopt}));
  EXPECT_EQ(to("/v1/calendar").size(), 4u);

  // The first page succeeds with 50 events and the second answers 429. The result must be no list
  // at all, so that a part of the day is not taken for the whole.
  pages("/v1/calendar", "events", kEvent, 50, 5, 1, 429, text::dump_json({{"window", kWindow}}));
  read = read_calendar(auth_, year(2026) / March / 4, utc);
  EXPECT_EQ(read.meetings, std::nullopt);
  EXPECT_EQ(read.coverage, coverage::SourceCoverage::unavailable("Ovel asked too often; it will try again"));
}

TEST_F(ReadersTest, TasksKeepEightAndCountEverySelected) {
  const text::Json task =
      text::parse_json(R"({"title":"Send the deck","description":null,"status":"todo","priority":0,)"
                       R"("due_date":"2026-03-04","scheduled_for":null,"assignee":{"kind":"me"},)"
                       R"("source":"desktop","created_at":"2026-03-01T00:00:00Z","updated_at":"2026-03-01T00:00:00Z"})")
          .value();
  // Two pages of six tasks all match the day. The list stops at eight, but the coverage counts all
  // 12 and is complete because the last cursor was null.
  pages("/v1/tasks", "tasks", task, 6, 2);
  auto read = read_tasks(auth_, year(2026) / March / 4);
  ASSERT_TRUE(read.tasks);
  EXPECT_EQ(read.tasks->size(), 8u);
  EXPECT_EQ(read.coverage, (coverage::SourceCoverage{coverage::Reading::complete, 12, std::nullopt, std::nullopt}));
  EXPECT_EQ(to("/v1/tasks")[0].param("limit"), "100");

  text::Json later = task;
  // Due on 1 April, these tasks are not selected for 4 March. The coverage is still partial, which
  // tells an empty list from a finished read apart from one that stopped early.
  later["due_date"] = "2026-04-01";
  pages("/v1/tasks", "tasks", later, 3, 6);
  read = read_tasks(auth_, year(2026) / March / 4);
  EXPECT_EQ(read.tasks->size(), 0u);
  EXPECT_EQ(read.coverage,
            (coverage::SourceCoverage{coverage::Reading::partial, 0, "not every task was read", std::nullopt}));
}

TEST_F(ReadersTest, EachKindOfFailureHasItsReason) {
  struct Case {
    int status;
    std::string body;
    std::string reason;
  };
  // The two 403 rows differ only in the body: ovelCode marks a plan limit, and without it the
  // reason is a missing permission. Statuses 404 and 500 share one reason.
  const Case cases[] = {
      {401, R"({"error":"expired"})", "signed out of Ovel"},
      {403, R"({"error":"plan","ovelCode":"OVEL_TIER_REQUIRED"})", "not included in this plan"},
      {403, R"({"error":"scope"})", "Ovel needs permission again"},
      {404, R"({"error":"gone"})", "could not be reached"},
      {500, R"({"error":"down"})", "could not be reached"},
  };
  for (const Case& c : cases) {
    cloud_.api().reply("GET", "/v1/tasks", {.status = c.status, .body = c.body, .content_type = "application/json"});
    const auto read = read_tasks(auth_, year(2026) / March / 4);
    EXPECT_EQ(read.tasks, std::nullopt) << c.status;
    EXPECT_EQ(read.coverage, coverage::SourceCoverage::unavailable(c.reason)) << c.status << " " << c.body;
  }
}

TEST_F(ReadersTest, CorrectionsFromTheMarkAndOnlyANewMarkReturned) {
  auto first = read_corrections(*store_, auth_);
  auto sent = to("/v1/narrative/corrections");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/v1/narrative/corrections") << "no query without a mark";
  EXPECT_EQ(first.lines.size(), 2u);
  EXPECT_EQ(first.mark, "2026-02-25T09:30:00Z");

  // The test stores the returned mark itself, so that the next read has one to send as since.
  ASSERT_TRUE(store::sync_set(*store_, kCorrectionsSinceKey, "2026-02-25T09:30:00Z"));
  auto again = read_corrections(*store_, auth_);
  EXPECT_EQ(to("/v1/narrative/corrections")[1].param("since"), "2026-02-25T09:30:00Z");
  EXPECT_TRUE(again.lines.empty());
  EXPECT_EQ(again.mark, "2026-02-25T09:30:00Z") << "the page named it";

  // 45 lines over three pages: the last 40 kept; a failed page keeps what came.
  cloud_.api().route("GET", "/v1/narrative/corrections", [](const httplib::Request& req, httplib::Response& res) {
    // Marks here have the form p1, p2, and the number after the letter selects the page. Since
    // has_more is true on each page, the failure at p3 is what ends the read.
    const int page = req.has_param("since") ? std::stoi(req.get_param_value("since").substr(1)) : 0;
    if (page == 3) {
      res.status = 500;
      return;
    }
    text::Json body = {
        {"corrections", text::Json::array()}, {"latest_at", fmt::format("p{}", page + 1)}, {"has_more", true}};
    for (int i = 0; i < 15; ++i)
      body["corrections"].push_back({{"topic", ""},
                                     {"insight", fmt::format("line {}", page * 15 + i + 1)},
                                     {"source", "chat"},
                                     {"learned_at", "2026-02-20T10:00:00Z"}});
    res.status = 200;
    res.set_content(text::dump_json(body), "application/json");
  });
  // This replaces the mark stored above. Left in place, 2026-02-25T09:30:00Z would lose its first
  // character and be read as page 26.
  ASSERT_TRUE(store::sync_set(*store_, kCorrectionsSinceKey, "p0"));
  auto many = read_corrections(*store_, auth_);
  ASSERT_EQ(many.lines.size(), 40u);
  EXPECT_NE(many.lines.front().find("line 6"), std::string::npos) << many.lines.front();
  EXPECT_NE(many.lines.back().find("line 45"), std::string::npos) << many.lines.back();
  // The mark comes from the last page that was read, so the failed page is asked for again next
  // time.
  EXPECT_EQ(many.mark, "p3");
}

}  // namespace
}  // namespace ovel::brief
