// The cloud calls against the fake cloud on loopback: what each sends (raw
// targets, headers and bodies from the fake's log), how its answers and
// refusals are read, the account call's one retry, the health probes, and
// the debug log's rows.
#include "cloud/calls.h"

#include "call_fixture.h"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "cloud/sentences.h"
#include "debuglog/log.h"
#include "store/assistant/debug_calls.h"
#include "store/store.h"
#include "text/json.h"

namespace ovel::cloud {
namespace {

using namespace std::chrono_literals;
using testkit::CannedReply;

// The sentence the account call gives once the renewed token is refused as well. A refused renewal
// has a sentence of its own, which the renewal case below checks separately.
constexpr std::string_view kSessionExpired = "Your Ovel session has expired. Sign in again.";

// The failure of a call that should fail; a default error for a success.
template <class T>
CloudError failure(const CloudResult<T>& r) {
  // error() may only be read from a result that holds one, so a success gives a default error. The
  // comparison in the calling test then fails instead of reading something that is not there.
  return r ? CloudError{} : r.error();
}

CannedReply json_reply(int status, std::string body) {
  return {.status = status, .body = std::move(body), .content_type = "application/json"};
}

// A task as the service writes one, with `assignee` as given.
std::string task_json(std::string_view id, std::string_view assignee = R"({"kind":"me"})") {
  // Doubled braces are literal ones to fmt. `id` goes in between quotes unescaped, so it must need
  // no JSON escaping, while `assignee` is raw JSON: passing "null" writes a null value, not a
  // string.
  return fmt::format(R"({{"id":"{}","title":"Send the contract","description":null,"status":"todo","priority":2,)"
                     R"("due_date":"2026-03-06","scheduled_for":null,"assignee":{},"source":null,)"
                     R"("created_at":"2026-03-01T08:00:00Z","updated_at":"2026-03-01T08:00:00Z"}})",
                     id, assignee);
}

// Nothing is scripted here: the expected values are what the fake serves by itself, so a change to
// its built-in records shows up in this test.
TEST_F(CloudCallTest, EveryCallReadsWhatTheServiceAnswers) {
  auto account = me(state_);
  ASSERT_TRUE(account) << account.error();
  EXPECT_EQ(account->user.email, "fran@example.com");
  EXPECT_EQ(account->org.id, "org-1");

  // Two emails read one at a time. Limit 1 gives the first and cursor "1"; handing that cursor
  // back gives the other and no cursor, which is how the end of the list is told.
  auto page = emails(state_, std::nullopt, 1);
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->emails.size(), 1u);
  EXPECT_EQ(page->next_cursor, "1");
  auto rest = emails(state_, page->next_cursor, std::nullopt);
  ASSERT_TRUE(rest) << rest.error();
  ASSERT_EQ(rest->emails.size(), 1u);
  EXPECT_EQ(rest->next_cursor, std::nullopt);
  auto message = email(state_, rest->emails[0].id);
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(message->id, "m-1");
  EXPECT_EQ(message->body_state, "purged");

  // Two layers are checked in turn: the outer result says the call worked, the inner optional says
  // there is a brief. Reading for_date needs both.
  auto today = brief(state_);
  ASSERT_TRUE(today) << today.error();
  ASSERT_TRUE(*today);
  EXPECT_EQ((*today)->for_date, "2026-03-01");

  auto later = narrative_corrections(state_, "2026-02-21T00:00:00Z");
  ASSERT_TRUE(later) << later.error();
  ASSERT_EQ(later->corrections.size(), 1u);
  EXPECT_EQ(later->latest_at, "2026-02-25T09:30:00Z");
  EXPECT_FALSE(later->has_more);

  auto day = calendar(state_, {.from = "2026-03-01T00:00:00Z", .to = "2026-03-02T00:00:00Z"});
  ASSERT_TRUE(day) << day.error();
  ASSERT_EQ(day->events.size(), 2u);
  EXPECT_EQ(day->window.to, "2026-03-02T00:00:00Z");
  EXPECT_TRUE(std::holds_alternative<Attendee::Bare>(day->events[1].organizer->form));

