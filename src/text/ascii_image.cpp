// The ASCII image of a UTF-8 text (see ascii_image.h).
//
// The classes come from the engine, not from a table of our own: one pattern
// of single-character alternatives, tried in the image's order of precedence,
// is run over the 256 code points of a block, so the image follows whatever
// Unicode version and case pairs the linked PCRE2 has.
#include "text/ascii_image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "text/regex.h"
#include "text/unicode.h"

namespace ovel::text {
namespace {

constexpr char32_t kBlockSize = 256;
constexpr std::size_t kBlocks = (0x10FFFF + 1) / kBlockSize;
constexpr char kOther = '\x7f';

using Block = std::array<char, kBlockSize>;

// Group 1 a digit, 2 white space, 3 to 28 the letters a to z, 29 another
// word character, 30 anything else.
const Regex& classes() {
  static const Regex re = [] {
    std::string pattern = R"((?i)(\d)|(\s))";
    for (char c = 'a'; c <= 'z'; ++c) pattern += std::string("|(") + c + ")";
    pattern += R"(|(\w)|(.))";
    return Regex(pattern, Regex::kDotAll);
  }();
  return re;
}
constexpr std::size_t kLetterA = 3;
constexpr std::size_t kWord = 29;

char image_of(const Match& m, char32_t c) {
  if (m.group(1)) return static_cast<char>('0' + std::max(0, digit_value(c)));
  if (m.group(2)) return ' ';
  for (std::size_t g = kLetterA; g < kLetterA + 26; ++g)
    if (m.group(g)) return static_cast<char>('a' + (g - kLetterA));
  if (m.group(kWord)) return '_';
  return kOther;
}

const Block* build(std::size_t block) {
  auto* out = new Block;
  out->fill(kOther);
  const char32_t first = static_cast<char32_t>(block) * kBlockSize;
  std::string subject;
  std::vector<char32_t> points;  // the code points of `subject`, in order
  for (char32_t c = first; c < first + kBlockSize; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // no UTF-8 form
    subject += to_utf8(c);
    points.push_back(c);
  }
  // Every alternative takes exactly one character, so the k-th match is the
  // k-th code point.
  const std::vector<Match> matches = classes().find_all(subject);
  for (std::size_t k = 0; k < matches.size() && k < points.size(); ++k)
    (*out)[points[k] - first] = image_of(matches[k], points[k]);
  return out;
}

// The image bytes of the block holding `c`, built on first use. Two threads
// may build the same block at once; one keeps its copy, the other drops its.
// Blocks are kept for the life of the process.
const Block& block_of(char32_t c) {
  static std::array<std::atomic<const Block*>, kBlocks> blocks{};
  std::atomic<const Block*>& slot = blocks[c / kBlockSize];
  if (const Block* b = slot.load(std::memory_order_acquire)) return *b;
  const Block* made = build(c / kBlockSize);
  const Block* expected = nullptr;
  if (slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *expected;
}

// The length of the leading run of ASCII bytes, eight at a time.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::optional<AsciiImage> AsciiImage::of(std::string_view utf8) {
  AsciiImage out(utf8);
  std::size_t i = ascii_prefix(utf8);
  if (i == utf8.size()) return out;
  if (utf8.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  out.plain_ = false;
  out.image_.reserve(utf8.size());
  out.beyond_.assign(utf8.size() / 64 + 1, 0);
  out.image_.append(utf8.substr(0, i));
  while (i < utf8.size()) {
    const auto c = first_code_point(utf8.substr(i));
    if (!c) return std::nullopt;
    out.beyond_[out.image_.size() / 64] |= std::uint64_t{1} << (out.image_.size() % 64);
    out.image_ += block_of(c->value)[c->value % kBlockSize];
    i += c->length;
    out.steps_.push_back({static_cast<std::uint32_t>(out.image_.size()), static_cast<std::uint32_t>(i)});
    const std::size_t run = ascii_prefix(utf8.substr(i));
    out.image_.append(utf8.substr(i, run));
    i += run;
  }
  return out;
}

std::size_t AsciiImage::source_offset(std::size_t image_offset) const {
  // The last step at or before the offset; only ASCII lies between.
  const auto after = std::upper_bound(steps_.begin(), steps_.end(), image_offset,
                                      [](std::size_t at, const Step& s) { return at < s.image; });
  if (after == steps_.begin()) return image_offset;
  const Step& step = *std::prev(after);
  return step.source + (image_offset - step.image);
}

std::string_view AsciiImage::source(std::string_view part) const {
  if (plain_) return part;
  const auto begin = static_cast<std::size_t>(part.data() - image_.data());
  bool beyond = false;
  for (std::size_t i = begin; i < begin + part.size() && !beyond; ++i) beyond = (beyond_[i / 64] >> (i % 64)) & 1;
  if (!beyond) return part;  // the same bytes as in the source
  const std::size_t from = source_offset(begin);
  return source_.substr(from, source_offset(begin + part.size()) - from);
}

}  // namespace ovel::text
