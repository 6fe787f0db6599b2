// The stored session in the real Secret Service (gnome-keyring on a bus of
// the test's own): a sign-in against the fake identity service lands in the
// keyring, stays encrypted on disk, is answered to callers, and goes when
// the identity service declares its refresh token dead.
#include <filesystem>

#include <gtest/gtest.h>

#include "auth/completion.h"
#include "auth/session.h"
#include "auth/sign_in.h"
#include "keychain/keychain.h"
#include "net/client.h"
#include "net/request.h"
#include "platform/secret_store.h"
#include "support/fake_cloud.h"
#include "support/keyring.h"
#include "support/temp_home.h"
#include "text/codec.h"

namespace ovel::auth {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SecretServiceSession : public testkit::KeyringTest {
 protected:
  void SetUp() override { home_.unset_env("OVEL_LOCAL_ONLY"); }

  keychain::ScopedBackend scoped_{platform::secret_service_backend()};
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed here_ = cloud_.point_here();
  std::shared_ptr<AuthState> state_ = std::make_shared<AuthState>(AuthState::Options{.keychain_wait = 20s});
};

TEST_F(SecretServiceSession, ASignInLivesInTheKeyringUntilItsRefreshTokenIsRefused) {
  const std::string access = "access-" + text::random_hex(8);
  const std::string refresh = "refresh-" + text::random_hex(8);
  cloud_.set_token_answer({{"access_token", access}, {"refresh_token", refresh}, {"expires_in", 30}});
  const auto begun = state_->begin();
  auto approved = net::Client().send(net::Request::get(authorize_url(begun.challenge, begun.state)));
  ASSERT_TRUE(approved && approved->status() == 302);
  const std::string redirect(approved->headers().get("Location").value_or(""));

  std::vector<text::Json> events;
  auto task = complete_sign_ins({redirect}, Completion{state_, [&](text::Json p) { events.push_back(p); }, {}});
  ASSERT_TRUE(task.wait());
  ASSERT_EQ(events, (std::vector<text::Json>{text::Json{{"ok", true}}}));

  auto stored = load();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, access);
  EXPECT_EQ(stored->refresh_token, refresh);
  for (const auto& e : fs::recursive_directory_iterator(home_.root())) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = testkit::read_file(e.path());
    EXPECT_EQ(bytes.find(access), std::string::npos) << e.path();
    EXPECT_EQ(bytes.find(refresh), std::string::npos) << e.path();
  }

  // 30 s is stale: the renewal is refused as the fake no longer knows the
  // token, and the refused session is erased from the keyring.
  cloud_.identity().reply("POST", std::string(kTokenPath), {.status = 400, .body = R"({"error":"invalid_grant"})"});
  auto renewed = access_token(*state_);
  ASSERT_FALSE(renewed);
  EXPECT_EQ(renewed.error().kind, AuthError::NotSignedIn);
  EXPECT_EQ(keychain::read(kTokenService, kTokenAccount), (Result<std::optional<std::string>>(std::nullopt)));
  EXPECT_EQ(access_token(*state_), std::unexpected(AuthError::not_signed_in("not signed in")));
}

}  // namespace
}  // namespace ovel::auth
