// The Microsoft sign-in's pure parts: the authorisation address, the
// configuration check, the reading of the redirect's request line, the page
// escaping and the keychain form of the tokens.
#include <gtest/gtest.h>

#include <string>

#include "ingest/oauth_ms/oauth_ms.h"
#include "ingest/oauth_ms/sentences.h"

namespace ovel::ingest::oauth_ms {
namespace {

// Comparing the whole address fixes the order of the pairs as well as their values. The redirect's
// colon and slashes are escaped and the scope's spaces become %20, not a plus sign.
TEST(MsAuthorizeUrl, EightPairsInOrderWithTheLoopbackRedirect) {
  EXPECT_EQ(build_authorize_url("https://login.microsoftonline.com", "common", "HBYS-HXZWYMSN", 53123, "CH", "ST"),
            "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=HBYS-HXZWYMSN"
            "&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A53123&response_mode=query"
            "&scope=https%3A%2F%2Fgraph.microsoft.com%2FMail.Read%20https%3A%2F%2Fgraph.microsoft.com%2FUser.Read"
            "%20offline_access&state=ST&code_challenge=CH&code_challenge_method=S256");
  // The unescaped scope is two Graph addresses of 37 characters, the 14 of offline_access and two
  // separating spaces: 37 + 1 + 37 + 1 + 14 = 90.
  EXPECT_EQ(scope().size(), 90u);
  // The plain form that the authorisation address carries escaped; only the port varies.
  EXPECT_EQ(redirect_uri(8080), "http://127.0.0.1:8080");
}

TEST(MsConfiguration, ClientIdAndTenant) {
  // The expected sentences are built from the same templates the code uses, so rewording a
  // template does not break the table, while naming the wrong variable does.
  const std::string registration = fmt::format(fmt::runtime(sentence::kNoRegistration), "OVEL_MS_CLIENT_ID",
                                               "OVEL_MS_TENANT_ID");
  const std::string bad_tenant = fmt::format(fmt::runtime(sentence::kBadTenant), "OVEL_MS_TENANT_ID");
  // One character over the longest tenant accepted; the row of 64 letters b shows that the limit
  // itself still passes.
  const std::string tenant65(65, 'a');
  // The rows also fix precedence. A missing or blank client id is reported before a bad tenant, as
  // the row with "" and "a/b" shows, and a blank tenant counts as unset, which is no error.
  struct Case {
    // The raw settings: nullopt is a variable that is not set, "" one that is set but empty.
    // Surrounding spaces are trimmed, so " cid " gives "cid".
    std::optional<std::string> client, tenant;
    std::string client_id, used_tenant;
    std::optional<std::string> error;
  } cases[] = {
      {std::nullopt, std::nullopt, "HBYS-HXZWYMSN", "common", registration},
      {"", "a/b", "HBYS-HXZWYMSN", "common", registration},
      {" \t ", "contoso.example", "HBYS-HXZWYMSN", "contoso.example", registration},
      {" cid ", std::nullopt, "cid", "common", std::nullopt},
      {"cid", tenant65, "cid", "common", bad_tenant},
      {"cid", "a/b", "cid", "common", bad_tenant},
      {"cid", "a b", "cid", "common", bad_tenant},
      {"cid", std::string(64, 'b'), "cid", std::string(64, 'b'), std::nullopt},
      {"cid", " contoso.example ", "cid", "contoso.example", std::nullopt},
      {"cid", "  ", "cid", "common", std::nullopt},
      {"cid", "0b0c-Tenant.id", "cid", "0b0c-Tenant.id", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client.value_or("<unset>") + " / " + c.tenant.value_or("<unset>"));
    EXPECT_EQ(client_id_from(c.client), c.client_id);
    EXPECT_EQ(tenant_from(c.tenant), c.used_tenant);
    // A refused tenant still yields "common" from tenant_from, and a missing client id still
    // yields an id. Neither value shows that the configuration was accepted; only this third
    // function does.
    EXPECT_EQ(config_error_from(c.client, c.tenant), c.error);
  }
}

TEST(MsRedirect, RequestLines) {
  // Rows that pin less obvious rules: state and parameter names are matched by case, an error wins
  // over a code that came with it, the last of two codes counts, a plus sign stays a plus sign,
  // and a pair without "=" is skipped. A request with neither code nor state is reported as
  // lacking the code.
  struct Case {
    std::string line;
    // Holds the code or the exact error sentence, so one comparison covers both outcomes.
    Result<std::string> outcome;
  } cases[] = {
      {"GET /?code=abc&state=ST HTTP/1.1", "abc"},
      {"GET /?state=ST&code=abc", "abc"},
      {"GET /?code=abc&state=st HTTP/1.1", fail(std::string(sentence::kWrongState))},
      {"GET /?code=abc&error=%3Cb%3E&error_description=x&state=ST HTTP/1.1", fail("<b>: x")},
      {"GET /?error=access_denied&state=ST HTTP/1.1", fail("access_denied")},
      {"GET /?Code=abc&state=ST HTTP/1.1", fail(std::string(sentence::kNoCode))},
      {"GET /?code=abc HTTP/1.1", fail(std::string(sentence::kNoState))},
      {"GET /?code=one&code=two&state=ST HTTP/1.1", "two"},
      {"GET /?code=a%2Bb+c&state=ST&junk&other=1 HTTP/1.1", "a+b+c"},
      {"GET /?code=%FF%FE&state=ST", ""},
      {"GET /favicon.ico HTTP/1.1", fail(std::string(sentence::kNoQuery))},
      {"GET", fail(std::string(sentence::kMalformed))},
      {"", fail(std::string(sentence::kMalformed))},
      {"GET /?co", fail(std::string(sentence::kNoCode))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(code_from_request(c.line, "ST"), c.outcome);
  }
}

TEST(MsTokens, KeychainFormIsStrict) {
  // The empty refresh token is deliberate: it has to be written as "" and read back as "", not
  // dropped as if absent.
  const MsTokens t{"A", "", "2026-03-01T09:00:00.000Z"};
  EXPECT_EQ(tokens_json(t), R"({"access_token":"A","refresh_token":"","expires_at":"2026-03-01T09:00:00.000Z"})");
  EXPECT_EQ(read_tokens(tokens_json(t)), t);
  // Reading accepts surrounding blanks, the fields in another order and an unknown field.
  EXPECT_EQ(read_tokens(R"( {"expires_at":"x","extra":1,"refresh_token":"R","access_token":"A"} )"),
            (MsTokens{"A", "R", "x"}));
  // In order: a missing field, a repeated field, text after the object, and null where a string
  // belongs. Each must fail the whole read instead of giving partly filled tokens.
  for (const char* bad : {R"({"access_token":"A","refresh_token":"R"})",
                          R"({"access_token":"A","access_token":"B","refresh_token":"R","expires_at":"x"})",
                          R"({"access_token":"A","refresh_token":"R","expires_at":"x"} x)",
                          R"({"access_token":"A","refresh_token":null,"expires_at":"x"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_tokens(bad));
  }
  EXPECT_EQ(read_tokens(R"({"access_token":"A","refresh_token":"R"})").error(), "missing field `expires_at` (in MsTokens)");
}

}  // namespace
}  // namespace ovel::ingest::oauth_ms
