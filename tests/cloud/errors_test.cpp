// Cloud refusals as CloudErrors: the status table, where the quoted text
// comes from, and the JSON and text forms.
#include "cloud/errors.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace ovel::cloud {
namespace {

using K = CloudErrorKind;

// The leading space joins this to the server's text, as in "T" followed by the tail. With an empty
// body nothing goes before it, so the expected message is the tail alone and still starts with
// that space.
const std::string kScopeTail =
    " Signing in again will grant it \u2014 refreshing will not, because a refresh cannot widen what a token is "
    "allowed to reach.";

// The status picks the kind, and 403 alone also looks at `ovelCode`: no code means MissingScope,
// exactly `OVEL_TIER_REQUIRED` means TierRequired, and another code, even the same one in lower
// case, means Refused. A 401 stays NotSignedIn whatever code its body carries.
TEST(Classify, EachStatusGivesItsKindAndSentence) {
  // The expected message is the first 200 characters: 12 of opening tags, then 188 of the `x`s.
  const std::string page = "<html><body>" + std::string(980, 'x') + "</body></html>";  // 1,006 characters
  // 199 ASCII characters and a two-byte 200th: cut after that whole character.
  // (Appended, not added up: g++ 12 warns falsely on the sum of a long string and a literal.)
  std::string cut(199, 'a');
  // The text is now 201 bytes but 200 characters, so a limit counted in bytes would split the last
  // character.
  cut += "\u00e9";
  std::string accented = cut;
  accented += "tail";
  struct Case {
    std::uint16_t status;
    std::string body;
    K kind;
    std::string message;
  };
  // Fixed sentences (401, 404, 409, 429, 503) ignore the body. The other rows quote `error` when
  // the body reads as an error body, and the raw body otherwise; 428 adds its own note to the
  // quoted text.
  const Case cases[] = {
      {401, "", K::NotSignedIn, "Your Ovel session has expired. Sign in again."},
      {401, R"({"error":"token expired","ovelCode":"OVEL_TIER_REQUIRED"})", K::NotSignedIn,
       "Your Ovel session has expired. Sign in again."},
      {403, R"({"error":"T"})", K::MissingScope, "T" + kScopeTail},
      {403, "", K::MissingScope, kScopeTail},
      {403, R"({"error":"X","ovelCode":"OVEL_TIER_REQUIRED"})", K::TierRequired, "X"},
      {403, R"({"error":"X","ovelCode":"ovel_tier_required"})", K::Refused, "X"},
      {403, R"({"error":"X","ovelCode":"ORG_SUSPENDED"})", K::Refused, "X"},
      // A code without `error`: the raw body, cut to 200 characters.
      {403, R"({"ovelCode":"OVEL_TIER_REQUIRED"})", K::TierRequired, R"({"ovelCode":"OVEL_TIER_REQUIRED"})"},
      {403, R"({"ovelCode":"X","pad":")" + std::string(300, 'p') + "\"}", K::Refused,
       (R"({"ovelCode":"X","pad":")" + std::string(300, 'p')).substr(0, 200)},
      // A member of the wrong type: the body is no error body at all.
      {403, R"({"error":5,"ovelCode":"OVEL_TIER_REQUIRED"})", K::MissingScope,
       R"({"error":5,"ovelCode":"OVEL_TIER_REQUIRED"})" + kScopeTail},
      {404, R"({"error":"gone"})", K::NotFound, "Ovel has no such record for this account."},
      {409, "", K::Stale, "Someone changed this task somewhere else. Reloading to pick it up."},
      {412, R"({"error":"Create an organisation first."})", K::NoOrganization, "Create an organisation first."},
      {428, R"({"error":"If-Match required"})", K::Stale,
       "If-Match required (this app did not send it \u2014 a bug here)"},
      {429, "slow down", K::RateLimited, "Too many requests. Ovel allows 20 every 5 minutes; try again shortly."},
      {503, "", K::Unverifiable,
       "Ovel could not verify your plan just now. This is not a limit on your account \u2014 try again."},
      {500, page, K::Other, page.substr(0, 200)},
      {500, accented, K::Other, cut},
      {400, R"({"error":"bad due date"})", K::Other, "bad due date"},
      {402, "pay", K::Other, "pay"},
      {410, "", K::Other, ""},
      {502, "Bad Gateway", K::Other, "Bad Gateway"},
      {200, R"({"ok":true})", K::Other, R"({"ok":true})"},
      // Duplicate keys and malformed JSON read as plain text.
      {412, R"({"error":"a","error":"b"})", K::NoOrganization, R"({"error":"a","error":"b"})"},
      {500, R"({"error":)", K::Other, R"({"error":)"},
      {500, R"(["error"])", K::Other, R"(["error"])"},
  };
  for (const Case& c : cases) {
    const CloudError e = classify(c.status, c.body);
    // Comparing names instead of enumerators makes a failure print a readable kind. The body is
    // cut to 60 characters so that the long page does not flood the output.
    EXPECT_EQ(kind_name(e.kind), kind_name(c.kind)) << c.status << " " << c.body.substr(0, 60);
    EXPECT_EQ(e.message, c.message) << c.status << " " << c.body.substr(0, 60);
  }
}

// The stray byte becomes U+FFFD and the text around it stays, so the message can still be written
// as JSON.
TEST(Classify, InvalidUtf8IsQuotedRepaired) {
  const CloudError e = classify(502, "bad \xff gateway");
  EXPECT_EQ(e.message, "bad \ufffd gateway");
}

TEST(CloudErrorForms, JsonIsKindThenMessageAndTextIsTheMessage) {
  const CloudError e = classify(404, "");
  EXPECT_EQ(text::dump_json(text::Json(e)),
            R"({"kind":"NotFound","message":"Ovel has no such record for this account."})");
  EXPECT_EQ(to_string(e), "Ovel has no such record for this account.");
  EXPECT_EQ(fmt::format("cannot file it: {}", e), "cannot file it: Ovel has no such record for this account.");

  // The names stand in the order of the enumerators, because the loop casts each index to a kind.
  // A new or moved enumerator needs a change here and, if the count changes, in the loop's bound
  // of 10.
  const char* names[] = {"NotSignedIn", "TierRequired", "Stale",        "MissingScope", "Refused",
                         "NoOrganization", "NotFound",  "RateLimited", "Unverifiable", "Other"};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(kind_name(static_cast<K>(k)), names[k]);
}

// Reading a body cannot fail: text that is not a usable error body gives an ApiError with nothing
// set. A null member counts as absent, while a member of another type, such as a list, spoils the
// body.
TEST(ApiErrorBody, ReadsTheTwoMembersLeniently) {
  struct Case {
    std::string body;
    ApiError expected;
  };
  const Case cases[] = {
      {R"({"error":"e","ovelCode":"C","extra":[1,2]})", {"e", "C"}},
      {R"({"error":null})", {}},
      {R"({"ovelcode":"C"})", {}},  // the member's name is case-sensitive
      {"plain text", {}},
      {"", {}},
      {R"({"error":["e"]})", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_api_error(c.body), c.expected) << c.body;
}

}  // namespace
}  // namespace ovel::cloud
