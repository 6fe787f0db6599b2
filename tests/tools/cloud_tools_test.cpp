// The cloud data tools against the fake cloud: what each asks for (raw
// targets and bodies from the fake's log), how its answers read, and the
// hint after each failure.
#include "tools/cloud_tools.h"

#include <gtest/gtest.h>

#include <chrono>

#include "cloud/call_fixture.h"
#include "cloud/calls.h"
#include "rt/clock.h"
#include "text/json.h"
#include "tools/dispatch.h"

namespace ovel::tools {
namespace {

using namespace std::chrono_literals;
using testkit::CannedReply;
using text::Json;

// Runs the cloud data tools against a fake HTTP API and checks both directions: the request each
// one sends and the Outcome it makes from the reply. The fixture supplies state_, the sign-in
// passed to each tool, and cloud_, whose request log holds targets, headers and bodies. Where a
// test needs a certain answer, it plants a canned reply for a method and path before calling the
// tool; otherwise the fake answers from its own records, so tasks created earlier in a test can be
// read, changed and listed later. The last test goes through dispatch_raw to check the sign-in and
// scope gates.
CannedReply json_reply(int status, std::string body) {
  return {.status = status, .body = std::move(body), .content_type = "application/json"};
}

class CloudTools : public cloud::CloudCallTest {
 protected:
  // A task made through the tool; its id from the fake's record.
  std::string made(const Json& args) {
    // Tasks are created for real in the fake, and the id is taken from the newest logged request,
    // so nothing else may be sent between the call and the lookup. A body that does not parse
    // gives an empty id.
    const Outcome o = create_task(state_, args);
    EXPECT_TRUE(o.ok) << o.text;
    auto body = text::parse_json(api_requests().back().body);
    return body ? (*body)["id"].get<std::string>() : std::string();
  }
  // Needs at least one request in the log, since back() on an empty list is undefined. An
  // unparsable body reads as JSON null.
  Json last_body() { return text::parse_json(api_requests().back().body).value_or(Json()); }
};

TEST_F(CloudTools, ListTasksAsksForFourTimesItsLimitAndSaysWhenThereAreNone) {
  struct Case {
    Json limit;
    // The request asks for four times the limit, at most 100: 0 is raised to 1 and asks for 4, 10
    // asks for 40, and 500 stops at 100. A string, a negative number and a fraction are not used
    // as limits, so "10" asks for 100 and not 40.
    std::string target;
  } cases[] = {
      {0, "/v1/tasks?limit=4"},      {10, "/v1/tasks?limit=40"}, {500, "/v1/tasks?limit=100"},
      {"10", "/v1/tasks?limit=100"}, {-3, "/v1/tasks?limit=100"}, {2.5, "/v1/tasks?limit=100"},
  };
  for (const Case& c : cases) {
    const Outcome o = list_tasks(state_, Json{{"limit", c.limit}});
    EXPECT_EQ(last_target(), c.target) << c.limit.dump();
    EXPECT_EQ(o, Outcome::done("No tasks.", "tasks: none")) << c.limit.dump();
  }
}

TEST_F(CloudTools, TasksAreMadeChangedAndListedByState) {
  EXPECT_EQ(create_task(state_, Json{{"title", "  "}}), Outcome::err("a task needs a title"));
  // The blank title is refused before anything is sent.
  EXPECT_TRUE(api_requests().empty());

  // Priority words are matched with case: `HIGH` is not recognised and is sent as 1, while `high`
  // below is sent as 2. The title is trimmed and the blank description is dropped from the body.
  const std::string call = made(Json{{"title", " Call Sam "}, {"description", "  "}, {"priority", "HIGH"}});
  EXPECT_EQ(last_body(), (Json{{"id", call}, {"title", "Call Sam"}, {"priority", 1}}));
  const Outcome ship = create_task(state_, Json{{"title", "Ship"}, {"priority", "high"}, {"due_date", "2026-03-09"}});
  EXPECT_EQ(ship.text,
            fmt::format("Added \u201cShip\u201d to the founder's list (id {}).", last_body()["id"].get<std::string>()));
  EXPECT_EQ(last_body()["priority"], 2);
  made(Json{{"title", "Quiet"}});
  // With no priority given the key is left out, which differs from the 1 sent for an unknown word.
  EXPECT_FALSE(last_body().contains("priority"));

  EXPECT_EQ(update_task(state_, Json{{"id", " "}, {"state", "done"}}), Outcome::err("update_task needs a task id"));
  // Read before the log is counted, so that a request made here does not disturb the count of two
  // below.
  const std::string expected_match = cloud::task(state_, call)->task.updated_at;
  const std::size_t before = api_requests().size();
  // Only an id: the task is read, then an empty patch goes with If-Match.
  const Outcome same = update_task(state_, Json{{"id", call}});
  EXPECT_EQ(same, Outcome::done("\u201cCall Sam\u201d is now todo.", "updated \u201cCall Sam\u201d"));
  auto sent = api_requests();
  ASSERT_EQ(sent.size(), before + 2);
  EXPECT_EQ(sent[before].method, "GET");
  EXPECT_EQ(sent[before + 1].method, "PATCH");
  EXPECT_EQ(sent[before + 1].body, "{}");
  // If-Match carries the updated_at of the task as just read, which lets the server turn down a
  // patch based on an older copy.
  EXPECT_EQ(sent[before + 1].header("If-Match"), expected_match);

  EXPECT_TRUE(update_task(state_, Json{{"id", call}, {"state", "in_progress"}, {"due_date", ""}}).ok);
  // An empty due_date is sent as an empty string, unlike the blank description at creation, which
  // is dropped. The `state` argument travels under the key `status`.
  EXPECT_EQ(last_body(), (Json{{"status", "in_progress"}, {"due_date", ""}}));

  // `doing` finds tasks whose status is in_progress. The match is exact: `Doing` below finds none
  // and is repeated as typed.
  const Outcome doing = list_tasks(state_, Json{{"state", "doing"}});
  EXPECT_TRUE(doing.text.starts_with(call + " | in_progress | Call Sam")) << doing.text;
  EXPECT_EQ(doing.summary, "read 1 task(s)");
  EXPECT_EQ(list_tasks(state_, Json{{"state", "Doing"}}), Outcome::done("No tasks in `Doing`.", "tasks: none"));
  // Three tasks exist by now, Call Sam, Ship and the first Quiet, so the limit of 2 cuts the list.
  const Outcome all = list_tasks(state_, Json{{"limit", 2}});
  EXPECT_EQ(all.summary, "read 2 task(s)");
  EXPECT_TRUE(all.text.find(" | todo | Ship | due 2026-03-09") != std::string::npos) << all.text;

  const std::string quiet = made(Json{{"title", "Quiet"}});
  // The task was sent without a priority or due date, and these read back as 0 and `none`.
  EXPECT_EQ(read_task(state_, Json{{"id", quiet}}),
            Outcome::done("Quiet\nStatus: todo\nPriority: 0\nDue: none\n\n(no description)", "read the task \u201cQuiet\u201d"));
}

TEST_F(CloudTools, AChangeMadeElsewhereTellsTheModelToReadTheTaskAgain) {
  const std::string id = made(Json{{"title", "Call Sam"}});
  // Only the PATCH is replaced. The GET that update_task makes first still finds the task, so the
  // failure comes from the write.
  cloud_.api().reply("PATCH", "/v1/tasks/" + id, json_reply(409, R"({"error":"conflict"})"));
  const Outcome o = update_task(state_, Json{{"id", id}, {"state", "done"}});
  EXPECT_EQ(o, Outcome::err("Someone changed this task somewhere else. Reloading to pick it up. Read the task again "
                            "with read_task before changing it."));
}

TEST_F(CloudTools, AnIdStaysOnePathSegment) {
  const Outcome o = read_task(state_, Json{{"id", "a/b?c"}});
  // Unescaped, `a/b?c` would become two path segments and a query; escaping the slash and question
  // mark keeps it one id.
  EXPECT_EQ(last_target(), "/v1/tasks/a%2Fb%3Fc");
  EXPECT_FALSE(o.ok);
  EXPECT_TRUE(o.summary.ends_with(" Check the id came from list_tasks.")) << o.summary;
  read_person(state_, Json{{"id", "../me"}});
  // Dots need no escaping in a URL, but the slash does, so `..` cannot stand as a segment of its
  // own. The outcome is ignored because only the target matters here.
  EXPECT_EQ(last_target(), "/v1/contacts/..%2Fme");
}

TEST_F(CloudTools, PeopleAndTheBrief) {
  const Outcome people = list_people(state_, Json{{"limit", 5}});
  // The limit goes out as given, without the fourfold request that list_tasks makes.
  EXPECT_EQ(last_target(), "/v1/contacts?limit=5");
  // The second person has neither name nor company: the name gets a placeholder, while the company
  // stays blank and leaves the line ending in a separator.
  EXPECT_EQ(people, Outcome::done("c-1 | Sam Reyes | sam@clinic.example | Northside Clinic\n"
                                  "c-2 | (no name) | ops@clinic.example | ",
                                  "read 2 person/people"));
  EXPECT_EQ(read_person(state_, Json{{"id", "c-2"}}),
            Outcome::done("(no name)\nEmail: ops@clinic.example\nCompany: unknown\nRole: unknown\n\n", "read (no name)"));
  EXPECT_EQ(read_person(state_, Json{{"id", "c-1"}}).text,
            "Sam Reyes\nEmail: sam@clinic.example\nCompany: Northside Clinic\nRole: Operations lead\n"
            "Runs the pilot at Northside\nPrefers calls before 10.");

  EXPECT_EQ(read_brief(state_), Outcome::done("Brief for 2026-03-01\nSam needs the pilot contract\n\nSam Reyes asked for "
                                              "the signed pilot contract by Friday. The pilot review is at 10:00.",
                                              "read the brief"));
  // A null brief is a successful answer with its own sentence, not a failure.
  cloud_.api().reply("GET", "/v1/brief", json_reply(200, R"({"brief":null})"));
  EXPECT_EQ(read_brief(state_),
            Outcome::done("No brief yet today. Ovel writes it in the morning.", "brief: not written yet"));
  cloud_.api().reply("GET", "/v1/contacts", json_reply(200, R"({"contacts":[],"next_cursor":null})"));
  EXPECT_EQ(list_people(state_, Json::object()), Outcome::done("No people.", "people: none"));
}

TEST_F(CloudTools, EventsComeFromAWindowOfDaysFromNow) {
  // Fixing the clock makes the window exact. Zero days is raised to 1, so the window runs from 1
  // March 08:30 to 2 March 08:30.
  rt::FakeClock clock(*text::parse_rfc3339("2026-03-01T08:30:00.250Z"));
  rt::ScopedClock scoped(clock);
  cloud_.api().reply("GET", "/v1/calendar", json_reply(200, R"({"events":[],"next_cursor":null,"window":{"from":"x","to":null}})"));
  EXPECT_EQ(list_events(state_, Json{{"days", 0}}), Outcome::done("Nothing in the next 1 days.", "calendar: clear"));
  EXPECT_EQ(api_requests().back().target,
            "/v1/calendar?from=2026-03-01T08%3A30%3A00.250%2B00%3A00&to=2026-03-02T08%3A30%3A00.250%2B00%3A00&limit=50");
  clock.set(*text::parse_rfc3339("2026-03-01T08:30:00Z"));
  // 365 days is cut to 60, and 60 days after 1 March is 30 April. With a whole second on the
  // clock, the time is written without a fraction.
  EXPECT_EQ(list_events(state_, Json{{"days", 365}}).text, "Nothing in the next 60 days.");
  EXPECT_EQ(api_requests().back().param("to"), "2026-04-30T08:30:00+00:00");

  // The participants cover each way of naming someone: a plain string is used as it is, a blank
  // name falls back to the email, an entry with neither becomes `someone`, and ` Fran ` is
  // trimmed. The all-day event has a bare date, which is printed unchanged.
  cloud_.api().reply("GET", "/v1/calendar", json_reply(200, R"({"events":[
      {"id":"e1","title":"Pilot review","location":null,"description":null,"start_at":"2026-03-01T10:00:00+01:00",
       "end_at":"2026-03-01T11:00:00+01:00","is_all_day":false,"status":null,"html_link":null,
       "participants":["ops@clinic.example",{"name":"  ","email":"sam@clinic.example"},{"status":"accepted"},
                       {"name":" Fran ","email":"fran@example.com"}]},
      {"id":"e2","title":null,"location":null,"description":null,"start_at":"2026-03-02","end_at":"2026-03-03",
       "is_all_day":true,"status":null,"html_link":null,"participants":[]}],
      "next_cursor":null,"window":{"from":"x","to":null}})"));
  EXPECT_EQ(list_events(state_, Json::object()),
            Outcome::done("2026-03-01T10:00:00+01:00 | Pilot review | with ops@clinic.example, sam@clinic.example, "
                          "someone, Fran\n2026-03-02 | (no title) | with nobody listed",
                          "read 2 event(s)"));
}

TEST_F(CloudTools, EachToolGivesItsHintAfterAFailure) {
  struct Case {
    const char* path;
    // Held as a function so that the tool runs inside the loop, after its failing reply has been
    // planted.
    std::function<Outcome()> call;
    std::string hint;
  } cases[] = {
      {"/v1/tasks", [&] { return list_tasks(state_, Json::object()); }, "Do not retry; work from the mail index instead."},
      {"/v1/tasks/t1", [&] { return read_task(state_, Json{{"id", "t1"}}); }, "Check the id came from list_tasks."},
      {"/v1/tasks/t1", [&] { return update_task(state_, Json{{"id", "t1"}}); }, "Check the id came from list_tasks."},
      {"/v1/contacts", [&] { return list_people(state_, Json::object()); }, "Try history_with if you know an address."},
      {"/v1/contacts/c1", [&] { return read_person(state_, Json{{"id", "c1"}}); }, "Check the id came from list_people."},
      {"/v1/brief", [&] { return read_brief(state_); }, "Work from the mail index instead."},
      {"/v1/calendar", [&] { return list_events(state_, Json::object()); }, "There may be a calendar in the attached folder."},
  };
  for (const Case& c : cases) {
    // Only GET fails here, which is enough for update_task as well, because it reads the task
    // before it patches.
    cloud_.api().reply("GET", c.path, json_reply(500, R"({"error":"boom"})"));
    const Outcome o = c.call();
    EXPECT_FALSE(o.ok) << c.path;
    EXPECT_EQ(o.text, "Error: " + o.summary);
    EXPECT_TRUE(o.summary.ends_with(". " + c.hint) || o.summary.ends_with(" " + c.hint)) << o.summary;
    // Something must stand in front of the hint, so a summary made of the hint alone would fail.
    EXPECT_GT(o.summary.size(), c.hint.size() + 1) << o.summary;
  }
  cloud_.api().reply("POST", "/v1/tasks", json_reply(500, R"({"error":"boom"})"));
  EXPECT_TRUE(create_task(state_, Json{{"title", "x"}}).summary.ends_with(" The task was not saved."));
}

TEST_F(CloudTools, TheDispatcherRunsTheArmsOnlyWithASignIn) {
  Toolset set;
  set.names = {"read_brief", "list_events"};
  ToolContext c;
  // With no sign-in the tool is not reached, and the answer is the general sentence about a
  // folder.
  EXPECT_EQ(dispatch_raw(set, c, "read_brief", Json::object()).summary, "`read_brief` needs an attached folder");
  c.auth = &state_;
  EXPECT_TRUE(dispatch_raw(set, c, "read_brief", Json::object()).ok);
  // A sign-in is enough for read_brief, but list_events also needs the calendar scope, which is
  // added next.
  EXPECT_EQ(dispatch_raw(set, c, "list_events", Json::object()).summary, "`list_events` needs an attached folder");
  c.scopes = {"ovel.calendar.read"};
  EXPECT_TRUE(dispatch_raw(set, c, "list_events", Json::object()).ok);
}

}  // namespace
}  // namespace ovel::tools
