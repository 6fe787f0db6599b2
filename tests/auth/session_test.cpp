// The stored session against the in-memory keyring and the fake identity
// service, on a pinned clock: reading the item, freshness, renewal and its
// refusals with what each leaves in the item, and the debug log's lines.
#include "auth/session.h"

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/sentences.h"
#include "auth/token_endpoint.h"
#include "cloud/errors.h"
#include "debuglog/log.h"
#include "hosts/hosts.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "rt/clock.h"
#include "store/assistant/debug_calls.h"
#include "store/store.h"
#include "support/fake_cloud.h"
#include "support/http_fake.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::auth {
namespace {

using namespace std::chrono_literals;
using platform::MemorySecretBackend;

// 2026-03-01T08:00:00Z.
constexpr std::uint64_t kNow = 1772352000;
const std::string kToken(kTokenPath);

std::string json_of(const Tokens& t) { return text::dump_json(text::to_json(t)); }

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
  }

  void put(const Tokens& t) { secrets_->put(std::string(kTokenService), std::string(kTokenAccount), json_of(t)); }
  void put_text(const std::string& value) {
    secrets_->put(std::string(kTokenService), std::string(kTokenAccount), value);
  }
  std::optional<std::string> item() const {
    return secrets_->get(std::string(kTokenService), std::string(kTokenAccount));
  }
  std::size_t token_requests() const {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests_to(cloud_.identity_host())) n += r.path == kToken;
    return n;
  }
  // A session the fake knows: its refresh token was issued by the fake.
  Tokens known_session(std::uint64_t expires_at) {
    cloud_.set_token_answer({{"refresh_token", "R-known"}});
    const std::size_t before = token_requests();
    // Any grant notes the refresh token; a code is the simplest to get.
    AuthState s;
    const auto begun = s.begin();
    auto r = net::Client().send(net::Request::get(authorize_url(begun.challenge, begun.state)));
    EXPECT_TRUE(r && r->status() == 302);
    auto location = std::string(r->headers().get("Location").value_or(""));
    auto code = parse_callback(location);
    auto claimed = s.claim(code->state);
    auto tokens = post_token(code_exchange_form(code->code, claimed->verifier));
    EXPECT_TRUE(tokens) << tokens.error().message;
    EXPECT_EQ(token_requests(), before + 1);
    cloud_.set_token_answer(text::Json::object());
    return Tokens{"A-old", "R-known", expires_at, "S-old"};
  }

  testkit::EnvGuard env_;
  std::shared_ptr<MemorySecretBackend> secrets_ = std::make_shared<MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed here_ = cloud_.point_here();
  rt::FakeClock clock_{text::from_unix_seconds(kNow)};
  rt::ScopedClock pinned_{clock_};
  AuthState state_{AuthState::Options{.keychain_wait = 5s}};
};

TEST_F(SessionTest, TheItemsJsonReadAndWritten) {
  ASSERT_TRUE(store(Tokens{"a", "r", 42, std::nullopt}));
  EXPECT_EQ(item(), R"({"access_token":"a","refresh_token":"r","expires_at":42,"scope":null})");
  EXPECT_EQ(load(), (Tokens{"a", "r", 42, std::nullopt}));

  struct Case {
    const char* what;
    std::string value;
    std::optional<Tokens> want;
  };
  const Case cases[] = {
      {"no scope", R"({"access_token":"a","refresh_token":"r","expires_at":7})", Tokens{"a", "r", 7, std::nullopt}},
      {"extra keys", R"({"token_type":"Bearer","access_token":"a","refresh_token":"","expires_at":7,"scope":"s"})",
       Tokens{"a", "", 7, "s"}},
      {"no refresh token", R"({"access_token":"a","expires_at":7})", std::nullopt},
      {"a fractional expiry", R"({"access_token":"a","refresh_token":"r","expires_at":7.5})", std::nullopt},
      {"a negative expiry", R"({"access_token":"a","refresh_token":"r","expires_at":-7})", std::nullopt},
      {"an expiry as text", R"({"access_token":"a","refresh_token":"r","expires_at":"7"})", std::nullopt},
      {"a key given twice", R"({"access_token":"a","access_token":"b","refresh_token":"r","expires_at":7})",
       std::nullopt},
      {"not JSON", "e30=", std::nullopt},
  };
  for (const Case& c : cases) {
    put_text(c.value);
    EXPECT_EQ(load(), c.want) << c.what;
    auto read = read_or_say_why(1s);
    if (c.want) EXPECT_EQ(read, *c.want) << c.what;
    else EXPECT_EQ(read, std::unexpected(AuthError::not_signed_in("not signed in"))) << c.what;
  }
  // Extra keys go when the item is next written.
  put_text(cases[1].value);
  ASSERT_TRUE(store(*load()));
  EXPECT_EQ(item(), R"({"access_token":"a","refresh_token":"","expires_at":7,"scope":"s"})");
}

