// The day's brief lock: reading answers, the lock between two computers on
// the fake cloud, the re-registration when the service forgot this device,
// the date check, and completion.
#include "devices/brief_lock.h"

#include <gtest/gtest.h>

#include "devices/registration.h"
#include "devices/sentences.h"
#include "devices_fixture.h"

namespace ovel::devices {
namespace {

using namespace std::chrono_literals;
using testing::Computer;
using testing::DevicesTest;
using Kind = LockOutcome::Kind;

// Builds one lock object held by "d-2". The text in more lands just before the closing brace, so
// it must be empty or start with a comma. The doubled braces are fmt's escape for single ones.
std::string lock_json(std::string_view state, std::string_view more = "") {
  return fmt::format(R"({{"for_date":"2026-02-03","state":"{}","device_id":"d-2","device_name":"Studio",)"
                     R"("acquired_at":"2026-02-03T06:00:00Z","expires_at":"2026-02-03T06:20:00Z"{}}})",
                     state, more);
}

TEST(ReadLockAnswer, EachStatusAndBody) {
  const std::string held = lock_json("held");
  const std::string done = lock_json("done", R"(,"completed_at":"2026-02-03T06:05:00Z")");
  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<Kind> want;  // none: a failure
  };
  // The state decides first: "done" gives Done whatever the status or acquired say. Otherwise 409
  // gives Held, even beside "acquired":true, and 200 gives Acquired unless acquired is false;
  // missing and null count as true. The state is compared by exact case, so "Done" with 200 falls
  // through to Acquired and "DONE" with 409 to Held. The last row shows that an unknown field is
  // ignored and that acquired_at is not checked as a time.
  const Case cases[] = {
      {200, fmt::format(R"({{"lock":{}}})", held), Kind::Acquired},
      {200, fmt::format(R"({{"acquired":null,"lock":{}}})", held), Kind::Acquired},
      {200, fmt::format(R"({{"acquired":true,"lock":{}}})", held), Kind::Acquired},
      {200, fmt::format(R"({{"acquired":false,"lock":{}}})", held), Kind::Held},
      {409, fmt::format(R"({{"acquired":true,"lock":{}}})", held), Kind::Held},
      {409, fmt::format(R"({{"lock":{}}})", held), Kind::Held},
      {409, fmt::format(R"({{"acquired":false,"lock":{}}})", done), Kind::Done},
      {200, fmt::format(R"({{"acquired":true,"lock":{}}})", done), Kind::Done},
      {200, fmt::format(R"({{"acquired":true,"lock":{}}})", lock_json("Done")), Kind::Acquired},
      {409, fmt::format(R"({{"lock":{}}})", lock_json("DONE")), Kind::Held},
      {200, R"({"lock":{"for_date":"2026-02-03","state":"held","device_id":"d-2","acquired_at":"x"},"extra":1})",
       Kind::Acquired},
  };
  for (const Case& c : cases) {
    auto outcome = read_lock_answer(c.status, c.body);
    ASSERT_TRUE(outcome) << c.status << " " << c.body << ": " << outcome.error().message;
    EXPECT_EQ(outcome->kind, *c.want) << c.status << " " << c.body;
    // The lock is handed on as it was read, whichever kind was chosen.
    EXPECT_EQ(outcome->lock, text::read_json<LockAnswer>(c.body)->lock);
  }

  // The device's name and the expiry may be absent, so callers must cope with a lock that has
  // neither.
  auto nameless = read_lock_answer(200, R"({"lock":{"for_date":"d","state":"held","device_id":"x","acquired_at":"a"}})");
  ASSERT_TRUE(nameless);
  EXPECT_EQ(nameless->lock.device_name, std::nullopt);
  EXPECT_EQ(nameless->lock.expires_at, std::nullopt);

