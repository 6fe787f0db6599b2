// The Microsoft sign-in against a loopback stand-in for the identity
// platform: the redirect listener with curl as the browser, the code
// exchange, the refresh and the token endpoint's refusals.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <regex>
#include <string>

#include "auth/sign_in.h"
#include "debuglog/log.h"
#include "hosts/hosts.h"
#include "ingest/oauth_ms/endpoints.h"
#include "ingest/oauth_ms/listener.h"
#include "ingest/oauth_ms/sentences.h"
#include "rt/process.h"
#include "rt/task.h"
#include "store/assistant/debug_calls.h"
#include "store/store.h"
#include "support/fake_graph.h"
#include "support/temp_home.h"

namespace ovel::ingest::oauth_ms {
namespace {

using namespace std::chrono_literals;
using Form = testkit::FakeGraph::Form;

// What the browser gets back, byte for byte, through curl.
std::string curl(const std::string& url, bool follow = false) {
  // The -i puts the status line and headers into the output, so tests can compare the whole
  // response. curl gives up after 20 seconds, before the 30 allowed to the process, so a hanging
  // server ends in curl's own exit.
  rt::Command c{.argv = {"curl", "-s", "-i", "--max-time", "20"}};
  if (follow) c.argv.push_back("-L");
  c.argv.push_back(url);
  auto out = rt::run(c, {}, 30s);
  EXPECT_TRUE(out) << (out ? "" : out.error());
  // A curl that could not be run gives an empty text after the failure is noted, so the caller's
  // comparison fails as well instead of reading a missing result.
  return out ? out->out : std::string();
}

// A raw connection to the listener.
rt::UniqueFd connect_to(std::uint16_t port) {
  // The descriptor is owned from the start, so the early return below closes it; close-on-exec
  // keeps it out of any curl the tests run.
  rt::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection returns an empty UniqueFd, which tests as false; the tests use that to
  // see that the listener is gone.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return rt::UniqueFd();
  return fd;
}

std::string read_all(int fd) {
  // Reads until the peer closes. An error ends the loop too, so an empty result means that no
  // bytes came, not how the connection ended.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

std::string failure_response(std::string_view sentence) {
  // The expected page comes from page_for itself, so comparisons with it check which sentence was
  // sent, not the wording around it.
  return page_for(fail(std::string(sentence)));
}

class MsSignIn : public ::testing::Test {
 protected:
  // The body runs after all members are built, so graph_ can already give its client ID. With no
  // tenant set, the token path is the /common one that the tests below script.
  MsSignIn() {
    env_.set("OVEL_MS_CLIENT_ID", graph_.options().client_id);
    env_.unset("OVEL_MS_TENANT_ID");
  }

  // A sign-in waiting for its redirect, with `limit`.
  struct Attempt {
    std::uint16_t port;
    // The result has two layers, checked apart in the tests: the outer one says whether the task
    // itself ended properly, the inner one whether the sign-in succeeded.
    rt::Task<Result<MsTokens>> wait;
  };
  Attempt start(std::string state = "ST", std::chrono::nanoseconds limit = 20s) {
    // The port is bound before the task is spawned, so the caller has its number at once for the
    // redirect address.
    auto bound = bind_loopback();
    EXPECT_TRUE(bound) << bound.error();
    const std::uint16_t port = bound->port;
    // The listener moves into the task, which then owns it, and the lambda is mutable so that it
    // can be moved on. State and verifier are copied, so the task does not lean on the caller's
    // strings.
    auto wait = rt::spawn([listener = std::move(bound->listener), state, limit, verifier = pkce_.verifier,
                           port](std::stop_token stop) mutable {
      return await_graph_signin(std::move(listener), state, verifier, port, stop, limit);
    });
    return {port, std::move(wait)};
  }

  testkit::EnvGuard env_;
  testkit::FakeGraph graph_;
  // The order of these members matters: here_ takes its addresses from graph_, so graph_ must be
  // built first, and in the reverse order of destruction the override ends before the server it
  // points to.
  ScopedEndpoints here_{{graph_.base_url(), graph_.base_url()}};
  auth::Pkce pkce_ = auth::pkce();
};

TEST_F(MsSignIn, TheRedirectIsExchangedAndTheBrowserToldExactly) {
  auto a = start();
  // The fake server gets the challenge, while the verifier goes only to the waiting task, so the
  // exchange must bring the two halves together.
  graph_.accept_code("abc", pkce_.challenge, redirect_uri(a.port));
  graph_.set_token_answer({{"refresh_token", nullptr}});

  const std::string page = "<html><body>Signed in. Return to Ovel to finish connecting this mailbox.</body></html>";
  // Ties the page to the literal Content-Length of 86 below: a changed wording fails here first,
  // with a clear reason.
  ASSERT_EQ(page.size(), 86u);
  EXPECT_EQ(curl(fmt::format("http://127.0.0.1:{}/?code=abc&state=ST", a.port)),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 86\r\nConnection: "
            "close\r\n\r\n" + page);

  auto tokens = a.wait.get();
  ASSERT_TRUE(tokens);
  ASSERT_TRUE(*tokens) << tokens->error();
  EXPECT_EQ((*tokens)->refresh_token, "");
  // The JSON keeps the refresh_token key even when it is empty, and writes expires_at in UTC with
  // three digits of milliseconds.
  EXPECT_TRUE(std::regex_match(tokens_json(**tokens),
                               std::regex(R"(\{"access_token":"ms-access-[0-9a-f]+","refresh_token":"",)"
                                          R"("expires_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"\})")))
      << tokens_json(**tokens);

  // One redirect causes one exchange, which carries the verifier and the same redirect address,
  // port included, that the code was issued for.
  const auto forms = graph_.token_forms();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0], (Form{{"grant_type", "authorization_code"},
                            {"code", "abc"},
                            {"redirect_uri", redirect_uri(a.port)},
                            {"client_id", graph_.options().client_id},
                            {"code_verifier", pkce_.verifier},
                            {"scope", scope()}}));
}

TEST_F(MsSignIn, TheBrowserIsSentFromTheAuthorisationAddressToTheListener) {
  auto a = start("state-1");
  // The state must equal the one given to start, since the listener compares it when the redirect
  // arrives. As curl prints the headers of every hop it follows, only the end of the output is
  // compared.
  const std::string answer = curl(authorize_url(a.port, pkce_.challenge, "state-1"), /*follow=*/true);
  EXPECT_TRUE(answer.ends_with("Signed in. Return to Ovel to finish connecting this mailbox.</body></html>")) << answer;
  auto tokens = a.wait.get();
  ASSERT_TRUE(tokens && *tokens) << (tokens ? tokens->error() : tokens.error().what);
  EXPECT_TRUE((*tokens)->refresh_token.starts_with("ms-refresh-"));
}

TEST_F(MsSignIn, EveryFailureAfterTheRequestLineIsShownToTheBrowser) {
  // The targets cover a state differing only in case, an error that wins over a code beside it and
  // is percent-decoded ("%3Cb%3E" becomes "<b>"), a parameter name in the wrong case, and a code
  // refused at the exchange.
  struct Case {
    std::string target;
    std::string sentence;
  } cases[] = {
      {"/?code=abc&state=st", std::string(sentence::kWrongState)},
      {"/?code=abc&error=%3Cb%3E&error_description=x&state=ST", "<b>: x"},
      {"/?Code=abc&state=ST", std::string(sentence::kNoCode)},
      // A code the identity platform never gave.
      {"/?code=forged&state=ST", "Microsoft refused the sign-in (400 Bad Request): "
                                 R"({"error":"invalid_grant","error_description":"the code is not valid for this request"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Each case needs its own attempt, because a listener is used up by one connection.
    auto a = start();
    const std::string answer = curl(fmt::format("http://127.0.0.1:{}{}", a.port, c.target));
    EXPECT_EQ(answer, failure_response(c.sentence));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n"));
    auto got = a.wait.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, fail(c.sentence));
  }
  // The page escapes the text it shows, while the error handed to the caller keeps the plain "<b>:
  // x".
  EXPECT_NE(failure_response("<b>: x").find("did not complete: &lt;b&gt;: x<br>"), std::string::npos);
}

TEST_F(MsSignIn, OnlyOneConnectionIsEverTaken) {
  auto a = start();
  // Even a browser's request for an icon uses up the attempt: it has no query, so the sign-in ends
  // with that sentence.
  EXPECT_EQ(curl(fmt::format("http://127.0.0.1:{}/favicon.ico", a.port)), failure_response(sentence::kNoQuery));
  auto got = a.wait.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, fail(std::string(sentence::kNoQuery)));
  EXPECT_FALSE(connect_to(a.port)) << "the listener is closed after its one connection";

