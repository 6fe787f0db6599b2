// Folded text: how the obligation rules compare quotes and actions whatever
// their spacing and letter case.
#pragma once

#include <string>
#include <string_view>

namespace ovel::obligations {

// The text cut at runs of Unicode white space, rejoined with single spaces
// (none at either end) and lower-cased in full.
std::string fold(std::string_view text);

// The folded text without the characters of `strip` at its end.
std::string fold_trimming_end(std::string_view text, std::string_view strip);

}  // namespace ovel::obligations
