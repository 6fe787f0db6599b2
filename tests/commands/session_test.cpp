// The sign-in commands and the session as the window calls them, against
// the fake cloud with its request log, an in-memory keychain and a browser
// that only records what it was asked to open.
#include "commands/session.h"

#include <gtest/gtest.h>

#include "auth/sign_in.h"
#include "auth/tokens.h"
#include "index_harness.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "store/assistant/agents.h"
#include "store/keys.h"
#include "store/settings.h"
#include "support/fake_cloud.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// The session commands run here with a recording browser in place of the real one, so each test
// sees which URL would have opened and whether an exchange is left pending. Signing in opens an
// authorize URL and keeps a verifier and state; the tests claim that exchange by its state instead
// of finishing it. The session command is checked from stored tokens, through renewal and the
// account read, to the answer built by `standing`. Bindings must be added to each IndexCommands
// before these commands are called. The request log proves which paths never reach the cloud.
constexpr std::string_view kLocalOnly =
    "This Ovel runs in local-only mode. Unset OVEL_LOCAL_ONLY and restart to sign in.";

// Arrays compare in order, so moving a scope fails the checks just as dropping one does.
const Json kScopes = Json::parse(
    R"(["openid","email","profile","offline_access","ovel.me.read","ovel.chat","ovel.brief.read",)"
    R"("ovel.email.read","ovel.calendar.read","ovel.contacts.read","ovel.tasks.read","ovel.tasks.write",)"
    R"("ovel.agents.read","ovel.agents.write","ovel.devices.read","ovel.devices.write","ovel.sync.read",)"
    R"("ovel.sync.write"])");

// Compared as plain JSON: the fake writes the account's members in an order
// of its own.
nlohmann::json plain(const Json& j) { return nlohmann::json::parse(j.dump()); }

// Builds the full expected answer, so an extra or missing member fails too. A null account goes
// with being signed out, or with a cloud that could not be asked.
nlohmann::json standing(bool signed_in, Json account, bool offline, bool local_only) {
  return plain(Json{{"signedIn", signed_in}, {"account", std::move(account)}, {"offline", offline},
                    {"wantedScopes", kScopes}, {"localOnly", local_only}});
}

class SessionCommands : public ::testing::Test {
 protected:
  // A local-only setting inherited from the shell would make every sign-in here refuse, so both
  // variables are cleared first.
  void SetUp() override {
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
    bind_session(c_);
  }
  // The opener captures the fixture and reads `browser_fails_` at each call, so a test may change
  // it after binding. The URL is recorded before the failure is answered, so a failed opening is
  // logged as well.
  void bind_session(IndexCommands& c) {
    c.also_bind([this](app::Dispatcher& d, app::Application& a) {
      session::bind(d, a, session::Reach{.open_uri = [this](std::string_view url) -> Status {
                      opened_.emplace_back(url);
                      if (browser_fails_) return fail(std::string("no browser here"));
                      return {};
                    }});
    });
  }
  // Renewal is held while the tokens are written, so no renewal can run across the write.
  // `expires_in` counts from now: -60 stores a token that ran out a minute ago and forces a
  // renewal.
  void store_session(std::string access, std::string refresh, std::int64_t expires_in = 3600) {
    auto held = c_.auth().hold_renewal();
    ASSERT_TRUE(held);
    ASSERT_TRUE(auth::store(auth::Tokens{std::move(access), std::move(refresh), auth::now() + expires_in, std::nullopt}));
  }
  void sign_in_at_the_fake() {
    const auto s = cloud_.sign_in();
    store_session(s.access_token, s.refresh_token);
  }
  // True only when the credential was really read; a read that fails or takes too long does not
  // count as present.
  bool stored() { return auth::load_async(std::chrono::seconds(5)).kind == auth::Credential::Present; }
  std::size_t requests() { return cloud_.requests().size(); }

  testkit::EnvGuard env_;
  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  // Built from `secrets_`, which must therefore be declared first; the test keeps that pointer so
  // it can make the backend hang.
  keychain::ScopedBackend keys_{secrets_};
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed here_ = cloud_.point_here();
  IndexCommands c_{std::chrono::milliseconds(300)};
  std::vector<std::string> opened_;
  bool browser_fails_ = false;
};

