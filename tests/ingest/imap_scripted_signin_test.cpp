// Sign-in and session keeping against the scripted IMAP server: what a real
// server will not do on request.
#include <gtest/gtest.h>

#include "ingest/imap/source.h"
#include "support/imap_script.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;
using testkit::ImapCommand;
using testkit::ImapReply;

// Checks how ImapSource connects, signs in and keeps its session when the server stalls, refuses
// or closes. The server's greeting and handlers are set first, then a source is made and
// connected, and the error text is compared. All the sources made by the helper talk to the
// fixture's one server, so its counters of connections and commands add up over a test. Each of
// them is new and starts without a session.
class ScriptedSignIn : public ::testing::Test {
 protected:
  ImapSource source(std::string host = "localhost", std::string password = "pw",
                    std::optional<imap::Resolver> resolver = std::nullopt) {
    ImapTestSeams seams;
    seams.anchors = *imap::TrustAnchors::from_pem(ca_.ca_pem());
    seams.step_limit = 2s;
    if (resolver) seams.resolver = *resolver;
    // No user name is given, so LOGIN falls back to the address, as the quoting test shows.
    ImapServer server{std::move(host), static_cast<std::uint16_t>(server_.port()), std::nullopt};
    return ImapSource("a1", "ann@example.org", std::move(password), std::move(server), std::move(seams));
  }

  testkit::TestCa ca_;
  testkit::ScriptedImapServer server_{ca_};
};

TEST_F(ScriptedSignIn, ServersThatNeverAnswerRunIntoTheBound) {
  // The first round lets TLS complete and then withholds the greeting; the second stalls inside
  // the handshake. Both belong to the one sign-in step, so both must end with the same message.
  for (bool handshake : {true, false}) {
    testkit::ScriptedImapServer server(ca_);
    if (handshake) server.greeting(ImapReply::silence());
    else server.refuse_handshake();
    ImapTestSeams seams;
    seams.anchors = *imap::TrustAnchors::from_pem(ca_.ca_pem());
    seams.step_limit = 2s;
    ImapSource src("a1", "ann", "pw", ImapServer{"localhost", static_cast<std::uint16_t>(server.port()), {}},
                   std::move(seams));
    auto start = std::chrono::steady_clock::now();
    auto got = src.connect({});
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "the mail server did not answer (sign in to localhost) within 2s");
    // The lower limit proves that the reader really waited for the bound, not that it failed early
    // for another reason; the upper one leaves slack for a slow machine.
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 4500ms);
    EXPECT_FALSE(src.live_session());
  }
}

TEST_F(ScriptedSignIn, AStopEndsTheWaitAtOnce) {
  server_.greeting(ImapReply::silence());
  ImapSource src = source();
  // Declared before the thread that uses it: the jthread joins in its destructor, which runs
  // before this object is destroyed.
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  auto got = src.connect(stop.get_token());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "the mail read was stopped (sign in to localhost)");
  // The stop comes after 200 ms and the step limit is 2 s, so ending within 1.5 s can only be the
  // work of the stop.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST_F(ScriptedSignIn, GreetingsThatEndTheConversation) {
  server_.greeting(ImapReply::hang_up());
  auto closed = source().connect({});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "localhost closed the connection before greeting this reader");

  // A BYE greeting is passed over; the LOGIN that follows fails.
  server_.greeting(ImapReply::lines({"* BYE too many connections"}, ImapReply::End::close));
  auto bye = source().connect({});
  ASSERT_FALSE(bye);
  EXPECT_TRUE(bye.error().starts_with("localhost rejected this password: ")) << bye.error();

  // A greeting the framer refuses.
  server_.greeting(ImapReply::raw("* OK {99999999999}\r\n"));
  // The greeting announces a literal of 99999999999 bytes, and the reader must give up on the
  // number itself instead of waiting for the data.
  auto huge = source().connect({});
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().starts_with("lost the connection reading localhost's greeting: ")) << huge.error();
}

TEST_F(ScriptedSignIn, RefusedLoginsSayWhatTheServerSaid) {
  for (std::string status : {"NO", "BAD"}) {
    // The status is captured by value because the server keeps the handler after this statement
    // has ended.
    server_.on("LOGIN", [status](const ImapCommand& c) {
      return ImapReply::lines({c.tag + " " + status + " [AUTHENTICATIONFAILED] Invalid credentials"});
    });
    auto got = source().connect({});
    ASSERT_FALSE(got);
    // The message spells the status as a word, "No" or "Bad", followed by the server's text
    // without the command's tag.
    std::string word = status == "NO" ? "No" : "Bad";
    EXPECT_EQ(got.error(), "localhost rejected this password: " + word + " [AUTHENTICATIONFAILED] Invalid credentials");
  }
}

