// The pull and whole runs against the fake cloud: the watermark, own items,
// repeated items, a store failure mid-page, refused pages; the run's plan
// check and sentence, its record, the sync status; and a brief another
// computer pushed.
#include "gensync/pass.h"

#include <gtest/gtest.h>

#include "devices/registration.h"
#include "gensync/sentences.h"
#include "gensync_fixture.h"
#include "net/client.h"
#include "net/request.h"
#include "text/regex.h"

namespace ovel::gensync {
namespace {

using testing::SyncTest;

// The sentence is chosen in a fixed order: a trouble wins over the counts, and the counts are
// given for a paid run. The refused part is added when some items were refused, so the first
// expectation, with `refused` left at zero, ends at "received".
TEST(SyncRunSays, TheTroubleTheCountsOrThePlan) {
  EXPECT_EQ((SyncRun{.paid = true, .pushed = 12, .pulled = 3}).says(), "12 sent, 3 received");
  EXPECT_EQ((SyncRun{.paid = true, .pushed = 12, .pulled = 3, .refused = 100}).says(),
            "12 sent, 3 received, 100 refused by Ovel");
  // A default run has no trouble and `paid` false, so it falls through to the plan sentence,
  // whatever its counts.
  EXPECT_EQ(SyncRun{}.says(), "Registered this computer; syncing is part of the paid plan");
  EXPECT_EQ((SyncRun{.paid = true, .trouble = "Could not sync: x"}).says(), "Could not sync: x");
}

// The stored watermark is text and has to parse as a whole, so a space at either end or a lone
// sign gives 0. A number too large for 64 bits also gives 0 rather than being clamped:
// 9223372036854775807 is kept, while one more starts the pull over. The smallest negative value
// still fits and is returned as it is.
TEST(ReadSince, OnlyASignAndDigits) {
  const std::pair<std::optional<std::string>, std::int64_t> cases[] = {
      {std::nullopt, 0},
      {"", 0},
      {"abc", 0},
      {" 5", 0},
      {"5 ", 0},
      {"+5", 5},
      {"-7", -7},
      {"+", 0},
      {"42", 42},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [stored, want] : cases) EXPECT_EQ(read_since(stored), want) << stored.value_or("<none>");
}

// Adds to the fixture what the pull tests need: items that another device put in the fake, the
// pull requests as sent, and the number of rows that reached `sync_items`.
class PassTest : public SyncTest {
 protected:
  // An envelope of another computer's.
  static text::Json item(const std::string& kind, const std::string& id, const std::string& updated) {
    // The id doubles as the text in `data`, so a stored row can be traced to its item. The device
    // fields and `seq` are absent here; a test that writes a page by hand must add them.
    return {{"kind", kind},          {"id", id},         {"for_date", nullptr},   {"generated_at", updated},
            {"updated_at", updated}, {"deleted", false}, {"data", {{"text", id}}}};
  }
  // Ids are the prefix and four digits, so `seed(3)` gives s0000, s0001 and s0002. The default
  // device is not this computer's, which makes a pull store the items; passing this computer's own
  // id makes it skip them.
  void seed(int n, const std::string& device = "d-other", const std::string& prefix = "s") {
    for (int i = 0; i < n; ++i)
      cloud_.seed_sync_item(item("summary", fmt::format("{}{:04}", prefix, i), "2026-03-01T07:00:00.000Z"), device,
                            "Studio iMac");
  }
  // Returns whole targets with their query, since `since` and `limit` are what the tests check.
  // The list grows over all runs of a test, so a later run's requests are found at the end.
  std::vector<std::string> pull_targets() const {
    std::vector<std::string> out;
    for (const auto& r : api_requests())
      if (r.path == "/v1/sync/pull") out.push_back(r.target);
    return out;
  }
  std::int64_t stored_items() { return std::stoll(testkit::read_text(store(), "SELECT count(*) FROM sync_items")); }
};

// The clock is moved off the whole second to show that `at` keeps its milliseconds. The push comes
// before the pull in the run, which is why the summary just sent is already on the page that comes
// back.
TEST_F(PassTest, APaidRunRegistersPushesPullsAndRecordsItself) {
  clock_.advance(123ms);
  summarise("chain-1", "They agreed on Tuesday.");
  seed(3);
  SyncRun run = pass(auth_, store());
  EXPECT_EQ(run.trouble, std::nullopt);
  EXPECT_TRUE(run.paid);
  EXPECT_EQ(run.at, "2026-03-01T08:00:00.123+00:00");
  ASSERT_EQ(cloud_.devices().size(), 1u);
  EXPECT_EQ(run.device_name, cloud_.devices()[0]["name"]);
  EXPECT_EQ(run.pushed, 1u);
  EXPECT_EQ(run.pulled, 3u) << "its own summary came back in the pull and was skipped";
  EXPECT_EQ(run.says(), "1 sent, 3 received");
  EXPECT_EQ(stored_items(), 3);
  EXPECT_EQ(pull_targets(), (std::vector<std::string>{"/v1/sync/pull?since=0&limit=200"}));
  // The watermark covers skipped items too: three seeded items and the summary pushed by this run
  // make 4, though just three rows were stored.
  EXPECT_EQ(state(kPullSinceKey), "4");

  // The test calls `record` itself with the finished run, and the last-run key is read back after
  // that.
  record(store(), run);
  const auto last = state(kLastRunKey).value_or("");
  // The full match fixes the order of the keys and the explicit null for no trouble. The device
  // name is matched by a pattern because the test does not choose it.
  EXPECT_TRUE(
      text::Regex::compile(R"(^\{"at":"2026-03-01T08:00:00\.123\+00:00","deviceName":"[^"]+","paid":true,"pushed":1,)"
                           R"("stale":0,"pulled":3,"refused":0,"more":false,"trouble":null\}$)")
          .value()
          .full_match(last))
      << last;
}

TEST_F(PassTest, TheRunStopsAtItsFirstFailure) {
  // Registration refused: nothing else asked.
  cloud_.api().reply("POST", "/v1/devices", {.status = 500, .body = R"({"error":"down"})"});
  // The trouble is the classified error behind a fixed prefix. With no device and no plan known
  // yet, the name stays empty and `paid` stays false; the single request is the registration.
  SyncRun failed = pass(auth_, store());
  EXPECT_EQ(failed.trouble, "Could not sync: " + cloud::classify(500, R"({"error":"down"})").message);
  EXPECT_EQ(failed.device_name, std::nullopt);
  EXPECT_FALSE(failed.paid);
  EXPECT_EQ(api_requests().size(), 1u);
}

TEST_F(PassTest, AFreePlanRegistersAndStops) {
  summarise("chain-1", "They agreed on Tuesday.");
  // A null tier is treated like the free one: neither is a failure, and both leave the computer
  // registered. The summary written above gives a push something to send, so its absence is due to
  // the plan.
  for (text::Json tier : {text::Json("free"), text::Json(nullptr)}) {
    auto account = testkit::FakeCloud::default_account();
    account["tier"] = tier;
    cloud_.set_account(account);
    SyncRun run = pass(auth_, store());
    EXPECT_EQ(run.trouble, std::nullopt);
    EXPECT_FALSE(run.paid);
    EXPECT_TRUE(run.device_name);
    EXPECT_EQ(run.says(), "Registered this computer; syncing is part of the paid plan");
  }
  // The request log spans both tiers, so one loop after them covers both runs.
  for (const auto& r : api_requests()) EXPECT_FALSE(r.path.starts_with("/v1/sync/")) << r.target;
}

// A run is capped at ten pages of 200 items. Of 2200 items the first run takes 2000, reports
// `more` and leaves the watermark at 2000; the second fetches the eleventh page with the last 200.
TEST_F(PassTest, TenPagesARunAndTheNextStartsWhereItStopped) {
  seed(2200);
  SyncRun first = pass(auth_, store());
  ASSERT_EQ(first.trouble, std::nullopt);
  EXPECT_TRUE(first.more);
  EXPECT_EQ(first.pulled, 2000u);
  EXPECT_EQ(pull_targets().size(), 10u);
  // The second page asks from 200, the last sequence of the first page, so the pages neither
  // overlap nor leave a gap.
  EXPECT_EQ(pull_targets()[1], "/v1/sync/pull?since=200&limit=200");
  EXPECT_EQ(state(kPullSinceKey), "2000");

  SyncRun second = pass(auth_, store());
  EXPECT_FALSE(second.more);
  EXPECT_EQ(second.pulled, 200u);
  EXPECT_EQ(pull_targets().size(), 11u);
  EXPECT_EQ(pull_targets()[10], "/v1/sync/pull?since=2000&limit=200");
}

TEST_F(PassTest, OwnItemsAreSkippedAndTheWatermarkOnlyMovesForward) {
  // Registering first yields the id under which the items are seeded. The run has to come back to
  // the same device, or it would take the five items for another computer's.
  const std::string own = devices::register_device(auth_, store()).value().id;
  seed(5, own);
  SyncRun run = pass(auth_, store());
  EXPECT_EQ(run.pulled, 0u);
  EXPECT_EQ(stored_items(), 0);
  // Nothing was stored, yet the watermark moves to 5; otherwise a run would fetch its own items
  // again and again.
  EXPECT_EQ(state(kPullSinceKey), "5");

  // A page whose next_since is not above the watermark leaves it; one item
  // twice on a page counts once.
  text::Json repeated = item("brief", "2026-03-01", "2026-03-01T06:00:00.000Z");
  // These are the fields `item` leaves out and a pulled envelope carries.
  repeated.update({{"seq", 1}, {"device_id", "d-other"}, {"device_name", "Studio iMac"}});
  const std::string twice = text::dump_json(repeated);
  cloud_.api().reply("GET", "/v1/sync/pull",
                     {.status = 200,
                      .body = R"({"items":[)" + twice + "," + twice + R"(],"next_since":3,"has_more":false})",
                      .content_type = "application/json"});
  // The page says 3 while the watermark stands at 5, and 5 stays, since going back would fetch old
  // items again. The second copy of the brief changes nothing in the store and so adds nothing to
  // `pulled`.
  SyncRun again = pass(auth_, store());
  EXPECT_EQ(again.trouble, std::nullopt);
  EXPECT_EQ(again.pulled, 1u);
  EXPECT_EQ(state(kPullSinceKey), "5");
  EXPECT_EQ(pull_targets().back(), "/v1/sync/pull?since=5&limit=200");

  // A stored watermark that is not a number pulls from 0; "+5" from 5.
  for (const auto& [stored, sent] : {std::pair{"abc", "0"}, std::pair{" 5", "0"}, std::pair{"+5", "5"}}) {
    set_state(kPullSinceKey, stored);
    (void)pass(auth_, store());
    // The number is parsed and written out again, so a stored "+5" goes out as 5 and the sign
    // never reaches the query.
    EXPECT_EQ(pull_targets().back(), fmt::format("/v1/sync/pull?since={}&limit=200", sent)) << stored;
  }
}

TEST_F(PassTest, AStoreFailureMidPageKeepsWhatCameBeforeAndTheWatermark) {
  seed(3);
  // SQLite ties a TEMP trigger to the connection that made it, so it must be created on the one
  // that stores pulled items. It aborts the insert of s0001 alone, after s0000 is already in.
  testkit::writer_exec(store(),
                       "CREATE TEMP TRIGGER refuse_s0001 BEFORE INSERT ON sync_items WHEN NEW.id = 's0001' "
                       "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
  SyncRun run = pass(auth_, store());
  ASSERT_TRUE(run.trouble);
  EXPECT_TRUE(run.trouble->starts_with("Could not sync: ")) << *run.trouble;
  EXPECT_NE(run.trouble->find("the disk is full"), std::string::npos) << *run.trouble;
  EXPECT_EQ(run.pulled, 1u);
  EXPECT_EQ(stored_items(), 1);
  // The watermark is saved once the page is wholly stored. Had it moved to 3 here, s0001 and s0002
  // would never be asked for again.
  EXPECT_EQ(state(kPullSinceKey), std::nullopt);

  testkit::writer_exec(store(), "DROP TRIGGER refuse_s0001");
  // The retry pulls the same page from 0. The row for s0000 is already there and is not counted,
  // which leaves s0001 and s0002 to make 2.
  SyncRun retry = pass(auth_, store());
  EXPECT_EQ(retry.trouble, std::nullopt);
  EXPECT_EQ(retry.pulled, 2u) << "the item stored before comes back unchanged";
  EXPECT_EQ(state(kPullSinceKey), "3");
}

TEST_F(PassTest, RefusedAndUnreadablePagesAreTheRunsTrouble) {
  struct Case {
    testkit::CannedReply reply;
    std::string trouble;
  };
  // A 204 is a success in HTTP but carries no page, so it is classified like a refusal. The other
  // two are well-formed JSON without a required field, and the message names the field, the type
  // and, inside the list, the index.
  const Case cases[] = {
      {{.status = 204}, "Could not sync: " + cloud::classify(204, "").message},
      {{.status = 200, .body = R"({"items":[]})"},
       "Could not sync: could not read what Ovel synced: missing field `next_since` (in PullAnswer)"},
      {{.status = 200, .body = R"({"items":[{"kind":"brief"}],"next_since":1})"},
       "Could not sync: could not read what Ovel synced: missing field `id` (in PulledEnvelope at items[0])"},
  };
  for (const Case& c : cases) {
    cloud_.api().reply("GET", "/v1/sync/pull", c.reply);
    SyncRun run = pass(auth_, store());
    EXPECT_EQ(run.trouble, c.trouble);
    // The count stays at zero through all cases, so an unreadable page stores nothing.
    EXPECT_EQ(stored_items(), 0);
  }
}

TEST_F(PassTest, TheStatusShowsTheLastReadableRunAndWhatCame) {
  auto answer = [&] {
    auto s = sync_status(*index_);
    EXPECT_TRUE(s) << s.error();
    return s ? text::dump_json(text::to_json(*s)) : std::string();
  };
  EXPECT_EQ(answer(), R"({"last":null,"received":[]})");
  // A record without its required fields counts as no run at all: `last` is null and the status is
  // still a success.
  set_state(kLastRunKey, R"({"at":"x"})");
  EXPECT_EQ(answer(), R"({"last":null,"received":[]})");
  // Key order does not matter on reading, the unknown `extra` is dropped, and a missing
  // `deviceName` comes out as null. The answer is written in the type's own key order.
  set_state(kLastRunKey, R"({"trouble":null,"more":false,"refused":0,"pulled":2,"stale":0,"pushed":1,"paid":true,)"
                         R"("at":"2026-03-01T08:00:00+00:00","extra":1})");
  EXPECT_EQ(answer(), R"({"last":{"at":"2026-03-01T08:00:00+00:00","deviceName":null,"paid":true,"pushed":1,)"
                      R"("stale":0,"pulled":2,"refused":0,"more":false,"trouble":null},"received":[]})");

  // An index without a store gives an error, not an empty status. A default index has its own
  // sentence, while one built from a failed open hands on that failure's text.
  store::Index never;
  auto none = sync_status(never);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the local index was never opened");
  store::Index broken(fail(std::string("unable to open database file")));
  EXPECT_EQ(sync_status(broken).error(), "unable to open database file");
}

// Another computer of the founder's, played over HTTP with its own device
// key and session, pushes a brief; this computer's run stores it under that
// computer's name.
TEST_F(PassTest, ABriefFromAnotherComputerArrivesWithItsName) {
  const auto session = cloud_.sign_in();
  // These requests bypass `auth_`, so the bearer header is set by hand from the second session.
  const std::string bearer = "Bearer " + session.access_token;
  net::Client client;
  auto registered = client.send(net::Request::json("POST", cloud_.hosts().api + "/v1/devices",
                                                   {{"device_key", "7d0c2a4e-1111-4222-8333-944445555666"},
                                                    {"name", "Studio iMac"},
                                                    {"platform", "macos"},
                                                    {"app_version", "0.1.0"}})
                                    .header("Authorization", bearer));
  ASSERT_TRUE(registered && registered->status() == 201);
  const auto device = text::parse_json(registered->text(std::size_t{1} << 20).value()).value()["device"];
  text::Json brief = item("brief", "2026-03-01", "2026-03-01T06:00:00.000Z");
  // `item` leaves `for_date` null, so the brief's day is filled in here to agree with its id.
  brief["for_date"] = "2026-03-01";
  auto pushed = client.send(net::Request::json("POST", cloud_.hosts().api + "/v1/sync/push",
                                               {{"device_id", device["id"]}, {"items", {brief}}})
                                .header("Authorization", bearer));
  ASSERT_TRUE(pushed && pushed->status() == 200);

  SyncRun run = pass(auth_, store());
  EXPECT_EQ(run.pulled, 1u);
  // The push named its device by id alone, so the stored name must come from the registration by
  // way of the service. Joining the three columns also shows that `data` is kept as compact JSON.
  EXPECT_EQ(testkit::read_text(store(), "SELECT device_name || ' ' || device_id || ' ' || data FROM sync_items"),
            "Studio iMac " + device["id"].get<std::string>() + R"( {"text":"2026-03-01"})");
  auto counts = store::pulled_counts(store());
  ASSERT_TRUE(counts);
  ASSERT_EQ(counts->size(), 1u);
  EXPECT_EQ(text::to_json((*counts)[0])["kind"], "brief");
  EXPECT_EQ((*counts)[0].count, 1);
}

}  // namespace
}  // namespace ovel::gensync