TEST_F(SessionCommands, LocalOnlyRefusesEverySignInUnsent) {
  // The variable is trimmed and read without regard to case, as " yes " and "TRUE" show.
  for (const char* on : {"1", " yes ", "TRUE", "on"}) {
    env_.set("OVEL_LOCAL_ONLY", on);
    for (const char* command : {"sign_in", "create_account", "open_signup"})
      EXPECT_EQ(c_.err(command), kLocalOnly) << command << " with " << on;
  }
  EXPECT_EQ(requests(), 0u);
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(c_.auth().pending());
}

TEST_F(SessionCommands, SignInOpensTheAuthorizeUrlOfTheLatestExchange) {
  EXPECT_EQ(c_.ok("sign_in"), nullptr);
  EXPECT_EQ(c_.ok("sign_in"), nullptr);
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_NE(opened_[0], opened_[1]) << "each sign-in its own state";
  ASSERT_TRUE(c_.auth().pending());
  // The authorize URL already carries the state, so adding a code makes it parse like a callback.
  // This gets at the state without a real redirect.
  auto first_state = auth::parse_callback(opened_[0] + "&code=x");
  ASSERT_TRUE(first_state) << first_state.error();
  EXPECT_FALSE(c_.auth().claim(first_state->state)) << "only the second is pending";

  // A probe that fails does not stop the sign-in.
  cloud_.api().reply("GET", "/healthz", {.status = 503});
  EXPECT_EQ(c_.ok("sign_in"), nullptr);
  EXPECT_EQ(opened_.size(), 3u);
  auto last = auth::parse_callback(opened_.back() + "&code=x");
  ASSERT_TRUE(last);
  auto pending = c_.auth().claim(last->state);
  ASSERT_TRUE(pending) << pending.error();
  // Building the URL again from the claimed verifier and state must give the same text. This
  // proves that the challenge sent belongs to the verifier that was kept.
  EXPECT_EQ(opened_.back(), auth::authorize_url(auth::challenge_of(pending->verifier), pending->state));
}

TEST_F(SessionCommands, TwoDatabasesRefuseTheSignInAndTheSignUp) {
  // Both services have to name a database for the comparison to refuse; a failed probe alone lets
  // the sign-in go on.
  cloud_.identity().reply("GET", "/healthz",
                          {.status = 200, .body = R"({"service":"identity","db":"ovel_a"})", .content_type = "application/json"});
  cloud_.api().reply("GET", "/healthz",
                     {.status = 200, .body = R"({"service":"api","db":"ovel_b"})", .content_type = "application/json"});
  const std::string refusal =
      "Ovel is misconfigured: sign-in is backed by database ovel_a but the API is backed by ovel_b. Signing in "
      "would produce a session the API refuses. This is a deployment fault, not your account.";
  EXPECT_EQ(c_.err("sign_in"), refusal);
  EXPECT_EQ(c_.err("create_account"), refusal) << "even with sign-up offered";
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(c_.auth().pending());
}

TEST_F(SessionCommands, CreateAccountTakesTheIdentitysSignUpOnlyWhenOffered) {
  EXPECT_EQ(c_.ok("create_account"), "in_app");
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(opened_[0].ends_with("&code_challenge_method=S256&prompt=create")) << opened_[0];
  EXPECT_TRUE(c_.auth().pending());
  // Drops the exchange just started, so that the checks below for nothing pending speak of the web
  // path and not of this leftover.
  c_.auth().cancel();

  struct Row {
    int status;
    const char* body;
  };
  // Four ways of not offering sign-up: a list without "create", no list at all, a string where a
  // list belongs, and a 404 page that is not JSON. Each falls back to the web page and starts no
  // exchange.
  for (const Row& r : {Row{200, R"({"prompt_values_supported":["login"]})"}, Row{200, R"({"issuer":"x"})"},
                       Row{200, R"({"prompt_values_supported":"create"})"}, Row{404, "<html>not here</html>"}}) {
    cloud_.identity().reply("GET", std::string(auth::kDiscoveryPath), {.status = r.status, .body = r.body});
    EXPECT_EQ(c_.ok("create_account"), "web") << r.body;
    EXPECT_EQ(opened_.back(), hosts::signup_url()) << r.body;
    EXPECT_FALSE(c_.auth().pending()) << r.body;
  }

  EXPECT_EQ(c_.ok("open_signup"), nullptr);
  EXPECT_EQ(opened_.back(), hosts::signup_url());
  EXPECT_FALSE(c_.auth().pending());
}

