// Identifiers, hashing and the byte encodings used on the wire.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ovel::text {

// A random UUID v4 in lower-case hex with hyphens (OpenSSL's random source).
std::string new_id();
// `n` cryptographically random bytes.
void random_bytes(std::span<std::uint8_t> out);
// `n` random bytes as 2n lower-case hex digits.
std::string random_hex(std::size_t n_bytes);

std::array<std::uint8_t, 32> sha256(std::string_view data);
// 64 lower-case hex digits.
std::string sha256_hex(std::string_view data);
std::string hex(std::span<const std::uint8_t> bytes);

// Standard alphabet with '=' padding.
std::string base64_encode(std::string_view data);
// Accepts padded or unpadded standard base64; nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text);
// URL-safe alphabet without padding (PKCE, tokens).
std::string base64url_encode(std::string_view data);
std::optional<std::string> base64url_decode(std::string_view text);

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~, with upper-case hex.
std::string percent_encode(std::string_view data);
// Decodes %XX (either case); a '%' not followed by two hex digits stays as is.
// With `plus_as_space`, '+' reads as ' ' (form bodies and query strings).
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// Text made safe to stand between the tags of HTML or of the markup a
// notification body is read as: '&' to "&amp;", '<' to "&lt;", '>' to
// "&gt;"; quotes are left alone, so it is not for attribute values.
std::string escape_markup(std::string_view text);

// The parts of an absolute URL ("scheme://[userinfo@]host[:port]/path?query#fragment").
struct Url {
  std::string scheme;  // lower-cased
  std::string host;    // lower-cased; IPv6 without brackets
  std::optional<std::uint16_t> port;
  std::string path;    // as written, "" when absent
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'
};
std::optional<Url> parse_url(std::string_view text);
// Value of the first query parameter named `key`, percent-decoded.
std::optional<std::string> query_param(std::string_view query, std::string_view key);

}  // namespace ovel::text
