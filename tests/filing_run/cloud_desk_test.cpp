// The task desk over the fake cloud: paging, the version precondition, and
// the cloud's sentence when there is no session.
#include "filing_run/cloud_desk.h"

#include <gtest/gtest.h>

#include "../cloud/call_fixture.h"

namespace ovel::filing {
namespace {

// Drives the real desk against the fake cloud and then looks at both sides: the value each call
// returned and the requests the cloud received. The desk is built on the base fixture's state_,
// which exists first because base classes are constructed before members. Tests change the cloud's
// behaviour by replacing a route or dropping the session, and the recorded requests pile up within
// a test, so the order of calls matters when they are read.
class CloudDeskTest : public cloud::CloudCallTest {
 protected:
  Cloud desk_{state_};
};

TEST_F(CloudDeskTest, CreatesReadsAndDismissesWithTheVersion) {
  auto made = desk_.create(cloud::NewTask{.id = "t-1", .title = "Send the deck (Dana)", .due_date = "2026-03-06"}, {});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->id, "t-1");
  EXPECT_EQ(made->status, "todo");
  // Kept from the creation, since this is the version a dismissal has to name. The stale attempt
  // below is refused without changing the task, so the same version still works for the next one.
  const std::string version = made->updated_at;

  auto read = desk_.task("t-1", {});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, *made);

  auto stale = desk_.dismiss("t-1", "2020-01-01T00:00:00.000Z", {});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, DismissError::Changed);
  auto dismissed = desk_.dismiss("t-1", version, {});
  ASSERT_TRUE(dismissed) << dismissed.error().sentence;
  EXPECT_EQ(dismissed->status, "dismissed");
  EXPECT_TRUE(dismissed->closed());

  // Taken before the dismissal of an unknown id, so that the last request is the accepted PATCH.
  // The four expected at least are the creation, the read and the two dismissals.
  const auto requests = api_requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests.back().method, "PATCH");
  EXPECT_EQ(requests.back().body, R"({"status":"dismissed"})");
  EXPECT_EQ(requests.back().header("If-Match"), version);

  // An unknown task is Failed and not Changed: Changed is kept for a task that exists under
  // another version.
  auto missing = desk_.dismiss("nope", version, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, DismissError::Failed);
}

TEST_F(CloudDeskTest, ReadsTheListAHundredAPageAndNeverATwentyFirstPage) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(desk_.create(cloud::NewTask{.id = fmt::format("t-{}", i), .title = "x"}, {}));
  auto all = desk_.tasks({});
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->size(), 3u);
  // Three tasks fit on one page, so the last request is also the first and carries no cursor.
  EXPECT_EQ(last_target(), "/v1/tasks?limit=100");

  // A list that always has more: one page after another, twenty in all.
  cloud_.api().route("GET", "/v1/tasks", [](const httplib::Request& req, httplib::Response& res) {
    // Page n holds the single task p<n> and points to n + 1; a request without a cursor is page 0.
    // The list therefore never ends by itself.
    const std::string cursor = req.has_param("cursor") ? req.get_param_value("cursor") : "0";
    const int n = std::stoi(cursor);
    res.set_content(fmt::format(R"({{"tasks":[{{"id":"p{}","title":"x","description":null,"status":"todo",
        "priority":0,"due_date":null,"scheduled_for":null,"assignee":{{"kind":"me"}},"source":null,
        "created_at":"2026-03-01T09:00:00.000Z","updated_at":"2026-03-01T09:00:00.000Z"}}],"next_cursor":"{}"}})",
                                n, n + 1),
                    "application/json");
  });
  // Requests from the first half are still recorded, so the new ones are counted from this index.
  const std::size_t before = api_targets().size();
  all = desk_.tasks({});
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->size(), 20u);
  const auto targets = api_targets();
  ASSERT_EQ(targets.size() - before, 20u);
  EXPECT_EQ(targets[before], "/v1/tasks?limit=100");
  EXPECT_EQ(targets[before + 1], "/v1/tasks?cursor=1&limit=100");
  // Pages 0 to 19 are twenty requests. The cursor 20 in the last answer is not followed, and
  // stopping there still counts as success, with the twenty tasks read so far.
  EXPECT_EQ(targets.back(), "/v1/tasks?cursor=19&limit=100");

  cloud_.api().reply("GET", "/v1/tasks", {.status = 500, .body = R"({"error":"down"})"});
  EXPECT_FALSE(desk_.tasks({}));
}

TEST_F(CloudDeskTest, WithoutASessionEveryCallFailsWithTheCloudsSentence) {
  forget_session();
  const auto made = desk_.create(cloud::NewTask{.id = "t-1", .title = "x"}, {});
  ASSERT_FALSE(made);
  const auto read = desk_.task("t-1", {});
  const auto list = desk_.tasks({});
  const auto dismissed = desk_.dismiss("t-1", "v", {});
  ASSERT_FALSE(read);
  ASSERT_FALSE(list);
  ASSERT_FALSE(dismissed);
  EXPECT_FALSE(made.error().empty());
  EXPECT_EQ(read.error(), made.error());
  EXPECT_EQ(list.error(), made.error());
  // A dismissal has its own error type, so the shared sentence arrives wrapped as Failed. The
  // empty request list shows that each call stopped before reaching the API.
  EXPECT_EQ(dismissed.error(), (DismissError{DismissError::Failed, made.error()}));
  EXPECT_TRUE(api_requests().empty());
}

}  // namespace
}  // namespace ovel::filing
