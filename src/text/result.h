// The value-or-sentence type every fallible operation returns.
//
// A failure carries one sentence for the founder (or the raw text of the
// library that failed, where the caller's contract says so). Exceptions are
// kept for programming errors and are caught at task boundaries.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace ovel {

template <class T>
using Result = std::expected<T, std::string>;

// Result<void>: success or a sentence.
using Status = std::expected<void, std::string>;

// `return fail("cannot store {}", id);` reads better than spelling out std::unexpected.
inline std::unexpected<std::string> fail(std::string sentence) {
  return std::unexpected<std::string>(std::move(sentence));
}

}  // namespace ovel
