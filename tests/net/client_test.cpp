/*
 * Drives the HTTP client against loopback servers and checks both what reaches the peer and what
 * comes back. A request goes out through send(), which returns once the response has begun and
 * leaves the body to next(), each(), text() or excerpt(), or through fetch(), which also reads the
 * body whole under a cap. Failures come back as values with a kind, and an HTTP error status is
 * not one of them. DelayedStop, GatedStream and FullBacklog create the moments that a plain reply
 * can't: a stop during a wait, a body held open and a handshake that hangs.
 */
#include "net/client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/body_limits.h"
#include "support/endless_body.h"
#include "support/http_fake.h"
#include "text/unicode.h"

namespace ovel::net {
namespace {

// More than any body these tests read.
constexpr std::size_t kAny = std::size_t{1} << 20;

using namespace std::chrono_literals;
using testkit::HttpFake;
using testkit::Piece;
using testkit::StreamEnd;

// A fatal gtest assertion can't be used in a function that returns a value. A failed build is
// therefore recorded as a test failure, and a default client lets the caller carry on.
Client client_with(Options o) {
  auto c = Client::build(o);
  EXPECT_TRUE(c.has_value());
  return c ? *c : Client();
}

// Requests a stop `after` from now, from another thread, and remembers when.
class DelayedStop {
 public:
  explicit DelayedStop(std::chrono::milliseconds after)
      : thread_([this, after] {
          std::this_thread::sleep_for(after);
          // The time is taken just before the stop is requested, so the measured delay includes
          // the request itself and can't come out too short.
          stopped_at_ = std::chrono::steady_clock::now();
          source_.request_stop();
        }) {}
  ~DelayedStop() {
    // since_stop() may have joined already, and joining a thread a second time throws.
    if (thread_.joinable()) thread_.join();
  }
  std::stop_token token() const { return source_.get_token(); }
  // Time from the stop to now (join first: the stop has happened then).
  std::chrono::steady_clock::duration since_stop() {
    if (thread_.joinable()) thread_.join();
    return std::chrono::steady_clock::now() - stopped_at_;
  }

 private:
  std::stop_source source_;
  std::chrono::steady_clock::time_point stopped_at_;
  // Declared last because members are built in this order: the thread uses the source and the time
  // point, which must exist before it starts.
  std::thread thread_;
};

// A chunked route that writes `first`, then waits for the test to open the
// gate (at most 5 s) before writing `rest`: what the client delivers before
// the gate opens it delivered while the body was still open.
struct GatedStream {
  std::promise<void> gate;
  // Made from gate, so it has to be declared after it. A shared future can be waited on more than
  // once without using up its result.
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<bool> gate_timed_out{false};