TEST_F(SessionTest, NoSessionAKeyringThatFailsAndOneThatHangs) {
  EXPECT_EQ(load_async(1s).kind, Credential::Absent);
  EXPECT_EQ(access_token(state_), std::unexpected(AuthError::not_signed_in("not signed in")));

  secrets_->fail(MemorySecretBackend::Op::read, std::string(kTokenService), std::string(kTokenAccount), "denied");
  EXPECT_EQ(load_async(1s).kind, Credential::Absent);
  secrets_->clear_faults();

  put(Tokens{"a", "r", kNow + 3600, "s"});
  EXPECT_EQ(load_async(1s).kind, Credential::Present);
  secrets_->hang(MemorySecretBackend::Op::read, std::string(kTokenService), std::string(kTokenAccount));
  AuthState impatient(AuthState::Options{.keychain_wait = 100ms});
  const auto want = AuthError::other(
      "the system keyring did not release the credential. If a keychain prompt appeared, allow it; otherwise unlock "
      "this computer and try again.");
  EXPECT_EQ(access_token(impatient), std::unexpected(want));
  EXPECT_EQ(refreshed_access_token(impatient), std::unexpected(want));
  EXPECT_EQ(load_async(100ms).kind, Credential::Unavailable);
  EXPECT_EQ(cloud::to_cloud_error(want), cloud::CloudError::other(want.message));
  secrets_->release();
  EXPECT_EQ(token_requests(), 0u);
}

TEST_F(SessionTest, LocalOnlyModeNeverReadsTheKeyring) {
  put(Tokens{"a", "r", kNow + 3600, "s"});
  env_.set("OVEL_LOCAL_ONLY", "1");
  const auto calls = secrets_->calls().size();
  EXPECT_EQ(access_token(state_), std::unexpected(AuthError::not_signed_in("not signed in")));
  EXPECT_EQ(refreshed_access_token(state_), std::unexpected(AuthError::not_signed_in("not signed in")));
  EXPECT_EQ(load(), std::nullopt);
  EXPECT_EQ(load_async().kind, Credential::Absent);
  EXPECT_EQ(cloud::to_cloud_error(AuthError::not_signed_in("not signed in")),
            cloud::CloudError::not_signed_in("not signed in"));
  EXPECT_EQ(secrets_->calls().size(), calls);
  EXPECT_EQ(token_requests(), 0u);
}

TEST_F(SessionTest, ATokenIsUsedWhileMoreThanAMinuteIsLeft) {
  struct Case {
    std::int64_t clock;  // unix seconds
    std::uint64_t expires_at;
    bool renews;
  };
  const Case cases[] = {
      {static_cast<std::int64_t>(kNow), kNow + 61, false},
      {static_cast<std::int64_t>(kNow), kNow + 60, true},
      {static_cast<std::int64_t>(kNow), 0, true},
      // Before 1970 the clock reads second 0.
      {-86400, 61, false},
      {-86400, 60, true},
  };
  for (const Case& c : cases) {
    clock_.set(text::from_unix_seconds(c.clock));
    put(known_session(c.expires_at));
    const std::size_t before = token_requests();
    auto token = access_token(state_);
    ASSERT_TRUE(token) << token.error().message;
    EXPECT_EQ(token_requests() - before, c.renews ? 1u : 0u) << c.clock << " " << c.expires_at;
    EXPECT_EQ(*token == "A-old", !c.renews);
  }
}