  // Both 200 and 409 need a readable lock. A missing lock, a lock with missing fields, a state of
  // the wrong type and an empty body each make the whole answer a failure, never a guess at Held
  // or Acquired.
  const std::pair<std::uint16_t, std::string> failures[] = {
      {200, "{}"}, {409, R"({"acquired":true})"}, {200, R"({"lock":{"for_date":"d"}})"}, {200, ""},
      {200, R"({"lock":{"for_date":"d","state":7,"device_id":"x","acquired_at":"a"}})"},
  };
  for (const auto& [status, body] : failures) {
    auto outcome = read_lock_answer(status, body);
    ASSERT_FALSE(outcome) << body;
    // The expected text comes from parsing the same body again, so the reader's own detail must
    // follow the prefix unchanged. The check after the loop pins the full wording once.
    EXPECT_EQ(outcome.error(), cloud::CloudError::other(fmt::format("could not read Ovel's brief lock: {}",
                                                                    text::read_json<LockAnswer>(body).error())));
  }
  EXPECT_EQ(read_lock_answer(200, "{}").error().message, "could not read Ovel's brief lock: missing field `lock` (in LockAnswer)");
  // Any status here other than 200 and 409 goes to cloud::classify with its body, and that
  // includes 201: a success code alone is not a lock.
  for (std::uint16_t status : {201, 401, 404, 410, 429, 500, 503}) {
    EXPECT_EQ(read_lock_answer(status, R"({"error":"no"})"), std::unexpected(cloud::classify(status, R"({"error":"no"})")))
        << status;
  }
}

TEST(IsDate, WholeRealDaysOnly) {
  // Month and day may have one digit or two, and the day must exist: 29 February passes in 2024, a
  // leap year, and fails in 2025 below.
  for (std::string_view good : {"2026-02-03", "2026-2-3", "2024-02-29", "2026-12-31", "2026-1-31"})
    EXPECT_TRUE(is_date(good)) << good;
  // Nothing is trimmed or skipped: a space at either end, a sign, a trailing path, a third digit
  // in month or day, a fifth in the year and a non-ASCII last character are all refused. This
  // matters because the date goes into a request path as given.
  for (std::string_view bad : {"2026-02-30", "2025-02-29", "17/12/2026", "2026-02-03x", "2026-02-03 ", " 2026-02-03",
                               "2026-13-01", "2026-00-10", "2026-02-00", "2026-002-03", "2026-02-003", "2026--02-03",
                               "20260-02-03", "2026-02", "", "+2026-02-03", "2026-02-03/complete", "2026-02-0\xd9\xa3"})
    EXPECT_FALSE(is_date(bad)) << bad;
}

// Two computers of one account on the fake cloud.
class BriefLockTest : public DevicesTest {
 protected:
  // The base class prepares its part first. The second computer's sign-in time lies 3600 seconds
  // past kNow, while the cases here move the clock by 21 minutes at most.
  void SetUp() override {
    DevicesTest::SetUp();
    there_.sign_in(static_cast<std::uint64_t>(testing::kNow) + 3600);
  }

  // A call made as the other computer: its keyring in place meanwhile.
  template <class F>
  auto as_there(F&& f) {
    // The other keyring is in place only until this function returns, so f must finish its work
    // before then and not hand back something that still needs the keyring. The auto return type
    // gives the result by value.
    keychain::ScopedBackend scoped{there_.secrets};
    return f(there_);
  }
  // The name this computer is expected to have registered under, which the cases compare with the
  // device_name in the cloud's answers.
  std::string name_of(Computer& c) {
    keychain::ScopedBackend scoped{c.secrets};
    return name_or_fallback(computer_name());
  }

