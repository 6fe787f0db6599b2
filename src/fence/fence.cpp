// The two fences of outside text in prompts.
#include "fence/fence.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "text/codec.h"
#include "text/unicode.h"

namespace ovel::fence {
namespace {

// Builds the marked blocks that hold outside text, and cleans the fields shown beside or outside
// them. Both block builders draw one tag, neutralise the text and write that tag in the opening
// and closing markers. The substitution here copies into a new string and resumes after each hit,
// so replaced text is not scanned again; `from` must not be empty, or the loop would never
// advance.
void replace_every(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (auto hit = s.find(from); hit != std::string::npos; hit = s.find(from, pos)) {
    out.append(s, pos, hit - pos).append(to);
    pos = hit + from.size();
  }
  out.append(s, pos);
  s = std::move(out);
}

// No marker of either block can occur in the result: "<<<" and ">>>" are
// replaced scanning from the left, so "<<<<" becomes "‹‹‹<".
std::string neutralise(std::string_view text) {
  std::string s(text);
  replace_every(s, "<<<", "\u2039\u2039\u2039");
  replace_every(s, ">>>", "\u203A\u203A\u203A");
  // Only the trimmed length is used, so the string shrinks in place and its leading white space
  // stays.
  s.resize(text::trim_end(s).size());
  return s;
}

}  // namespace

std::string_view name(Source source) {
  switch (source) {
    case Source::mail:
      return "mail";
    case Source::calendar:
      return "calendar";
    case Source::web:
      return "web";
    case Source::file:
      return "file";
    case Source::model:
      return "model";
  }
  return "mail";  // unreachable for a valid enumerator
}

const RandomSource& system_random() {
  // Built once on first use and alive until exit, so the returned reference can serve as a default
  // argument.
  static const RandomSource source = [](std::span<std::uint8_t> out) { text::random_bytes(out); };
  return source;
}

std::string tag(const RandomSource& random) {
  std::array<std::uint8_t, 3> bytes{};
  random(bytes);
  // The first byte is the highest: 00, 01, 0f gives "00010f", with the width of six keeping the
  // zeros.
  const std::uint32_t n = (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
  return fmt::format("{:06x}", n);
}

std::string header_field(std::string_view value) {
  std::string s(value);
  std::ranges::replace(s, '\r', ' ');
  // A "\r\n" pair becomes two spaces, since each character is replaced on its own.
  std::ranges::replace(s, '\n', ' ');
  replace_every(s, "<<<", "\u2039\u2039\u2039");
  replace_every(s, ">>>", "\u203A\u203A\u203A");
  return s;
}

std::string label(std::string_view value) {
  std::u32string kept;
  // The byte count is an upper bound, as a code point takes at least one byte.
  kept.reserve(value.size());
  for (const char32_t c : text::to_u32(value)) {
    if (c == U'<' || c == U'>' || text::is_white_space(c)) continue;
    kept.push_back(c);
  }
  return text::to_utf8(kept);
}

std::string outside(Source source, const std::vector<Attribute>& attributes,
                    std::string_view text, const RandomSource& random) {
  const std::string t = tag(random);
  std::string block = fmt::format("<<<OUTSIDE {} source={}", t, name(source));
  for (const auto& [key, value] : attributes) {
    // Cleaning both halves keeps an attribute to one word inside the marker: "a b>>>" becomes
    // "ab".
    block += fmt::format(" {}={}", label(key), label(value));
  }
  // The block is passed as an argument, so braces in attributes or text are not read as format
  // fields.
  return fmt::format("{}>>>\n{}\n<<<END {}>>>", block, neutralise(text), t);
}

std::string outside_compact(std::string_view text, const RandomSource& random) {
  const std::string t = tag(random);
  return fmt::format("<<<{}\n{}\n{}>>>", t, neutralise(text), t);
}

}  // namespace ovel::fence
