// The push: batching, the answers to a push and what each does to the run
// and the cursor, the cursors of both kinds, and publishing a brief.
#include "gensync/push.h"

#include <gtest/gtest.h>

#include "devices/registration.h"
#include "gensync/sentences.h"
#include "gensync_fixture.h"
#include "store/mail/accounts.h"

namespace ovel::gensync {
namespace {

using testing::SyncTest;

// An envelope whose compact JSON is exactly `bytes` long.
Envelope sized(const std::string& id, std::size_t bytes) {
  // The envelope is measured once, then padded. An `x` takes one byte in JSON and needs no escape,
  // so adding `bytes - bare` of them lands on the exact size. `bytes` must not be below `bare`, as
  // the unsigned difference would wrap to a huge length.
  Envelope e = doc_envelope("summary", id, std::nullopt, "", "2026-03-01T08:00:00.000Z", "2026-03-01T08:00:00.000Z");
  const std::size_t bare = text::dump_json(text::to_json(e)).size();
  e.data = std::string(bytes - bare, 'x');
  return e;
}

// Reduces the batches to their item counts, so that a whole split can be compared with one list.
std::vector<std::size_t> sizes(const std::vector<Batch>& batches) {
  std::vector<std::size_t> out;
  for (const Batch& b : batches) out.push_back(b.size());
  return out;
}

// Two caps close a batch, whichever is reached first: 100 items or 900,000 bytes. With 250
// envelopes of 1024 bytes the count decides, since a hundred of them take about 100 KB, and the
// split is 100, 100 and 50.
TEST(Batches, CapTheCountAndTheBytesAndDropWhatCanNeverGo) {
  std::vector<Pair> small;
  for (int i = 0; i < 250; ++i) small.push_back({std::to_string(i), sized(std::to_string(i), 1024)});
  auto batches = batches_of(small);
  EXPECT_EQ(sizes(batches), (std::vector<std::size_t>{100, 100, 50}));
  EXPECT_EQ(batches[1].front().cursor_key, "100") << "order kept across batches";

  std::vector<Pair> big;
  // Here the bytes decide: two envelopes make 800,000, and a third would make 1,200,000, so it
  // opens a new batch.
  for (int i = 0; i < 3; ++i) big.push_back({std::to_string(i), sized(std::to_string(i), 400'000)});
  EXPECT_EQ(sizes(batches_of(big)), (std::vector<std::size_t>{2, 1}));

  // The limit is inclusive for a single envelope: 900,000 bytes still go, and one byte more, as
  // for `b` below, is dropped.
  EXPECT_EQ(sizes(batches_of({{"a", sized("a", 900'000)}})), (std::vector<std::size_t>{1}));

  // An envelope that could fit in no batch is left out without closing the current one, so `a` and
  // `c` still travel together in their order.
  auto mixed = batches_of({{"a", sized("a", 500)}, {"b", sized("b", 900'001)}, {"c", sized("c", 500)}});
  ASSERT_EQ(sizes(mixed), (std::vector<std::size_t>{2}));
  EXPECT_EQ(mixed[0][0].cursor_key, "a");
  EXPECT_EQ(mixed[0][1].cursor_key, "c");
}

TEST(PushRefusal, NamesEachRefusal) {
  // The 6 bytes of the tag and 244 letters make 250, which is past the 200 characters that a
  // refusal quotes from a body.
  const std::string html = "<html>" + std::string(244, 'y');
  ASSERT_EQ(html.size(), 250u);
  struct Case {
    std::uint16_t status;
    std::string body;
    cloud::CloudError want;
  };
  // A 400 quotes the `error` member when it is a string; otherwise it quotes the raw body, as for
  // the number 7. The cut counts characters, not bytes: the two-byte letter and 199 z make 200
  // characters in 201 bytes. 409 and 410 have sentences of their own, and 500 falls through to the
  // general classification.
  const Case cases[] = {
      {400, R"({"error":"bad"})", {cloud::CloudErrorKind::Refused, "Ovel refused a batch: bad"}},
      {400, html, {cloud::CloudErrorKind::Refused, "Ovel refused a batch: " + html.substr(0, 200)}},
      {400, R"({"error":7})", {cloud::CloudErrorKind::Refused, R"(Ovel refused a batch: {"error":7})"}},
      {400,
       "\xc3\xa9" + std::string(250, 'z'),
       {cloud::CloudErrorKind::Refused, "Ovel refused a batch: \xc3\xa9" + std::string(199, 'z')}},
      {409, "", {cloud::CloudErrorKind::Stale, "This computer no longer holds today's brief lock."}},
      {410, "", cloud::CloudError::other("This computer was removed from your devices; it will register again.")},
      {500, R"({"error":"down"})", cloud::classify(500, R"({"error":"down"})")},
  };
  // The whole error is compared, so a right message with the wrong kind fails too; the kind is
  // what sets a lost lock apart from other refusals.
  for (const Case& c : cases) EXPECT_EQ(push_refusal(c.status, c.body), c.want) << c.status << " " << c.body;
}

// A cursor is a time, a bar and a key. Cutting at the first bar lets a key contain bars itself:
// "t|a|b" gives the key "a|b". Text without a bar gives the empty cursor, which means starting
// from the beginning, while "t|" keeps its time with an empty key.
TEST(Cursor, SplitsAtTheFirstBar) {
  EXPECT_EQ(parse_cursor("t|a|b"), (Cursor{"t", "a|b"}));
  EXPECT_EQ(parse_cursor("nobar"), Cursor{});
  EXPECT_EQ(parse_cursor("|"), Cursor{});
  EXPECT_EQ(parse_cursor("t|"), (Cursor{"t", ""}));
}

// Supplies what `push_kind` is given by its caller: the id of a registered device, and pairs of a
// cursor key and an envelope.
class PushTest : public SyncTest {
 protected:
  // Registers through the real code, so the fake knows the device that the pushes name. On failure
  // the expectation reports the error and the empty id lets the test go on.
  std::string device() {
    auto d = devices::register_device(auth_, store());
    EXPECT_TRUE(d) << d.error().message;
    return d ? d->id : std::string();
  }
  // The seconds start over after 59, so the times do not rise along the list: s099 has second 39
  // and s149 has second 29. A cursor expected in these tests is therefore that of the last item in
  // a batch, not of the latest time.
  std::vector<Pair> pairs(int n) {
    std::vector<Pair> out;
    for (int i = 0; i < n; ++i) {
      const std::string id = fmt::format("s{:03}", i);
      out.push_back({id, doc_envelope("summary", id, std::nullopt, {{"n", i}}, "2026-03-01T08:00:00.000Z",
                                      fmt::format("2026-03-01T08:00:{:02}.000Z", i % 60))});
    }
    return out;
  }
};

// The 150 pairs make two batches, of 100 and 50. A 400 settles its batch, because sending the same
// items again would be refused again; a failure that may pass leaves the cursor before the batch,
// so a later run repeats it.
TEST_F(PushTest, SettledBatchesMoveTheCursorAndOtherFailuresStopBeforeTheBatch) {
  const std::string id = device();
  const std::string html = "<p>" + std::string(247, 'h');
  struct Case {
    const char* what;
    std::vector<testkit::CannedReply> script;  // for the first pushes
    SyncRun want;
    std::optional<cloud::CloudError> failure;
    std::optional<std::string> cursor;
    std::size_t pushes;
  };
  // In the first two rows the refused batch adds 100 to `refused`, and the second brings the
  // cursor to s149. In the 410 row the first batch has an empty result list: it counts no item but
  // is settled, so the cursor rests at s099 when the second one fails. An answer that cannot be
  // read counts as a failure, although its status is 200.
  const Case cases[] = {
      {"400 with an error member: counted, passed over, the next batch goes",
       {{.status = 400, .body = R"({"error":"bad"})", .content_type = "application/json"}},
       {.pushed = 50, .refused = 100},
       std::nullopt,
       "2026-03-01T08:00:29.000Z|s149",
       2},
      {"400 with HTML",
       {{.status = 400, .body = html}},
       {.pushed = 50, .refused = 100},
       std::nullopt,
       "2026-03-01T08:00:29.000Z|s149",
       2},
      {"409 stops before the batch",
       {{.status = 409, .body = "{}"}},
       {},
       cloud::CloudError{cloud::CloudErrorKind::Stale, "This computer no longer holds today's brief lock."},
       std::nullopt,
       1},
      {"410 after a first batch",
       {{.status = 200, .body = R"({"results":[]})"}, {.status = 410, .body = "{}"}},
       {},
       cloud::CloudError::other("This computer was removed from your devices; it will register again."),
       "2026-03-01T08:00:39.000Z|s099",
       2},
      {"a result without a status",
       {{.status = 200, .body = R"({"results":[{"kind":"summary","id":"s000"}]})"}},
       {},
       cloud::CloudError::other(
           "could not read Ovel's sync answer: missing field `status` (in PushResult at results[0])"),
       std::nullopt,
       1},
  };
  for (const Case& c : cases) {
    // The cases share one store, so the cursor is cleared to keep an earlier row's position from
    // being taken for this row's.
    set_state(kSummaryCursorKey, "");
    // The fake keeps all requests of the test, so a case counts its pushes as the growth from
    // here.
    const std::size_t before = pushes().size();
    for (const auto& r : c.script) cloud_.script_push(r);
    SyncRun run;
    auto done = push_kind(auth_, store(), id, kSummaryCursorKey, pairs(150), run);
    if (c.failure) {
      ASSERT_FALSE(done) << c.what;
      EXPECT_EQ(done.error(), *c.failure) << c.what;
    } else {
      EXPECT_TRUE(done) << c.what << ": " << done.error().message;
    }
    // The second 400 case sends versions the fake already took in the first, so they come back
    // stale instead of accepted. The sum is the same either way: 50 items answered.
    EXPECT_EQ(run.pushed + run.stale, c.want.pushed) << c.what << ": items answered one by one";
    EXPECT_EQ(run.refused, c.want.refused) << c.what;
    // A cursor that never moved reads as the cleared text, and both sides turn a missing value
    // into the same thing.
    EXPECT_EQ(state(kSummaryCursorKey).value_or(""), c.cursor.value_or("")) << c.what;
    EXPECT_EQ(pushes().size() - before, c.pushes) << c.what;
  }
}

TEST_F(PushTest, CountsAcceptedAndStaleAndMovesPastEveryResult) {
  const std::string id = device();
  // The four results show what a reader must bear: a null `seq`, an unknown member, and a status
  // it does not know. The first two count as pushed, the third as stale, and "rejected" goes into
  // neither count.
  cloud_.script_push({.status = 200,
                      .body = R"({"results":[{"kind":"summary","id":"s000","status":"accepted","seq":1},)"
                              R"({"kind":"summary","id":"s001","status":"accepted","seq":null,"extra":true},)"
                              R"({"kind":"summary","id":"s002","status":"stale"},)"
                              R"({"kind":"summary","id":"s003","status":"rejected"}]})"});
  SyncRun run;
  ASSERT_TRUE(push_kind(auth_, store(), id, kSummaryCursorKey, pairs(4), run));
  EXPECT_EQ(run.pushed, 2u);
  EXPECT_EQ(run.stale, 1u);
  // The cursor passes s003 although it was not accepted, since an answered item is settled
  // whatever its status.
  EXPECT_EQ(state(kSummaryCursorKey), "2026-03-01T08:00:03.000Z|s003");

  // The body: this device, the items in order, every object's keys ascending.
  const auto sent = pushes().back();
  EXPECT_EQ(sent.header("Authorization").substr(0, 7), "Bearer ");
  EXPECT_EQ(sent.body.substr(0, 14), R"({"device_id":")");
  auto body = text::parse_json(sent.body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["items"][0].dump(), text::dump_json(wire_json(pairs(1)[0].envelope)));
  // Sorting the keys of the parsed body and dumping it again must give the same bytes, which shows
  // that the order holds at all depths, not just at the top.
  EXPECT_EQ(sent.body, text::dump_json(sorted_keys(*body)));

  // The fake itself: a second push of the same versions is stale.
  SyncRun again;
  // The scripted answer above did not store anything in the fake, so this push is the first it
  // takes and all four are accepted. The next one repeats the same times and is stale throughout.
  ASSERT_TRUE(push_kind(auth_, store(), id, kSummaryCursorKey, pairs(4), again));
  SyncRun third;
  ASSERT_TRUE(push_kind(auth_, store(), id, kSummaryCursorKey, pairs(4), third));
  EXPECT_EQ(again.pushed, 4u);
  EXPECT_EQ(third.stale, 4u);
}

TEST_F(PushTest, SummariesGoFiveHundredAtATimeAndTheCursorPassesBlankOnes) {
  const std::string id = device();
  for (int i = 0; i < 501; ++i) {
    // A millisecond between summaries gives them distinct times, so their order, and with it the
    // item at which a run stops, is certain.
    clock_.advance(1ms);
    summarise(fmt::format("c{:03}", i), "They agreed on Tuesday.");
  }
  SyncRun run;
  ASSERT_TRUE(push_summaries(auth_, store(), id, run));
  // One run reads at most 500 summaries. Of c000 to c500 it sends c000 to c499 in five batches of
  // 100 and sets `more`, which leaves c500 for the next run.
  EXPECT_TRUE(run.more);
  EXPECT_EQ(run.pushed, 500u);
  EXPECT_EQ(pushes().size(), 5u);
  const auto cursor = parse_cursor(state(kSummaryCursorKey).value_or(""));
  EXPECT_EQ(cursor.key, "c499");

  SyncRun next;
  ASSERT_TRUE(push_summaries(auth_, store(), id, next));
  EXPECT_FALSE(next.more);
  EXPECT_EQ(next.pushed, 1u);
  EXPECT_EQ(pushed_ids().back(), (std::vector<std::string>{"c500"}));

  // A blank summary last gives no envelope but still moves the cursor.
  clock_.advance(1s);
  summarise("c900", "fine");
  clock_.advance(1s);
  summarise("c901", "   ");
  // The fake's log already holds the earlier pushes, so the checks below count from here.
  const std::size_t before = pushes().size();
  SyncRun blank;
  ASSERT_TRUE(push_summaries(auth_, store(), id, blank));
  EXPECT_EQ(pushes().size(), before + 1);
  EXPECT_EQ(pushed_ids().back(), (std::vector<std::string>{"c900"}));
  // The cursor stands at the blank c901, not at c900, the last one sent. If it stopped at c900,
  // the blank one would be read again by later runs.
  EXPECT_EQ(parse_cursor(state(kSummaryCursorKey).value_or("")).key, "c901");
  SyncRun nothing;
  // Nothing lies past the cursor now, so no request is made, not even one with an empty batch.
  ASSERT_TRUE(push_summaries(auth_, store(), id, nothing));
  EXPECT_EQ(pushes().size(), before + 1);
}

// The scope is the mailbox's account if there is one, and otherwise the stored account id. It
// selects the obligations, and a change of scope resets the cursor. The evidence id is sent when
// the stored account id equals the scope.
TEST_F(PushTest, ObligationsFollowTheirMailboxAndCarryEvidenceOnlyForTheStoredAccount) {
  const std::string id = device();
  // No mailbox and no account.id: nothing to push, no failure.
  SyncRun none;
  ASSERT_TRUE(push_obligations(auth_, store(), id, none));
  EXPECT_TRUE(pushes().empty());

  ASSERT_TRUE(store::add_mail_account(store(), store::MailAccount{.id = "acct-1",
                                                                  .provider = "imap",
                                                                  .address = "fran@example.com",
                                                                  .auth_ref = "acct-1",
                                                                  .created_at = "2026-01-01T00:00:00.000Z"}));
  set_state(kAccountIdKey, "org-1");
  // An obligation's time is the later of its last sighting and its ruling. ob-1 and ob-2 were both
  // seen on 2 February and tie, so the id orders them. ob-0 was seen on the 1st but ruled on the
  // 3rd, so it goes last. ob-unruled has no decision and ob-other belongs to another account, so
  // both stay here.
  obligation("ob-2", "acct-1", "2026-02-02T00:00:00.000Z");
  obligation("ob-1", "acct-1", "2026-02-02T00:00:00.000Z");
  obligation("ob-0", "acct-1", "2026-02-01T00:00:00.000Z", "2026-02-03T00:00:00.000Z", "done");
  obligation("ob-unruled", "acct-1", "2026-02-04T00:00:00.000Z", std::nullopt);
  obligation("ob-other", "acct-2", "2026-02-04T00:00:00.000Z");

  SyncRun first;
  ASSERT_TRUE(push_obligations(auth_, store(), id, first));
  EXPECT_EQ(first.pushed, 3u);
  EXPECT_EQ(pushed_ids().back(), (std::vector<std::string>{"ob-1", "ob-2", "ob-0"}));
  auto body = text::parse_json(pushes().back().body);
  ASSERT_TRUE(body);
  EXPECT_TRUE((*body)["items"][0]["data"]["evidence_message_id"].is_null()) << "account.id names another account";
  EXPECT_EQ(state(kObligationCursorKey), "2026-02-03T00:00:00.000Z|ob-0");
  // The scope is stored beside the cursor, because the cursor has meaning for that account alone;
  // comparing the two is how the next run notices a change.
  EXPECT_EQ(state(kObligationAccountKey), "acct-1");

  // Nothing changed: nothing goes.
  SyncRun quiet;
  ASSERT_TRUE(push_obligations(auth_, store(), id, quiet));
  EXPECT_EQ(pushes().size(), 1u);

  // Another scope: the cursor starts over and every obligation goes again,
  // now with its evidence id.
  ASSERT_TRUE(store::remove_mail_account(store(), "acct-1", false));
  set_state(kAccountIdKey, "acct-2");
  SyncRun moved;
  ASSERT_TRUE(push_obligations(auth_, store(), id, moved));
  EXPECT_EQ(pushed_ids().back(), (std::vector<std::string>{"ob-other"}));
  body = text::parse_json(pushes().back().body);
  EXPECT_EQ((*body)["items"][0]["data"]["evidence_message_id"], "msg-1");
  EXPECT_EQ(state(kObligationAccountKey), "acct-2");

  // This return proves the reset: the cursor left by acct-2 is at 4 February, later than all three
  // obligations of acct-1, so they can go again only if it starts over.
  set_state(kAccountIdKey, "acct-1");
  SyncRun back;
  ASSERT_TRUE(push_obligations(auth_, store(), id, back));
  EXPECT_EQ(pushed_ids().back(), (std::vector<std::string>{"ob-1", "ob-2", "ob-0"}));
  EXPECT_EQ(back.stale, 3u) << "the service holds these versions already";
}

// Works on the filter alone, without store or cloud. The rows are given out of order, so the
// expected lists show the sorting: by time first, then by id.
TEST(ObligationsAfter, FiltersPastTheCursorAndSorts) {
  std::vector<store::LedgerEntry> entries;
  for (const auto& [id, seen] : std::vector<std::pair<std::string, std::string>>{
           {"b", "t2"}, {"a", "t2"}, {"c", "t1"}, {"d", "t3"}, {"e", "t2"}}) {
    store::LedgerEntry e;
    e.id = text::ObligationId(id);
    e.last_seen_at = seen;
    // The ruling at "t0" is earlier than all the sightings, so the sighting decides the time;
    // having a ruling is what lets the entry through.
    e.standing = store::Standing{.at = "t0"};
    entries.push_back(e);
  }
  // This entry has the latest time but no standing, and it is missing from all the lists below.
  entries.push_back(store::LedgerEntry{.id = text::ObligationId("z"), .last_seen_at = "t9"});
  auto ids = [](const std::vector<Envelope>& es) {
    std::vector<std::string> out;
    for (const auto& e : es) out.push_back(e.id);
    return out;
  };
  EXPECT_EQ(ids(obligations_after(entries, {}, false)), (std::vector<std::string>{"c", "a", "b", "e", "d"}));
  // The cursor is exclusive and compares the time and the id together. After t2 and `a`, the items
  // `b` and `e` of the same time still follow, then `d`; comparing times alone would lose them.
  EXPECT_EQ(ids(obligations_after(entries, {"t2", "a"}, false)), (std::vector<std::string>{"b", "e", "d"}));
  EXPECT_EQ(ids(obligations_after(entries, {"t3", "d"}, false)), std::vector<std::string>{});
}

// Publishing sends one document at once, outside a run, so these tests watch both the pushes and
// the requests for the brief lock.
class PublishTest : public PushTest {
 protected:
  // The default data has a `coverage` member, which must not leave this computer, between two that
  // must, so a push shows whether just that one was taken out.
  store::GeneratedDoc brief(std::string data = R"({"headline":"A calm day","coverage":{"mail":"read"},"n":1})") {
    return {.kind = "brief",
            .id = "2026-03-01",
            .for_date = "2026-03-01",
            .data = std::move(data),
            .generated_at = "2026-03-01T06:00:00.000Z",
            .updated_at = "2026-03-01T06:00:00.000Z"};
  }
  // Adds one for each path under the lock's prefix, whatever the day or the answer, counted from
  // the start of the test.
  std::size_t lock_requests() const {
    std::size_t n = 0;
    for (const auto& r : api_requests()) n += r.path.starts_with("/v1/brief-lock/");
    return n;
  }
};

TEST_F(PublishTest, SendsNothingForAFreeOrUnnamedPlan) {
  for (text::Json tier : {text::Json("free"), text::Json(nullptr)}) {
    auto account = testkit::FakeCloud::default_account();
    account["tier"] = tier;
    cloud_.set_account(account);
    auto published = publish(auth_, store(), brief());
    ASSERT_TRUE(published) << published.error();
    // Having nothing to send is a success without a result, so a caller can tell it from a failed
    // push.
    EXPECT_EQ(*published, std::nullopt);
  }
  auto account = testkit::FakeCloud::default_account();
  // Here the tier is missing altogether rather than null, and it is treated the same.
  account.erase("tier");
  cloud_.set_account(account);
  ASSERT_TRUE(publish(auth_, store(), brief()));
  EXPECT_TRUE(pushes().empty());
  // Unlike a whole run, which registers the computer on a free plan too, publishing checks the
  // plan before it registers.
  EXPECT_TRUE(cloud_.devices().empty());
}

TEST_F(PublishTest, AnAcceptedBriefLeavesItsCoverageHereAndAsksForNoLock) {
  auto published = publish(auth_, store(), brief());
  ASSERT_TRUE(published) << published.error();
  ASSERT_TRUE(*published);
  EXPECT_EQ((*published)->status, "accepted");
  EXPECT_EQ((*published)->id, "2026-03-01");
  // The push goes first and the lock is asked for when the service answers 409, so an accepted
  // brief costs no lock request.
  EXPECT_EQ(lock_requests(), 0u);
  ASSERT_EQ(pushes().size(), 1u);
  const auto items = cloud_.sync_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["data"], text::parse_json(R"({"headline":"A calm day","n":1})").value());
  EXPECT_EQ(items[0]["for_date"], "2026-03-01");

  // The text is parsed before it is pushed, so broken data ends in an error and the number of
  // pushes stays at 1.
  auto broken = publish(auth_, store(), brief("{not json"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("the document is not JSON: ")) << broken.error();
  EXPECT_EQ(pushes().size(), 1u);
}

TEST_F(PublishTest, ALostLockIsAskedForOnceAndDecidesWhetherToPushAgain) {
  // This computer gets the lock back: one more push.
  cloud_.script_push({.status = 409, .body = "{}"});
  auto published = publish(auth_, store(), brief());
  ASSERT_TRUE(published) << published.error();
  ASSERT_TRUE(*published);
  EXPECT_EQ((*published)->status, "accepted");
  EXPECT_EQ(lock_requests(), 1u);
  EXPECT_EQ(pushes().size(), 2u);

  // Another computer holds the next day: no second push.
  cloud_.api().reply("POST", "/v1/brief-lock/2026-03-02",
                     {.status = 409,
                      .body = R"({"acquired":false,"lock":{"for_date":"2026-03-02","state":"held","device_id":"d-9",)"
                              R"("device_name":"Studio iMac","acquired_at":"2026-03-02T06:00:00Z",)"
                              R"("expires_at":"2026-03-02T06:20:00Z"}})",
                      .content_type = "application/json"});
  // The lock request after this 409 gets the reply set above, where another device holds the lock,
  // so publishing ends with an error naming that device instead of a second push.
  cloud_.script_push({.status = 409, .body = "{}"});
  auto next = brief();
  next.id = "2026-03-02";
  // Without `for_date` the day comes from the document's id; the lock reply set for 2026-03-02 is
  // reached just because of that.
  next.for_date.reset();
  auto held = publish(auth_, store(), next);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), "Studio iMac is writing today's brief now, so this one was not sent.");
  // The counts go on from the first half: one more lock request makes 2, and one more push makes
  // 3.
  EXPECT_EQ(lock_requests(), 2u);
  EXPECT_EQ(pushes().size(), 3u);
}

}  // namespace
}  // namespace ovel::gensync