TEST_F(ScriptedSignIn, LoginQuotesBothValuesAndSendsNothingElse) {
  // The password is p"w\x. Inside an IMAP quoted string the quote and the backslash each need a
  // backslash in front, which gives p\"w\\x on the wire.
  ImapSource src = source("localhost", R"(p"w\x)");
  auto session = src.connect({});
  ASSERT_TRUE(session) << session.error();
  // Gives the server up to two seconds to record the command before the lines are compared.
  ASSERT_TRUE(server_.wait_for_commands(1, 2s));
  EXPECT_EQ(server_.command_lines(), std::vector<std::string>{R"(A1 LOGIN "ann@example.org" "p\"w\\x")"});

  for (std::string bad : {"pw\r", "p\nw"}) {
    auto refused = source("localhost", bad).connect({});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("localhost rejected this password: ")) << refused.error();
  }
  EXPECT_EQ(server_.commands().size(), 1u) << "a value with a line break is never sent";
  // One good sign-in and two refused ones: the connection is made each time, and the password is
  // turned down only when LOGIN would be written.
  EXPECT_EQ(server_.connections(), 3u);
}

TEST_F(ScriptedSignIn, TheSessionIsKeptUntilItIsDropped) {
  ImapSource src = source();
  auto first = src.session({});
  ASSERT_TRUE(first) << first.error();
  auto second = src.session({});
  ASSERT_TRUE(second);
  // The very same session is handed out, not an equal one, and the connection count confirms that
  // no second sign-in took place.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(server_.connections(), 1u);

  // An operation that failed drops the session; the next one signs in again.
  server_.on("EXAMINE", [](const ImapCommand& c) { return ImapReply::lines({c.tag + " NO no such folder"}); });
  // Calling examine directly on the session means bringing an own deadline, here two seconds from
  // now, with no stop token to end it sooner.
  imap::Io io({}, imap::Clock::now() + 2s);
  auto examined = (*second)->examine("Gone", io);
  ASSERT_FALSE(examined);
  EXPECT_EQ(examined.error().kind, imap::Failure::Kind::refused);
  EXPECT_EQ(examined.error().text, "No no such folder");
  // The refusal came from a direct call, so the test drops the session itself; without this,
  // session() would hand out the old one and the count would stay at 1.
  src.drop_session();
  auto third = src.session({});
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(server_.connections(), 2u);
}

TEST_F(ScriptedSignIn, ResolverFaults) {
  imap::Resolver nothing = [](const std::string&, std::uint16_t) -> Result<std::vector<imap::Endpoint>> {
    return std::vector<imap::Endpoint>{};
  };
  auto none = source("mail.example.test", "pw", nothing).connect({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "could not reach mail.example.test's mail server: could not resolve to any address");

  // A port nobody listens on: the last attempt's fault.
  imap::Resolver refused = [](const std::string&, std::uint16_t) -> Result<std::vector<imap::Endpoint>> {
    // Ignores the port it is asked for and points at port 1, so the scripted server is not
    // involved.
    return std::vector<imap::Endpoint>{imap::loopback_endpoint(1)};
  };
  auto closed = source("mail.example.test", "pw", refused).connect({});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "could not reach mail.example.test's mail server: Connection refused");
}

TEST_F(ScriptedSignIn, TheTlsNameIsCheckedAgainstTheCertificate) {
  // 127.0.0.1 is in the certificate as an address; 127.0.0.2 is not.
  imap::Resolver to_loopback = [](const std::string&, std::uint16_t port) -> Result<std::vector<imap::Endpoint>> {
    // Sends any host name to the scripted server's real port. The TCP connection therefore
    // succeeds, and what decides is only the comparison of the name with the certificate.
    return std::vector<imap::Endpoint>{imap::loopback_endpoint(port)};
  };
  EXPECT_TRUE(source("127.0.0.1").connect({}));
  auto other_ip = source("127.0.0.2", "pw", to_loopback).connect({});
  ASSERT_FALSE(other_ip);
  // Only the beginning is compared, since the rest of the text is the verifier's own detail.
  EXPECT_TRUE(other_ip.error().starts_with("could not start TLS with 127.0.0.2: certificate verify failed"))
      << other_ip.error();
  auto other_name = source("mail.example.test", "pw", to_loopback).connect({});
  ASSERT_FALSE(other_name);
  EXPECT_TRUE(other_name.error().starts_with("could not start TLS with mail.example.test: certificate verify failed"))
      << other_name.error();
  // A stored host the TLS client cannot take as a server name.
  auto bad = source("-bad-.example", "pw", to_loopback).connect({});
  ASSERT_FALSE(bad);
  // The name begins with a hyphen, which no DNS label may, so the error is about the name itself
  // and not about a certificate.
  EXPECT_EQ(bad.error(), "'-bad-.example' is not a valid TLS server name: not a DNS name or an IPv4 address");
}

}  // namespace
}  // namespace ovel::ingest