  // The route keeps a pointer to this object, which must stay alive and in place for as long as
  // the route may be served.
  void install(HttpFake& fake, const std::string& path, std::string first, std::string rest) {
    fake.route("GET", path, [this, first, rest](const httplib::Request&, httplib::Response& res) {
      // Counts the calls of the content provider, which is called again for each piece. The
      // handler makes a new counter for each request, so a second one starts again at `first`, and
      // copies of the provider share it.
      auto step = std::make_shared<int>(0);
      res.set_chunked_content_provider("text/plain", [this, first, rest, step](std::size_t, httplib::DataSink& sink) {
        switch ((*step)++) {
          case 0:
            return sink.write(first.data(), first.size());
          case 1:
            // The wait has a limit so that a client which holds the first piece back fails the
            // test and does not hang it. The flag is how the server's thread tells the test.
            if (opened.wait_for(5s) != std::future_status::ready) gate_timed_out = true;
            return sink.write(rest.data(), rest.size());
          default:
            sink.done();
            return true;
        }
      });
    });
  }
};

TEST(Client, HeadersAndBodyRoundTrip) {
  HttpFake fake;
  fake.route("POST", "/v1/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Seen-Auth", req.get_header_value("Authorization"));
    // Two fields of the same name have to stay two values in the order sent, as get_all() shows
    // below; joined into one they could not be told apart reliably.
    res.set_header("Set-Cookie", "a=1");
    res.set_header("Set-Cookie", "b=2");
    res.set_content("got:" + req.body, "application/json");
  });
  Client client;
  // The fake echoes the Authorization field, so the reply proves that a secret header goes out
  // with its real value.
  auto reply = client.fetch(Request::with_body("POST", fake.url("/v1/echo?x=1"), "{\"k\":\"v\"}", "application/json")
                                .header("X-Trace", "abc")
                                .secret_header("Authorization", "Bearer t0ken"), kAny);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 201);
  EXPECT_TRUE(reply->ok());
  EXPECT_EQ(reply->body, "got:{\"k\":\"v\"}");
  // Field names are looked up without regard to case, here once in small letters and once in
  // capitals.
  EXPECT_EQ(reply->headers.get("content-type"), "application/json");
  EXPECT_EQ(reply->headers.get("X-SEEN-AUTH"), "Bearer t0ken");
  EXPECT_EQ(reply->headers.get_all("set-cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));

  auto seen = fake.last_request();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->path, "/v1/echo");
  EXPECT_EQ(seen->param("x"), "1");
  EXPECT_EQ(seen->header("x-trace"), "abc");
  EXPECT_EQ(seen->header("content-type"), "application/json");
  EXPECT_EQ(seen->body, "{\"k\":\"v\"}");
  // Neither field was asked for, so neither may appear: the transport's own additions are held
  // back.
  EXPECT_FALSE(seen->has_header("Expect"));
  EXPECT_FALSE(seen->has_header("User-Agent"));
}

TEST(Client, MethodsCarryTheirBodiesAndNothingElse) {
  HttpFake fake;
  for (const char* m : {"GET", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "POST"}) {
    fake.route(m, "/r", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + ":" + req.body, "text/plain");
    });
  }
  struct Case {
    const char* method;
    const char* body;
    const char* answer;  // "" for HEAD: no body comes back
  };
  const Case cases[] = {
      {"GET", "", "GET:"},       {"PUT", "p", "PUT:p"},          {"PATCH", "q", "PATCH:q"},
      {"DELETE", "", "DELETE:"}, {"OPTIONS", "", "OPTIONS:"},     {"HEAD", "", ""},
      {"POST", "", "POST:"},
  };
  Client client;
  for (const auto& c : cases) {
    // The request is filled in by hand, without the helper that takes a content type, so the
    // client has to manage with just a method, an address and a body.
    Request r;
    r.method = c.method;
    r.url = fake.url("/r");
    r.body = c.body;
    auto reply = client.fetch(r, kAny);
    ASSERT_TRUE(reply) << c.method << ": " << reply.error().message;
    EXPECT_EQ(reply->status, 200) << c.method;
    EXPECT_EQ(reply->body, c.answer) << c.method;
    auto seen = fake.last_request();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, c.method);
    EXPECT_EQ(seen->body, c.body);
    // A body never goes out with the form type curl would make up.
    EXPECT_NE(seen->header("Content-Type"), "application/x-www-form-urlencoded") << c.method;
  }
}

TEST(Client, AnErrorStatusIsAResponseNotAFailure) {
  HttpFake fake;
  fake.reply("GET", "/missing", {.status = 404, .body = "  no such model \n"});
  Client client;
  // send() hands out the status before the body is read. The 404 then has a body like any other
  // response, and its white space is kept as it came.
  auto response = client.send(Request::get(fake.url("/missing")));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status(), 404);
  EXPECT_FALSE(response->ok());
  EXPECT_EQ(status_line(response->status()), "404 Not Found");
  auto body = response->text(kAny);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "  no such model \n");
}

