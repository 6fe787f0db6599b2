/*
 * Checks ids, hashing, base64, percent-encoding, markup escaping and URL parsing against literal
 * answers. Where a function has a fixed answer, a table of cases is usually walked in one loop
 * that calls each direction of the codec; random output can only be checked for shape and for not
 * repeating. Base64 decoding and URL parsing report bad input as an empty optional, while percent
 * decoding gives a result for malformed escapes too. The tests share no state, so they can run in
 * any order.
 */
#include "text/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace ovel::text {
namespace {

// ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$, one
// position at a time: 'x' any lower-case hex digit, 'y' the variant digit.
bool is_uuid_v4(std::string_view id) {
  // The version digit sits at index 14 and the variant digit at index 19; the dashes and the 4
  // stand for themselves and are compared literally.
  constexpr std::string_view shape = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
  // The lengths must agree before the loop, which indexes shape by positions of id: a longer id
  // would read past its end, and a shorter one, even an empty one, would pass as a mere prefix.
  if (id.size() != shape.size()) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool hex_digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    switch (shape[i]) {
      case 'x':
        if (!hex_digit) return false;
        break;
      case 'y':
        // The variant's top two bits are 10, which leaves the hex digits from 8 (1000) to b
        // (1011).
        if (c != '8' && c != '9' && c != 'a' && c != 'b') return false;
        break;
      default:
        if (c != shape[i]) return false;
    }
  }
  return true;
}

TEST(Ids, NewIdIsARandomVersion4Uuid) {
  // This id has the right length, dashes and variant digit (a); only the 1 at index 14 makes it
  // fail.
  EXPECT_FALSE(is_uuid_v4("123e4567-e89b-12d3-a456-426614174000"));  // the checker checks
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_id();
    EXPECT_TRUE(is_uuid_v4(id)) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so a size of 200 means that no id came twice.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Ids, RandomHexHasTheLengthAndAlphabet) {
  EXPECT_EQ(random_hex(0), "");
  const std::string a = random_hex(16), b = random_hex(16);
  // The argument counts bytes, and each byte gives two digits: 16 bytes make 32 characters.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);

  // The buffer starts as all zeros, so a random_bytes that wrote nothing would leave 64 of them
  // and fail below. Single zero bytes are legitimate, hence the test for all 64 at once.
  std::array<std::uint8_t, 64> buf{};
  random_bytes(buf);
  EXPECT_NE(std::count(buf.begin(), buf.end(), 0), 64);
}

TEST(Hashing, Sha256KnownVectors) {
  struct Case {
    std::string in;
    const char* digest;
  };
  // The third message is 56 bytes long: with the one padding byte and the eight length bytes it
  // needs 65, one more than a 64-byte block, so the padding spills into a second block. The last
  // one runs through many blocks.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.in), c.digest);
    EXPECT_EQ(hex(sha256(c.in)), c.digest);
  }
  // Bytes past a NUL count.
  EXPECT_NE(sha256_hex(std::string("\0\xff", 2)), sha256_hex(std::string("\0", 1)));
}

TEST(Hashing, HexIsLowerCase) {
  // 0x00 and 0x0f show that a leading zero digit is kept, and 0xa5 that the high half of the byte
  // comes first.
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(hex(bytes), "000fa5ff");
  EXPECT_EQ(hex({}), "");
}

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    const char *plain, *standard, *url;
  };
  // One leftover byte gives two characters and two bytes give three. For "f", 0x66 is 01100110,
  // split into 011001 (25, Z) and 10 filled up to 100000 (32, g).
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      // The two alphabets part at 62 and 63.
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {"\xfb\xff", "+/8=", "-_8"},
  };
  // The outer modulo in the padding sum matters for full groups: "Zg" has size 2 and gets 2 signs,
  // while "Zm9v" has size 4 and must get 0, not 4.
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.plain), c.standard);
    EXPECT_EQ(base64url_encode(c.plain), c.url);
    EXPECT_EQ(base64_decode(c.standard), c.plain) << c.standard;
    EXPECT_EQ(base64url_decode(c.url), c.plain) << c.url;
    // Either codec takes its text with or without the padding.
    EXPECT_EQ(base64url_decode(base64url_encode(c.plain) +
                               std::string((4 - std::string_view(c.url).size() % 4) % 4, '=')),
              c.plain);
    std::string unpadded = c.standard;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    EXPECT_EQ(base64_decode(unpadded), c.plain) << unpadded;
  }
}

TEST(Base64, DecodeRejectsAnythingElse) {
  // In "Zh==" the h is 33, 100001, whose last four bits belong to no byte and are not zero. In
  // "Zm9=" the 9 is 61, 111101, with 01 left over in the same way.
  const char* bad[] = {
      "Z",         // a lone character carries no byte
      "Zg=",       // padding that does not complete a group
      "Zg===",     "=Zg=", "Zg==Zg==",  "Z===", "====",
      "Zm9v\n",    "Zm 9v", "Zm9v!",
      "-_8=",      // URL-safe characters in the standard alphabet
      "Zh==",      // non-zero unused bits: not what any encoder writes
      "Zm9=",
  };
  for (const char* b : bad) EXPECT_EQ(base64_decode(b), std::nullopt) << b;
  // Padding may be left out but not given in part, so "Zg=" fails here although "Zg" and "Zg=="
  // are read.
  for (const char* b : {"+/8", "Zg=", "Z", "Zh", "Zm9v$"})
    EXPECT_EQ(base64url_decode(b), std::nullopt) << b;

  // Every byte value survives a round trip.
  std::string all;
  // 256 is 85 groups of three and one byte over, so the trip also covers a padded tail.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
  EXPECT_EQ(base64url_decode(base64url_encode(all)), all);
}

