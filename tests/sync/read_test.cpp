// The hosted mailbox reader against the fake cloud: the row it stores, the
// scope check, the listing's stop rules and failures, the body queue and its
// failures, the events and the run's notes.
#include "sync/read.h"

#include <algorithm>
#include <map>
#include <set>

#include "cloud/records.h"
#include "fixture.h"
#include "ingest/body_tries.h"
#include "store/assistant/facts.h"
#include "store/keys.h"
#include "store/mail/detail.h"
#include "store/mail/skipped.h"
#include "store/mail/upsert.h"
#include "support/endless_body.h"
#include "sync/sentences.h"
#include "text/json_record.h"

namespace ovel::sync {
namespace {

using namespace std::chrono_literals;
using testing::HostedTest;
using testing::mailbox;
using testing::message;

constexpr std::int64_t kDay = 86'400;

cloud::EmailListItem item(std::string_view json) {
  auto r = text::read_json<cloud::EmailListItem>(json);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : cloud::EmailListItem{};
}

constexpr std::string_view kItem = R"({"id":"x-1","thread_id":"t","from":{"email":"Ann@X.io","name":"Ann","contact_id":"c-1"},
  "subject":"S","snippet":"sn","received_at":"2026-03-01T10:30:00.5+01:00","is_read":true,"is_starred":false,
  "has_attachments":true,"importance_score":0.5,"direction":"{}",
  "analysis":{"summary":"sum","intent":"ask","urgency":"high","needs_reply":false}})";

TEST(ToRow, TakesTheListingAndReadsTheDirection) {
  const std::map<std::string, std::optional<std::string>> directions = {
      {"inbound", "in"}, {"outbound", "out"}, {"in", "in"}, {"draft", "draft"},
      {"unknown", std::nullopt}, {"sideways", std::nullopt}, {"Inbound", std::nullopt}};
  for (const auto& [given, stored] : directions) {
    std::string json(kItem);
    json.replace(json.find("{}"), 2, given);
    auto row = to_row(item(json), "org-1");
    ASSERT_TRUE(row) << row.error();
    EXPECT_EQ(row->direction, stored) << given;
    EXPECT_EQ(row->account, "org-1");
    EXPECT_EQ(row->from_email, "Ann@X.io");
    // Any offset and precision is kept in the store's one form of an instant.
    EXPECT_EQ(row->received_at.text(), "2026-03-01T09:30:00.500Z");
    EXPECT_EQ(row->intent, "ask");
    EXPECT_EQ(row->needs_reply, false);
    EXPECT_EQ(row->analysis_summary, "sum");
    EXPECT_EQ(row->importance, 0.5);
  }
  auto bare = item(R"({"id":"x-2","thread_id":"t","from":{"email":"a@x.io"},"received_at":"2026-03-01T10:00:00Z",
    "is_read":false,"is_starred":false,"has_attachments":false})");
  auto row = to_row(bare, "org-1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->direction, std::nullopt);
  EXPECT_EQ(row->intent, std::nullopt);
  EXPECT_EQ(row->urgency, std::nullopt);
  EXPECT_EQ(row->needs_reply, std::nullopt);
  EXPECT_EQ(row->analysis_summary, std::nullopt);

  bare.received_at = "yesterday";
  auto refused = to_row(bare, "org-1");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("cannot store x-2: its received time")) << refused.error();
}

TEST(Describe, IsTheSentenceAlone) {
  EXPECT_EQ(describe(cloud::CloudError::not_signed_in("not signed in")), "not signed in");
}

class Reader : public HostedTest {
 public:
  Result<ingest::SyncReport> run(bool full, bool with_channel = true) {
    auto span = telemetry::Run::root(telemetry::Event::synced, telemetry::Name::of("incremental"));
    return read(with_channel ? sink() : ingest::EventSink{}, auth_, store(), span, full, chief_);
  }
  std::vector<std::string> notes() {
    std::vector<std::string> out;
    auto f = store::facts(store(), 100);
    EXPECT_TRUE(f) << f.error();
    for (auto it = f->rbegin(); it != f->rend(); ++it)
      out.push_back(fmt::format("{}={}", it->name.value_or(""), it->n.value_or(-1)));
    return out;
  }
  std::string count(std::string_view where = "1") {
    return text(fmt::format("SELECT COUNT(*) FROM messages WHERE {}", where));
  }
  // Stores the listed form of `messages` as if an earlier run had.
  void already_indexed(const std::vector<text::Json>& messages) {
    std::vector<store::NewMessage> rows;
    for (const auto& m : messages) {
      text::Json listed = m;
      for (const char* k : {"to", "cc", "body_text", "body_html", "body_state", "body_purged_at"}) listed.erase(k);
      auto parsed = text::from_json<cloud::EmailListItem>(listed);
      ASSERT_TRUE(parsed) << parsed.error();
      auto r = to_row(*parsed, "org-1");
      ASSERT_TRUE(r);
      rows.push_back(*r);
    }
    ASSERT_TRUE(store::upsert_messages(store(), rows));
  }