TEST(Client, NeverAnsweringServerHitsTheTotalTimeOut) {
  HttpFake fake;
  fake.hang("GET", "/never");
  Client client = client_with({.total_timeout = 200ms});
  auto start = std::chrono::steady_clock::now();
  auto reply = client.fetch(Request::get(fake.url("/never")), kAny);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::timeout);
  EXPECT_TRUE(reply.error().timed_out());
  EXPECT_NE(reply.error().message.find("timed out"), std::string::npos) << reply.error().message;
  // The margin over the 200 ms limit is wide enough for a slow machine. The count below shows that
  // a timed-out request is not tried again.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(fake.request_count(), 1u);
}

TEST(Client, TotalTimeOutAlsoCutsABodyStillBeingSent) {
  HttpFake fake;
  std::vector<Piece> pieces;
  // The pieces take 40 times 50 ms, two seconds in all. That is far past the total limit of 300
  // ms, while the gaps stay well under the read limit, so only the total can end it.
  for (int i = 0; i < 40; ++i) pieces.push_back({50ms, "x"});
  fake.stream("GET", "/slow", pieces);
  Client client = client_with({.total_timeout = 300ms, .read_timeout = 5s});
  auto response = client.send(Request::get(fake.url("/slow")));
  // The response begins in time, so send() succeeds and the limit shows only when the body is
  // read: the clock keeps running after the headers.
  ASSERT_TRUE(response) << response.error().message;
  auto body = response->text(kAny);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, ErrorKind::timeout);
}

TEST(Client, SilenceAfterHalfABodyHitsTheReadTimeOut) {
  HttpFake fake;
  // The stall leaves the connection open and silent, so no end of the body arrives and the read
  // limit alone can end the wait.
  fake.stream("GET", "/stall", {{0ms, "half of the bo"}}, StreamEnd::stall);
  Client client = client_with({.read_timeout = 200ms});
  auto response = client.send(Request::get(fake.url("/stall")));
  ASSERT_TRUE(response) << response.error().message;
  std::string got;
  auto outcome = response->each([&](std::string_view piece) {
    got += piece;
    return true;
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ErrorKind::timeout);
  EXPECT_EQ(got, "half of the bo");
  // The same silence through text(): a failure, never the half body.
  auto again = client.send(Request::get(fake.url("/stall")));
  ASSERT_TRUE(again);
  auto body = again->text(kAny);
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().timed_out());
}

TEST(Client, ReadTimeOutStartsAgainWithEveryPiece) {
  HttpFake fake;
  // 8 pieces 100 ms apart: 800 ms in all, far past the 300 ms read limit,
  // but never 300 ms of silence.
  std::vector<Piece> pieces;
  for (int i = 0; i < 8; ++i) pieces.push_back({100ms, std::to_string(i)});
  fake.stream("GET", "/steady", pieces);
  Client client = client_with({.read_timeout = 300ms});
  auto reply = client.fetch(Request::get(fake.url("/steady")), kAny);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->body, "01234567");
}

TEST(Client, ReadTimeOutBoundsTheWaitForTheResponseToBegin) {
  HttpFake fake;
  fake.hang("GET", "/never");
  // No other limit is set, so the read limit has to cover the time before the first header as well
  // as the gaps within a body.
  Client client = client_with({.read_timeout = 200ms});
  auto reply = client.send(Request::get(fake.url("/never")));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::timeout);
}

TEST(Client, FirstPieceArrivesWhileTheBodyIsStillOpen) {
  HttpFake fake;
  GatedStream stream;
  stream.install(fake, "/chat", "first", "second");
  Client client;
  auto response = client.send(Request::get(fake.url("/chat")));
  ASSERT_TRUE(response) << response.error().message;
  std::vector<std::string> pieces;
  auto outcome = response->each([&](std::string_view piece) {
    pieces.emplace_back(piece);
    // Opens the gate only once the first piece is in hand. A client that gathered the whole body
    // first would not get here until the server's wait had run out. The size check matters too,
    // because setting a promise twice throws.
    if (pieces.size() == 1) stream.gate.set_value();
    return true;
  });
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_FALSE(stream.gate_timed_out);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], "first");
  EXPECT_EQ(pieces[1], "second");
}

