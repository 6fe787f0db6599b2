// The cloud data commands through the dispatcher against the fake cloud:
// what reaches the cloud and what comes back, the arguments refused before
// anything is sent, local-only mode, where a task came from, which cloud
// this is, mail opened from the index or the cloud, and the brief written
// on this computer before the cloud's.
#include "commands/cloud.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <date/tz.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "brief/records.h"
#include "hosts/hosts.h"
#include "index_harness.h"
#include "mailtext/readable.h"
#include "rt/clock.h"
#include "store/assistant/generated.h"
#include "support/fake_cloud.h"
#include "support/golden.h"
#include "support/signed_in_cloud.h"
#include "support/index/conversations.h"
#include "text/time.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;
using namespace std::chrono_literals;

// Calls the cloud data commands against a fake cloud that records each request, then compares both
// the answer and what was sent. Failures come in two shapes: a plain sentence for a bad argument
// or an unusable index, and an object with `kind` and `message` for a cloud failure. Many tests
// note the number of requests before a call and compare it afterwards to prove that nothing was
// sent. Task origin, mail and the brief also read the local index, so those tests fill it first
// and check which source answered.
constexpr std::string_view kNow = "2025-03-12T09:00:00.000Z";
constexpr std::string_view kCountReason = "expected a count (a whole number, zero or more)";

// Builds the object shape of a cloud failure, so a test can compare kind and sentence in one go.
Json error(std::string_view kind, std::string_view message) { return Json{{"kind", kind}, {"message", message}}; }

class CloudCommandsTest : public testkit::SignedInCloudTest {
 protected:
  // The base fixture gets a fixed time; the brief tests depend on it to decide which day is today.
  CloudCommandsTest() : SignedInCloudTest(kNow) {}

  // Answers an empty request when nothing was sent, so a comparison fails with a readable message
  // instead of `back()` being called on an empty vector.
  testkit::RecordedRequest last() const {
    auto all = api();
    return all.empty() ? testkit::RecordedRequest{} : all.back();
  }

  // The error value of a call that must fail: a sentence or {"kind","message"}.
  Json failure(IndexCommands& c, std::string_view name, std::string_view args = "{}") {
    // If the call succeeds after all, this records the failure and returns null, so the test goes
    // on to its remaining checks.
    Json a = c.call(name, args);
    EXPECT_TRUE(a.contains("err")) << name << " " << args << " -> " << a.dump();
    return a.contains("err") ? a["err"] : Json();
  }
  Json failure(std::string_view name, std::string_view args = "{}") { return failure(c_, name, args); }

  template <class... A>
  void exec(std::string_view sql, const A&... args) {
    // The guard has to live until the statement has run, since the connection is reached through
    // it. The ASSERTs leave this helper only, not the calling test.
    auto guard = c_.store().lock();
    ASSERT_TRUE(guard) << guard.error();
    auto n = guard->conn().run(sql, args...);
    ASSERT_TRUE(n) << sql << ": " << n.error();
  }

  // A message of the index (account "acct"); the other columns as the test
  // sets them afterwards.
  void mail(std::string id, std::optional<std::string> body = std::nullopt, std::string subject = "Lunch",
            std::string received = "2025-03-01T09:00:00.000Z") {
    testkit::put_mail(c_.store(), testkit::StoredMail{.id = std::move(id),
                                                      .chain_id = "c-1",
                                                      .subject = std::move(subject),
                                                      .body = std::move(body),
                                                      .received_at = std::move(received)});
  }

  IndexCommands c_;
};

// ---- what reaches the cloud ------------------------------------------------

TEST_F(CloudCommandsTest, QueriesAndPathsReachTheCloudAsGiven) {
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string_view target;
  };
  // The query order is fixed whatever order the arguments come in: `from`, `to`, `cursor`,
  // `limit`. A null or absent argument is left out, but zero and the empty string are values and
  // are sent. The largest limit is 4294967295, which is 2^32 - 1.
  const Case cases[] = {
      {"tasks", "{}", "/v1/tasks"},
      {"tasks", R"({"limit":1,"cursor":"1"})", "/v1/tasks?cursor=1&limit=1"},
      {"tasks", R"({"limit":0})", "/v1/tasks?limit=0"},
      {"tasks", R"({"cursor":""})", "/v1/tasks?cursor="},
      {"tasks", R"({"cursor":null,"limit":4294967295})", "/v1/tasks?limit=4294967295"},
      {"emails", "{}", "/v1/emails"},
      {"emails", R"({"limit":2,"cursor":"a&b"})", "/v1/emails?cursor=a%26b&limit=2"},
      {"contacts", R"({"limit":0})", "/v1/contacts?limit=0"},
      {"contacts", R"({"cursor":"1","limit":1})", "/v1/contacts?cursor=1&limit=1"},
      {"calendar", "{}", "/v1/calendar"},
      {"calendar", R"({"limit":3,"cursor":"0","to":"t","from":"f"})", "/v1/calendar?from=f&to=t&cursor=0&limit=3"},
      {"calendar", R"({"to":"t"})", "/v1/calendar?to=t"},
      {"task", R"({"id":"a/b?c"})", "/v1/tasks/a%2Fb%3Fc"},
      {"contact", R"({"id":"c-1"})", "/v1/contacts/c-1"},
      {"email", R"({"id":"m-2"})", "/v1/emails/m-2"},
      {"brief", "{}", "/v1/brief"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(fmt::format("{} {}", k.command, k.args));
    const std::size_t before = api().size();
    // The answer is ignored on purpose: some of these ids may not exist on the fake cloud, and the
    // request is what is being tested.
    c_.call(k.command, k.args);
    // Exactly one more request, so a command neither retries nor fetches a further page by itself.
    ASSERT_EQ(api().size(), before + 1);
    EXPECT_EQ(last().target, k.target);
    EXPECT_EQ(last().method, "GET");
  }
}