  auto people = contacts(state_, std::nullopt, std::nullopt);
  ASSERT_TRUE(people) << people.error();
  ASSERT_EQ(people->contacts.size(), 2u);
  auto sam = contact(state_, "c-1");
  ASSERT_TRUE(sam) << sam.error();
  EXPECT_EQ(sam->item.name, "Sam Reyes");
  EXPECT_EQ(sam->stats.open_task_count, 1);

  // An id the service does not hold comes back as an error of its own kind, not as an empty
  // contact.
  auto missing = contact(state_, "nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (CloudError{CloudErrorKind::NotFound, "Ovel has no such record for this account."}));

  // Every request carried the session's bearer.
  for (const auto& r : api_requests()) EXPECT_EQ(r.header("Authorization"), "Bearer " + session_.access_token);
}

// Each case plants one answer on the task's path and reads it through task(). A status other than
// 200 must be treated as a refusal even if its body is JSON, and a 200 must still hold a whole
// task.
TEST_F(CloudCallTest, TheReadRoutineParsesOnlyA200) {
  struct Case {
    const char* what;
    std::function<void()> script;
    CloudError want;
  };
  // Has to be the path task(state_, "t-1") asks for, or the planted answers would not be the ones
  // read.
  const std::string path = "/v1/tasks/t-1";
  // The 201 gives its body's `error` as the sentence. The 404 is known by its status, so half a
  // body does not matter. The 500 has no fixed sentence and its cut JSON cannot be read, so its
  // message is empty. The last one names the missing field and where in the reply it was looked
  // for.
  const Case cases[] = {
      {"201 is a refusal, not a task",
       [&] { cloud_.api().reply("GET", path, json_reply(201, R"({"error":"created elsewhere"})")); },
       CloudError::other("created elsewhere")},
      {"a 404 whose body breaks off", [&] { cloud_.api().short_body("GET", path, 200, R"({"err)", 404); },
       CloudError{CloudErrorKind::NotFound, "Ovel has no such record for this account."}},
      {"a 500 cut mid-body", [&] { cloud_.api().short_body("GET", path, 200, R"({"error":"bo)", 500); },
       CloudError::other("")},
      {"a 200 that is not a task", [&] { cloud_.api().reply("GET", path, json_reply(200, R"({"task":{}})")); },
       CloudError::other("could not read Ovel's task: missing field `id` (in TaskListItem at task)")},
  };
  for (const Case& c : cases) {
    c.script();
    auto got = task(state_, "t-1");
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.want) << c.what;
    // Even the unreadable 200 counts as answered: the flag tells whether a reply came, not whether
    // it could be used.
    EXPECT_TRUE(got.error().answered) << c.what;
  }

  // The first task is good and the second has a null assignee. One bad item fails the whole page,
  // and the error points at it by its index from zero, tasks[1].
  cloud_.api().reply("GET", "/v1/tasks",
                     json_reply(200, fmt::format(R"({{"tasks":[{},{}],"next_cursor":null}})", task_json("a"),
                                                 task_json("b", "null"))));
  auto page = tasks(state_, std::nullopt, std::nullopt);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, CloudErrorKind::Other);
  EXPECT_TRUE(page.error().message.starts_with("could not read Ovel's tasks: ")) << page.error();
  EXPECT_NE(page.error().message.find("tasks[1].assignee"), std::string::npos) << page.error();

  // Comes last because the override stays in place: from here on, calls to the API in this test go
  // to the dead port. The stored session is still good, so the failure is the connection's.
  unreachable(&hosts::Hosts::api);
  auto gone = task(state_, "t-1");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, CloudErrorKind::Other);
  EXPECT_TRUE(gone.error().message.starts_with("could not reach Ovel: ")) << gone.error();
  // No answer came: nothing is known of the record asked for, where every
  // refusal above was an answer.
  EXPECT_FALSE(gone.error().answered);
}

// Each case makes one call and compares the raw target the fake logged, before any decoding, so
// escaping and parameter order are both pinned.
TEST_F(CloudCallTest, QueriesCarryOnlyWhatWasGivenInTheirOrder) {
  struct Case {
    // True when the call ended as the case expects, which for the made-up cursor means a refusal.
    std::function<bool()> call;
    std::string target;
  };
  // A parameter that was not given leaves no key behind, and with none given there is no "?"
  // either. Values are escaped: "a&b" becomes a%26b, so it cannot start a second parameter, and
  // each colon of a timestamp becomes %3A. The calendar's order is from, to, cursor, limit, and
  // limit stands alone if the others are unset.
  const Case cases[] = {
      {[&] { return emails(state_, std::nullopt, std::nullopt).has_value(); }, "/v1/emails"},
      // (The fake's cursors are counts: it refuses this one, after the fact.)
      {[&] { return emails(state_, "a&b", 50).error().kind == CloudErrorKind::Other; },
       "/v1/emails?cursor=a%26b&limit=50"},
      {[&] { return tasks(state_, std::nullopt, std::nullopt).has_value(); }, "/v1/tasks"},
      {[&] { return tasks(state_, std::nullopt, 7).has_value(); }, "/v1/tasks?limit=7"},
      {[&] { return contacts(state_, "2", 1).has_value(); }, "/v1/contacts?cursor=2&limit=1"},
      {[&] { return calendar(state_, {.from = "f", .to = "t", .cursor = "0", .limit = 3}).has_value(); },
       "/v1/calendar?from=f&to=t&cursor=0&limit=3"},
      {[&] { return calendar(state_, {.limit = 3}).has_value(); }, "/v1/calendar?limit=3"},
      {[&] { return narrative_corrections(state_, "2026-02-21T00:00:00Z").has_value(); },
       "/v1/narrative/corrections?since=2026-02-21T00%3A00%3A00Z"},
      {[&] { return narrative_corrections(state_, std::nullopt).has_value(); }, "/v1/narrative/corrections"},
      {[&] { return brief(state_).has_value(); }, "/v1/brief"},
      {[&] { return agents(state_).has_value(); }, "/v1/agents"},
  };
  // Neighbouring cases expect different targets, so a call that sent nothing would leave the
  // previous target in last place and fail here.
  for (const Case& c : cases) {
    EXPECT_TRUE(c.call()) << c.target;
    EXPECT_EQ(last_target(), c.target);
  }
}

// Ids go into the path as a single escaped segment, whatever characters they hold, so an id can
// neither add a segment nor begin a query.
TEST_F(CloudCallTest, AnIdIsOnePathSegment) {
  struct Case {
    // Results are dropped, since many of these ids name nothing on the fake; the request is logged
    // even when it is refused.
    std::function<void()> call;
    std::string target;
  };
  // Declared ahead of the cases because their lambdas capture it by reference.
  RemoteAgent agent{.id = "a/..", .name = "Scout"};
  // "/" and "?" become %2F and %3F. "." and ".." are escaped too, although a dot needs no escaping
  // elsewhere, because as whole segments they mean "here" and "one up" and could be resolved away.
  // "..." has no such meaning and stays as it is, as do the dots of "a/..", whose segment is
  // a%2F.. once its slash is escaped.
  const Case cases[] = {
      {[&] { (void)task(state_, "a/b?c"); }, "/v1/tasks/a%2Fb%3Fc"},
      {[&] { (void)task(state_, ".."); }, "/v1/tasks/%2E%2E"},
      {[&] { (void)task(state_, "."); }, "/v1/tasks/%2E"},
      {[&] { (void)task(state_, "..."); }, "/v1/tasks/..."},
      {[&] { (void)email(state_, "x y#z"); }, "/v1/emails/x%20y%23z"},
      {[&] { (void)contact(state_, ".."); }, "/v1/contacts/%2E%2E"},
      {[&] { (void)patch_task(state_, "a/b", {}, "v"); }, "/v1/tasks/a%2Fb"},
      {[&] { (void)patch_agent(state_, agent); }, "/v1/agents/a%2F.."},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(last_target(), c.target);
  }
  // And the service finds the one task so named.
  ASSERT_TRUE(create_task(state_, {.id = "a/b?c", .title = "odd"}));
  // The id went out in the creation's body and comes back through the path, so both spellings must
  // lead to the same record.
  auto odd = task(state_, "a/b?c");
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(odd->task.id, "a/b?c");
}

// Each reply is planted just before the call that reads it. The first two hold the same task, once
// inside a `task` envelope with a 201 and once bare with a 200, and must read as equal.
TEST_F(CloudCallTest, TaskWritesReadTheEnvelopeOrTheBareTask) {
  cloud_.api().reply("POST", "/v1/tasks", json_reply(201, fmt::format(R"({{"task":{}}})", task_json("t-9"))));
  auto enveloped = create_task(state_, {.id = "t-9", .title = "Send the contract", .priority = 2});
  cloud_.api().reply("POST", "/v1/tasks", json_reply(200, task_json("t-9")));
  auto bare = create_task(state_, {.id = "t-9", .title = "Send the contract"});
  ASSERT_TRUE(enveloped) << enveloped.error();
  EXPECT_EQ(enveloped, bare);
  // The request gave no due date, so this value can only have come from the reply.
  EXPECT_EQ(enveloped->due_date, "2026-03-06");
  // Fields that were not given are left out of the body, not sent as null. Index 0 is the first
  // creation, as nothing was sent to the API before it.
  EXPECT_EQ(api_requests()[0].body, R"({"id":"t-9","title":"Send the contract","priority":2})");
  EXPECT_EQ(api_requests()[0].header("Content-Type"), "application/json");

  // An accepted status with an unreadable body has a sentence of its own, saying the task was
  // saved, so the user is not led to believe the write was lost.
  cloud_.api().reply("POST", "/v1/tasks", json_reply(200, "{}"));
  auto unreadable = create_task(state_, {.id = "t-9", .title = "x"});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), CloudError::other("Ovel saved it but the reply was unreadable: missing field `id` (in TaskListItem)"));

  // A 204 is not taken as a saved task, though it is in the 2xx range: it ends as a refusal, and
  // its empty body leaves the message empty.
  cloud_.api().reply("POST", "/v1/tasks", json_reply(204, ""));
  auto no_content = create_task(state_, {.id = "t-9", .title = "x"});
  ASSERT_FALSE(no_content);
  EXPECT_EQ(no_content.error(), CloudError::other(""));
}