TEST(Client, StoppingMidStreamClosesTheConnection) {
  HttpFake fake;
  std::vector<Piece> pieces;
  // The whole stream would take 100 times 30 ms, three seconds, so fewer than 20 pieces sent means
  // that the connection was closed early.
  for (int i = 0; i < 100; ++i) pieces.push_back({30ms, "piece "});
  fake.stream("GET", "/stream", pieces);
  Client client;

  // The callback asks to stop.
  auto response = client.send(Request::get(fake.url("/stream")));
  ASSERT_TRUE(response) << response.error().message;
  int seen = 0;
  // Returns true for the first piece and false for the second. Ending by the callback's wish is a
  // success, unlike a stop through the token.
  auto outcome = response->each([&](std::string_view) { return ++seen < 2; });
  EXPECT_TRUE(outcome);
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(fake.wait_for_closed(1, 2s));
  EXPECT_LT(fake.pieces_sent("GET", "/stream"), 20u);

  // The caller's stop token asks to stop, from another thread, mid-body.
  DelayedStop stop(100ms);
  auto second = client.send(Request::get(fake.url("/stream")), stop.token());
  ASSERT_TRUE(second) << second.error().message;
  // An outcome around an optional: the outer test rules out an error, the inner one the end of the
  // body. Reading a piece first makes sure that the stop arrives in the middle of the body.
  auto piece = second->next();
  ASSERT_TRUE(piece && *piece);
  // Reads on from where next() left off. The pieces gathered before the stop are not returned as
  // if they were the whole text.
  Outcome<std::string> rest = second->text(kAny);
  ASSERT_FALSE(rest);
  EXPECT_EQ(rest.error().kind, ErrorKind::cancelled);
  EXPECT_TRUE(rest.error().cancelled());
  // The fake counts closed connections from the start, so two includes the one closed above.
  EXPECT_TRUE(fake.wait_for_closed(2, 2s));
  EXPECT_EQ(fake.connections().size(), 2u);  // the cut connection was not reused
}

TEST(Client, DroppingAnUnreadResponseClosesItsConnection) {
  HttpFake fake;
  std::vector<Piece> pieces(100, Piece{30ms, "x"});
  fake.stream("GET", "/stream", pieces);
  Client client;
  {
    // The response leaves its scope with a body that has about three seconds still to run. Seeing
    // the connection closed within two shows that it was dropped and not read to the end.
    auto response = client.send(Request::get(fake.url("/stream")));
    ASSERT_TRUE(response);
  }
  EXPECT_TRUE(fake.wait_for_closed(1, 2s));
}

TEST(Client, StopWhileWaitingForTheFirstByteEndsPromptly) {
  HttpFake fake;
  fake.hang("GET", "/never");
  Client client;  // no time-outs at all: only the stop can end it
  // Long after every timer of the transport's own has fired, so that only
  // the stop itself can wake the wait.
  auto stop = std::make_unique<DelayedStop>(600ms);
  auto reply = client.send(Request::get(fake.url("/never")), stop->token());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::cancelled);
  // Time is counted from the stop and not from the start of the request, so the 600 ms spent
  // waiting for it don't use up the allowance.
  EXPECT_LT(stop->since_stop(), 500ms);
  stop.reset();

  // Already stopped: nothing is waited for.
  std::stop_source stopped;
  stopped.request_stop();
  auto again = client.send(Request::get(fake.url("/never")), stopped.get_token());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::cancelled);
}

