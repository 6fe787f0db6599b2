// The sign-in's own values: PKCE, the authorisation URL, the browser's
// return, the one pending sign-in, the scopes and the sign-up probe.
#include "auth/sign_in.h"

#include <cctype>

#include <gtest/gtest.h>

#include "auth/state.h"
#include "rt/task.h"
#include "support/fake_cloud.h"
#include "support/temp_home.h"

namespace ovel::auth {
namespace {

using namespace std::chrono_literals;

bool base64url_text(std::string_view s) {
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

TEST(Pkce, S256OfTheRfcVerifierAndFreshValuesOfTheRightShape) {
  EXPECT_EQ(challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const Pkce a = pkce(), b = pkce();
  for (const Pkce& p : {a, b}) {
    EXPECT_EQ(p.verifier.size(), 43u);
    EXPECT_TRUE(base64url_text(p.verifier)) << p.verifier;
    EXPECT_EQ(p.challenge, challenge_of(p.verifier));
  }
  EXPECT_NE(a.verifier, b.verifier);
  const std::string state = new_state();
  EXPECT_EQ(state.size(), 22u);
  EXPECT_TRUE(base64url_text(state)) << state;
}

TEST(AuthorizeUrl, SevenPairsInOrderOnTheIdentityServiceOfTheMoment) {
  testkit::FakeCloud cloud;
  auto here = cloud.point_here();
  EXPECT_EQ(authorize_url("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", "st4te_-x"),
            cloud.hosts().identity +
                "/api/auth/oauth2/authorize?client_id=ovel-desktop&response_type=code"
                "&redirect_uri=app.ovel.desktop%3A%2F%2Foauth%2Fcallback"
                "&scope=openid%20email%20profile%20offline_access%20ovel.me.read%20ovel.chat%20ovel.brief.read"
                "%20ovel.email.read%20ovel.calendar.read%20ovel.contacts.read%20ovel.tasks.read%20ovel.tasks.write"
                "%20ovel.agents.read%20ovel.agents.write%20ovel.devices.read%20ovel.devices.write%20ovel.sync.read"
                "%20ovel.sync.write"
                "&state=st4te_-x&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                "&code_challenge_method=S256");
}

TEST(ParseCallback, ReadsTheQueryAsTheIdentityServiceWroteIt) {
  struct Case {
    std::string url;
    Result<Callback> want;
  };
  const std::string missing = "the callback was missing its code or state";
  const Case cases[] = {
      {"app.ovel.desktop://oauth/callback", fail("the callback carried no query string")},
      {"app.ovel.desktop://oauth/callback?code=c&state=s", Callback{"c", "s"}},
      // Host and path are not looked at.
      {"anything:?state=s&code=c", Callback{"c", "s"}},
      {"x://y?error=access_denied&error_description=no%20way", fail("access_denied: no way")},
      {"x://y?code=c&state=s&error=access_denied&error_description=no%20way", fail("access_denied: no way")},
      {"x://y?error=server_error&code=c", fail("server_error")},
      {"x://y?code=c", fail(missing)},
      {"x://y?state=s", fail(missing)},
      {"x://y?", fail(missing)},
      // %2B is a plus sign, and a bare plus is no space.
      {"x://y?code=a%2Bb+c&state=s", Callback{"a+b+c", "s"}},
      {"x://y?code=c&state=first&state=last", Callback{"c", "last"}},
      {"x://y?code=first&code=last&state=s", Callback{"last", "s"}},
      // The fragment is part of the last value.
      {"x://y?code=c&state=s#frag", Callback{"c", "s#frag"}},
      // A piece without '=' is skipped; names are case-sensitive.
      {"x://y?code&Code=C&code=c&state=s", Callback{"c", "s"}},
      // Invalid UTF-8 decodes to an empty value, which still counts.
      {"x://y?code=%FF%FE&state=s", Callback{"", "s"}},
      // Only the first '?' starts the query.
      {"x://y?code=c?d&state=s=t", Callback{"c?d", "s=t"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_callback(c.url), c.want) << c.url;
}

TEST(Claim, OneSignInAtATimeEachClaimedOnce) {
  AuthState state;
  EXPECT_EQ(state.claim("s"), std::unexpected(std::string("no sign-in was in progress")));

  const auto first = state.begin();
  EXPECT_EQ(first.state.size(), 22u);
  EXPECT_EQ(first.challenge.size(), 43u);
  const auto second = state.begin();
  EXPECT_NE(first.state, second.state);
  // The first sign-in's return is refused, and ends the second as well.
  EXPECT_EQ(state.claim(first.state),
            std::unexpected(std::string("this callback does not match the sign-in that was started")));
  EXPECT_FALSE(state.pending());
  EXPECT_EQ(state.claim(second.state), std::unexpected(std::string("no sign-in was in progress")));

  const auto third = state.begin();
  auto claimed = state.claim(third.state);
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_EQ(claimed->state, third.state);
  EXPECT_EQ(challenge_of(claimed->verifier), third.challenge);
  EXPECT_FALSE(state.signed_out_since(*claimed));
  EXPECT_EQ(state.claim(third.state), std::unexpected(std::string("no sign-in was in progress")));

  // A sign-out drops what is pending and voids what was claimed.
  const auto fourth = state.begin();
  state.cancel();
  EXPECT_FALSE(state.pending());
  EXPECT_EQ(state.claim(fourth.state), std::unexpected(std::string("no sign-in was in progress")));
  EXPECT_TRUE(state.signed_out_since(*claimed));
}

TEST(CodeExchange, FivePairsInOrder) {
  EXPECT_EQ(code_exchange_form("the-code", "the-verifier"),
            (Form{{"grant_type", "authorization_code"},
                  {"code", "the-code"},
                  {"redirect_uri", "app.ovel.desktop://oauth/callback"},
                  {"client_id", "ovel-desktop"},
                  {"code_verifier", "the-verifier"}}));
}

TEST(WantedScopes, TheCloudsOwnPermissionsInRequestOrder) {
  EXPECT_EQ(wanted_scopes(), (std::vector<std::string_view>{
                                 "ovel.me.read", "ovel.chat", "ovel.brief.read", "ovel.email.read",
                                 "ovel.calendar.read", "ovel.contacts.read", "ovel.tasks.read", "ovel.tasks.write",
                                 "ovel.agents.read", "ovel.agents.write", "ovel.devices.read", "ovel.devices.write",
                                 "ovel.sync.read", "ovel.sync.write"}));
}

TEST(SignupRoute, IsABareJsonString) {
  EXPECT_EQ(text::dump_json(text::Json(SignupRoute::in_app)), R"("in_app")");
  EXPECT_EQ(text::dump_json(text::Json(SignupRoute::web)), R"("web")");
}

TEST(IdentityOffersSignup, OnlyAnObjectListingCreateSaysYes) {
  struct Case {
    const char* what;
    std::optional<testkit::CannedReply> reply;  // none: the fake's own document
    bool want;
  };
  const Case cases[] = {
      {"the fake's document", std::nullopt, true},
      {"a failure status with the list", testkit::CannedReply{500, R"({"prompt_values_supported":["create"]})"}, true},
      {"no create", testkit::CannedReply{200, R"({"prompt_values_supported":["login","consent"]})"}, false},
      {"a string for the array", testkit::CannedReply{200, R"({"prompt_values_supported":"create"})"}, false},
      {"no key", testkit::CannedReply{200, R"({"issuer":"x"})"}, false},
      {"an array", testkit::CannedReply{200, R"([{"prompt_values_supported":["create"]}])"}, false},
      {"HTML", testkit::CannedReply{200, "<html>create</html>", "text/html"}, false},
      {"a key given twice",
       testkit::CannedReply{200, R"({"prompt_values_supported":[],"prompt_values_supported":["create"]})"}, false},
  };
  for (const Case& c : cases) {
    testkit::FakeCloud cloud;
    auto here = cloud.point_here();
    if (c.reply) cloud.identity().reply("GET", std::string(kDiscoveryPath), *c.reply);
    EXPECT_EQ(identity_offers_signup(5s), c.want) << c.what;
    EXPECT_EQ(cloud.requests_to(cloud.identity_host()).size(), 1u) << c.what;
  }
  testkit::FakeCloud without(testkit::FakeCloud::Options{.offers_signup = false});
  auto here = without.point_here();
  EXPECT_FALSE(identity_offers_signup(5s));
}

TEST(IdentityOffersSignup, AStallIsNoWithinTheWait) {
  testkit::FakeCloud cloud;
  auto here = cloud.point_here();
  cloud.identity().hang("GET", std::string(kDiscoveryPath));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(identity_offers_signup(200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Past the wait the probe is stopped, which cuts its transfer: it ends
  // while the fake still hangs, before the fake and the process go.
  EXPECT_TRUE(rt::unwatched_tasks_end_within(5s));
}

}  // namespace
}  // namespace ovel::auth
