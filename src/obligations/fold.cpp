// Folded text (see fold.h).
#include "obligations/fold.h"

#include "text/unicode.h"

namespace ovel::obligations {

std::string fold(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  for (std::string_view word : text::split_whitespace(text)) {
    // The space goes in before each word except the first, so neither end carries one.
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return text::to_lower(joined);
}

std::string fold_trimming_end(std::string_view text, std::string_view strip) {
  std::string folded = fold(text);
  const auto end = folded.find_last_not_of(strip);
  // An empty text, or one made up only of strip characters, finds no end and becomes empty.
  folded.resize(end == std::string::npos ? 0 : end + 1);
  return folded;
}

}  // namespace ovel::obligations