TEST(Client, ShortOrCutBodiesAreFailuresNotShortSuccesses) {
  HttpFake fake;
  // The two routes break off under different framing: one announces a length and sends fewer
  // bytes, the other is cut before the closing mark of its stream.
  fake.short_body("GET", "/short", 100, "only fifty bytes of the hundred that were announced");
  fake.stream("GET", "/cut", {{0ms, "one "}, {20ms, "two "}}, StreamEnd::cut);
  Client client;
  for (const char* path : {"/short", "/cut"}) {
    auto reply = client.fetch(Request::get(fake.url(path)), kAny);
    ASSERT_FALSE(reply) << path << " read as success: " << reply->body;
    EXPECT_EQ(reply.error().kind, ErrorKind::other) << path;
    EXPECT_FALSE(reply.error().message.empty());

    // Streamed, the pieces that came are handed out, then the failure.
    auto response = client.send(Request::get(fake.url(path)));
    ASSERT_TRUE(response) << path;
    std::string got;
    auto outcome = response->each([&](std::string_view p) {
      got += p;
      return true;
    });
    ASSERT_FALSE(outcome) << path;
    EXPECT_FALSE(got.empty()) << path;
    // Reading on after a failure gives the same error again. Were it an empty success, a caller
    // would take the broken body for a finished one.
    auto after = response->next();  // the failure sticks
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().message, outcome.error().message);
  }
}

TEST(Client, ACharacterSplitAcrossTwoWritesArrivesWhole) {
  HttpFake fake;
  // "é" is C3 A9 and "€" is E2 82 AC; each write ends inside a character.
  fake.stream("GET", "/utf8", {{0ms, "caf\xC3"}, {100ms, "\xA9 5 \xE2\x82"}, {100ms, "\xAC"}});
  Client client;
  auto response = client.send(Request::get(fake.url("/utf8")));
  ASSERT_TRUE(response);
  text::Utf8Decoder decoder;
  std::vector<std::string> decoded;
  int pieces = 0;
  auto outcome = response->each([&](std::string_view piece) {
    ++pieces;
    // The decoder keeps an unfinished character back until its other bytes come: the three pieces
    // decode to "caf", then "é 5 ", then "€". Each result is therefore valid UTF-8 on its own.
    decoded.push_back(decoder.feed(piece));
    return true;
  });
  ASSERT_TRUE(outcome);
  decoded.push_back(decoder.finish());
  // The client passes the writes on as they came, without shifting bytes to character boundaries;
  // that is left to the decoder.
  EXPECT_EQ(pieces, 3);
  std::string all;
  for (const auto& d : decoded) {
    EXPECT_TRUE(text::is_valid_utf8(d)) << d;
    all += d;
  }
  EXPECT_EQ(all, "caf\xC3\xA9 5 \xE2\x82\xAC");
}

TEST(Client, ConnectionsAreReusedAndSharedAcrossThreads) {
  HttpFake fake;
  fake.reply("GET", "/ping", {.body = "pong"});
  Client client;
  for (int i = 0; i < 3; ++i) {
    auto reply = client.fetch(Request::get(fake.url("/ping")), kAny);
    ASSERT_TRUE(reply);
  }
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  // The same client port in the first and third request means the same connection, which a body
  // read to its end leaves free for the next request.
  EXPECT_EQ(log[0].remote_port, log[2].remote_port);
  EXPECT_EQ(fake.connections().size(), 1u);

  // Eight threads at once through copies of one client.
  std::atomic<int> ok{0};
  {
    // The threads join when the block ends, so the counter is final when it is read below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, copy = client] {
        for (int i = 0; i < 10; ++i) {
          auto reply = copy.fetch(Request::get(fake.url("/ping")), kAny);
          if (reply && reply->body == "pong") ++ok;
        }
      });
    }
  }
  EXPECT_EQ(ok.load(), 80);
  // At most the one connection left idle from above and one for each of the eight threads: copies
  // of a client share its connections, and 80 requests don't open 80.
  EXPECT_LE(fake.connections().size(), 9u);
}

