/*
 * Converts bytes to text forms and back (hex, base64 in two alphabets, percent encoding), escapes
 * markup, makes random identifiers and SHA-256 digests, and splits URLs. Both base64 variants
 * share one encoder and one strict decoder, differing in alphabet and in whether the encoder pads.
 * The base64 decoders and the URL parser answer malformed input with nullopt, percent decoding
 * passes it through, and OpenSSL failures throw. A parsed URL keeps its query encoded, so
 * query_param can split it before decoding. No call leaves state behind for the next.
 */
#include "text/codec.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "text/unicode.h"

namespace ovel::text {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBase64Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeTable = std::array<std::int8_t, 256>;  // -1 outside the alphabet

constexpr DecodeTable decode_table(std::string_view alphabet) {
  DecodeTable value{};
  value.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    value[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::int8_t>(i);
  return value;
}

// Both tables are computed at compile time, so decoding needs no set-up and works even during
// static initialisation.
constexpr DecodeTable kStandardValues = decode_table(kBase64);
constexpr DecodeTable kUrlValues = decode_table(kBase64Url);

std::string encode64(std::string_view data, std::string_view alphabet, bool pad) {
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  // Unpadded output may use less.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint8_t>(data[i]) << 16 |
                            static_cast<std::uint8_t>(data[i + 1]) << 8 |
                            static_cast<std::uint8_t>(data[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero. "Ma" becomes 0x4D6100, whose leading sextets 19, 22 and 4
    // give "TWE", and padding adds 3 - 2 = 1 '='.
    std::uint32_t n = static_cast<std::uint8_t>(data[i]) << 16;
    if (rest == 2) n |= static_cast<std::uint8_t>(data[i + 1]) << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    if (rest == 2) out += alphabet[n >> 6 & 63];
    if (pad) out.append(3 - rest, '=');
  }
  return out;
}

// Strict decoding: only the alphabet, '=' only as the final padding of a
// padded text, and the unused low bits of the last character zero, so every
// byte string has exactly one accepted form in each of padded and unpadded.
std::optional<std::string> decode64(std::string_view text, const DecodeTable& value) {
  // Padding comes off only when the whole length is a multiple of four. "TWE=" loses its mark and
  // "TWE" passes as it is, but "TW=" keeps its '=' and fails the table lookup.
  if (text.size() % 4 == 0 && !text.empty()) {
    if (text.ends_with("==")) {
      text.remove_suffix(2);
    } else if (text.ends_with('=')) {
      text.remove_suffix(1);
    }
  }
  // A single leftover character carries 6 bits, too few for a byte, so no encoder output has this
  // length.
  if (text.size() % 4 == 1) return std::nullopt;

  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    // The unsigned cast keeps bytes above 0x7F from becoming negative indexes.
    const int v = value[static_cast<std::uint8_t>(c)];
    if (v < 0) return std::nullopt;
    // At most 12 bits are pending at once; the mask lets bits already written out fall away.
    acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  // After "TWE" two bits remain and must be zero. "TWF" would decode to the same bytes but leaves
  // 01, so it is refused.
  if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Takes either case. Since -1 marks a non-digit, callers must test the result before shifting it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters that never belong in a host name as written in a URL: controls,
// space, and the delimiters other parsers read as the end of the authority
// ('\\' is a path separator to browsers), which would let two readers of one
// URL disagree on where it points.
bool bad_host_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F ||
         std::string_view("\\<>\"{}|^`[]@/?#").find(c) != std::string_view::npos;
}

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // RAND_bytes takes its length as an int, so larger buffers are filled in several calls.
    const std::size_t n = std::min<std::size_t>(out.size(), INT_MAX);
    // A failing random source is a broken system, not an input to handle:
    // going on would hand out guessable identifiers and keys.
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1)
      throw std::runtime_error("the system random source failed");
    out = out.subspan(n);
  }
}

std::string new_id() {
  std::array<std::uint8_t, 16> b{};
  random_bytes(b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters with the
    // dashes.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHexDigits[b[i] >> 4];
    out += kHexDigits[b[i] & 0x0F];
  }
  return out;
}