TEST_F(SessionTest, ARenewalStoresTheNewTokensKeepingARefreshTokenNotReissued) {
  put(known_session(kNow + 10));
  cloud_.set_token_answer({{"access_token", "A-new"}, {"refresh_token", nullptr}, {"expires_in", 600}, {"scope", "S2"}});
  EXPECT_EQ(access_token(state_), "A-new");
  EXPECT_EQ(item(), json_of(Tokens{"A-new", "R-known", kNow + 600, "S2"}));
  // The form of the grant.
  const auto sent = cloud_.requests_to(cloud_.identity_host()).back();
  EXPECT_EQ(sent.body, "grant_type=refresh_token&refresh_token=R-known&client_id=ovel-desktop");
  EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(sent.has_header("Authorization"));

  // Fresh now: no request. A forced renewal renews whatever the expiry,
  // every time; with a new refresh token issued, that one is kept.
  const std::size_t before = token_requests();
  EXPECT_EQ(access_token(state_), "A-new");
  EXPECT_EQ(token_requests(), before);
  cloud_.set_token_answer({{"access_token", "A-3"}, {"refresh_token", "R-3"}, {"expires_in", nullptr}, {"scope", "S3"}});
  EXPECT_EQ(refreshed_access_token(state_), "A-3");
  EXPECT_EQ(item(), json_of(Tokens{"A-3", "R-3", kNow + 3600, "S3"}));
  cloud_.set_token_answer({{"access_token", "A-4"}, {"scope", nullptr}});
  EXPECT_EQ(refreshed_access_token(state_), "A-4");
  EXPECT_EQ(token_requests(), before + 2);
  auto now_stored = load();
  ASSERT_TRUE(now_stored);
  EXPECT_EQ(now_stored->scope, std::nullopt);
}

TEST_F(SessionTest, TwoCallersOnAStaleTokenShareOneRenewal) {
  put(Tokens{"A-old", "R", kNow, "S"});
  cloud_.identity().route("POST", kToken, [this](const httplib::Request&, httplib::Response& res) {
    cloud_.http().pause(300ms);  // both callers find the token stale meanwhile
    res.set_content(R"({"access_token":"A-new","expires_in":3600})", "application/json");
  });
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  auto caller = [&] {
    started.wait();
    return access_token(state_);
  };
  auto first = std::async(std::launch::async, caller);
  auto second = std::async(std::launch::async, caller);
  go.set_value();
  EXPECT_EQ(first.get(), "A-new");
  EXPECT_EQ(second.get(), "A-new");
  EXPECT_EQ(token_requests(), 1u);
}

TEST_F(SessionTest, RefusalsSayWhyAndOnlyInvalidGrantErasesTheItem) {
  const std::string kept =
      "could not reach Ovel to renew the session \u2014 the sign-in on this computer is kept, try again shortly. ({})";
  const std::string long_body = std::string(299, 'x') + "\u00e9" + std::string(700, 'y');
  struct Case {
    const char* what;
    std::optional<testkit::CannedReply> reply;  // none: the fake's own answer
    AuthError want;
    bool erased;
  };
  const Case cases[] = {
      {"an unknown refresh token", std::nullopt,
       AuthError::not_signed_in("this session has expired. Sign in again. (Ovel refused the sign-in (400 Bad Request): "
                                "{\"error\":\"invalid_grant\"})"),
       true},
      {"another code", testkit::CannedReply{400, R"({"error":"invalid_request"})"},
       AuthError::other(fmt::format(fmt::runtime(kept),
                                    "Ovel refused the sign-in (400 Bad Request): {\"error\":\"invalid_request\"}")),
       false},
      {"no code", testkit::CannedReply{403, "forbidden"},
       AuthError::other(fmt::format(fmt::runtime(kept), "Ovel refused the sign-in (403 Forbidden): forbidden")), false},
      {"invalid_grant is case-sensitive", testkit::CannedReply{400, R"({"error":"INVALID_GRANT"})"},
       AuthError::other(fmt::format(fmt::runtime(kept),
                                    "Ovel refused the sign-in (400 Bad Request): {\"error\":\"INVALID_GRANT\"}")),
       false},
      {"a blank 502", testkit::CannedReply{502, ""},
       AuthError::other(fmt::format(fmt::runtime(kept),
                                    "Ovel's sign-in service failed (502 Bad Gateway). This is a fault on Ovel's side, "
                                    "not your account \u2014 nothing you can change here will fix it. Try again "
                                    "shortly.")),
       false},
      {"a 401 of white space", testkit::CannedReply{401, " \n\t "},
       AuthError::other(
           fmt::format(fmt::runtime(kept), "Ovel refused the sign-in (401 Unauthorized), without saying why.")),
       false},
      {"a long body, cut by characters", testkit::CannedReply{400, "  " + long_body},
       AuthError::other(fmt::format(fmt::runtime(kept), "Ovel refused the sign-in (400 Bad Request): " +
                                                            std::string(299, 'x') + "\u00e9")),
       false},
      {"a success that does not read", testkit::CannedReply{200, R"({"token_type":"Bearer"})"},
       AuthError::other(fmt::format(fmt::runtime(kept),
                                    "could not read Ovel's reply: missing field `access_token` (in TokenResponse)")),
       false},
  };
  for (const Case& c : cases) {
    const Tokens stale{"A", "R-unknown", kNow, "S"};
    put(stale);
    if (c.reply) cloud_.identity().reply("POST", kToken, *c.reply);
    EXPECT_EQ(access_token(state_), std::unexpected(c.want)) << c.what;
    if (c.erased) EXPECT_EQ(item(), std::nullopt) << c.what;
    else EXPECT_EQ(item(), json_of(stale)) << c.what;
  }

  // Nothing answering at all.
  const Tokens stale{"A", "R", kNow, "S"};
  put(stale);
  hosts::Override gone = cloud_.override();
  gone.hosts.identity = fmt::format("http://127.0.0.1:{}", testkit::free_loopback_port());
  ASSERT_TRUE(hosts::set_override(gone));
  auto refused = access_token(state_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, AuthError::Other);
  EXPECT_TRUE(refused.error().message.starts_with(
      "could not reach Ovel to renew the session \u2014 the sign-in on this computer is kept, try again shortly. "
      "(could not reach Ovel: "))
      << refused.error().message;
  EXPECT_EQ(item(), json_of(stale));
}