  auto b = start();
  {
    // Only the sending half is shut, so the listener meets the end of input before any request
    // line, yet can still send its page back.
    rt::UniqueFd silent = connect_to(b.port);
    ASSERT_TRUE(silent);
    ::shutdown(silent.get(), SHUT_WR);
    EXPECT_EQ(read_all(silent.get()), failure_response(sentence::kMalformed));
  }
  EXPECT_EQ(*b.wait.get(), fail(std::string(sentence::kMalformed)));
}

TEST_F(MsSignIn, TheTimeLimitClosesEverythingWithoutAPage) {
  auto a = start("ST", 1s);
  // The connection is taken but stays silent, so the limit has to cover the wait for the request
  // as well as the wait for a connection.
  rt::UniqueFd idle = connect_to(a.port);  // a browser that never sends its request
  ASSERT_TRUE(idle);
  auto got = a.wait.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, fail(std::string(sentence::kTimedOut)));
  EXPECT_EQ(read_all(idle.get()), "") << "no page after the limit";
  EXPECT_FALSE(connect_to(a.port));
  // Without a code there was nothing to exchange, so the token endpoint was never asked.
  EXPECT_TRUE(graph_.token_forms().empty());
}

TEST_F(MsSignIn, TokenAnswersAndRefusals) {
  const net::Client client = token_client();
  const std::string path = "/common/oauth2/v2.0/token";
  const std::string long_body(1000, 'x');
  // A refusal whose body is only white space counts as giving no reason, and a long one is cut to
  // its first 300 characters. A 200 answer fails as well when expires_in is a string, which is not
  // converted, or when access_token is absent.
  struct Case {
    testkit::CannedReply reply;
    std::string sentence;
  } cases[] = {
      {{.status = 400, .body = " \n\t "}, "Microsoft refused the sign-in (400 Bad Request), without saying why."},
      {{.status = 503, .body = long_body},
       "Microsoft refused the sign-in (503 Service Unavailable): " + long_body.substr(0, 300)},
      {{.status = 200, .body = R"({"access_token":"A","expires_in":"3600"})"},
       "could not read Microsoft's reply: invalid type: string \"3600\", expected u64 (in "
       "MsTokenResponse at expires_in)"},
      {{.status = 200, .body = R"({"token_type":"Bearer"})"},
       "could not read Microsoft's reply: missing field `access_token` (in MsTokenResponse)"},
  };
  for (const Case& c : cases) {
    graph_.script("POST", path, {c.reply});
    auto got = refresh(client, "R0");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.sentence);
  }
}

