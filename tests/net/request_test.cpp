/*
 * Checks how requests are built, both as plain objects and by sending them through a client to a
 * local fake server. The fake gets its replies first, the client then fetches, and the test reads
 * back the last request the fake received. JSON, form encoding and secret headers are covered.
 */
#include "net/request.h"

#include <gtest/gtest.h>

#include "net/client.h"
#include "support/http_fake.h"

namespace ovel::net {
namespace {

// More than any body these tests read.
constexpr std::size_t kAny = std::size_t{1} << 20;

TEST(Request, FormBodiesEncodeEveryReservedByte) {
  // Names are encoded like values, a space becomes %20 rather than a plus, and an empty value
  // still leaves its equals sign.
  EXPECT_EQ(form_body({}), "");
  EXPECT_EQ(form_body({{"grant_type", "authorization_code"}, {"redirect_uri", "http://127.0.0.1:5/cb?a=1&b=2"},
                       {"scope", "Mail.Read offline_access"}, {"empty", ""}, {"k=&+", "caf\xC3\xA9"}}),
            "grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcb%3Fa%3D1%26b%3D2"
            "&scope=Mail.Read%20offline_access&empty=&k%3D%26%2B=caf%C3%A9");
}

TEST(Request, JsonAndFormHelpersReachTheServerAsSent) {
  testkit::HttpFake fake;
  fake.reply("POST", "/token", {.body = "{}"});
  fake.reply("POST", "/chat", {.body = "{}"});
  Client client;

  // The literal is split after \xFF because a hex escape would otherwise swallow the b as another
  // digit.
  text::Json body = {{"message", "hi \"there\""}, {"stream", true}, {"bad", std::string("a\xFF" "b")}};
  auto a = client.fetch(Request::json("POST", fake.url("/chat"), body).secret_header("Authorization", "Bearer x"), kAny);
  ASSERT_TRUE(a) << a.error().message;
  // Read this before the next fetch, since last_request() then reports the form post instead.
  auto chat = fake.last_request();
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->header("Content-Type"), "application/json");
  // Key order kept; invalid UTF-8 replaced rather than failing the request.
  EXPECT_EQ(chat->body, "{\"message\":\"hi \\\"there\\\"\",\"stream\":true,\"bad\":\"a\xEF\xBF\xBD" "b\"}");
  EXPECT_EQ(chat->header("Authorization"), "Bearer x");

  auto b = client.fetch(Request::form("POST", fake.url("/token"), {{"code", "a b/c"}, {"state", "s&t"}}), kAny);
  ASSERT_TRUE(b) << b.error().message;
  auto token = fake.last_request();
  ASSERT_TRUE(token);
  EXPECT_EQ(token->header("Content-Type"), "application/x-www-form-urlencoded");
  // These compare decoded values: the ampersand in s&t was escaped in the body, so it did not
  // split the pair in two.
  EXPECT_EQ(token->param("code"), "a b/c");
  EXPECT_EQ(token->param("state"), "s&t");
}

TEST(Request, SecretHeadersAreMarkedAndChainingKeepsOrder) {
  Request r = Request::get("http://127.0.0.1/").header("Accept", "text/plain").secret_header("x-api-key", "k");
  // A fatal check, because the lines below index both fields.
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_FALSE(r.headers.fields()[0].sensitive);
  EXPECT_TRUE(r.headers.fields()[1].sensitive);
  EXPECT_EQ(r.headers.redacted(), "Accept: text/plain\nx-api-key: <redacted>");
}

}  // namespace
}  // namespace ovel::net
