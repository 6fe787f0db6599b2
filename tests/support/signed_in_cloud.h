// A test signed in to the fake cloud: the fake on loopback with the hosts
// pointed at it, a keychain of the test's own holding the fake's session as
// the founder's tokens (an hour left), local-only mode and the environment
// name cleared, and the clock pinned at the test's instant.
//
// Header only: the test kit itself does not link the sign-in or the keychain,
// the tests that include this do.
//
//   class MyTest : public testkit::SignedInCloudTest {
//    protected:
//     MyTest() : SignedInCloudTest("2026-03-01T09:00:00.000Z") {}
//   };
//
// The clock comes before the fake cloud and goes after it, since the fake
// reads it while it answers.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "auth/tokens.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "rt/clock.h"
#include "support/fake_cloud.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::testkit {

// Signs in at the fake and stores the session it gives as the signed-in
// tokens, an hour left; a fatal failure when the keychain refuses them.
inline void sign_in_at(FakeCloud& cloud) {
  const auto s = cloud.sign_in();
  ASSERT_TRUE(auth::store(auth::Tokens{s.access_token, s.refresh_token, auth::now() + 3600, std::nullopt}));
}

// Forgets the stored tokens, as signing out does.
inline void sign_out() { ASSERT_TRUE(keychain::erase(auth::kTokenService, auth::kTokenAccount)); }

class SignedInCloudTest : public ::testing::Test {
 protected:
  // `now` is the pinned clock's instant (RFC 3339).
  explicit SignedInCloudTest(std::string_view now) : clock_{*text::parse_rfc3339(now)} {}

  void SetUp() override {
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
    sign_in();
  }
  void sign_in() { sign_in_at(cloud_); }
  void sign_out() { testkit::sign_out(); }

  // Every request that reached the API, oldest first.
  std::vector<RecordedRequest> api() const { return cloud_.requests_to(cloud_.api_host()); }

  EnvGuard env_;
  rt::FakeClock clock_;
  rt::ScopedClock pin_{clock_};
  keychain::ScopedBackend secrets_{std::make_shared<platform::MemorySecretBackend>()};
  FakeCloud cloud_;
  FakeCloud::Pointed here_ = cloud_.point_here();
};

}  // namespace ovel::testkit
