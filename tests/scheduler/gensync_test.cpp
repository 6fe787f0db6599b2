// The sync pass's body: its pre-checks in order, none recorded, and a run
// against the fake cloud recorded once; a run stopped on the way records
// nothing.
#include "scheduler/gensync.h"

#include <gtest/gtest.h>

#include "auth/tokens.h"
#include "cloud/errors.h"
#include "gensync/run.h"
#include "gensync/sentences.h"
#include "harness.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "rt/clock.h"
#include "support/fake_cloud.h"
#include "support/temp_home.h"
#include "text/json_record.h"
#include "text/time.h"

namespace ovel::scheduler {
namespace {

using testing::Harness;

// Calls the sync pass's body directly, with the clock pinned, a fake cloud and tokens in an
// in-memory keychain. The session read is scripted through the seams, while a run that gets past
// the pre-checks talks to the fake cloud with the tokens SetUp stored. What a run leaves behind is
// read back from one setting, kLastRunKey, which is how the tests tell a recorded run from one
// that was not.
class GensyncPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
    const auto session = cloud_.sign_in();
    // The expiry is one hour after the second clock_ is pinned to, so the access token is still
    // current during the tests; change the two together.
    secrets_->put(std::string(auth::kTokenService), std::string(auth::kTokenAccount),
                  text::dump_json(text::to_json(
                      auth::Tokens{session.access_token, session.refresh_token, 1772352000 + 3600, std::nullopt})));
  }
  // The defaults with the session read scripted, counting its calls.
  Seams with_session(SessionRead read) {
    // The lambda keeps a pointer to the fixture for its count, so these seams must not outlive the
    // test.
    Seams s = testing::bare_seams();
    s.session = [this, read] {
      ++session_reads_;
      return read;
    };
    return s;
  }

  testkit::EnvGuard env_;
  rt::FakeClock clock_{text::from_unix_seconds(1772352000)};
  rt::ScopedClock pinned_{clock_};
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed pointed_ = cloud_.point_here();
  // Shared, because SetUp writes to it directly while scoped_ installs the same object as the
  // keychain.
  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  int session_reads_ = 0;
};

TEST_F(GensyncPassTest, PreChecksInOrderAndNoneRecorded) {
  Harness h;
  Harness closed(false);
  {
    env_.set("OVEL_LOCAL_ONLY", "1");
    ScopedSeams s(with_session(SessionRead::stored));
    // Local-only mode and the unopened index both apply here; the answer names the mode, so that
    // check comes first. Once the mode is lifted, the index is what stops the run, still before
    // the session is read.
    EXPECT_EQ(gensync(closed.app(), {}, {}), did("This install does not sign in to Ovel"));
    EXPECT_EQ(session_reads_, 0);
    env_.unset("OVEL_LOCAL_ONLY");
    EXPECT_EQ(gensync(closed.app(), {}, {}), declined("no index"));
    EXPECT_EQ(session_reads_, 0);
  }
  {
    ScopedSeams s(with_session(SessionRead::failed));
    EXPECT_EQ(gensync(h.app(), {}, {}), declined("keychain locked"));
  }
  {
    ScopedSeams s(with_session(SessionRead::none));
    // Being signed out is an ordinary outcome (did), whereas a keychain that cannot be read fails
    // the pass (declined).
    EXPECT_EQ(gensync(h.app(), {}, {}), did("Not signed in to Ovel"));
  }
  EXPECT_EQ(h.get(std::string(ovel::gensync::kLastRunKey)), std::nullopt);
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(GensyncPassTest, ARunIsRecordedOnceAndItsTroubleFailsThePass) {
  Harness h;
  ScopedSeams s(with_session(SessionRead::stored));
  EXPECT_EQ(gensync(h.app(), {}, {}), did("0 sent, 0 received"));
  auto last = text::read_json<ovel::gensync::SyncRun>(h.get(std::string(ovel::gensync::kLastRunKey)).value_or(""));
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(last->at, "2026-03-01T08:00:00+00:00");
  EXPECT_TRUE(last->paid);

  cloud_.api().reply("GET", "/v1/sync/pull", {.status = 503, .body = R"({"error":"resting"})"});
  const PassOutcome failed = gensync(h.app(), {}, {});
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.more);
  // The expected text is built with cloud::classify, so it follows that function's wording.
  EXPECT_EQ(failed.said, "Could not sync: " + cloud::classify(503, R"({"error":"resting"})").message);
  last = text::read_json<ovel::gensync::SyncRun>(h.get(std::string(ovel::gensync::kLastRunKey)).value_or(""));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->trouble, failed.said);

  // Stopped: whatever it says, nothing more is written.
  h.set(std::string(ovel::gensync::kLastRunKey), "before");
  // Stopped before the call begins; the marker "before" would be replaced by any record the run
  // wrote.
  std::stop_source stop;
  stop.request_stop();
  (void)gensync(h.app(), {}, stop.get_token());
  EXPECT_EQ(h.get(std::string(ovel::gensync::kLastRunKey)), "before");
}

}  // namespace
}  // namespace ovel::scheduler