TEST_F(CloudCommandsTest, CountsAndRecordsThatDoNotReadAreRefusedBeforeAnyRequest) {
  for (std::string_view command : {"tasks", "emails", "contacts", "calendar"}) {
    // A negative number, a fraction, a number in quotes and a boolean. None is rounded or
    // converted; each gets the same sentence.
    for (std::string_view limit : {"-1", "1.5", R"("3")", "true"}) {
      SCOPED_TRACE(fmt::format("{} {}", command, limit));
      EXPECT_EQ(failure(command, fmt::format(R"({{"limit":{}}})", limit)),
                Json(app::invalid_args_sentence(command, "limit", kCountReason)));
    }
    // One above the largest limit. It is a whole number and so passes the first rule, which is why
    // it has a sentence of its own.
    EXPECT_EQ(failure(command, R"({"limit":4294967296})"),
              Json(app::invalid_args_sentence(command, "limit", "expected a count no greater than 4294967295")));
  }
  // A patch with a repeated field is refused rather than letting one of the two titles win.
  const Json repeated = failure("patch_task", R"({"id":"t-1","patch":{"title":"a","title":"b"},"ifMatch":"v"})");
  EXPECT_EQ(repeated, Json(app::invalid_args_sentence("patch_task", "patch", "duplicate field `title`")));
  // Only the start of the sentence is compared here, up to the part that names the argument and
  // the command.
  const Json priority = failure("patch_task", R"({"id":"t-1","patch":{"priority":"2"},"ifMatch":"v"})");
  ASSERT_TRUE(priority.is_string());
  EXPECT_TRUE(priority.get<std::string>().starts_with("invalid args `patch` for command `patch_task`"))
      << priority;
  const Json untitled = failure("create_task", R"({"task":{"id":"t-1"}})");
  ASSERT_TRUE(untitled.is_string());
  EXPECT_TRUE(untitled.get<std::string>().starts_with("invalid args `task` for command `create_task`")) << untitled;
  // The patch is fine but `ifMatch` is missing, and a task is not changed without the version it
  // was read at.
  EXPECT_TRUE(failure("patch_task", R"({"id":"t-1","patch":{}})").is_string());
  // Checked once at the end, so it covers every refusal above.
  EXPECT_TRUE(api().empty());
}

// ---- what comes back -------------------------------------------------------

TEST_F(CloudCommandsTest, RecordsComeBackInTheCloudsKeysAndFailuresAsCloudErrors) {
  const Json contact = c_.ok("contact", R"({"id":"c-1"})");
  EXPECT_EQ(contact["id"], "c-1");
  // The record itself is the answer, without a `contact` wrapper around it.
  EXPECT_FALSE(contact.contains("contact"));
  EXPECT_EQ(contact["stats"]["open_task_count"], 1);
  EXPECT_EQ(failure("contact", R"({"id":"c-9"})"),
            error("NotFound", "Ovel has no such record for this account."));

  const Json page = c_.ok("calendar", R"({"to":"2026-03-02T00:00:00Z"})");
  // Only `to` was given; the start of the window is filled in by the time the page comes back.
  EXPECT_EQ(page["window"], Json::object({{"from", "2026-03-01T00:00:00Z"}, {"to", "2026-03-02T00:00:00Z"}}));
  EXPECT_EQ(page["events"].size(), 2u);

  const Json contacts = c_.ok("contacts", R"({"limit":1})");
  ASSERT_EQ(contacts["contacts"].size(), 1u);
  EXPECT_EQ(contacts["next_cursor"], "1");
  // `stats` belongs to a single contact, as read above, and is absent from the rows of a list.
  EXPECT_FALSE(contacts["contacts"][0].contains("stats"));

  // A 200 whose body has the wrong type: `tasks` is a string instead of a list. It becomes a
  // failure of kind `Other`, not an empty list.
  cloud_.api().reply("GET", "/v1/tasks", {.status = 200, .body = R"({"tasks":"no"})", .content_type = "application/json"});
  const Json unreadable = failure("tasks");
  EXPECT_EQ(unreadable["kind"], "Other");
  EXPECT_TRUE(unreadable["message"].get<std::string>().starts_with("could not read Ovel's tasks: ")) << unreadable;

  cloud_.api().reply("GET", "/v1/emails", {.status = 429, .body = "{}", .content_type = "application/json"});
  EXPECT_EQ(failure("emails")["kind"], "RateLimited");
}