// A task's updated_at doubles as its version. The patch sends it as If-Match, and the service
// applies the change only if it still matches.
TEST_F(CloudCallTest, APatchAppliesOnlyToTheVersionItNames) {
  auto made = create_task(state_, {.id = "t-1", .title = "Send the contract", .due_date = "2026-03-06"});
  ASSERT_TRUE(made) << made.error();

  // Without a version no header goes out and the service refuses. The task stays as it was, which
  // the next patch relies on when it still uses the creation's updated_at.
  auto unconditional = patch_task(state_, "t-1", {.status = "dismissed"}, std::nullopt);
  EXPECT_FALSE(api_requests().back().has_header("If-Match"));
  ASSERT_FALSE(unconditional);
  EXPECT_EQ(unconditional.error(),
            (CloudError{CloudErrorKind::Stale, "precondition required (this app did not send it \u2014 a bug here)"}));

  // Clearing differs from leaving unset: clear_due_date() sends `due_date` as null, whereas the
  // title, left alone, is absent from the body.
  auto changed = patch_task(state_, "t-1", TaskPatch{.status = "dismissed"}.clear_due_date(), made->updated_at);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(api_requests().back().body, R"({"status":"dismissed","due_date":null})");
  EXPECT_EQ(api_requests().back().header("If-Match"), made->updated_at);
  EXPECT_EQ(changed->status, "dismissed");
  EXPECT_EQ(changed->due_date, std::nullopt);
  // The applied patch moves the version on, which is what makes the following use of the old one
  // stale.
  EXPECT_NE(changed->updated_at, made->updated_at);

  // A patch with no fields is still sent, as an empty object, and is held to the version like any
  // other.
  auto stale = patch_task(state_, "t-1", {}, made->updated_at);
  EXPECT_EQ(api_requests().back().body, "{}");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(),
            (CloudError{CloudErrorKind::Stale, "Someone changed this task somewhere else. Reloading to pick it up."}));

  // The detail and the list must both agree with what the patch returned. Two events fit the
  // creation and the one patch that applied; the two refused patches added none.
  auto detail = task(state_, "t-1");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->task, *changed);
  EXPECT_EQ(detail->events.size(), 2u);
  auto page = tasks(state_, std::nullopt, std::nullopt);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->tasks, std::vector<TaskListItem>{*changed});
}