TEST(Client, RedirectsAreFollowedOnlyWhenAsked) {
  HttpFake fake;
  fake.reply("GET", "/old", {.status = 302, .body = "moved", .headers = {{"Location", "/new"}}});
  fake.reply("GET", "/new", {.body = "here", .headers = {{"X-Final", "yes"}}});
  // By default a redirect is an ordinary response, handed back with its own status, headers and
  // body for the caller to deal with.
  auto plain = Client().fetch(Request::get(fake.url("/old")), kAny);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 302);
  EXPECT_EQ(plain->headers.get("location"), "/new");
  EXPECT_EQ(plain->body, "moved");

  auto followed = client_with({.follow_redirects = true}).fetch(Request::get(fake.url("/old")), kAny);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "here");
  EXPECT_EQ(followed->headers.get("X-Final"), "yes");
  // The headers are those of the last response only; nothing from the 302 on the way is mixed in.
  EXPECT_FALSE(followed->headers.has("Location"));

  fake.reply("GET", "/loop", {.status = 301, .headers = {{"Location", "/loop"}}});
  // The route leads back to itself, so the limit of three is bound to be reached. That is an error
  // and not the last 301 handed back.
  auto looped = client_with({.follow_redirects = true, .max_redirects = 3}).fetch(Request::get(fake.url("/loop")), kAny);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind, ErrorKind::other);
}

TEST(Client, ARequestWithASecretHeaderIsRedirectedOnlyWithinItsOrigin) {
  // Two servers on the same address but on different ports, which makes them different origins.
  HttpFake home, elsewhere;
  const std::string port = std::to_string(home.port());
  elsewhere.reply("GET", "/new", {.body = "elsewhere"});
  home.reply("GET", "/new", {.body = "home"});
  home.reply("GET", "/hop", {.status = 302, .headers = {{"Location", elsewhere.url("/new?token=abc")}}});
  // An origin is scheme, host and port. Capitals make no difference, but the host is compared as a
  // name: "localhost" is refused although it leads to the same server. The check is made at each
  // hop, so "/hop" within the origin doesn't open the way out of it. Without a secret header the
  // same kind of move is followed.
  struct Case {
    std::string name, location;
    bool secret;
    std::string answer;  // the body that came back, or "" when the redirect was refused
  } cases[] = {
      {"a relative path", "/new", true, "home"},
      {"the same origin written out", "http://127.0.0.1:" + port + "/new", true, "home"},
      {"the scheme and host in capitals", "HTTP://127.0.0.1:" + port + "/new", true, "home"},
      {"another port", elsewhere.url("/new?token=abc"), true, ""},
      {"another host name for the same server", "http://localhost:" + port + "/new", true, ""},
      {"another scheme", "https://127.0.0.1:" + port + "/new", true, ""},
      {"a second hop that leaves", "/hop", true, ""},
      {"another port without a secret", elsewhere.url("/new"), false, "elsewhere"},
  };
  Client client = client_with({.follow_redirects = true});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.reply("GET", "/old", {.status = 302, .headers = {{"Location", c.location}}});
    // The fake counts over the whole loop, so the number before the request is what a refusal is
    // measured against.
    const std::size_t reached = elsewhere.request_count();
    Request r = Request::get(home.url("/old"));
    if (c.secret) r.secret_header("X-Api-Key", "k3y");
    auto reply = client.fetch(r, kAny);
    if (!c.answer.empty()) {
      ASSERT_TRUE(reply) << reply.error().message;
      EXPECT_EQ(reply->body, c.answer);
      continue;
    }
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, ErrorKind::other);
    EXPECT_TRUE(reply.error().message.starts_with("the server sent a request that carries credentials on from http://127.0.0.1:" +
                                                  port + " to "))
        << reply.error().message;
    // The address redirected to carries a query with a token in it. The message must not repeat
    // it, since error text may be shown or logged.
    EXPECT_EQ(reply.error().message.find("token"), std::string::npos) << "only origins are named";
    EXPECT_EQ(elsewhere.request_count(), reached) << "nothing reached the other origin";
  }
  // Within the origin the secret header went along.
  for (const auto& seen : home.requests()) {
    // The one case without a secret goes to the other server, so each request for this path came
    // from a case that had the header set.
    if (seen.path == "/new") {
      EXPECT_EQ(seen.header("x-api-key"), "k3y");
    }
  }
}