TEST_F(CloudCommandsTest, TaskWritesCarryOnlyWhatWasGivenAndTheVersionVerbatim) {
  const Json made =
      c_.ok("create_task", R"({"task":{"id":"t-1","title":"Send the deck","description":null,"priority":2,"x":1}})");
  EXPECT_EQ(made["id"], "t-1");
  EXPECT_EQ(made["priority"], 2);
  EXPECT_EQ(last().method, "POST");
  // The null description and the unknown `x` are both dropped, and the remaining fields are sent
  // in this order.
  EXPECT_EQ(last().body, R"({"id":"t-1","title":"Send the deck","priority":2})");
  EXPECT_FALSE(last().has_header("If-Match"));

  // The version is the task's `updated_at`, passed on as the cloud wrote it.
  const std::string version = made["updated_at"];
  const Json patched = c_.ok("patch_task", fmt::format(R"({{"id":"t-1","patch":{{"description":null,"title":"Send it"}},"ifMatch":"{}"}})", version));
  EXPECT_EQ(patched["title"], "Send it");
  EXPECT_EQ(last().method, "PATCH");
  EXPECT_EQ(last().target, "/v1/tasks/t-1");
  // A null in a patch is dropped as well, so sending null does not clear the description.
  EXPECT_EQ(last().body, R"({"title":"Send it"})");
  EXPECT_EQ(last().header("If-Match"), version);

  // The old version, and the empty one, are sent as they are; the cloud
  // refuses both as stale.
  const Json stale = error("Stale", "Someone changed this task somewhere else. Reloading to pick it up.");
  // The patch above moved the task's version on, so the one kept from creation is now out of date.
  // The empty patch is still sent, as `{}`.
  EXPECT_EQ(failure("patch_task", fmt::format(R"({{"id":"t-1","patch":{{}},"ifMatch":"{}"}})", version)), stale);
  EXPECT_EQ(last().body, "{}");

  // A bare task is answered; a reply that is neither form is not.
  const Json bare = {{"id", "t-1"},          {"title", "Bare"},         {"description", nullptr},
                     {"status", "todo"},     {"priority", 0},           {"due_date", nullptr},
                     {"scheduled_for", nullptr}, {"assignee", {{"kind", "me"}}}, {"source", nullptr},
                     {"created_at", "c"},    {"updated_at", "u"}};
  cloud_.api().reply("PATCH", "/v1/tasks/t-1",
                     {.status = 200, .body = text::dump_json(bare), .content_type = "application/json"});
  EXPECT_EQ(c_.ok("patch_task", R"({"id":"t-1","patch":{"status":"done"},"ifMatch":"u"})"), bare);
  // The write was accepted but the reply cannot be read. The sentence says that the task was
  // saved, so the person is not led to repeat the change.
  cloud_.api().reply("PATCH", "/v1/tasks/t-1", {.status = 201, .body = "[]", .content_type = "application/json"});
  const Json unreadable = failure("patch_task", R"({"id":"t-1","patch":{},"ifMatch":"u"})");
  EXPECT_EQ(unreadable["kind"], "Other");
  EXPECT_TRUE(unreadable["message"].get<std::string>().starts_with("Ovel saved it but the reply was unreadable: "))
      << unreadable;

  // The id is one path segment, so its slash and question mark are escaped. Left as they are, they
  // would change the path and begin a query.
  c_.call("patch_task", R"({"id":"a/b?c","patch":{},"ifMatch":"u"})");
  EXPECT_EQ(last().target, "/v1/tasks/a%2Fb%3Fc");

  sign_out();
  // The earlier requests stay in the record, so the count is taken here and compared after both
  // refused writes.
  const std::size_t before = api().size();
  EXPECT_EQ(failure("create_task", R"({"task":{"id":"t-2","title":"x"}})"), error("NotSignedIn", "not signed in"));
  EXPECT_EQ(failure("patch_task", R"({"id":"t-1","patch":{},"ifMatch":"u"})"), error("NotSignedIn", "not signed in"));
  EXPECT_EQ(api().size(), before);
}

