// The whole browser sign-in against the fake identity service, which checks
// PKCE for real: begin, the authorisation URL fetched without following its
// redirect, and the redirect's Location handed to the completion as the
// system would hand it over.
#include "auth/completion.h"

#include <atomic>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/session.h"
#include "auth/sign_in.h"
#include "auth/token_endpoint.h"
#include "keychain/keychain.h"
#include "net/client.h"
#include "net/request.h"
#include "platform/memory_secrets.h"
#include "rt/clock.h"
#include "support/fake_cloud.h"
#include "support/temp_home.h"

namespace ovel::auth {
namespace {

using namespace std::chrono_literals;
using text::Json;

// Fixed so that expiries can be checked to the second: an answer with expires_in 600 must be
// stored with expires_at 1772352600.
constexpr std::uint64_t kNow = 1772352000;  // 2026-03-01T08:00:00Z
const std::string kToken(kTokenPath);

// Each test gets a new secret store, fake cloud, pinned clock and sign-in state, so nothing
// pending or stored carries over from one test to the next.
class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.unset("OVEL_LOCAL_ONLY"); }

  // Starts a sign-in and lets the fake approve it: the URL the browser is
  // sent back to.
  std::string approved_redirect() {
    // begin() leaves a sign-in pending in state_. Its challenge and state go into the URL, and the
    // state returns in the redirect, where the completion matches it against the pending one.
    const auto begun = state_->begin();
    auto response = net::Client().send(net::Request::get(authorize_url(begun.challenge, begun.state)));
    // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function that
    // returns a value; hence the explicit early return below, before the response is used.
    EXPECT_TRUE(response) << response.error().message;
    if (!response) return "";
    EXPECT_EQ(response->status(), 302);
    return std::string(response->headers().get("Location").value_or(""));
  }

  // Completes one notification and answers what was announced, in order.
  std::vector<Json> complete(std::vector<std::string> urls) {
    // Shared between this function and the callback, which holds its own reference, so the vector
    // lives as long as either needs it.
    auto events = std::make_shared<std::vector<Json>>();
    // The second callback stands in for the forced sync and merely counts. Tests compare the count
    // before and after to see whether a completion asked for one.
    auto task = complete_sign_ins(std::move(urls), Completion{state_, [events](Json p) { events->push_back(p); },
                                                              [this] { forced_.fetch_add(1); }});
    // The events are read only after the task has finished, so the list is complete when it is
    // copied out.
    EXPECT_TRUE(task.wait());
    return *events;
  }

  // Reads the raw stored string straight from the backend, past any parsing, so tests can check
  // its exact text and member order. It is nullopt when nothing was stored.
  std::optional<std::string> item() const {
    return secrets_->get(std::string(kTokenService), std::string(kTokenAccount));
  }
  std::vector<testkit::RecordedRequest> token_requests() const {
    std::vector<testkit::RecordedRequest> out;
    // Filtering by path leaves out whatever else reached the identity host, so the size of the
    // result is the number of exchanges attempted.
    for (auto& r : cloud_.requests_to(cloud_.identity_host()))
      if (r.path == kToken) out.push_back(r);
    return out;
  }

  // Declaration order matters from here on: scoped_ needs secrets_, here_ needs cloud_ and pinned_
  // needs clock_. Members are destroyed in reverse, so each goes before the one it relies on.
  testkit::EnvGuard env_;
  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed here_ = cloud_.point_here();
  rt::FakeClock clock_{text::from_unix_seconds(kNow)};
  rt::ScopedClock pinned_{clock_};
  std::shared_ptr<AuthState> state_ = std::make_shared<AuthState>(AuthState::Options{.keychain_wait = 5s});
  // Atomic because the callback may run on another thread while the test polls the count.
  std::atomic<int> forced_{0};
};