// n_bytes counts random bytes, not characters: 16 gives 32 digits, and 0 gives an empty string.
std::string random_hex(std::size_t n_bytes) {
  std::string raw(n_bytes, '\0');
  random_bytes(std::span(reinterpret_cast<std::uint8_t*>(raw.data()), raw.size()));
  return hex(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != digest.size())
    throw std::runtime_error("SHA-256 is unavailable");
  return digest;
}

std::string sha256_hex(std::string_view data) { return hex(sha256(data)); }

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
  }
  return out;
}

std::string base64_encode(std::string_view data) { return encode64(data, kBase64, true); }

std::optional<std::string> base64_decode(std::string_view text) {
  return decode64(text, kStandardValues);
}

std::string base64url_encode(std::string_view data) { return encode64(data, kBase64Url, false); }

// Padding is tolerated: some peers (Gmail's raw messages among them) pad
// their URL-safe base64.
std::optional<std::string> base64url_decode(std::string_view text) {
  return decode64(text, kUrlValues);
}

std::string percent_encode(std::string_view data) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    // Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". The cast keeps the shifted value within
    // 0 to 15 for the digit table.
    const auto u = static_cast<unsigned char>(c);
    if (unreserved(u)) {
      out += c;
    } else {
      out += '%';
      out += kUpper[u >> 4];
      out += kUpper[u & 0x0F];
    }
  }
  return out;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A '%' without two hex digits after it stays literal, so "100%" comes back unchanged and
    // decoding cannot fail.
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) << 4 | hex_value(text[i + 2]));
      // Skipping both digits means one pass decodes one level: "%2541" gives "%41", not "A".
      i += 2;
    } else if (c == '+' && plus_as_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Quotes are left alone, so the result suits text between tags, not attribute values. Escaping
// twice turns "&lt;" into "&amp;lt;".
std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<Url> parse_url(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return std::nullopt;
  }

  const auto colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto scheme = text.substr(0, colon);
  const auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // colon is not 0 here, so scheme[0] exists.
  if (!alpha(scheme[0])) return std::nullopt;
  for (char c : scheme)
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      return std::nullopt;

  Url url;
  url.scheme = to_lower_ascii(scheme);
  std::string_view rest = text.substr(colon + 3);

  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

  // Browsers read a backslash as '/', so "http://host\@evil.com/" would name
  // "host" to them and "evil.com" to us; refuse it rather than disagree.
  if (authority.find('\\') != std::string_view::npos) return std::nullopt;
  // User information is dropped, not reported. The last '@' counts, so "a@b@host" names "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host;
  std::string_view port;
  // An IPv6 literal has colons of its own, so the brackets must be matched before any port is
  // looked for: "[::1]:8080" gives host "::1" and port 8080.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    host = authority.substr(1, close - 1);
    for (char c : host)
      if (hex_value(c) < 0 && c != ':' && c != '.' && c != '%') return std::nullopt;
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const auto c = authority.rfind(':');
    host = authority.substr(0, c);
    if (c != std::string_view::npos) port = authority.substr(c + 1);
    // The split was at the last colon, so one still in the host means an unbracketed address or a
    // stray port, as in "a:b:80".
    if (std::ranges::any_of(host, bad_host_char) || host.find(':') != std::string_view::npos)
      return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  url.host = to_lower_ascii(host);

  // "host:" with nothing after the colon means the scheme's default port.
  if (!port.empty()) {
    // Five digits reach at most 99999, so the sum cannot overflow before the range check. Leading
    // zeros count towards the five.
    if (port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    url.port = static_cast<std::uint16_t>(value);
  }

  // The fragment must come off before the query, as it may hold a '?': "/a?b#c?d" gives path "/a",
  // query "b" and fragment "c?d".
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  url.path = std::string(rest);
  return url;
}

std::optional<std::string> query_param(std::string_view query, std::string_view key) {
  while (true) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    const auto name = pair.substr(0, eq);
    // Splitting precedes decoding, so an encoded "%26" or "%3D" stays inside its value. The first
    // matching name wins, and a name without '=' gives an empty string, unlike the nullopt for an
    // absent one.
    if (!pair.empty() && percent_decode(name, true) == key)
      return eq == std::string_view::npos ? std::string{}
                                          : percent_decode(pair.substr(eq + 1), true);
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace ovel::text