  std::vector<std::string> chief_calls_;
  ChiefOfStaff chief_{
      .rehome = [this](store::Store&, std::string_view a) { chief_calls_.push_back(fmt::format("rehome {}", a)); return Status{}; },
      .ensure = [this](store::Store&, std::string_view a) { chief_calls_.push_back(fmt::format("ensure {}", a)); return Status{}; }};
};

TEST_F(Reader, WithoutTheReadScopeWritesOnlyTheAccountAndOwner) {
  text::Json account = testkit::FakeCloud::default_account();
  account["scopes"] = {"ovel.tasks", "ovel.email.read.all", "OVEL.EMAIL.READ"};
  account["user"]["emails"] = text::Json::array();
  cloud_.set_account(account);
  const std::string keys = "SELECT group_concat(key) FROM (SELECT key FROM sync_state ORDER BY key)";
  const std::string before = text(keys);

  auto report = run(false);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(),
            "this session was signed in before Ovel could read mail. Sign out and in again to grant ovel.email.read");
  EXPECT_EQ(get(store::key::kAccountId), "org-1");
  EXPECT_EQ(get(store::key::kOwnerEmails), "fran@example.com");
  EXPECT_EQ(text(keys), before.empty() || before == "<null>" ? "account.id,owner.emails" : "account.id,owner.emails," + before);
  EXPECT_TRUE(listings().empty());
  EXPECT_TRUE(chief_calls_.empty());
  EXPECT_TRUE(events_.empty());
}

TEST_F(Reader, ASmallMailboxGivesItsEventsAndReportWithOrWithoutAChannel) {
  auto report = run(false);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(chief_calls_, (std::vector<std::string>{"rehome org-1", "ensure org-1"}));
  EXPECT_EQ(get(store::key::kOwnerEmails), "fran@example.com,fran@founders.example");
  EXPECT_EQ(listings(), (std::vector<std::string>{"/v1/emails?limit=100"}));
  const std::string done = text::dump_json(text::Json(ingest::SyncEvent(ingest::SyncEvent::Done{*report})));
  EXPECT_EQ(events_, (std::vector<std::string>{
                         R"({"kind":"page","page":1,"seen":2,"inserted":2,"updated":0})",
                         R"({"kind":"body","fetched":1,"of":2})",
                         R"({"kind":"body","fetched":2,"of":2})",
                         R"({"kind":"chains","chains":2,"largest":1,"singletons":2,"thread_fallbacks":0,"summaries_invalidated":0})",
                         done}));
  EXPECT_EQ(done, R"({"kind":"done","report":{"account":"org-1","pages":1,"seen":2,"inserted":2,"updated":0,)"
                  R"("bodiesFetched":2,"bodiesRescued":0,"bodiesGone":0,"classified":2,"chains":2,"largestChain":1,)"
                  R"("singletons":2,"threadFallbacks":0,"truncated":false,"recovered":[],"flagsChanged":0,"skipped":0}})");
  // The hosted id is the index id; the contact id is not kept anywhere.
  EXPECT_EQ(text("SELECT direction || ' ' || intent || ' ' || needs_reply FROM messages WHERE id = 'm-2'"), "in ask 1");
  EXPECT_EQ(text("SELECT COUNT(*) FROM messages WHERE intent IS NULL AND id = 'm-1'"), "1");
  EXPECT_EQ(text("SELECT received_at FROM messages WHERE id = 'm-2'"), "2026-03-01T07:40:00.000Z");
  EXPECT_EQ(text("SELECT server_body_state FROM messages WHERE id = 'm-1'"), "purged");
  EXPECT_EQ(notes(), (std::vector<std::string>{"listed=2", "classified=2", "bodies=2"}));
  EXPECT_EQ(get(store::key::kEmailsLastPassAt), "2026-03-01T09:00:00.000Z");
  EXPECT_EQ(get(key::kLastFullPassAt), std::nullopt);

  // The same run again without a channel: the same report but for what is
  // now known.
  events_.clear();
  auto again = run(true, false);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(again->updated, 2u);
  EXPECT_EQ(again->inserted, 0u);
  EXPECT_EQ(get(key::kLastFullPassAt), "2026-03-01T09:00:00.000Z");
}