// The stored access token still has an hour to run, so it is the service's refusal, not the clock,
// that brings on the renewal.
TEST_F(CloudCallTest, TheAccountCallRetriesOnceAfterARenewal) {
  // A token the service does not take, with a refresh token it does.
  store_session("revoked-access", session_.refresh_token);
  auto renewed = me(state_);
  ASSERT_TRUE(renewed) << renewed.error();
  // Only requests to the API host are listed: the refused call and its retry. The renewal between
  // them shows in the count of grants.
  EXPECT_EQ(api_targets(), (std::vector<std::string>{"/v1/me", "/v1/me"}));
  EXPECT_EQ(cloud_.grants(), 1);
  EXPECT_NE(api_requests()[1].header("Authorization"), "Bearer revoked-access");
}

// Each case checks the error together with the traffic behind it, so a retry too many or too few
// fails even if the sentence is right.
TEST_F(CloudCallTest, TheAccountCallsFailures) {
  struct Case {
    const char* what;
    std::function<void()> script;
    // How many requests the API should see during the case, and below it how many renewals should
    // be granted.
    std::size_t asked;
    int grants;
    std::function<void(const CloudError&)> check;
  };
  // `want` is captured by value because the returned check outlives this call's argument.
  auto is = [](CloudError want) { return [want](const CloudError& e) { EXPECT_EQ(e, want); }; };
  // In the first case the planted 401 meets whatever token is sent: the renewal is granted, the
  // retry is refused too, and that makes two requests and one grant. The other cases stop after
  // one request with no grant, as a 403 or an unreadable 200 is no reason to renew.
  const Case cases[] = {
      {"refused twice", [&] { cloud_.api().reply("GET", "/v1/me", json_reply(401, "")); }, 2, 1,
       is(CloudError::not_signed_in(std::string(kSessionExpired)))},
      {"403 is not retried",
       [&] { cloud_.api().reply("GET", "/v1/me", json_reply(403, R"({"error":"ovel.account is missing."})")); }, 1, 0,
       [](const CloudError& e) { EXPECT_EQ(e.kind, CloudErrorKind::MissingScope); }},
      {"the renewal refused",
       [&] {
         // The 401 sets off a renewal, and the unknown refresh token makes that fail. With no new
         // token there is no second request, and the sentence is the renewal's.
         cloud_.api().reply("GET", "/v1/me", json_reply(401, ""));
         store_session(session_.access_token, "refresh-the-service-never-issued");
       },
       1, 0,
       [](const CloudError& e) {
         EXPECT_EQ(e.kind, CloudErrorKind::NotSignedIn);
         EXPECT_TRUE(e.message.starts_with("this session has expired. Sign in again.")) << e;
       }},
      {"a 200 that is not an account", [&] { cloud_.api().reply("GET", "/v1/me", json_reply(200, R"({"user":1})")); },
       1, 0,
       [](const CloudError& e) {
         EXPECT_EQ(e.kind, CloudErrorKind::Other);
         EXPECT_TRUE(e.message.starts_with("could not read Ovel's account reply: invalid type")) << e;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh session for each case, since a case may renew the stored one or replace it with a
    // bad refresh token. It must come before the script, which would otherwise be overwritten.
    session_ = cloud_.sign_in();
    store_session(session_.access_token, session_.refresh_token);
    // The fake's log and its grants add up over the cases, so both are compared as differences
    // from here.
    const std::size_t before = api_requests().size();
    const int grants = cloud_.grants();
    c.script();
    auto got = me(state_);
    ASSERT_FALSE(got);
    c.check(got.error());
    EXPECT_EQ(api_requests().size() - before, c.asked);
    EXPECT_EQ(cloud_.grants() - grants, c.grants);
  }
}

// An explicit null and a missing key mean the same: the call succeeds and the optional inside it
// is empty.
TEST_F(CloudCallTest, ABriefEnvelopeMayHoldNone) {
  for (const char* body : {R"({"brief":null})", "{}"}) {
    cloud_.api().reply("GET", "/v1/brief", json_reply(200, body));
    auto got = brief(state_);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, std::nullopt) << body;
  }
}

// Follows one agent through creation, change and listing on the fake, then plants replies to pin
// which statuses each write accepts.
TEST_F(CloudCallTest, AgentsAreCreatedListedAndPatched) {
  RemoteAgent scout{.id = "agent-1", .name = "Scout", .remit = "Find leads", .capability_tier = "corpus"};
  auto made = create_agent(state_, scout);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->status, "active");
  // Parsed rather than compared as text, so the order of the keys is left open.
  auto sent = text::parse_json(api_requests().back().body);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->size(), 13u);  // every key, none as null
  EXPECT_TRUE((*sent)["depth"].is_null());

  scout.remit = "Find warm leads";
  auto patched = patch_agent(state_, scout);
  ASSERT_TRUE(patched) << patched.error();
  EXPECT_EQ(patched->remit, "Find warm leads");
  // Still one agent after the patch, with the new remit: the change replaced the record and did
  // not add a second.
  auto all = agents(state_);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->agents.size(), 1u);
  EXPECT_EQ(all->agents[0].remit, "Find warm leads");

  // Creation takes a 200 as well as a 201, and an id and a name are enough for a readable agent.
  // With the name missing the reply is unreadable, even under a 201.
  cloud_.api().reply("POST", "/v1/agents", json_reply(200, R"({"id":"agent-2","name":"Echo"})"));
  EXPECT_TRUE(create_agent(state_, {.id = "agent-2", .name = "Echo"}));
  cloud_.api().reply("POST", "/v1/agents", json_reply(201, R"({"id":"agent-2"})"));
  auto unreadable = create_agent(state_, {.id = "agent-2", .name = "Echo"});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), CloudError::other("could not read Ovel's agent: missing field `name` (in RemoteAgent)"));
  // A patch, unlike a creation, does not take a 201: it is read as a refusal with the body's
  // `error` as its sentence.
  cloud_.api().route("PATCH", "/v1/agents/agent-1", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_content(R"({"error":"created"})", "application/json");
  });
  auto created_on_patch = patch_agent(state_, scout);
  ASSERT_FALSE(created_on_patch);
  EXPECT_EQ(created_on_patch.error(), CloudError::other("created"));
}