// A body is read whole only as far as its cap, whatever its framing: one of
// the cap's size is whole, one a byte longer fails as too large; an excerpt
// quotes up to the cap, cut back to a character's end and marked cut. A body
// that never ends stops at the cap, and the peer sees the client go.
TEST(Client, ABodyIsReadUnderItsCap) {
  HttpFake fake;
  const std::string ten = "0123456789";
  fake.reply("GET", "/ten", {.body = ten});
  fake.stream("GET", "/chunked", {{0ms, "01234"}, {0ms, "56789"}});
  // The é takes up bytes 9 and 10. A cap of 9 falls inside it, so the excerpt goes back to byte 8,
  // while a cap of 10 ends just behind it.
  fake.reply("GET", "/accent", {.body = "abcdefgh\xC3\xA9xyz"});
  // A body exactly as long as the cap is complete, so its excerpt has no mark: ten bytes at cap 10
  // come back as they are, and at cap 4 as "0123" with the mark. The mark itself does not count
  // towards the cap.
  struct Case {
    std::string path;
    std::size_t cap;
    bool excerpt;
    std::optional<std::string> read;  // none: too large
  } cases[] = {
      {"/ten", 10, false, ten},
      {"/ten", 9, false, std::nullopt},
      {"/chunked", 10, false, ten},
      {"/chunked", 9, false, std::nullopt},
      {"/ten", 10, true, ten},
      {"/ten", 4, true, "0123\u2026"},
      {"/chunked", 7, true, "0123456\u2026"},
      {"/accent", 9, true, "abcdefgh\u2026"},  // the é straddles the cap
      {"/accent", 10, true, "abcdefgh\xC3\xA9\u2026"},
  };
  Client client;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} cap {}{}", c.path, c.cap, c.excerpt ? " excerpt" : ""));
    auto response = client.send(Request::get(fake.url(c.path)));
    ASSERT_TRUE(response) << response.error().message;
    auto read = c.excerpt ? response->excerpt(c.cap) : response->text(c.cap);
    if (c.read) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, *c.read);
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().too_large());
      // A small cap is named in bytes, while the cap of 1 << 20 below is written as 1 MiB.
      EXPECT_EQ(read.error().message, fmt::format("the answer went past {} bytes without ending", c.cap));
    }
  }

  testkit::EndlessBody endless;
  auto response = client.send(Request::get(endless.base_url() + "/list"));
  ASSERT_TRUE(response) << response.error().message;
  auto read = response->text(std::size_t{1} << 20);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::too_large);
  EXPECT_EQ(read.error().message, "the answer went past 1 MiB without ending");
  EXPECT_TRUE(endless.wait_gone(10s));
  // Bytes the server wrote but the client did not read may still have been in the socket buffers,
  // so the count can go somewhat past the cap.
  EXPECT_LT(endless.bytes_sent(), (std::uint64_t{1} << 20) + testkit::kInFlight);
}

// A refusal's body that is still coming when the excerpt's own time runs
// out is quoted as far as it came, marked cut; the request's own limit
// (none here) plays no part. One that ends in time is whole.
TEST(Client, AnExcerptIsCutAtItsOwnTime) {
  HttpFake fake;
  // The stalled body and the one that ends carry the same text. Only the missing end sets them
  // apart, so the first is marked cut although its last word arrived whole.
  fake.stream("GET", "/stalls", {{0ms, "model runner "}, {0ms, "crashed"}}, StreamEnd::stall, 500);
  // Nothing but the status and headers comes. The excerpt is then the mark alone, which is still a
  // success and not a time-out error.
  fake.stream("GET", "/silent", {{0ms, ""}}, StreamEnd::stall, 500);
  fake.stream("GET", "/ends", {{0ms, "model runner "}, {0ms, "crashed"}}, StreamEnd::finish, 500);
  struct Case {
    std::string path, quoted;
  } cases[] = {
      {"/stalls", "model runner crashed\u2026"},
      {"/silent", "\u2026"},
      {"/ends", "model runner crashed"},
  };
  Client client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = client.send(Request::get(fake.url(c.path)));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status(), 500);
    auto quoted = response->excerpt(kMaxErrorBody, 500ms);
    ASSERT_TRUE(quoted) << quoted.error().message;
    EXPECT_EQ(*quoted, c.quoted);
  }
}