// The loopback fake's parser drops a header with an empty value, so the
// empty version is looked for in the bytes of the request itself.
TEST_F(CloudCommandsTest, AnEmptyVersionIsStillSentAsTheIfMatchHeader) {
  // A bare listener on this machine. The port is left at zero, so the system picks a free one and
  // `getsockname` reads it back.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), size), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
  // Starts from the override in force and changes the API host alone, so the sign-in keeps using
  // the fake identity host.
  hosts::Override o = cloud_.override();
  o.hosts.api = fmt::format("http://127.0.0.1:{}", ntohs(at.sin_port));
  ASSERT_TRUE(hosts::set_override(o));

  // Filled by the server thread and read by the test after `join`, so it needs no lock.
  std::string raw;
  std::thread server([&] {
    pollfd p{listener, POLLIN, 0};
    // The time limit lets the thread end even when no request arrives; otherwise `join` would wait
    // for ever.
    if (::poll(&p, 1, 10000) != 1) return;
    const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    char buf[4096];
    // The head, then the two bytes of the empty patch.
    while (raw.find("\r\n\r\n{}") == std::string::npos) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 10000) != 1) break;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      raw.append(buf, static_cast<std::size_t>(n));
    }
    // A 409 is what the client turns into `Stale`, so the answer below also shows that the request
    // got a normal reply.
    const std::string_view reply = "HTTP/1.1 409 Conflict\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    (void)!::write(c, reply.data(), reply.size());
    ::close(c);
  });
  const Json refused = failure("patch_task", R"({"id":"t-1","patch":{},"ifMatch":""})");
  server.join();
  ::close(listener);
  EXPECT_EQ(refused["kind"], "Stale");
  // The name, a colon and nothing else on the line. Any value, or a missing header, would fail the
  // search.
  EXPECT_NE(raw.find("\r\nIf-Match:\r\n"), std::string::npos) << raw;
}

TEST_F(CloudCommandsTest, LocalOnlyModeSendsNothingAndEveryCloudReadIsNotSignedIn) {
  // The account is still signed in here. Local-only mode gives the same answer as being signed
  // out, so the page has one case to handle.
  env_.set("OVEL_LOCAL_ONLY", "1");
  const Json not_signed_in = error("NotSignedIn", "not signed in");
  const std::pair<std::string_view, std::string_view> calls[] = {
      {"tasks", "{}"},
      {"task", R"({"id":"t-1"})"},
      {"patch_task", R"({"id":"t-1","patch":{},"ifMatch":"u"})"},
      {"create_task", R"({"task":{"id":"t-1","title":"x"}})"},
      {"emails", "{}"},
      {"email", R"({"id":"m-2"})"},
      {"calendar", "{}"},
      {"contacts", "{}"},
      {"contact", R"({"id":"c-1"})"},
      {"brief", "{}"},
      {"cloud_chat", R"({"message":"hi","onEvent":{"channel":1}})"},
  };
  for (const auto& [command, args] : calls) EXPECT_EQ(failure(command, args), not_signed_in) << command;
  EXPECT_TRUE(c_.events(1).empty());
  // Counts what reached the fake cloud as a whole, not just its API.
  EXPECT_TRUE(cloud_.requests().empty());
}

// ---- the hosted assistant's chat -------------------------------------------

TEST_F(CloudCommandsTest, ChatStreamsItsEventsInOrderThenAnswersNull) {
  EXPECT_EQ(c_.ok("cloud_chat", R"({"message":" hi ","threadId":"","onEvent":{"channel":4}})"), Json(nullptr));
  // Neither the spaces around the message nor the empty thread id is tidied up. Only the
  // argument's name changes, from `threadId` to `thread_id`.
  EXPECT_EQ(last().body, R"({"message":" hi ","thread_id":""})");
  std::vector<std::string> names;
  std::string text;
  // The text arrives in pieces, so the tokens are joined before they are compared, while `names`
  // keeps the order of the events.
  for (const Json& e : c_.events(4)) {
    names.push_back(e["event"]);
    if (e["event"] == "token") text += e["data"]["text"].get<std::string>();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"thread", "token", "token", "done"}));
  EXPECT_EQ(text, "fake cloud answer");

  cloud_.api().reply("POST", "/v1/chat", {.status = 503, .body = "{}", .content_type = "application/json"});
  const Json refused = failure("cloud_chat", R"({"message":"hi","onEvent":{"channel":5}})");
  EXPECT_EQ(refused["kind"], "Unverifiable");
  // A chat refused before its stream begins reports through the answer alone; the channel stays
  // silent.
  EXPECT_TRUE(c_.events(5).empty());
}

TEST_F(CloudCommandsTest, AReloadEndsAChatTheCloudLeftOpen) {
  // Sends one event and then leaves the connection open without another byte, so the call cannot
  // finish by itself.
  cloud_.api().stream("POST", "/v1/chat", {{0ms, "data: {\"type\":\"thread\",\"id\":\"x\"}\n\n"}},
                      testkit::StreamEnd::stall, 200, "text/event-stream");
  c_.send("cloud_chat", R"({"message":"hi","onEvent":{"channel":6}})");
  // The reload has to come while the request is under way. Sooner, there might be no open chat for
  // it to end.
  ASSERT_TRUE(cloud_.http().wait_for_requests(1, 5000ms));
  c_.reload();
  // Without the stop the call would wait out the stream's 120 s of silence.
  EXPECT_TRUE(c_.idle(10s));
}

// ---- where a task came from ------------------------------------------------