TEST_F(SessionTest, AnEmptyRefreshTokenHasExpiredWithoutARequest) {
  put(Tokens{"A", "", kNow + 60, std::nullopt});
  EXPECT_EQ(access_token(state_), std::unexpected(AuthError::not_signed_in("this session has expired. Sign in again.")));
  EXPECT_EQ(refreshed_access_token(state_),
            std::unexpected(AuthError::not_signed_in("this session has expired. Sign in again.")));
  EXPECT_EQ(token_requests(), 0u);
  EXPECT_TRUE(item());  // the item itself stays
}

TEST_F(SessionTest, ARefusalAfterANewSignInKeepsTheNewSession) {
  put(Tokens{"A", "R-old", kNow, "S"});
  const Tokens newer{"A-new", "R-new", kNow + 3600, "S"};
  cloud_.identity().route("POST", kToken, [&](const httplib::Request&, httplib::Response& res) {
    put(newer);  // a sign-in lands while the refusal is on its way
    res.status = 400;
    res.set_content(R"({"error":"invalid_grant"})", "application/json");
  });
  auto answer = access_token(state_);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, AuthError::NotSignedIn);
  EXPECT_EQ(item(), json_of(newer));
}

// The keychain leaves no half-written item behind a failed write, so the
// renewed session is not kept and neither is the old one, whose refresh
// token the identity service has retired by then: the next caller is told to
// sign in again rather than handed a dead token.
TEST_F(SessionTest, AFailedStoreSaysTheKeychainsSentenceAndKeepsNoStaleSession) {
  put(known_session(kNow));
  secrets_->fail(MemorySecretBackend::Op::set, std::string(kTokenService), std::string(kTokenAccount), "read-only");
  EXPECT_EQ(access_token(state_), std::unexpected(AuthError::other("could not save to the keychain: read-only")));
  secrets_->clear_faults();
  EXPECT_EQ(item(), std::nullopt);
  EXPECT_EQ(access_token(state_), std::unexpected(AuthError::not_signed_in("not signed in")));
}

TEST_F(SessionTest, AWaitForTheRenewalLockCanBeStopped) {
  put(Tokens{"A", "R", kNow, "S"});
  auto held = state_.hold_renewal();
  ASSERT_TRUE(held);
  std::stop_source stop;
  auto waiting = std::async(std::launch::async, [&] { return access_token(state_, stop.get_token()); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  stop.request_stop();
  EXPECT_EQ(waiting.get(), std::unexpected(AuthError::other("stopped")));
  EXPECT_EQ(token_requests(), 0u);
}

// The debug log gets one line per token request, with the refusal's code as
// its note, and no token, code or verifier anywhere in the index file.
class TokenLogTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    debuglog::detach();
    auto s = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(s) << s.error();
    index_.emplace(std::move(*s));
    debuglog::attach(dir_ / "index.sqlite3");
  }
  void TearDown() override { debuglog::detach(); }

  testkit::TempDir dir_{"ovel-auth-log"};
  std::optional<store::Store> index_;
};

