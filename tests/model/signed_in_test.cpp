// The cloud relay over the managed sign-in state: the stored session's token
// goes out as the bearer; without a session the relay is Unavailable.
#include "model/signed_in.h"

#include <chrono>

#include <gtest/gtest.h>

#include "auth/tokens.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "support/fake_cloud.h"

namespace ovel::model {
namespace {

using namespace std::chrono_literals;

TEST(SignedIn, TheRelaySendsTheStoredSessionsTokenOrIsUnavailableWithoutOne) {
  keychain::ScopedBackend scoped{std::make_shared<platform::MemorySecretBackend>()};
  testkit::FakeCloud cloud;
  auto here = cloud.point_here();
  auth::AuthState state{auth::AuthState::Options{.keychain_wait = 5s}};
  Session session = signed_in(state);

  Answer none = execute({.prompt = "P"}, Route::ovel, "http://127.0.0.1:1", &session);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), ModelError::unavailable("not signed in"));
  EXPECT_TRUE(cloud.requests_to(cloud.api_host()).empty());

  ASSERT_TRUE(auth::store(auth::Tokens{"A-live", "R", auth::now() + 3600, std::nullopt}));
  Answer got = execute({.prompt = "P"}, Route::ovel, "http://127.0.0.1:1", &session);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->text, "fake cloud answer");
  auto sent = cloud.requests_to(cloud.api_host());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer A-live");
}

}  // namespace
}  // namespace ovel::model