class TaskOriginTest : public CloudCommandsTest {
 protected:
  // A task on the cloud whose history carries these metadata texts, in order.
  void task(const std::string& id, const std::vector<Json>& metadata) {
    Json events = Json::array();
    for (std::size_t i = 0; i < metadata.size(); ++i) {
      events.push_back({{"id", fmt::format("e{}", i)}, {"source_id", nullptr}, {"seq", i + 1},
                        {"occurred_at", "2025-03-01T09:00:00Z"}, {"actor", nullptr}, {"kind", "note"},
                        {"body", ""}, {"metadata", metadata[i]}, {"origin", nullptr}});
    }
    const Json detail = {{"task",
                          {{"id", id}, {"title", "x"}, {"description", nullptr}, {"status", "todo"}, {"priority", 0},
                           {"due_date", nullptr}, {"scheduled_for", nullptr}, {"assignee", {{"kind", "me"}}},
                           {"source", nullptr}, {"created_at", "c"}, {"updated_at", "u"}}},
                         {"events", events}};
    cloud_.api().reply("GET", "/v1/tasks/" + id,
                       {.status = 200, .body = text::dump_json(detail), .content_type = "application/json"});
  }
  // The default title has no words worth searching for, so a test that leaves it alone cannot get
  // a match by title. `source` is left out of the arguments when it is not given, rather than sent
  // as null.
  Json origin(std::string_view id, std::string_view title = "Follow up", std::optional<std::string> source = {},
              std::string_view created = "2025-03-15T09:00:00.000Z") {
    Json args = {{"id", id}, {"title", title}, {"createdAt", created}};
    if (source) args["source"] = *source;
    return c_.ok("task_origin", text::dump_json(args));
  }
  // An answer without a basis gives "?", which matches none of the expected names.
  static std::string basis(const Json& o) { return o.value("basis", std::string("?")); }
};

TEST_F(TaskOriginTest, TheHistorysFirstNamedMailThatTheIndexHoldsIsWhereItCameFrom) {
  mail("m1");
  mail("m2");
  // Read in order: null and the text that is not JSON are passed over, and in the third entry the
  // numeric `email_id` is skipped and `message_id` is trimmed to `m1`. The index holds `m1`, so
  // the search ends before `m2`.
  task("t-1", {nullptr, "not json", R"({"email_id":7,"message_id":"  m1  "})", R"({"email_id":"m2"})"});
  // The task is also marked manual, and the mail found in the history comes before that mark.
  const Json promoted = origin("t-1", "Follow up", "manual");
  EXPECT_EQ(basis(promoted), "promoted");
  EXPECT_EQ(promoted["message"]["id"], "m1");

  task("t-2", {R"({"email_id":"  m2  "})"});
  EXPECT_EQ(origin("t-2")["message"]["id"], "m2");
  // A blank `email_id` counts as absent, so the `message_id` beside it is tried.
  task("t-3", {R"({"email_id":"   ","message_id":"m1"})"});
  EXPECT_EQ(origin("t-3")["message"]["id"], "m1");

  // A named mail the index does not hold passes to the manual mark, which
  // is case-sensitive; "Follow up" has no telling words to search by.
  task("t-4", {R"({"email_id":"gone"})"});
  EXPECT_EQ(origin("t-4", "Follow up", "manual"), Json::object({{"basis", "manual"}}));
  EXPECT_EQ(origin("t-4", "Follow up", "Manual"), Json::object({{"basis", "unknown"}}));
}

TEST_F(TaskOriginTest, ARecordedPromotionComesBeforeTheHistory) {
  mail("m1");
  // The link is `promoted_task_id`, set to the task asked about below. The one bound value, `?1`,
  // fills all three time columns.
  exec("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by, "
       "ball_in_court, confidence, first_seen_at, last_seen_at, addressed, promoted_task_id, promoted_at) VALUES "
       "('o1', 'acct', 'c-1', 'send the deck', 'Send the deck.', 'm1', 'me@founder.example', 'me', 0.9, ?1, ?1, "
       "'directly', 't-1', ?1)",
       std::string(kNow));
  // The history names a mail that the index holds, and the task is marked manual too. Both would
  // explain the task, so the answer shows that the recorded promotion is preferred.
  task("t-1", {R"({"email_id":"m1"})"});
  EXPECT_EQ(origin("t-1", "Follow up", "manual"), Json::object({{"basis", "recorded"}, {"obligation_id", "o1"}, {"by", "person"}}));
}

TEST_F(TaskOriginTest, TitleWordsFindTheFortnightsMailWhenNothingElseExplainsIt) {
  const std::string created = "2025-03-15T09:00:00.000Z";
  // The window is the 14 days up to the task's creation. `r1` to `r5` hold all three of invoice,
  // Acme and renewal and lie within it. `late` came one second after the task, and `other` lacks
  // renewal.
  mail("r1", "x", "Invoice for the Acme renewal", "2025-03-01T09:00:00.000Z");  // exactly 14 days before
  mail("r2", "x", "Acme renewal: invoice attached", created);
  mail("r3", "x", "Acme invoice and renewal terms", "2025-03-14T09:00:00.000Z");
  mail("r4", "x", "renewal invoice for acme", "2025-03-10T09:00:00.000Z");
  mail("r5", "x", "Acme renewal invoice, again", "2025-03-12T09:00:00.000Z");
  mail("late", "x", "Invoice for Acme renewal", "2025-03-15T09:00:01.000Z");
  mail("other", "x", "Acme invoice", "2025-03-14T09:00:00.000Z");
  // An empty history and no source leave the title as the one thing to go by.
  task("t-1", {});
  const Json possible = origin("t-1", "Invoice for Acme renewal", std::nullopt, created);
  ASSERT_EQ(basis(possible), "possible") << possible;
  // Five mails fit and three are answered, so the list is capped. The checks do not depend on
  // which three are chosen.
  ASSERT_EQ(possible["candidates"].size(), 3u);
  for (const Json& c : possible["candidates"]) {
    EXPECT_NE(c["id"], "late");
    EXPECT_NE(c["id"], "other");
  }
}