TEST_F(SessionCommands, ABrowserThatWillNotOpenIsSaidAndTheExchangeKept) {
  browser_fails_ = true;
  EXPECT_EQ(c_.err("sign_in"), "could not open your browser: no browser here");
  // The exchange is started before the browser is asked and outlives its failure.
  EXPECT_TRUE(c_.auth().pending());
  EXPECT_EQ(c_.err("open_signup"), "could not open your browser: no browser here");
}

TEST_F(SessionCommands, LocalOnlyAnswersAtOnceAndKeepsTheLocalChiefOfStaff) {
  env_.set("OVEL_LOCAL_ONLY", "1");
  // The seeded mailbox gives the local chief of staff an account to belong to.
  c_.seed();
  EXPECT_EQ(plain(c_.ok("session")), standing(false, nullptr, false, true));
  EXPECT_EQ(requests(), 0u);
  EXPECT_TRUE(store::chief_of_staff(c_.store(), text::AccountId(testkit::kSeedAccount)).value());

  IndexCommands closed(std::make_shared<store::Index>());
  // SetUp bound the session commands to `c_` only, so this second set needs its own binding.
  bind_session(closed);
  EXPECT_EQ(plain(closed.ok("session")), standing(false, nullptr, false, true));
}

TEST_F(SessionCommands, WhereTheSessionStands) {
  EXPECT_EQ(plain(c_.ok("session")), standing(false, nullptr, false, false)) << "nothing stored";
  EXPECT_EQ(requests(), 0u);

  // A refused renewal: signed out, the item gone, the next call asks nothing.
  store_session("stale", "refused-refresh", -60);
  EXPECT_EQ(plain(c_.ok("session")), standing(false, nullptr, false, false));
  EXPECT_FALSE(stored());
  // Counted after the refusal: with the item gone, the next call has nothing to renew and must
  // send no request.
  const std::size_t asked = requests();
  EXPECT_EQ(plain(c_.ok("session")), standing(false, nullptr, false, false));
  EXPECT_EQ(requests(), asked);

  // The account read: the rows kept under this machine's mailbox move to the
  // organisation, which gets its chief of staff.
  c_.seed();
  // Must come before the sign-in, since it creates the local row that the account read is to move.
  ASSERT_TRUE(store::ensure_local_chief_of_staff(c_.store(), text::AccountId(testkit::kSeedAccount)));
  sign_in_at_the_fake();
  Json account = testkit::FakeCloud::default_account();
  EXPECT_EQ(plain(c_.ok("session")), standing(true, account, false, false));
  // group_concat would give "org-1,org-1" if a second chief of staff had been added beside the
  // moved one, so this also checks that there is just one agent.
  EXPECT_EQ(testkit::read_text(c_.store(), "SELECT group_concat(account) FROM agents"), "org-1");
  // The marker is emptied, not removed, so the read gives an empty string and not an absent value.
  EXPECT_EQ(store::sync_get(c_.store(), store::key::kChiefLocalAccount).value(), "");

  // The cloud out of reach: signed in, offline, the item kept.
  cloud_.api().reply("GET", "/v1/me", {.status = 502, .body = "bad gateway"});
  EXPECT_EQ(plain(c_.ok("session")), standing(true, nullptr, true, false));
  EXPECT_TRUE(stored());

  // A keychain that does not answer within the bound.
  secrets_->hang(platform::MemorySecretBackend::Op::read, std::string(auth::kTokenService), std::string(auth::kTokenAccount));
  EXPECT_EQ(plain(c_.ok("session")), standing(true, nullptr, true, false));
  // Lets the hung read finish before the fixture's members are destroyed.
  secrets_->release();
}

}  // namespace
}  // namespace ovel::commands