  Computer there_{"there"};
};

TEST_F(BriefLockTest, TheFirstAskerHoldsTheDayUntilItCompletes) {
  // The fake reports a lock held by another device as 409 in the first round and as 200 in the
  // second; the caller must see the same outcomes in both.
  for (int held_status : {409, 200}) {
    SCOPED_TRACE(held_status);
    testkit::FakeCloud cloud({.lock_held_status = held_status});
    auto pointed = cloud.point_here();
    // Each round has a new cloud that knows neither computer. Emptying the ids makes both register
    // with it on their first call.
    here_.set_state(kDeviceIdKey, "");
    there_.set_state(kDeviceIdKey, "");

    auto first = acquire_brief_lock(here_.auth, *here_.index, "2026-02-03");
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->kind, Kind::Acquired);
    const auto here_id = here_.state(kDeviceIdKey);
    ASSERT_TRUE(here_id && is_uuid(*here_id));
    EXPECT_EQ(first->lock.device_id, *here_id);
    EXPECT_EQ(first->lock.for_date, "2026-02-03");

    auto other = as_there([](Computer& c) { return acquire_brief_lock(c.auth, *c.index, "2026-02-03"); });
    ASSERT_TRUE(other) << other.error().message;
    EXPECT_EQ(other->kind, Kind::Held);
    EXPECT_EQ(other->lock.device_id, *here_id);
    EXPECT_EQ(other->lock.device_name, name_of(here_));
    // The clock stands at 08:00:00Z on 1 March and the lock lasts 20 minutes, hence 08:20. The day
    // being locked is in February: it is only a key and is not compared with the clock.
    EXPECT_EQ(other->lock.expires_at, "2026-03-01T08:20:00.000Z");

    // The holder asking again still holds it; another day is free.
    EXPECT_EQ(acquire_brief_lock(here_.auth, *here_.index, "2026-02-03")->kind, Kind::Acquired);
    EXPECT_EQ(as_there([](Computer& c) { return acquire_brief_lock(c.auth, *c.index, "2026-2-4"); })->kind,
              Kind::Acquired);

    // Only the holder completes the day.
    auto refused = as_there([](Computer& c) { return complete_brief_lock(c.auth, *c.index, "2026-02-03"); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (cloud::CloudError{cloud::CloudErrorKind::Refused,
                                                  "Another device took over writing today's brief before this one "
                                                  "finished."}));
    clock_.advance(60s);
    auto completed = complete_brief_lock(here_.auth, *here_.index, "2026-02-03");
    ASSERT_TRUE(completed) << completed.error().message;
    EXPECT_EQ(completed->lock.state, "done");
    EXPECT_EQ(completed->lock.completed_at, "2026-03-01T08:01:00.000Z");

    // Once the day is completed, the holder itself also gets Done and not Acquired, so neither
    // computer would write the brief again.
    for (Computer* c : {&here_, &there_}) {
      keychain::ScopedBackend scoped{c->secrets};
      auto after = acquire_brief_lock(c->auth, *c->index, "2026-02-03");
      ASSERT_TRUE(after) << after.error().message;
      EXPECT_EQ(after->kind, Kind::Done);
      EXPECT_EQ(after->lock.device_name, name_of(here_));
    }
    // Takes back the 60 seconds. Without this the second round would see an expiry of 08:21 and a
    // completion at 08:02.
    clock_.set(text::from_unix_seconds(testing::kNow));
  }
}

TEST_F(BriefLockTest, ALockPastItsExpiryGoesToTheNextAsker) {
  ASSERT_EQ(acquire_brief_lock(here_.auth, *here_.index, "2026-02-03")->kind, Kind::Acquired);
  // 19 minutes into a 20-minute lock the other computer is still turned away; the two minutes
  // added below make 21, and the lock is free to take.
  clock_.advance(19min);
  EXPECT_EQ(as_there([](Computer& c) { return acquire_brief_lock(c.auth, *c.index, "2026-02-03"); })->kind,
            Kind::Held);
  clock_.advance(2min);
  EXPECT_EQ(as_there([](Computer& c) { return acquire_brief_lock(c.auth, *c.index, "2026-02-03"); })->kind,
            Kind::Acquired);
  // The takeover starts a new lock, so the first holder is now the one who has to wait.
  EXPECT_EQ(acquire_brief_lock(here_.auth, *here_.index, "2026-02-03")->kind, Kind::Held);
  // The old holder lost it; its completion is refused.
  EXPECT_EQ(complete_brief_lock(here_.auth, *here_.index, "2026-02-03").error().kind, cloud::CloudErrorKind::Refused);
}

// The service no longer knows the stored id: it is cleared, the computer
// registers once more and the request is repeated once with the new id.
TEST_F(BriefLockTest, AForgottenDeviceRegistersAgainAndAsksOnce) {
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "410 for a removed device" : "404 for an unknown id");
    // A day for each round: the lock taken in the first belongs to an id that the second round
    // gives up, so the same day would come back as held by another device.
    const std::string day = removed ? "2026-02-04" : "2026-02-03";
    std::string old_id = "never-registered";
    if (removed) {
      ASSERT_TRUE(register_device(here_.auth, *here_.index));
      old_id = *here_.state(kDeviceIdKey);
      cloud_.forget_device(old_id);
    }
    here_.set_state(kDeviceIdKey, old_id);
    // What the index held when the registration reached the service.
    std::optional<std::string> id_while_registering;
    // Reads the index at the moment the registration arrives, which the final state could not
    // show. The lambda refers to a local of this round, so it is removed again right after the
    // call.
    cloud_.http().observe([&](const testkit::RecordedRequest& r) {
      if (r.path == "/v1/devices") id_while_registering = *store::sync_get(*here_.index, kDeviceIdKey);
    });
    // Counted after the setup, because the 410 round has already sent a registration of its own.
    const std::size_t before = api_requests().size();