TEST_F(Reader, AnIncrementalListingStopsAfterTwoQuietPagesAndAFullOneWalksOn) {
  auto box = mailbox(600);
  cloud_.set_mailbox(box);
  no_bodies(box);
  already_indexed({box.begin() + 100, box.begin() + 300});

  auto incremental = run(false);
  ASSERT_TRUE(incremental) << incremental.error();
  EXPECT_EQ(listings(), (std::vector<std::string>{"/v1/emails?limit=100", "/v1/emails?cursor=100&limit=100",
                                                  "/v1/emails?cursor=200&limit=100"}));
  EXPECT_EQ(incremental->pages, 3u);
  EXPECT_EQ(incremental->seen, 300u);
  EXPECT_EQ(incremental->inserted, 100u);
  EXPECT_EQ(incremental->updated, 200u);
  EXPECT_FALSE(incremental->truncated);

  auto before = listings().size();
  auto full = run(true);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(listings().size() - before, 6u);
  EXPECT_EQ(full->pages, 6u);
  EXPECT_EQ(full->inserted, 300u);
  EXPECT_FALSE(full->truncated);  // the last page carried no next cursor
  EXPECT_EQ(count(), "600");
}

TEST_F(Reader, AnIncrementalRunThatReachesItsLastPageWithMoreToComeIsTruncated) {
  cloud_.set_mailbox(mailbox(4100));
  no_bodies(mailbox(4100));
  auto report = run(false);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->pages, 40u);
  EXPECT_TRUE(report->truncated);

  // An empty page ends the listing without truncating it.
  cloud_.set_mailbox({});
  auto empty = run(false);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->pages, 1u);
  EXPECT_FALSE(empty->truncated);
}

TEST_F(Reader, AFailedFirstPageEndsTheRunAfterOneTrouble) {
  cloud_.set_mailbox(mailbox(500));
  cloud_.fail_page(0, 500);
  auto failed = run(false);
  ASSERT_FALSE(failed);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], text::dump_json(text::Json{{"kind", "trouble"}, {"step", "list"}, {"message", failed.error()}}));
  EXPECT_EQ(count(), "0");
  EXPECT_EQ(get(store::key::kEmailsLastPassAt), std::nullopt);

}

TEST_F(Reader, ALaterPageThatFailsTruncatesTheListingAndTheRunGoesOn) {
  cloud_.set_mailbox(mailbox(500));
  no_bodies(mailbox(500));
  cloud_.fail_page(200, 503);
  auto truncated = run(true);
  ASSERT_TRUE(truncated) << truncated.error();
  EXPECT_TRUE(truncated->truncated);
  EXPECT_EQ(truncated->pages, 2u);
  EXPECT_EQ(count(), "200");
  EXPECT_GT(truncated->chains, 0u);
  EXPECT_EQ(bodies_asked().size(), 1u);
  EXPECT_NE(get(key::kLastFullPassAt), std::nullopt);
  std::vector<std::string> troubles;
  for (const auto& e : events_)
    if (e.starts_with(R"({"kind":"trouble")")) troubles.push_back(e.substr(0, 32));
  EXPECT_EQ(troubles, (std::vector<std::string>{R"({"kind":"trouble","step":"list",)", R"({"kind":"trouble","step":"body",)"}));
  EXPECT_TRUE(events_.back().starts_with(R"({"kind":"done")"));
}