TEST_F(MsSignIn, ARefreshKeepsTheOldRefreshTokenWhenNoneComesBack) {
  const net::Client client = token_client();
  const std::string path = "/common/oauth2/v2.0/token";
  graph_.script("POST", path,
                {{.body = R"({"access_token":"A1","expires_in":60})"},
                 {.body = R"({"access_token":"A2","refresh_token":""})"},
                 {.body = R"({"access_token":"A3","refresh_token":"R2","scope":"x","id_token":"y"})"}});
  // A reply without refresh_token and one with an empty refresh_token both keep R0; otherwise the
  // caller would have nothing left to refresh with. The second reply also shows that expires_in
  // may be missing.
  EXPECT_EQ(refresh(client, "R0").value().refresh_token, "R0");
  EXPECT_EQ(refresh(client, "R0").value().refresh_token, "R0");
  auto third = refresh(client, "R0");
  EXPECT_EQ(third.value().access_token, "A3");
  EXPECT_EQ(third.value().refresh_token, "R2");
  EXPECT_EQ(graph_.token_forms().at(0),
            (Form{{"grant_type", "refresh_token"}, {"refresh_token", "R0"}, {"client_id", graph_.options().client_id},
                  {"scope", scope()}}));

  // Nothing listens at the authority.
  const int free_port = testkit::free_loopback_port();
  // The client was made before this override and still goes to the new address, so the authority
  // is looked up for each refresh.
  ScopedEndpoints nowhere({fmt::format("http://127.0.0.1:{}", free_port), graph_.base_url()});
  auto unreachable = refresh(client, "R0");
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("could not reach Microsoft: ")) << unreachable.error();
}