TEST_F(CompletionTest, ASignInEndsInAStoredSessionAndOneForcedSync) {
  cloud_.set_token_answer({{"access_token", "A"}, {"refresh_token", "R"}, {"expires_in", 600}, {"scope", "S"}});
  const std::string redirect = approved_redirect();
  ASSERT_TRUE(redirect.starts_with("app.ovel.desktop://oauth/callback?code=")) << redirect;

  // The extra parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ(complete({redirect}), (std::vector<Json>{Json{{"ok", true}}}));
  EXPECT_EQ(item(), (fmt::format(R"({{"access_token":"A","refresh_token":"R","expires_at":{},"scope":"S"}})", kNow + 600)));
  EXPECT_FALSE(state_->pending());
  // The forced sync may come after the task has finished, so this polls for up to 5 s (500 × 10
  // ms) and stops at the first call.
  for (int i = 0; i < 500 && forced_ == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(forced_, 1);

  // The one exchange, with the five pairs in order and the verifier whose
  // challenge the authorisation carried (the fake checked it).
  auto sent = token_requests();
  // ASSERT, since sent[0] below would be out of range on an empty list.
  ASSERT_EQ(sent.size(), 1u);
  const auto code = parse_callback(redirect)->code;
  const std::string prefix = "grant_type=authorization_code&code=" + code +
                             "&redirect_uri=app.ovel.desktop%3A%2F%2Foauth%2Fcallback&client_id=ovel-desktop"
                             "&code_verifier=";
  EXPECT_TRUE(sent[0].body.starts_with(prefix)) << sent[0].body;
  // The test never sees the verifier, so it checks only the length: exactly 43 characters follow
  // "code_verifier=".
  EXPECT_EQ(sent[0].body.size(), prefix.size() + 43);

  // Callers now have their token without a request.
  EXPECT_EQ(access_token(*state_), "A");
  EXPECT_EQ(token_requests().size(), 1u);

  // The same redirect again finds nothing pending, asks nothing and forces
  // nothing.
  EXPECT_EQ(complete({redirect}), (std::vector<Json>{Json{{"ok", false}, {"error", "no sign-in was in progress"}}}));
  EXPECT_EQ(token_requests().size(), 1u);
  // A forced sync could arrive late, so the test gives a stray one time to show before checking
  // that the count is still 1.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(forced_, 1);
}

TEST_F(CompletionTest, AnAnswerWithoutOptionalMembersStoresTheirDefaults) {
  // Null members are accepted but not treated alike: the refresh token becomes an empty string,
  // the lifetime becomes 3600 s (expires_at 1772355600), and the scope stays null.
  cloud_.set_token_answer({{"access_token", "A"}, {"refresh_token", nullptr}, {"expires_in", nullptr}, {"scope", nullptr}});
  EXPECT_EQ(complete({approved_redirect()}), (std::vector<Json>{Json{{"ok", true}}}));
  EXPECT_EQ(item(), (fmt::format(R"({{"access_token":"A","refresh_token":"","expires_at":{},"scope":null}})", kNow + 3600)));
}

TEST_F(CompletionTest, TheFakeRefusesAWrongVerifierAndASpentCode) {
  const std::string redirect = approved_redirect();
  const auto code = parse_callback(redirect)->code;
  // pkce() makes a fresh pair whose verifier does not fit the challenge sent earlier. Calling
  // post_token directly bypasses state_, so the sign-in is still pending for the completion below.
  auto wrong = post_token(code_exchange_form(code, pkce().verifier));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), (TokenEndpointError{R"(Ovel refused the sign-in (400 Bad Request): {"error":"invalid_grant"})",
                                               "invalid_grant", 400}));
  // The code went with that attempt: the right verifier comes too late.
  EXPECT_EQ(complete({redirect}),
            (std::vector<Json>{Json{{"ok", false},
                                    {"error", R"(Ovel refused the sign-in (400 Bad Request): {"error":"invalid_grant"})"}}}));
  EXPECT_EQ(item(), std::nullopt);
  EXPECT_FALSE(state_->pending());
}

