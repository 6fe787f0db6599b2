// The day's brief lock as the brief pass sees it: the cloud's answers mapped
// onto the pass's outcomes, and the gate's decisions.
#include <gtest/gtest.h>

#include "brief/due.h"
#include "cloud_fixture.h"

namespace ovel::brief {
namespace {

using namespace std::chrono_literals;

// Covers the two steps from a lock request to a decision: lock_acquire turns the cloud's reply
// into an outcome, and gate turns that outcome into what the pass does. The two meet in NoLock,
// which stands for a reply that gives no usable answer and still lets the brief be written.
TEST(Gate, TheSixRows) {
  struct Case {
    LockOutcome outcome;
    LockDecision decision;
  };
  // NoLock and Taken both lead to Write and differ only in its flag. A missing device name becomes
  // "another computer", while a missing expiry stays empty.
  const Case cases[] = {
      {lock::NoLock{}, decision::Write{false}},
      {lock::Taken{}, decision::Write{true}},
      {lock::FinishedElsewhere{"Studio iMac"}, decision::AlreadyWritten{"Studio iMac"}},
      {lock::FinishedElsewhere{}, decision::AlreadyWritten{"another computer"}},
      {lock::HeldElsewhere{"Studio iMac", "2026-03-04T09:40:00Z"},
       decision::BeingWritten{"Studio iMac", "2026-03-04T09:40:00Z"}},
      {lock::HeldElsewhere{}, decision::BeingWritten{"another computer", std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(gate(c.outcome), c.decision) << c.outcome.index();
}

class LockAcquire : public testing::CloudTest {
 protected:
  LockOutcome ask(const std::string& date) { return lock_acquire(date, *store_, auth_); }
  void lock_answer(int status, const std::string& body) {
    cloud_.api().reply("POST", "/v1/brief-lock/2026-03-04",
                       {.status = status, .body = body, .content_type = "application/json"});
  }
};

// The first three requests meet the fake cloud's own behaviour; after that, each lock_answer call
// sets the reply for the next request on the 4 March path.
TEST_F(LockAcquire, TheCloudsAnswerBecomesTheOutcome) {
  EXPECT_EQ(ask("2026-03-04"), LockOutcome(lock::Taken{}));
  EXPECT_EQ(ask("2026-03-04"), LockOutcome(lock::Taken{})) << "the holder again";
  EXPECT_EQ(ask("2026-3-4x"), LockOutcome(lock::NoLock{})) << "a date that does not read";

  // This prefix ends in an open object, so each case below must add its own state and close the
  // braces. With status 409, the state picks HeldElsewhere or FinishedElsewhere.
  const std::string lock = R"({"for_date":"2026-03-04","device_id":"d-9","acquired_at":"2026-03-04T09:20:00Z",)";
  lock_answer(409, R"({"acquired":false,"lock":)" + lock +
                       R"("state":"held","device_name":"Studio iMac","expires_at":"2026-03-04T09:40:00Z"}})");
  EXPECT_EQ(ask("2026-03-04"), LockOutcome(lock::HeldElsewhere{"Studio iMac", "2026-03-04T09:40:00Z"}));
  lock_answer(409, R"({"lock":)" + lock + R"("state":"done","device_name":"Studio iMac"}})");
  EXPECT_EQ(ask("2026-03-04"), LockOutcome(lock::FinishedElsewhere{"Studio iMac"}));
  lock_answer(409, R"({"lock":)" + lock + R"("state":"held"}})");
  EXPECT_EQ(ask("2026-03-04"), LockOutcome(lock::HeldElsewhere{}));
  lock_answer(500, R"({"error":"down"})");
  EXPECT_EQ(ask("2026-03-04"), LockOutcome(lock::NoLock{}));
  // A success status is not enough: without the lock object the reply does not read, and the
  // outcome is NoLock, not Taken.
  lock_answer(200, R"({"acquired":true})");
  EXPECT_EQ(ask("2026-03-04"), LockOutcome(lock::NoLock{})) << "an answer that does not read";
}

}  // namespace
}  // namespace ovel::brief