TEST_F(TokenLogTest, EachTokenRequestIsOneLineWithoutItsSecrets) {
  put(known_session(kNow));
  cloud_.set_token_answer({{"access_token", "access-Secret-1"}, {"refresh_token", "refresh-Secret-2"}});
  ASSERT_EQ(access_token(state_), "access-Secret-1");
  put(Tokens{"A", "refresh-Unknown-3", kNow, "S"});
  ASSERT_FALSE(access_token(state_));

  ASSERT_TRUE(debuglog::flush(10s));
  auto rows = store::debug_calls(*index_, "http", 100);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 3u);  // the code exchange of known_session, the renewal, the refusal
  for (const auto& row : *rows) {
    EXPECT_EQ(row.method, "POST");
    EXPECT_EQ(row.path, "/api/auth/oauth2/token");
    EXPECT_EQ(row.sent, std::nullopt);
  }
  // Newest first.
  EXPECT_EQ((*rows)[0].status, 400);
  EXPECT_FALSE((*rows)[0].ok);
  EXPECT_EQ((*rows)[0].error, "oauth error: invalid_grant");
  EXPECT_EQ((*rows)[1].status, 200);
  EXPECT_TRUE((*rows)[1].ok);
  EXPECT_EQ((*rows)[1].error, std::nullopt);

  // Every byte the index holds, its log included.
  std::string bytes;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) bytes += testkit::read_file(entry.path());
  std::vector<std::string> secrets = {"access-Secret-1", "refresh-Secret-2", "refresh-Unknown-3", "R-known", "A-old"};
  // The code and the verifier of the exchange, as they went on the wire.
  for (const auto& r : cloud_.requests_to(cloud_.identity_host())) {
    for (std::string_view rest = r.body; !rest.empty();) {
      const std::string_view pair = rest.substr(0, rest.find('&'));
      rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
      if (pair.starts_with("code=") || pair.starts_with("code_verifier="))
        secrets.emplace_back(pair.substr(pair.find('=') + 1));
    }
  }
  ASSERT_EQ(secrets.size(), 7u);
  for (const std::string& secret : secrets) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
}

TEST_F(TokenLogTest, ARefusalWithoutACodeAndNoAnswerAreNotedSo) {
  cloud_.identity().reply("POST", kToken, {.status = 503, .body = ""});
  auto refused = post_token({{"grant_type", "refresh_token"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            (TokenEndpointError{"Ovel's sign-in service failed (503 Service Unavailable). This is a fault on Ovel's "
                                "side, not your account \u2014 nothing you can change here will fix it. Try again "
                                "shortly.",
                                std::nullopt, 503}));
  hosts::Override gone = cloud_.override();
  gone.hosts.identity = fmt::format("http://127.0.0.1:{}", testkit::free_loopback_port());
  ASSERT_TRUE(hosts::set_override(gone));
  auto unreached = post_token({{"grant_type", "refresh_token"}});
  ASSERT_FALSE(unreached);
  EXPECT_TRUE(unreached.error().message.starts_with("could not reach Ovel: ")) << unreached.error().message;
  EXPECT_EQ(unreached.error().status, std::nullopt);
  EXPECT_EQ(unreached.error().code, std::nullopt);

  ASSERT_TRUE(debuglog::flush(10s));
  auto rows = store::debug_calls(*index_, "http", 100);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].status, std::nullopt);
  EXPECT_TRUE((*rows)[0].error && !(*rows)[0].error->empty());
  EXPECT_EQ((*rows)[1].status, 503);
  EXPECT_EQ((*rows)[1].error, "refused without an oauth error code");
}

TEST(ReadOAuthError, TheCodeOfAnErrorBodyOnly) {
  EXPECT_EQ(read_oauth_error(R"({"error":"invalid_grant","error_description":"x"})"), "invalid_grant");
  EXPECT_EQ(read_oauth_error(R"({"error":null})"), std::nullopt);
  EXPECT_EQ(read_oauth_error(R"({"error":7})"), std::nullopt);
  EXPECT_EQ(read_oauth_error(R"(["invalid_grant"])"), std::nullopt);
  EXPECT_EQ(read_oauth_error("<html>invalid_grant</html>"), std::nullopt);
  EXPECT_EQ(read_oauth_error(""), std::nullopt);
}

}  // namespace
}  // namespace ovel::auth