TEST(PercentEncoding, EncodesAllButUnreservedAndRoundTrips) {
  struct Case {
    std::string plain;
    const char* encoded;
  };
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b+c&d=e/f?g#h%", "a%20b%2Bc%26d%3De%2Ff%3Fg%23h%25"},
      {"é", "%C3%A9"},
      {std::string("\0\xff", 2), "%00%FF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.plain), c.encoded);
    EXPECT_EQ(percent_decode(c.encoded), c.plain);
    // The encoder writes a space as %20 and a plus as %2B, so no bare plus is left for this flag
    // to change.
    EXPECT_EQ(percent_decode(c.encoded, true), c.plain);
  }
}

TEST(PercentEncoding, DecodeIsLenientWithStrayPercentSigns) {
  struct Case {
    const char* in;
    bool plus_as_space;
    std::string out;
  };
  // A percent sign without two hex digits stays as text and reading goes on right after it: in
  // "%%41" the first sign is kept and the second starts %41, an A. The flag touches bare plus
  // signs only, so %2B decodes to a plus either way.
  const Case cases[] = {
      {"%c3%a9", false, "é"},
      {"100%", false, "100%"},
      {"%4", false, "%4"},
      {"%zz%41", false, "%zzA"},
      {"%%41", false, "%A"},
      {"a+b%2B", false, "a+b+"},
      {"a+b%2B", true, "a b+"},
      {"%00x", false, std::string("\0x", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus_as_space), c.out) << c.in;
}

TEST(Markup, EscapesAmpersandAndAngleBracketsOnly) {
  // The ampersand of an existing entity is escaped again, so text must pass through this once
  // only.
  EXPECT_EQ(escape_markup(R"(a&b <i>"q"</i> &lt;)"), R"(a&amp;b &lt;i&gt;"q"&lt;/i&gt; &amp;lt;)");
}

TEST(Urls, ParsesTheParts) {
  // Scheme and host come out in lower case and the user part is dropped. Path, query and fragment
  // keep their case and escapes; %20 is left for query_param to decode.
  auto u = parse_url("HTTPS://user:pw@Example.COM:8443/a/B?x=1&y=%20#Frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/a/B");
  EXPECT_EQ(u->query, "x=1&y=%20");
  EXPECT_EQ(u->fragment, "Frag");

  struct Case {
    const char* url;
    const char* host;
    std::optional<std::uint16_t> port;
    const char* path;
    std::optional<std::string> query, fragment;
  };
  // An empty query differs from none: "/p?" gives "" but "/p" gives no value. An empty port, as in
  // "host:", counts as none. The last @ ends the user part, and a ? after the # belongs to the
  // fragment.
  const Case cases[] = {
      {"ovelapp://localhost/", "localhost", {}, "/", {}, {}},
      {"http://127.0.0.1:65535", "127.0.0.1", 65535, "", {}, {}},
      {"http://[::1]:8080/cb?code=abc", "::1", 8080, "/cb", "code=abc", {}},
      {"http://[FE80::1]/", "fe80::1", {}, "/", {}, {}},
      {"http://host:/p", "host", {}, "/p", {}, {}},
      {"http://host?q", "host", {}, "", "q", {}},
      {"http://host#f?not-query", "host", {}, "", {}, "f?not-query"},
      {"http://host/p?", "host", {}, "/p", "", {}},
      {"http://a@b@host/", "host", {}, "/", {}, {}},
  };
  for (const auto& c : cases) {
    auto v = parse_url(c.url);
    ASSERT_TRUE(v) << c.url;
    EXPECT_EQ(v->host, c.host) << c.url;
    EXPECT_EQ(v->port, c.port) << c.url;
    EXPECT_EQ(v->path, c.path) << c.url;
    EXPECT_EQ(v->query, c.query) << c.url;
    EXPECT_EQ(v->fragment, c.fragment) << c.url;
  }
}

TEST(Urls, RejectsWhatIsNotAnAbsoluteUrl) {
  // 65536 is one more than a 16-bit port can hold. A host with colons has to stand in brackets, as
  // "a:1:2" does not say where the port begins.
  const char* bad[] = {
      "",
      "example.com/path",
      "/relative",
      "mailto:someone@example.com",
      "://host/",
      "1http://host/",
      "ht tp://host/",
      "http:///path",
      "http://:80/",
      "http://host:65536/",
      "http://host:8o/",
      "http://host:123456/",
      "http://[::1/",
      "http://[]/",
      "http://[::1]x/",
      "http://ho st/",
      "http://host\\@evil.com/",
      "http://a:1:2/",
      "http://host/\n",
  };
  for (const char* b : bad) EXPECT_EQ(parse_url(b), std::nullopt) << b;
}

TEST(Urls, QueryParamTakesTheFirstMatchDecoded) {
  // Keys are decoded before they are compared, so "a b" finds a%20b, and they must match whole:
  // "cod" does not find code. A bare flag reads like an empty value, not like a missing key.
  const std::string q = "code=4%2F0Ab+x&state=s1&empty=&flag&state=s2&a%20b=c";
  struct Case {
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"code", "4/0Ab x"}, {"state", "s1"}, {"empty", ""}, {"flag", ""},
      {"a b", "c"},        {"missing", {}}, {"", {}},      {"cod", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(query_param(q, c.key), c.value) << c.key;
  EXPECT_EQ(query_param("", "x"), std::nullopt);
  // Empty pieces between ampersands are passed over.
  EXPECT_EQ(query_param("&&x=1", "x"), "1");
}

}  // namespace
}  // namespace ovel::text