TEST_F(CloudCallTest, WithoutASessionNothingIsSent) {
  // Each lambda reduces its call to a plain CloudError, so calls with different result types fit
  // in one list. Failure messages give the position in it, counted from zero.
  const std::vector<std::function<CloudError()>> calls = {
      [&] { return failure(me(state_)); },
      [&] { return failure(task(state_, "t")); },
      [&] { return failure(tasks(state_, std::nullopt, std::nullopt)); },
      [&] { return failure(create_task(state_, {.id = "t", .title = "x"})); },
      [&] { return failure(patch_task(state_, "t", {}, "v")); },
      [&] { return failure(emails(state_, std::nullopt, std::nullopt)); },
      [&] { return failure(email(state_, "m")); },
      [&] { return failure(brief(state_)); },
      [&] { return failure(narrative_corrections(state_, std::nullopt)); },
      [&] { return failure(calendar(state_, {})); },
      [&] { return failure(contacts(state_, std::nullopt, std::nullopt)); },
      [&] { return failure(contact(state_, "c")); },
      [&] { return failure(agents(state_)); },
      [&] { return failure(create_agent(state_, {.id = "a", .name = "n"})); },
      [&] { return failure(patch_agent(state_, {.id = "a", .name = "n"})); },
  };
  const CloudError not_signed_in = CloudError::not_signed_in("not signed in");
  // Local-only mode with a session stored, then no session at all.
  env_.set("OVEL_LOCAL_ONLY", "1");
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), not_signed_in) << "local-only, call " << i;
  env_.unset("OVEL_LOCAL_ONLY");
  forget_session();
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), not_signed_in) << "signed out, call " << i;
  // Looks at the requests to every host, so an attempt to renew at the identity service would be
  // caught too.
  EXPECT_TRUE(cloud_.requests().empty());
}