TEST(Client, EmptyBodiesEndAtOnce) {
  HttpFake fake;
  fake.reply("GET", "/empty", {.status = 204});
  Client client;
  auto response = client.send(Request::get(fake.url("/empty")));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status(), 204);
  // A success without a piece is how next() reports the end of the body, which here comes at the
  // first call.
  auto piece = response->next();
  ASSERT_TRUE(piece);
  EXPECT_FALSE(piece->has_value());
}

// A port on which nothing listens: bound, then closed.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at zero, which lets the kernel pick a free one; getsockname() then tells
  // which it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A loopback listener whose accept queue is full: the kernel drops further
// connection attempts, so they hang in the TCP handshake.
class FullBacklog {
 public:
  FullBacklog() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(listener_, 0);
    port_ = ntohs(addr.sin_port);
    // The sockets are non-blocking because an attempt that finds the queue full would otherwise
    // hold up the constructor. They are kept open so that the queue stays full while the test
    // runs.
    for (int i = 0; i < 3; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(fd);
    }
    std::this_thread::sleep_for(50ms);  // let the handshakes settle
  }
  ~FullBacklog() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST(Client, ConnectTimeOutIsATimeOutAndAStopEndsAConnectAttempt) {
  FullBacklog backlog;
  // Only the connect limit is set, and the handshake doesn't complete, so the time-out can come
  // from nowhere else.
  auto reply = client_with({.connect_timeout = 200ms}).fetch(Request::get(backlog.url()), kAny);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::timeout) << reply.error().message;

  DelayedStop stop(600ms);
  // A default client has no limit of its own here, so the stop has to end the attempt while it is
  // still in the handshake.
  auto stopped = Client().fetch(Request::get(backlog.url()), kAny, stop.token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, ErrorKind::cancelled);
  EXPECT_LT(stop.since_stop(), 500ms);
}

TEST(Client, TransportFailuresCarryTheTransportText) {
  Client client;
  auto refused = client.fetch(Request::get("http://127.0.0.1:" + std::to_string(closed_port()) + "/"), kAny);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::other);
  // Leaves off the first letter so that the word matches with a capital or without, as the wording
  // is the transport's.
  EXPECT_NE(refused.error().message.find("onnect"), std::string::npos) << refused.error().message;

  // Only HTTP and HTTPS are spoken.
  auto file = client.fetch(Request::get("file:///etc/hostname"), kAny);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind, ErrorKind::other);
}

TEST(Client, RefusesFieldsThatWouldSmuggleInOthers) {
  HttpFake fake;
  fake.reply("GET", "/x", {.body = "ok"});
  Client client;
  // A line break in the value would end the field and start another one on the wire. The request
  // is refused, and the message does not quote the value.
  auto reply = client.fetch(Request::get(fake.url("/x")).header("X-Name", "a\r\nX-Admin: 1"), kAny);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::other);
  EXPECT_EQ(reply.error().message.find("X-Admin"), std::string::npos);
  Request bad = Request::get(fake.url("/x"));
  // The method stands at the head of the request line, so a line break there would let it write a
  // request line of its own.
  bad.method = "GET /y HTTP/1.1\r\n";
  EXPECT_FALSE(client.fetch(bad, kAny));
  // Zero requests after both attempts shows that the check comes before anything is sent.
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST(Client, BuildRejectsNegativeLimits) {
  // Each limit is tried alone, so one check can't hide that another is missing. The options are
  // refused when the client is built and not at its first request.
  EXPECT_FALSE(Client::build({.connect_timeout = -1ms}));
  EXPECT_FALSE(Client::build({.total_timeout = -1ms}));
  EXPECT_FALSE(Client::build({.read_timeout = -1ms}));
  EXPECT_FALSE(Client::build({.max_redirects = -1}));
  auto ok = Client::build({.connect_timeout = 10s, .read_timeout = 120s});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->options().read_timeout, 120s);
}

}  // namespace
}  // namespace ovel::net