TEST_F(MsSignIn, TheTokenRequestLeavesOneDebugRowWithoutItsFormOrAnswer) {
  testkit::TempHome home;
  const auto index = home.root() / "index.sqlite3";
  auto main = store::Store::open(index);
  ASSERT_TRUE(main) << main.error();
  debuglog::detach();
  debuglog::attach(index);
  auto [access, refresh_token] = graph_.issue_tokens();
  auto got = refresh(token_client(), refresh_token);
  ASSERT_TRUE(got) << got.error();
  // Rows reach the store apart from the call that causes them, so the log is flushed before
  // reading; without this the query could run too early.
  ASSERT_TRUE(debuglog::flush(10s));
  auto rows = store::debug_calls(*main, "http", 10);
  // Detached before the rows are checked, so a failing check does not leave the log tied to this
  // test's temporary home.
  debuglog::detach();
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  const std::string row = text::dump_json(text::Json((*rows)[0]));
  EXPECT_NE(row.find("/common/oauth2/v2.0/token"), std::string::npos) << row;
  // Covers the token sent in the form and both tokens received, so neither side of the exchange
  // may show in the row.
  for (const std::string& secret : {refresh_token, got->access_token, got->refresh_token})
    EXPECT_EQ(row.find(secret), std::string::npos) << row;
}

// Each of the first two pairs has one address off loopback, first the authority and then the
// graph, and either is enough to refuse the pair. A stored override must name both. After the
// refusals the real addresses still stand.
TEST(MsEndpoints, OnlyLoopbackMayStandInForMicrosoft) {
  EXPECT_FALSE(set_override(Endpoints{"https://login.example.com", "http://127.0.0.1:5"}));
  EXPECT_FALSE(set_override(Endpoints{"http://127.0.0.1:5", "http://graph.example.com:5"}));
  EXPECT_FALSE(read_override(R"({"authority":"http://127.0.0.1:5"})"));
  EXPECT_EQ(endpoints(), (Endpoints{"https://login.microsoftonline.com", "https://graph.microsoft.com"}));
}

// The environment's stand-in is read once per process, and only by a build
// that listens to the environment's overrides (the automation builds): each
// case runs in a fresh process.
TEST(MsEndpoints, TheEnvironmentsStandInIsForTestBuildsOnly) {
  // In this style the child starts the test program afresh, so it has not yet read the variable,
  // whatever ran before in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Endpoints fake{"http://127.0.0.1:5", "http://127.0.0.1:6"};
  const std::string json = R"({"authority":"http://127.0.0.1:5","graph":"http://127.0.0.1:6"})";
  // Shows that the text is a valid override, so the first child below ignores it for want of
  // permission and not because it cannot be read.
  ASSERT_EQ(read_override(json), fake);
  EXPECT_EXIT(
      {
        ::setenv(kOverrideVariable.data(), json.c_str(), 1);
        std::exit(endpoints() == Endpoints{std::string(kAuthorityUrl), std::string(kGraphUrl)} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Permission and variable are both set before the first call of endpoints(), because the value
  // read then holds for the rest of the process.
  EXPECT_EXIT(
      {
        hosts::allow_environment_overrides();
        ::setenv(kOverrideVariable.data(), json.c_str(), 1);
        std::exit(endpoints() == fake ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ovel::ingest::oauth_ms
