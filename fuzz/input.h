// What the fuzz targets share: the input as text, and its split into the
// fields a target feeds to more than one reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ovel::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The pieces of `input` between the NUL bytes, at most `most` of them (the
// last takes the rest, NULs and all). Seed files are written the same way.
inline std::vector<std::string_view> fields(std::string_view input, std::size_t most) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < most) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  out.push_back(input);
  return out;
}

// The lines of `text` at each line feed, a last one without its line feed
// included; an empty text has none.
inline std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    out.push_back(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

// Cut points for feeding a stream in pieces, taken from the input itself so
// that the fuzzer explores them too: piece lengths 1 to 16.
inline std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t step = 1 + (text.empty() ? 0 : static_cast<unsigned char>(text.front()) % 16);
  while (!text.empty()) {
    const std::size_t n = step < text.size() ? step : text.size();
    out.push_back(text.substr(0, n));
    text.remove_prefix(n);
    step = 1 + (step * 7 + 3) % 16;
  }
  return out;
}

}  // namespace ovel::fuzz