// same_database() asks both hosts for /healthz and compares the `db` each one names. The first
// check uses the fake's own answers, where both name ovel-test.
TEST_F(CloudCallTest, TheDatabaseCheck) {
  auto health_reply = [](std::string body, int status = 200) { return json_reply(status, std::move(body)); };
  EXPECT_EQ(same_database(), DbCheck(db_check::Same{"ovel-test"}));

  struct Case {
    const char* what;
    std::function<void()> script;
    std::function<void(const DbCheck&)> check;
  };
  auto is = [](DbCheck want) { return [want](const DbCheck& got) { EXPECT_EQ(got, want); }; };
  // Unknown comes in two forms: without a reason when a host answers but names no database, and
  // with one when a host cannot be reached or its answer is not a health body. Differ gives the
  // identity's name first, then the API's. The status does not decide: a 500 with a readable body
  // still counts.
  const Case cases[] = {
      {"one host names no database",
       [&] { cloud_.identity().reply("GET", "/healthz", health_reply(R"({"service":"identity"})")); },
       is(db_check::Unknown{})},
      {"letter case counts",
       [&] {
         cloud_.identity().reply("GET", "/healthz", health_reply(R"({"service":"identity","db":"Main"})"));
         cloud_.api().reply("GET", "/healthz", health_reply(R"({"service":"api","db":"main"})"));
       },
       is(db_check::Differ{"Main", "main"})},
      {"a 500 with a health body is an answer",
       [&] { cloud_.api().reply("GET", "/healthz", health_reply(R"({"service":"api","db":"ovel-test"})", 500)); },
       is(db_check::Same{"ovel-test"})},
      {"an HTML answer",
       [&] {
         // Neither JSON nor a health body, so the reason has to name the host that sent it.
         cloud_.api().reply("GET", "/healthz", {.status = 502, .body = "<html>Bad gateway</html>", .content_type = "text/html"});
       },
       [&](const DbCheck& got) {
         auto* unknown = std::get_if<db_check::Unknown>(&got);
         ASSERT_TRUE(unknown && unknown->reason);
         EXPECT_TRUE(unknown->reason->starts_with(cloud_.hosts().api + " did not answer /healthz as expected: "))
             << *unknown->reason;
       }},
      {"the identity service unreachable",
       [&] { unreachable(&hosts::Hosts::identity); },
       [&](const DbCheck& got) {
         auto* unknown = std::get_if<db_check::Unknown>(&got);
         ASSERT_TRUE(unknown && unknown->reason);
         // Read from the current hosts, not from the fake's own: the script has just moved the
         // identity address to a dead port, and the reason must name that one.
         EXPECT_TRUE(unknown->reason->starts_with(fmt::format("could not reach {}: ", hosts::hosts().identity)))
             << *unknown->reason;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t api_before = api_requests().size();
    c.script();
    c.check(same_database());
    EXPECT_EQ(api_requests().size(), api_before + 1);  // the API is asked whatever the identity said
    // Gives both hosts matching answers again, so that one case's reply does not leak into the
    // next. The dead-port override is not undone here, which is why the unreachable case stands
    // last. The `service` value takes no part in the comparison: the 500 case gives Same with "x"
    // on one side and "api" on the other.
    for (auto routes : {cloud_.identity(), cloud_.api()}) {
      routes.reply("GET", "/healthz", health_reply(R"({"service":"x","db":"ovel-test"})"));
    }
  }

  // "yes" turns local-only mode on just as "1" does in the test above. The reason says so, and
  // neither host is asked.
  env_.set("OVEL_LOCAL_ONLY", "yes");
  const std::size_t before = cloud_.requests().size();
  EXPECT_EQ(same_database(), DbCheck(db_check::Unknown{"local-only mode: Ovel's hosts are not contacted"}));
  EXPECT_EQ(cloud_.requests().size(), before);
}

// Needs no fake cloud: the error is built straight from a status and an empty body. Only the
// kind's name and the sentence are written out; `answered` is not.
TEST(CommandError, IsTheKindAndTheSentence) {
  EXPECT_EQ(text::dump_json(command_error(classify(404, ""))),
            R"({"kind":"NotFound","message":"Ovel has no such record for this account."})");
}

// Each call is one `http` row of the debug log, and no byte of the index
// holds the bearer.
class CallLogTest : public CloudCallTest {
 protected:
  // The base set-up runs first to provide the session. The log is detached from anything earlier,
  // and the store is opened on the file before the log is attached to that same path.
  void SetUp() override {
    CloudCallTest::SetUp();
    debuglog::detach();
    auto s = store::Store::open(dir_.path() / "index.sqlite3");
    ASSERT_TRUE(s) << s.error();
    index_.emplace(std::move(*s));
    debuglog::attach(dir_.path() / "index.sqlite3");
  }
  // Runs before the members are destroyed, so the log has let go of the index by the time the
  // store and its directory go.
  void TearDown() override { debuglog::detach(); }

  // Declared before the store, so it is destroyed after it: the directory outlasts the open
  // database.
  testkit::TempDir dir_{"ovel-cloud-log"};
  std::optional<store::Store> index_;
};

TEST_F(CallLogTest, EachCallIsOneRowWithoutTheToken) {
  ASSERT_TRUE(emails(state_, std::nullopt, std::nullopt));
  ASSERT_FALSE(contact(state_, "nobody"));
  ASSERT_TRUE(create_task(state_, {.id = "t-1", .title = "x"}));

  // Rows may still be on their way to the index when the calls return, so both the query and the
  // byte search below must wait for this.
  ASSERT_TRUE(debuglog::flush(10s));
  auto rows = store::debug_calls(*index_, "http", 100);
  ASSERT_TRUE(rows) << rows.error();
  // The newest row comes first: the creation, then the contact that was not found, then the
  // emails. The limit of 100 leaves room for an extra row to show up and fail the count.
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].method, "POST");
  EXPECT_EQ((*rows)[1].status, 404);
  EXPECT_EQ((*rows)[2].path, "/v1/emails");
  // Searches each file in the directory, not the database alone, since SQLite can keep recent
  // writes in files beside it.
  std::string bytes;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) bytes += testkit::read_file(entry.path());
  EXPECT_EQ(bytes.find(session_.access_token), std::string::npos);
}

}  // namespace
}  // namespace ovel::cloud