    auto outcome = acquire_brief_lock(here_.auth, *here_.index, day);
    cloud_.http().observe(nullptr);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->kind, Kind::Acquired);
    const auto requests = api_requests();
    // The three are the lock request with the old id, the registration, and the lock request again
    // with the new id.
    ASSERT_EQ(requests.size() - before, 3u);
    EXPECT_EQ(requests[before].body, text::dump_json({{"device_id", old_id}}));
    EXPECT_EQ(requests[before + 1].path, "/v1/devices");
    // Empty, not the old id: the stored id is cleared before the registration is sent, so a
    // registration that fails cannot leave the stale one behind.
    EXPECT_EQ(id_while_registering, "");
    const auto new_id = here_.state(kDeviceIdKey);
    ASSERT_TRUE(new_id && is_uuid(*new_id) && *new_id != old_id);
    EXPECT_EQ(requests[before + 2].body, text::dump_json({{"device_id", *new_id}}));
    EXPECT_EQ(requests[before + 2].path, "/v1/brief-lock/" + day);
    EXPECT_EQ(outcome->lock.device_id, *new_id);
  }
}

TEST_F(BriefLockTest, ASecondNotFoundIsFinalAfterThreeRequests) {
  for (int status : {404, 410}) {
    SCOPED_TRACE(status);
    here_.set_state(kDeviceIdKey, "d-stale");
    const std::string body = R"({"error":"unknown device"})";
    // Fixed replies for both lock paths, whatever id is sent. Registration still works, so the
    // repeat goes out with a good id and meets the same status again.
    cloud_.api().reply("POST", "/v1/brief-lock/2026-02-03", {.status = status, .body = body});
    cloud_.api().reply("POST", "/v1/brief-lock/2026-02-03/complete", {.status = status, .body = body});
    for (bool completing : {false, true}) {
      // The run before has stored a newly registered id, so the stale one is put back.
      here_.set_state(kDeviceIdKey, "d-stale");
      const std::size_t before = api_requests().size();
      const auto error = completing ? complete_brief_lock(here_.auth, *here_.index, "2026-02-03").error()
                                    : acquire_brief_lock(here_.auth, *here_.index, "2026-02-03").error();
      EXPECT_EQ(error, cloud::classify(static_cast<std::uint16_t>(status), body));
      if (status == 404) {
        EXPECT_EQ(error, (cloud::CloudError{cloud::CloudErrorKind::NotFound, "Ovel has no such record for this account."}));
      }
      // Request, registration, one repeat: a second 404 or 410 is returned as the error and starts
      // no further round, so the retry cannot loop.
      EXPECT_EQ(api_requests().size() - before, 3u);
    }
  }
}