TEST_F(TaskOriginTest, WithoutTheCloudTheIndexAloneAnswers) {
  mail("m1");
  task("t-1", {R"({"email_id":"m1"})"});
  // With the cloud in reach, the history explains the task. The same question gets a weaker answer
  // in each case below.
  EXPECT_EQ(basis(origin("t-1")), "promoted");

  env_.set("OVEL_LOCAL_ONLY", "1");
  const std::size_t before = api().size();
  EXPECT_EQ(origin("t-1"), Json::object({{"basis", "unknown"}}));
  EXPECT_EQ(origin("t-1", "Follow up", "manual"), Json::object({{"basis", "manual"}}));
  EXPECT_EQ(api().size(), before);

  env_.unset("OVEL_LOCAL_ONLY");
  // A failing cloud does not fail the command; the origin is worked out from what is left.
  cloud_.api().reply("GET", "/v1/tasks/t-1", {.status = 500, .body = "boom"});
  EXPECT_EQ(origin("t-1"), Json::object({{"basis", "unknown"}}));
  sign_out();
  EXPECT_EQ(origin("t-1", "Follow up", "manual"), Json::object({{"basis", "manual"}}));

  // Two ways of having no index: one whose opening failed with a reason, and one that was never
  // opened. The error sentence differs accordingly.
  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("no disk")))));
  IndexCommands never(std::make_shared<store::Index>());
  const std::string args = R"({"id":"t-1","title":"x","createdAt":"2025-03-15T09:00:00.000Z"})";
  // Signed in again so that the unchanged request count is owed to the missing index and not to
  // the missing sign-in.
  sign_in();
  const std::size_t asked = api().size();
  // Unlike a missing cloud, a missing index is an error, and it is raised before the history is
  // requested.
  EXPECT_EQ(failure(closed, "task_origin", args), Json("no disk"));
  EXPECT_EQ(failure(never, "task_origin", args), Json("the local index was never opened"));
  EXPECT_EQ(api().size(), asked);
}

// ---- which cloud -----------------------------------------------------------

TEST_F(CloudCommandsTest, EnvironmentNamesTheHostsAndTheDatabaseBothReport) {
  const hosts::Hosts where = cloud_.hosts();
  EXPECT_EQ(text::dump_json(c_.ok("environment")),
            text::dump_json(Json{{"api", where.api}, {"db", "ovel-test"}, {"id", where.identity}, {"production", true}}));

  // A health answer that names no database gives null for `db`; the command still succeeds.
  cloud_.identity().reply("GET", "/healthz",
                          {.status = 200, .body = R"({"service":"identity"})", .content_type = "application/json"});
  EXPECT_EQ(c_.ok("environment")["db"], Json(nullptr));

  // The host names are known without asking anyone and are still reported. The database name would
  // take a request, so it is null.
  env_.set("OVEL_LOCAL_ONLY", "1");
  const std::size_t before = cloud_.requests().size();
  const Json local = c_.ok("environment");
  EXPECT_EQ(local["db"], Json(nullptr));
  EXPECT_EQ(local["api"], where.api);
  EXPECT_EQ(local["id"], where.identity);
  EXPECT_EQ(cloud_.requests().size(), before);
}

TEST(CloudEnvironment, AnIdentityAddressThatSaysStagingIsNotProduction) {
  testkit::EnvGuard env;
  env.unset("OVEL_LOCAL_ONLY");
  // This test is outside the fixture because its cloud needs another domain, so it sets up its own
  // environment guard and override.
  testkit::FakeCloud staging(testkit::FakeCloud::Options{.domain = "staging.ovel.localhost"});
  auto here = staging.point_here();
  IndexCommands c;
  const Json answer = c.ok("environment");
  EXPECT_EQ(answer["production"], false);
  EXPECT_EQ(answer["db"], "ovel-test");
}

// ---- mail ------------------------------------------------------------------

store::IndexedMessage indexed_row() {
  // The body and the HTML both have white space at their ends, which shows that one is trimmed and
  // the other is not. The next two tests start from this row, and the second overwrites four of
  // its fields.
  return store::IndexedMessage{.id = "imap:acct-1/INBOX/7",
                               .thread_id = "th-7",
                               .subject = "Lunch on Friday?",
                               .from_email = "Ana@Example.com",
                               .from_name = "Ana",
                               .to_emails = {"me@founder.example", "bo@client.example"},
                               .cc_emails = {"cc@client.example"},
                               .received_at = "2026-02-01T10:00:00.000Z",
                               .snippet = "Are you free",
                               .body = "\n  Are you free on Friday?\n  Ana \n",
                               .server_body_state = "available",
                               .body_purged_at = std::nullopt,
                               .is_read = true,
                               .is_starred = false,
                               .has_attachments = true,
                               .importance = 0.25,
                               .direction = "in",
                               .detail_fetched = true,
                               .intent = "ask",
                               .urgency = "low",
                               .needs_reply = true,
                               .analysis_summary = "Ana asks about lunch.",
                               .body_html = " <p>Are you free on Friday?</p> "};
}

