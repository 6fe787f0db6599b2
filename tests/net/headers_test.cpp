/*
 * Builds header lists and checks lookup, replacement, removal, redacted printing and the validity
 * check. Names match in any case while the stored spelling stays. No network is used.
 */
#include "net/headers.h"

#include <gtest/gtest.h>

namespace ovel::net {
namespace {

TEST(Headers, LookupIgnoresCaseAndKeepsOrderAndRepeats) {
  Headers h;
  h.add("Set-Cookie", "a=1").add("Content-Type", "text/plain").add("set-cookie", "b=2");
  EXPECT_EQ(h.get("content-type"), "text/plain");
  EXPECT_EQ(h.get("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(h.get("Content-Length"), std::nullopt);
  EXPECT_EQ(h.get_all("SET-COOKIE"), (std::vector<std::string_view>{"a=1", "b=2"}));
  EXPECT_EQ(h.fields()[2].name, "set-cookie");  // spelling as given

  // Both cookie fields collapse into one, so three fields become two, and removing Content-Type
  // leaves the single field counted below.
  h.set("SET-cookie", "c=3");
  EXPECT_EQ(h.get_all("set-cookie"), std::vector<std::string_view>{"c=3"});
  h.remove("content-TYPE");
  EXPECT_FALSE(h.has("Content-Type"));
  EXPECT_EQ(h.size(), 1u);
}

TEST(Headers, RedactedFormHidesSensitiveValues) {
  Headers h;
  // The third argument marks the field sensitive, which changes what redacted() prints but not
  // what get() returns.
  h.add("Authorization", "Bearer s3cret", true).add("Accept", "application/json");
  std::string shown = h.redacted();
  EXPECT_EQ(shown, "Authorization: <redacted>\nAccept: application/json");
  EXPECT_EQ(h.get("authorization"), "Bearer s3cret");  // still sent as is
}

TEST(Headers, FieldsThatCannotGoOnTheWire) {
  struct Case {
    HeaderField field;
    bool valid;
  };
  // The explicit length of 5 keeps the bytes after the NUL; a bare literal would end at Zq9 and be
  // a valid value.
  const Case cases[] = {
      {{"X-Api-Key", "Zq9"}, true},
      {{"X-Empty", ""}, true},
      {{"X-Utf8", "caf\xC3\xA9"}, true},
      {{"", "Zq9"}, false},
      {{"Bad Name", "Zq9"}, false},
      {{"Bad:Name", "Zq9"}, false},
      {{"X-Inject", "Zq9\r\nX-Other: 1"}, false},
      {{"X-Newline", "Zq9\nw"}, false},
      {{"X-Nul", std::string("Zq9\0w", 5)}, false},
  };
  for (const auto& c : cases) {
    auto why = invalid_header(c.field);
    EXPECT_EQ(!why.has_value(), c.valid) << c.field.name;
    // The reason never quotes the value (it may be a secret).
    if (why) {
      // Each invalid row carries Zq9 in its value, so one search covers them.
      EXPECT_EQ(why->find("Zq9"), std::string::npos) << *why;
    }
  }
}

}  // namespace
}  // namespace ovel::net
