// readable(): the HTML test, character references, invisible characters and
// the tidying of lines, around strip_tags (strip_tags.cpp).
//
// Each stage makes one forward pass over the output of the one before. The
// stages work on UTF-8 bytes: every character they look for is either ASCII
// or a fixed multi-byte sequence whose lead byte never occurs inside another
// character, so a byte match is always a character match once the input is
// known to be valid UTF-8.
#include "mailtext/readable.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/unicode.h"

namespace ovel::mailtext {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// ---- the HTML test ---------------------------------------------------------

// Every marker begins with "<", so one walk over the "<" of the body both
// counts them and finds the markers; each marker counts once however often
// it occurs.
bool looks_like_html(std::string_view body) {
  static constexpr std::array<std::string_view, 10> kMarkers = {"<div", "<table", "<html", "<body", "<span",
                                                                "<p ",  "<p>",    "<br",   "<td",   "<a href"};
  std::size_t angles = 0;
  unsigned seen = 0;  // one bit per marker
  int markers = 0;
  for (std::size_t lt = body.find('<'); lt != npos; lt = body.find('<', lt + 1)) {
    ++angles;
    const std::string_view rest = body.substr(lt);
    for (std::size_t m = 0; m < kMarkers.size(); ++m) {
      if ((seen & (1u << m)) == 0 && rest.starts_with(kMarkers[m])) {
        seen |= 1u << m;
        ++markers;
      }
    }
    if (angles >= 3 && markers >= 2) return true;
  }
  return false;
}

// ---- character references --------------------------------------------------

// The 29 names this program decodes, keyed by their lower-case spelling.
struct Named {
  std::string_view name;
  char32_t cp;
};
constexpr std::array<Named, 29> kNamed = {{
    {"shy", 0x00AD},    {"nbsp", 0x00A0},   {"amp", 0x0026},   {"lt", 0x003C},    {"gt", 0x003E},
    {"quot", 0x0022},   {"apos", 0x0027},   {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026},
    {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bull", 0x2022},
    {"middot", 0x00B7}, {"copy", 0x00A9},   {"reg", 0x00AE},   {"trade", 0x2122}, {"euro", 0x20AC},
    {"pound", 0x00A3},  {"yen", 0x00A5},    {"deg", 0x00B0},   {"times", 0x00D7}, {"frac12", 0x00BD},
    {"eacute", 0x00E9}, {"egrave", 0x00E8}, {"uuml", 0x00FC},  {"zwnj", 0x200C},
}};

// A reference name holds at most 11 characters: the ";" must come within
// the 12 that follow the "&".
constexpr std::size_t kReferenceWindow = 12;

int digit_in(char c, unsigned base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits in `base` with an optional leading "+": at least one digit, nothing
// else, and a value that fits in 32 bits.
std::optional<std::uint32_t> parse_number(std::string_view digits, unsigned base) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const int d = digit_in(c, base);
    if (d < 0) return std::nullopt;
    value = value * base + static_cast<unsigned>(d);
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_scalar_value(std::uint32_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// The character a reference name stands for, or none when it is no
// reference. Numeric names may name U+0000; named ones ignore ASCII case.
std::optional<char32_t> reference(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  if (name.starts_with('#')) {
    std::optional<std::uint32_t> v;
    if (name.size() >= 2 && (name[1] == 'x' || name[1] == 'X')) {
      v = parse_number(name.substr(2), 16);
    } else {
      v = parse_number(name.substr(1), 10);
    }
    if (!v || !is_scalar_value(*v)) return std::nullopt;
    return static_cast<char32_t>(*v);
  }
  std::array<char, kReferenceWindow> lower{};
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view key(lower.data(), name.size());
  for (const Named& n : kNamed) {
    if (n.name == key) return n.cp;
  }
  return std::nullopt;
}

// Writes the UTF-8 of a scalar value at `out`; answers its length.
std::size_t write_utf8(char32_t cp, char* out) {
  const auto byte = [](char32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
  if (cp < 0x80) {
    out[0] = byte(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = byte(0xC0 | (cp >> 6));
    out[1] = byte(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = byte(0xE0 | (cp >> 12));
    out[1] = byte(0x80 | ((cp >> 6) & 0x3F));
    out[2] = byte(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (cp >> 18));
  out[1] = byte(0x80 | ((cp >> 12) & 0x3F));
  out[2] = byte(0x80 | ((cp >> 6) & 0x3F));
  out[3] = byte(0x80 | (cp & 0x3F));
  return 4;
}

// Decodes every reference once, left to right, in place: the text a
// reference turns into is never read again ("&amp;lt;" gives "&lt;"), while
// an "&" that is no reference is copied and the walk goes on right after it,
// so "&&amp;" gives "&&". Every reference is longer than the UTF-8 of its
// character (the shortest, "&lt;" or "&#9;", are four bytes for one), so the
// write position never overtakes the read position.
void decode_references(std::string& text) {
  std::size_t w = 0;  // end of the decoded text
  std::size_t r = 0;  // start of what is still to read
  const auto keep = [&](std::size_t n) {
    if (w != r) std::copy(text.begin() + r, text.begin() + r + n, text.begin() + w);
    w += n;
    r += n;
  };
  while (true) {
    const std::size_t amp = text.find('&', r);
    if (amp == npos) {
      keep(text.size() - r);
      break;
    }
    keep(amp - r);
    const std::string_view window = std::string_view(text).substr(amp + 1, kReferenceWindow);
    if (const std::size_t semi = window.find(';'); semi != npos) {
      if (const auto cp = reference(window.substr(0, semi))) {
        w += write_utf8(*cp, text.data() + w);
        r = amp + 1 + semi + 1;
        continue;
      }
    }
    keep(1);
  }
  text.resize(w);
}

// ---- invisible characters and carriage returns -----------------------------

// The UTF-8 length of an invisible character starting at `p` (zero-width
// space, non-joiner and joiner, the two direction marks, soft hyphen, word
// joiner, byte order mark) or a carriage return; 0 for anything else.
std::size_t dropped_at(std::string_view s, std::size_t p) {
  const auto b = [&](std::size_t k) { return p + k < s.size() ? static_cast<unsigned char>(s[p + k]) : 0u; };
  switch (b(0)) {
    case 0x0D:
      return 1;
    case 0xC2:
      return b(1) == 0xAD ? 2 : 0;  // U+00AD
    case 0xE2:
      if (b(1) == 0x80 && b(2) >= 0x8B && b(2) <= 0x8F) return 3;  // U+200B..U+200F
      if (b(1) == 0x81 && b(2) == 0xA0) return 3;                  // U+2060
      return 0;
    case 0xEF:
      return (b(1) == 0xBB && b(2) == 0xBF) ? 3 : 0;  // U+FEFF
    default:
      return 0;
  }
}

// Removes them in place.
void drop_invisible(std::string& text) {
  const std::string_view s(text);
  std::size_t w = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = dropped_at(s, i);
    if (n != 0) {
      i += n;
    } else {
      text[w++] = s[i++];
    }
  }
  text.resize(w);
}

// ---- lines -----------------------------------------------------------------

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// text::trim_end with a shortcut for the usual ASCII line end.
std::string_view trim_line_end(std::string_view line) {
  while (!line.empty()) {
    const auto last = static_cast<unsigned char>(line.back());
    if (last >= 0x80) return text::trim_end(line);
    if (!is_ascii_space(last)) break;
    line.remove_suffix(1);
  }
  return line;
}

// Splits at line feeds, cuts white space (Unicode's, no-break space
// included) from the end of every line, writes the no-break spaces left
// inside a line as plain spaces, keeps indentation, drops blank lines at
// both ends and folds every run of blank lines into one empty line. In
// place: a line is written no further on than it was read (the empty line
// between two lines stands for at least two line feeds read).
void tidy_lines(std::string& text) {
  std::size_t w = 0;
  bool any = false;            // a non-blank line has been written
  bool blank_pending = false;  // blank lines since the last one written
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    const std::string_view piece = std::string_view(text).substr(start, lf == npos ? npos : lf - start);
    const std::string_view line = trim_line_end(piece);
    if (line.empty()) {
      blank_pending = any;
    } else {
      if (any) {
        text[w++] = '\n';
        if (blank_pending) text[w++] = '\n';
      }
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\xC2' && i + 1 < line.size() && line[i + 1] == '\xA0') {
          text[w++] = ' ';
          ++i;
        } else {
          text[w++] = line[i];
        }
      }
      any = true;
      blank_pending = false;
    }
    if (lf == npos) break;
    start = lf + 1;
  }
  text.resize(w);
}

}  // namespace

namespace {

// `body`, or, when it is not valid UTF-8, its repair kept in `repaired`.
std::string_view valid(std::string_view body, std::string& repaired) {
  if (text::is_valid_utf8(body)) return body;
  repaired = text::to_valid_utf8(body);
  return repaired;
}

// The stages after the tag removal, for every input.
std::string tidied(std::string text) {
  if (text.find('&') != npos) decode_references(text);
  drop_invisible(text);
  tidy_lines(text);
  return text;
}

}  // namespace

std::string readable(std::string_view body) {
  std::string repaired;
  body = valid(body, repaired);
  return tidied(looks_like_html(body) ? strip_tags(body) : std::string(body));
}

std::string readable_html(std::string_view html) {
  std::string repaired;
  return tidied(strip_tags(valid(html, repaired)));
}

}  // namespace ovel::mailtext