TEST(FromIndex, TheRowBecomesTheOneMailRecordWithAllSeventeenKeys) {
  const cloud::EmailDetail d = commands::cloud_data::from_index(indexed_row());
  testkit::expect_golden(std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "golden", "EmailDetail", d);
  // Counted on the JSON form, so a field without a value must still be present as a key.
  EXPECT_EQ(text::to_json(d).size(), 17u);
  // Only the ends are trimmed; the two spaces before the second line stay.
  EXPECT_EQ(d.body_text, "Are you free on Friday?\n  Ana");
  EXPECT_EQ(d.body_html, " <p>Are you free on Friday?</p> ");
  EXPECT_EQ(d.from, (cloud::Sender{.email = "Ana@Example.com", .name = "Ana"}));
  EXPECT_EQ(d.cc, std::vector<cloud::Sender>{commands::cloud_data::sender_of("cc@client.example")});
}

TEST(FromIndex, BodyStateHtmlAndAnalysisFollowWhatTheIndexHolds) {
  struct Case {
    const char* name;
    std::optional<std::string> body;
    std::optional<std::string> server_state;
    std::optional<std::string> html;
    std::optional<bool> needs_reply;
    std::optional<std::string> text;
    std::string state;
    bool html_kept;
  };
  // A body that is not blank makes the state `available`, whatever the server said. Without one
  // the server's word is passed on, even an unknown one such as `odd`, except that `available`
  // would be untrue and becomes `never_stored`, as does no word at all. The no-break space counts
  // as white space, and blank HTML is dropped.
  const Case cases[] = {
      {"a body", "Hi", std::nullopt, "<b>x</b>", false, "Hi", "available", true},
      {"no body, nothing said", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "never_stored",
       false},
      {"white space is no body", " \t\n\u00a0", "purged", "  \n ", std::nullopt, std::nullopt, "purged", false},
      {"available without a body", std::nullopt, "available", std::nullopt, true, std::nullopt, "never_stored", false},
      {"an empty body", "", "odd", std::nullopt, std::nullopt, std::nullopt, "odd", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    store::IndexedMessage m = indexed_row();
    m.body = k.body;
    m.server_body_state = k.server_state;
    m.body_html = k.html;
    m.needs_reply = k.needs_reply;
    const cloud::EmailDetail d = commands::cloud_data::from_index(m);
    EXPECT_EQ(d.body_text, k.text);
    EXPECT_EQ(d.body_state, k.state);
    EXPECT_EQ(d.body_html, k.html_kept ? k.html : std::nullopt);
    // The analysis depends on `needs_reply` being known, not on its being true: the first case has
    // false and still gets one.
    if (k.needs_reply) {
      ASSERT_TRUE(d.analysis);
      EXPECT_EQ(*d.analysis, (cloud::EmailAnalysis{.summary = "Ana asks about lunch.", .intent = "ask",
                                                   .urgency = "low", .needs_reply = *k.needs_reply}));
    } else {
      EXPECT_FALSE(d.analysis) << "stored summary, intent and urgency without needs_reply";
    }
  }
}

TEST_F(CloudCommandsTest, MailOpensFromTheIndexWhenItCanAndFromTheCloudOtherwise) {
  // A row with a body answers whatever its id; no request.
  mail("m-2", "  Hello from the index  ");
  const Json local = c_.ok("email", R"({"id":"m-2"})");
  EXPECT_EQ(local["body_text"], "Hello from the index");
  EXPECT_EQ(local["body_state"], "available");
  // A row with a local id answers from the index even without a body, because the cloud does not
  // have this mail to offer.
  mail("imap:acct/1");
  const Json bodiless = c_.ok("email", R"({"id":"imap:acct/1"})");
  EXPECT_EQ(bodiless["body_text"], Json(nullptr));
  EXPECT_EQ(bodiless["body_state"], "never_stored");
  EXPECT_EQ(bodiless.size(), 17u);
  EXPECT_TRUE(api().empty());

  // A hosted row without a body is the cloud's, and the cloud's failure is
  // the answer; a local id the index lacks goes there too.
  mail("m-9", "   ");
  EXPECT_EQ(failure("email", R"({"id":"m-9"})"), error("NotFound", "Ovel has no such record for this account."));
  EXPECT_EQ(last().target, "/v1/emails/m-9");
  EXPECT_EQ(failure("email", R"({"id":"graph:x"})")["kind"], "NotFound");
  // The colon in the id is escaped in the path too.
  EXPECT_EQ(last().target, "/v1/emails/graph%3Ax");

  // The cloud's HTML body text is made readable; its HTML is passed on.
  const std::string html = "<html><body><div>Hi Fran,</div><p>See you at <b>10</b>.</p></body></html>";
  cloud_.set_mailbox({{{"id", "m-h"}, {"thread_id", "t"}, {"from", {{"email", "sam@clinic.example"}, {"name", nullptr},
                       {"contact_id", nullptr}}}, {"subject", nullptr}, {"snippet", nullptr},
                       {"received_at", "2026-03-01T07:40:00Z"}, {"is_read", false}, {"is_starred", false},
                       {"has_attachments", false}, {"importance_score", nullptr}, {"direction", nullptr},
                       {"analysis", nullptr}, {"to", Json::array()}, {"cc", Json::array()}, {"body_text", html},
                       {"body_html", html}, {"body_state", "available"}, {"body_purged_at", nullptr}}});
  const Json hosted = c_.ok("email", R"({"id":"m-h"})");
  EXPECT_EQ(hosted["body_text"], mailtext::readable(html));
  EXPECT_EQ(hosted["body_text"].get<std::string>().find('<'), std::string::npos) << hosted["body_text"];
  EXPECT_EQ(hosted["body_html"], html);

  // Opening mail works without an index, in contrast to `task_origin`, because the cloud alone can
  // answer it.
  IndexCommands never(std::make_shared<store::Index>());
  EXPECT_EQ(never.ok("email", R"({"id":"m-h"})")["id"], "m-h");
}

// ---- the brief -------------------------------------------------------------

class BriefCommandTest : public CloudCommandsTest {
 protected:
  // The base set-up comes first. Berlin is one hour ahead of UTC on this date, so the local day
  // and the UTC day differ for an hour each night.
  void SetUp() override {
    CloudCommandsTest::SetUp();
    clock_.set_zone(*date::locate_zone("Europe/Berlin"));
  }
  // Stores a brief under its day. `data` replaces the encoded brief with raw text, which is how a
  // test stores one that cannot be read.
  void stored(const std::string& day, std::optional<std::string> data = std::nullopt) {
    const brief::BriefData brief{.headline = std::nullopt, .content = "Sam needs the contract.", .model = "m"};
    auto put = store::put_generated(c_.store(), store::GeneratedDoc{.kind = "brief",
                                                                    .id = day,
                                                                    .for_date = day,
                                                                    .data = data.value_or(text::dump_json(text::to_json(brief))),
                                                                    .generated_at = "2025-03-12T05:00:00.000Z",
                                                                    .updated_at = "2025-03-12T05:00:00.000Z"});
    ASSERT_TRUE(put) << put.error();
  }
};

TEST_F(BriefCommandTest, TodaysLocalBriefIsAnsweredWithoutTheCloudOrASignIn) {
  stored("2025-03-12");
  sign_out();
  const Json b = c_.ok("brief");
  // The id is the day with `local:` in front, and the model that wrote the brief is not part of
  // the answer.
  EXPECT_EQ(text::dump_json(b),
            R"({"id":"local:2025-03-12","for_date":"2025-03-12","headline":null,"content":"Sam needs the contract.",)"
            R"("generated_at":"2025-03-12T05:00:00.000Z","is_today":true})");
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(BriefCommandTest, AnyOtherDaysOrAnUnreadableBriefSendsTheCommandToTheCloud) {
  stored("2025-03-11");
  // This id belongs to the fake cloud's own brief, so seeing it means that the local one was
  // passed over.
  EXPECT_EQ(c_.ok("brief")["id"], "brief-2026-03-01");
  // Today's brief exists but its data does not decode. That is treated like having no brief, not
  // as an error.
  stored("2025-03-12", "not a brief");
  EXPECT_EQ(c_.ok("brief")["id"], "brief-2026-03-01");
  EXPECT_EQ(api().size(), 2u);

  sign_out();
  // The unreadable brief is still stored, so without a sign-in there is nothing left to answer
  // with.
  EXPECT_EQ(failure("brief"), error("NotSignedIn", "not signed in"));
  sign_in();
  // The cloud may have no brief either; that is a null answer and not a failure.
  cloud_.api().reply("GET", "/v1/brief", {.status = 200, .body = R"({"brief":null})", .content_type = "application/json"});
  EXPECT_EQ(c_.ok("brief"), Json(nullptr));
}

TEST_F(BriefCommandTest, TheLocalDayTurnsAtLocalMidnight) {
  stored("2025-03-12");
  clock_.set(*text::parse_rfc3339("2025-03-12T22:59:00.000Z"));  // 23:59 in Berlin
  EXPECT_EQ(c_.ok("brief")["id"], "local:2025-03-12");
  clock_.set(*text::parse_rfc3339("2025-03-12T23:01:00.000Z"));  // 00:01 on the 13th
  // In UTC it is still the 12th, so a comparison by UTC date would wrongly go on answering the
  // stored brief.
  EXPECT_EQ(c_.ok("brief")["id"], "brief-2026-03-01");
}

}  // namespace
}  // namespace ovel::commands