TEST_F(CompletionTest, EachUrlOfANotificationInOrderEachWithItsSentence) {
  // The real state is taken from the redirect so that the second and last URLs fail for their own
  // reasons and not for a mismatch.
  const std::string redirect = approved_redirect();
  const auto state = parse_callback(redirect)->state;
  // Failures before the claim leave the sign-in pending, so the right
  // redirect after them still completes it; one after it finds none.
  const std::vector<std::string> urls = {
      "app.ovel.desktop://oauth/callback",
      "app.ovel.desktop://oauth/callback?error=access_denied&error_description=no%20way&state=" + state,
      "app.ovel.desktop://oauth/callback?code=c",
      redirect,
      "app.ovel.desktop://oauth/callback?code=c&state=" + state,
  };
  EXPECT_EQ(complete(urls), (std::vector<Json>{
                                Json{{"ok", false}, {"error", "the callback carried no query string"}},
                                Json{{"ok", false}, {"error", "access_denied: no way"}},
                                Json{{"ok", false}, {"error", "the callback was missing its code or state"}},
                                Json{{"ok", true}},
                                Json{{"ok", false}, {"error", "no sign-in was in progress"}},
                            }));
  // Only the fourth URL gets as far as an exchange; the other four are turned down before any
  // request is sent.
  EXPECT_EQ(token_requests().size(), 1u);
}

TEST_F(CompletionTest, AnotherSignInsStateEndsThePendingOne) {
  const std::string redirect = approved_redirect();
  // Unlike a missing state, a wrong one uses up the pending sign-in, so the genuine redirect
  // behind it is refused too and no code is exchanged.
  EXPECT_EQ(complete({"app.ovel.desktop://oauth/callback?code=c&state=forged", redirect}),
            (std::vector<Json>{
                Json{{"ok", false}, {"error", "this callback does not match the sign-in that was started"}},
                Json{{"ok", false}, {"error", "no sign-in was in progress"}},
            }));
  EXPECT_TRUE(token_requests().empty());
  EXPECT_EQ(item(), std::nullopt);
}

TEST_F(CompletionTest, ExchangeAndStoreFailuresEndTheSignIn) {
  // Each of the three rounds starts a new sign-in and fails one step further along: the service's
  // status, the reading of its reply, then the saving.
  cloud_.identity().reply("POST", kToken, {.status = 503, .body = ""});
  EXPECT_EQ(complete({approved_redirect()}),
            (std::vector<Json>{Json{{"ok", false},
                                    {"error",
                                     "Ovel's sign-in service failed (503 Service Unavailable). This is a fault on "
                                     "Ovel's side, not your account \u2014 nothing you can change here will fix it. "
                                     "Try again shortly."}}}));
  EXPECT_FALSE(state_->pending());

  cloud_.identity().reply("POST", kToken, {.status = 200, .body = R"({"access_token":1})"});
  EXPECT_EQ(complete({approved_redirect()}),
            (std::vector<Json>{Json{{"ok", false},
                                    {"error",
                                     "could not read Ovel's reply: invalid type: integer `1`, expected a string (in "
                                     "TokenResponse at access_token)"}}}));

  // Here the optional members are absent rather than null. The reply still parses, which is what
  // lets this round reach the keychain.
  cloud_.identity().reply("POST", kToken, {.status = 200, .body = R"({"access_token":"A"})"});
  secrets_->fail(platform::MemorySecretBackend::Op::set, std::string(kTokenService), std::string(kTokenAccount),
                 "locked");
  EXPECT_EQ(complete({approved_redirect()}),
            (std::vector<Json>{Json{{"ok", false}, {"error", "could not save to the keychain: locked"}}}));
  EXPECT_EQ(item(), std::nullopt);
  std::this_thread::sleep_for(50ms);
  // The count covers all three rounds: no failure, not even one after a good exchange, may force a
  // sync.
  EXPECT_EQ(forced_, 0);
}

TEST_F(CompletionTest, ASignOutDuringTheExchangeStoresNothing) {
  // The handler runs in the middle of the exchange, after the sign-in was claimed. The answer it
  // gives is valid, so only a second look at the state before storing can keep the token out.
  cloud_.identity().route("POST", kToken, [this](const httplib::Request&, httplib::Response& res) {
    state_->cancel();  // the founder signs out while the code is exchanged
    res.set_content(R"({"access_token":"A","refresh_token":"R"})", "application/json");
  });
  EXPECT_EQ(complete({approved_redirect()}),
            (std::vector<Json>{Json{{"ok", false}, {"error", "no sign-in was in progress"}}}));
  EXPECT_EQ(item(), std::nullopt);
}

}  // namespace
}  // namespace ovel::auth