TEST_F(BriefLockTest, AFailedReRegistrationIsTheResult) {
  here_.set_state(kDeviceIdKey, "d-stale");
  cloud_.api().reply("POST", "/v1/devices", {.status = 500, .body = R"({"error":"down"})"});
  // The caller gets the registration's 500, not the 404 that led to it, and the lock is not asked
  // for a second time.
  EXPECT_EQ(acquire_brief_lock(here_.auth, *here_.index, "2026-02-03"),
            std::unexpected(cloud::classify(500, R"({"error":"down"})")));
  EXPECT_EQ(api_paths(), (std::vector<std::string>{"POST /v1/brief-lock/2026-02-03", "POST /v1/devices"}));
  EXPECT_EQ(here_.state(kDeviceIdKey), "");  // so the next call registers first
}

TEST_F(BriefLockTest, OnlyAWholeDateReachesThePath) {
  for (std::string_view bad : {"2026-02-30", "17/12/2026", "2026-02-03x", "2026-02-03/../../v1/devices"}) {
    const cloud::CloudError want = cloud::CloudError::other(fmt::format("not a date: {}", bad));
    EXPECT_EQ(acquire_brief_lock(here_.auth, *here_.index, bad), std::unexpected(want));
    EXPECT_EQ(complete_brief_lock(here_.auth, *here_.index, bad), std::unexpected(want));
  }
  // The date is checked before anything else, so a bad one does not even cause a registration.
  EXPECT_TRUE(api_requests().empty());

  ASSERT_TRUE(acquire_brief_lock(here_.auth, *here_.index, "2026-02-03"));
  ASSERT_TRUE(acquire_brief_lock(here_.auth, *here_.index, "2026-2-3"));
  ASSERT_TRUE(complete_brief_lock(here_.auth, *here_.index, "2026-2-3"));
  // One registration serves all three calls, since the id is stored after the first. The path
  // keeps the caller's spelling: "2026-2-3" is not padded to "2026-02-03".
  const auto paths = api_paths();
  EXPECT_EQ(paths, (std::vector<std::string>{"POST /v1/devices", "POST /v1/brief-lock/2026-02-03",
                                             "POST /v1/brief-lock/2026-2-3", "POST /v1/brief-lock/2026-2-3/complete"}));
}

TEST_F(BriefLockTest, CompletionAnswersTheLockOrTheRefusal) {
  // With an id already stored, no registration comes first and the request carries "d-1".
  here_.set_state(kDeviceIdKey, "d-1");
  const std::string path = "/v1/brief-lock/2026-02-03/complete";
  const std::string done = fmt::format(R"({{"lock":{}}})", lock_json("done", R"(,"completed_at":"2026-02-03T06:05:00Z")"));
  cloud_.api().reply("POST", path, {.body = done});
  auto completed = complete_brief_lock(here_.auth, *here_.index, "2026-02-03");
  ASSERT_TRUE(completed) << completed.error().message;
  EXPECT_EQ(*completed, *text::read_json<LockAnswer>(done));
  EXPECT_EQ(api_requests().back().body, R"({"device_id":"d-1"})");
  EXPECT_EQ(api_requests().back().header("Authorization"), "Bearer " + testing::kAccess);

  // Only 409 means that another device took over; the other statuses go through cloud::classify,
  // 201 among them. 404 and 410 are left out because they lead to a new registration, which the
  // cases above cover.
  const std::pair<int, cloud::CloudError> failures[] = {
      {409, {cloud::CloudErrorKind::Refused, std::string(sentence::kTakenOver)}},
      {500, cloud::classify(500, R"({"error":"x"})")},
      {201, cloud::classify(201, R"({"error":"x"})")},
      {403, cloud::classify(403, R"({"error":"x"})")},
  };
  for (const auto& [status, want] : failures) {
    cloud_.api().reply("POST", path, {.status = status, .body = R"({"error":"x"})"});
    EXPECT_EQ(complete_brief_lock(here_.auth, *here_.index, "2026-02-03"), std::unexpected(want)) << status;
  }
  // A 200 without a readable lock is still a failure, with the same message that acquiring gives.
  cloud_.api().reply("POST", path, {.body = R"({"acquired":false})"});
  EXPECT_EQ(complete_brief_lock(here_.auth, *here_.index, "2026-02-03").error().message,
            "could not read Ovel's brief lock: missing field `lock` (in LockAnswer)");
}

}  // namespace
}  // namespace ovel::devices