// A message whose received time does not read costs only itself: the
// pages around it are stored, it is counted and listed with why, and the
// listing walks on past its page (before, every run failed at that page and
// began again at page 1).
TEST_F(Reader, AMessageWhoseReceivedTimeDoesNotReadIsLeftOutAndListed) {
  auto box = mailbox(250);
  box[150]["received_at"] = "the day before yesterday";
  cloud_.set_mailbox(box);
  no_bodies(box);
  auto report = run(true);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->pages, 3u);
  EXPECT_EQ(report->skipped, 1u);
  EXPECT_EQ(count(), "249");
  EXPECT_EQ(count("id = 'h-0150'"), "0");
  auto listed = store::skipped_messages(store(), "org-1");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, "h-0150");
  EXPECT_EQ((*listed)[0].folder, std::nullopt);
  EXPECT_TRUE((*listed)[0].reason.starts_with("cannot store h-0150: its received time")) << (*listed)[0].reason;
  EXPECT_TRUE(events_.back().starts_with(R"({"kind":"done")"));

  // The next run leaves it out again, and the list still names it once and
  // the run counts nothing new.
  auto again = run(true);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->skipped, 0u);
  listed = store::skipped_messages(store(), "org-1");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1u);
}

// A message or a listing page whose answer never ends is read to the page's
// cap and no further: a message that never ends is the run's body trouble
// and the run goes on; a first page that never ends ends the run with the
// sentence; a refusal that never ends is quoted from what its cap took.
TEST_F(Reader, AMessageOrAPageThatNeverEndsIsReadToItsCap) {
  const std::string too_long = "the answer from Ovel went past 32 MiB without ending, so the rest was not read";
  cloud_.set_mailbox({message(1, std::chrono::seconds(kDay))});
  {
    testkit::EndlessBody endless({.opening = R"({"email":{"id":")"});
    cloud_.api().route("GET", "/v1/emails/h-0001", endless.handler(cloud_.http()));
    auto report = run(false);
    ASSERT_TRUE(report) << report.error().substr(0, 1000);
    EXPECT_EQ(report->bodies_fetched, 0u);
    const std::string trouble = text::dump_json(text::Json{{"kind", "trouble"}, {"step", "body"}, {"message", too_long}});
    EXPECT_EQ(std::ranges::count(events_, trouble), 1);
    EXPECT_TRUE(events_.back().starts_with(R"({"kind":"done")"));
    EXPECT_TRUE(endless.wait_gone(10s));
    EXPECT_LT(endless.bytes_sent(), (32u << 20) + testkit::kInFlight);
  }
  {
    testkit::EndlessBody endless({.opening = R"({"emails":[{"id":")"});
    cloud_.api().route("GET", "/v1/emails", endless.handler(cloud_.http()));
    auto failed = run(false);
    ASSERT_FALSE(failed);
    ASSERT_LT(failed.error().size(), 1000u);
    EXPECT_EQ(failed.error(), too_long);
    EXPECT_TRUE(endless.wait_gone(10s));
    EXPECT_LT(endless.bytes_sent(), (32u << 20) + testkit::kInFlight);
  }
  {
    testkit::EndlessBody endless({.status = 500, .opening = "database down: "});
    cloud_.api().route("GET", "/v1/emails", endless.handler(cloud_.http()));
    auto failed = run(false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "database down: " + std::string(200 - 15, 'x'));
    EXPECT_TRUE(endless.wait_gone(10s));
    EXPECT_LT(endless.bytes_sent(), testkit::kInFlight);
  }
}

TEST_F(Reader, TheBodyQueueRescuesWhatIsAboutToBePurgedFirst) {
  // Newest first: 1 day, 20 days (missing), 26 and 30 days (at risk), 33
  // days (past the floor).
  std::vector<text::Json> box = {message(1, std::chrono::seconds(1 * kDay)), message(2, std::chrono::seconds(20 * kDay)),
                                 message(3, std::chrono::seconds(26 * kDay)), message(4, std::chrono::seconds(30 * kDay)),
                                 message(5, std::chrono::seconds(33 * kDay))};
  cloud_.set_mailbox(box);
  cloud_.fail_message("h-0004", 404);
  auto report = run(false);
  ASSERT_TRUE(report) << report.error();
  // At risk oldest first, then the rest newest first.
  EXPECT_EQ(bodies_asked(), (std::vector<std::string>{"h-0004", "h-0003", "h-0001", "h-0002", "h-0005"}));
  EXPECT_EQ(report->bodies_rescued, 1u);
  EXPECT_EQ(report->bodies_gone, 1u);
  EXPECT_EQ(report->bodies_fetched, 4u);
  std::vector<std::string> bodies;
  for (const auto& e : events_)
    if (e.starts_with(R"({"kind":"body")")) bodies.push_back(e);
  EXPECT_EQ(bodies, (std::vector<std::string>{R"({"kind":"body","fetched":2,"of":5})", R"({"kind":"body","fetched":3,"of":5})",
                                              R"({"kind":"body","fetched":4,"of":5})", R"({"kind":"body","fetched":5,"of":5})"}));
  EXPECT_EQ(text("SELECT server_body_state FROM messages WHERE id = 'h-0004'"), "not_found");
  auto n = notes();
  EXPECT_NE(std::ranges::find(n, "bodies=4"), n.end());
  EXPECT_NE(std::ranges::find(n, "rescued=1"), n.end());
}

TEST_F(Reader, APurgedMessageMovesTheHorizonAndARateLimitStopsTheBodies) {
  std::vector<text::Json> box = {message(1, std::chrono::seconds(1 * kDay)), message(2, std::chrono::seconds(27 * kDay)),
                                 message(3, std::chrono::seconds(28 * kDay), "purged"),
                                 message(4, std::chrono::seconds(29 * kDay))};
  box[2]["body_text"] = nullptr;
  cloud_.set_mailbox(box);
  already_indexed(box);
  ASSERT_TRUE(store::set_detail(store(), {.id = "h-0003", .server_body_state = "purged"}));
  cloud_.fail_message("h-0001", 429);

  auto report = run(false);
  ASSERT_TRUE(report) << report.error();
  // 29 days is before the newest purged message: not at risk, and it comes
  // after the newer missing one.
  EXPECT_EQ(bodies_asked(), (std::vector<std::string>{"h-0002", "h-0001"}));
  EXPECT_EQ(report->bodies_rescued, 1u);
  EXPECT_EQ(report->bodies_fetched, 1u);
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(std::ranges::count_if(events_, [](const std::string& e) { return e.starts_with(R"({"kind":"trouble","step":"body")"); }), 1);
  EXPECT_TRUE(events_.back().starts_with(R"({"kind":"done")"));
}

// A message the service keeps refusing costs only itself: every other body
// comes in the same run, the refusal is counted against it, later runs try
// it after the others, and after three runs it is given up, listed among the
// messages left out once, and not asked for until a week has passed. A
// refusal of any status but those that hold for every message counts so.
TEST_F(Reader, AMessageTheServiceKeepsRefusingCostsOnlyItself) {
  auto box = mailbox(7);
  box.back()["received_at"] = "the day before yesterday";  // left out by the listing, every run
  const std::vector<std::pair<std::string, int>> refusing = {{"h-0001", 500}, {"h-0002", 400}, {"h-0004", 409}};
  for (const auto& [id, status] : refusing) cloud_.fail_message(id, status);
  // Without the seventh, so that a later run has a new message to fetch.
  std::vector<text::Json> first(box.begin(), box.begin() + 5);
  first.push_back(box.back());
  cloud_.set_mailbox(first);

  auto tries = [&] {
    std::map<std::string, std::uint32_t> out;
    auto f = store::failed_bodies(store(), "org-1");
    EXPECT_TRUE(f) << f.error();
    if (f)
      for (const auto& [id, failure] : *f) out[id] = failure.tries;
    return out;
  };
  auto left_out = [&] {
    std::vector<std::string> out;
    auto listed = store::skipped_messages(store(), "org-1");
    EXPECT_TRUE(listed) << listed.error();
    if (listed)
      for (const auto& m : *listed) out.push_back(m.id + ": " + m.reason);
    return out;
  };
  auto troubles = [&] {
    return std::ranges::count_if(
        events_, [](const std::string& e) { return e.starts_with(R"({"kind":"trouble","step":"body")"); });
  };
  std::size_t asked_before = 0;
  auto asked = [&] {
    auto all = bodies_asked();
    std::vector<std::string> since(all.begin() + static_cast<std::ptrdiff_t>(asked_before), all.end());
    asked_before = all.size();
    return since;
  };

  // A run that ends on a failure asks the service for a text that came
  // before the failure counts.
  auto one = run(false);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(asked(), (std::vector<std::string>{"h-0000", "h-0001", "h-0002", "h-0003", "h-0004", "h-0000"}));
  EXPECT_EQ(one->bodies_fetched, 2u);
  EXPECT_EQ(one->skipped, 1u);  // the listing's
  EXPECT_EQ(troubles(), 3);
  EXPECT_EQ(tries(), (std::map<std::string, std::uint32_t>{{"h-0001", 1}, {"h-0002", 1}, {"h-0004", 1}}));
  EXPECT_TRUE(events_.back().starts_with(R"({"kind":"done")"));

  // A new message comes first, though the store's order puts it last.
  cloud_.set_mailbox(box);
  // Three failures in a row ask the service for a text it sent (the one
  // that came this run) before they count.
  auto two = run(false);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(asked(), (std::vector<std::string>{"h-0005", "h-0001", "h-0002", "h-0004", "h-0005"}));
  EXPECT_EQ(two->bodies_fetched, 1u);
  EXPECT_EQ(two->skipped, 0u);
  EXPECT_EQ(tries(), (std::map<std::string, std::uint32_t>{{"h-0001", 2}, {"h-0002", 2}, {"h-0004", 2}}));

  auto three = run(false);
  ASSERT_TRUE(three) << three.error();
  const auto third = asked();
  ASSERT_EQ(third.size(), 4u) << "three, and one the index holds to check with";
  EXPECT_EQ(std::vector<std::string>(third.begin(), third.begin() + 3),
            (std::vector<std::string>{"h-0001", "h-0002", "h-0004"}));
  EXPECT_EQ(three->skipped, 3u);
  const std::string given_up = "its text could not be fetched in 3 tries, and is tried again a week later: ";
  auto listed = left_out();
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_TRUE(listed[0].starts_with("h-0006: cannot store h-0006")) << listed[0];
  EXPECT_EQ(std::vector<std::string>(listed.begin() + 1, listed.end()),
            (std::vector<std::string>{
                "h-0001: " + given_up + "the message could not be read",
                "h-0002: " + given_up + "the message could not be read",
                "h-0004: " + given_up + "Someone changed this task somewhere else. Reloading to pick it up."}));

  // Resting: not asked for, counted nowhere again.
  auto four = run(false);
  ASSERT_TRUE(four) << four.error();
  EXPECT_EQ(asked(), std::vector<std::string>{});
  EXPECT_EQ(four->skipped, 0u);
  EXPECT_EQ(left_out().size(), 4u);

  // A week on they are tried again; one comes in and is no longer left out,
  // the others are listed once still, with their new count.
  clock_.advance(ingest::kBodyRetryAfter + 1h);
  cloud_.mend_message("h-0001");
  auto later = run(false);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(asked(), (std::vector<std::string>{"h-0001", "h-0002", "h-0004", "h-0001"}));
  EXPECT_EQ(later->bodies_fetched, 1u);
  EXPECT_EQ(later->skipped, 0u);
  EXPECT_EQ(tries(), (std::map<std::string, std::uint32_t>{{"h-0002", 4}, {"h-0004", 4}}));
  listed = left_out();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_TRUE(listed[1].starts_with("h-0002: its text could not be fetched in 4 tries")) << listed[1];
  EXPECT_EQ(text("SELECT body FROM messages WHERE id = 'h-0001'"), "Body 1");
}

// Failures that are not the message's stop the bodies and cost no message
// anything: a lapsed sign-in, a missing permission and a rate limit at once;
// a service that cannot answer just now after three in a row. What was not
// reached stays queued for the next run.
TEST_F(Reader, FailuresThatHoldForEveryMessageStopTheBodiesWithTheRestQueued) {
  struct Case {
    int status;
    std::vector<std::string> failing;
    std::vector<std::string> asked;
  };
  // The service's failures three in a row ask it for a text it sent this
  // run; it comes here, so the loop goes on past them.
  const std::vector<Case> cases = {
      {401, {"h-0001"}, {"h-0000", "h-0001"}},
      {403, {"h-0001"}, {"h-0000", "h-0001"}},
      {429, {"h-0001"}, {"h-0000", "h-0001"}},
      {503, {"h-0001", "h-0002", "h-0003"}, {"h-0000", "h-0001", "h-0002", "h-0003", "h-0000", "h-0004", "h-0005"}},
      {503, {"h-0001", "h-0003"}, {"h-0000", "h-0001", "h-0002", "h-0003", "h-0004", "h-0005"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} for {}", c.status, fmt::join(c.failing, ",")));
    // A mailbox of its own for each case.
    std::vector<text::Json> box;
    for (int i = 0; i < 6; ++i) {
      text::Json m = message(i, std::chrono::seconds(86'400 + 60 * i));
      m["id"] = fmt::format("c{}-h-{:04}", n, i);
      box.push_back(m);
    }
    auto id = [&](const std::string& short_id) { return fmt::format("c{}-{}", n, short_id); };
    cloud_.set_mailbox(box);
    for (const auto& f : c.failing) cloud_.fail_message(id(f), c.status);
    const std::size_t before = bodies_asked().size();
    auto report = run(false);
    ASSERT_TRUE(report) << report.error();
    const auto all = bodies_asked();
    std::vector<std::string> want;
    for (const auto& a : c.asked) want.push_back(id(a));
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), want);
    EXPECT_EQ(report->bodies_fetched, std::set<std::string>(c.asked.begin(), c.asked.end()).size() - c.failing.size());
    auto f = store::failed_bodies(store(), "org-1");
    ASSERT_TRUE(f) << f.error();
    EXPECT_TRUE(f->empty());
    EXPECT_EQ(count(fmt::format("id LIKE 'c{}-%' AND body IS NULL", n)),
              std::to_string(box.size() - report->bodies_fetched));
    EXPECT_TRUE(events_.back().starts_with(R"({"kind":"done")"));
    // Once the service answers again, the next run fetches the rest.
    for (const auto& fid : c.failing) cloud_.mend_message(id(fid));
    auto next = run(false);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(count(fmt::format("id LIKE 'c{}-%' AND body IS NULL", n)), "0");
    ++n;
  }
}

// A service that fails every text costs no message anything, run after run:
// a 500 it does not explain, and a 502 or 504 from a gateway before it
// (explained or not), are the service's, and a run in which no text came
// counts none of them. Once it answers again every text comes.
TEST_F(Reader, AServiceThatFailsEveryTextCostsNoMessageAnything) {
  struct Case {
    int status;
    std::optional<std::string> page;  // none: the service's own {"error"}
  };
  const std::vector<Case> cases = {{500, "<html><body>Internal Server Error</body></html>"},
                                   {502, std::nullopt},
                                   {504, "upstream request timeout"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    std::vector<text::Json> box;
    for (int i = 0; i < 6; ++i) {
      text::Json m = message(i, std::chrono::seconds(86'400 + 60 * i));
      m["id"] = fmt::format("d{}-h-{:04}", n, i);
      box.push_back(m);
    }
    cloud_.set_mailbox(box);
    for (const auto& m : box) {
      if (c.page) cloud_.fail_message(m["id"], c.status, *c.page);
      else cloud_.fail_message(m["id"], c.status);
    }
    for (int pass = 0; pass < 3; ++pass) {
      auto report = run(false);
      ASSERT_TRUE(report) << report.error();
      EXPECT_EQ(report->bodies_fetched, 0u);
      EXPECT_EQ(report->skipped, 0u);
    }
    auto f = store::failed_bodies(store(), "org-1");
    ASSERT_TRUE(f) << f.error();
    EXPECT_TRUE(f->empty()) << f->begin()->first << " was counted";
    for (const auto& m : box) cloud_.mend_message(m["id"]);
    auto healed = run(false);
    ASSERT_TRUE(healed) << healed.error();
    EXPECT_EQ(count(fmt::format("id LIKE 'd{}-%' AND body IS NULL", n)), "0");
    ++n;
  }
}

TEST_F(Reader, TwoHundredAtRiskBodiesLeaveNoRoomForOthers) {
  std::vector<text::Json> box = {message(0, std::chrono::seconds(1 * kDay))};
  for (int i = 1; i <= 210; ++i) box.push_back(message(i, std::chrono::seconds(26 * kDay + 60 * i)));
  cloud_.set_mailbox(box);
  already_indexed(box);
  auto report = run(false);
  ASSERT_TRUE(report) << report.error();
  const auto asked = bodies_asked();
  EXPECT_EQ(asked.size(), 200u);
  EXPECT_EQ(std::ranges::find(asked, "h-0000"), asked.end());
  EXPECT_EQ(asked.front(), "h-0210");  // oldest first
  EXPECT_EQ(report->bodies_rescued, 200u);
}

}  // namespace
}  // namespace ovel::sync
