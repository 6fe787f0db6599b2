// Word-set arithmetic shared by the clause, speaker and merge rules.
//
// Internal to the obligations module.
#pragma once

#include <cstddef>

#include "obligations/clauses.h"

namespace ovel::obligations {

// How many words the two sets have in common.
template <class Set>
std::size_t shared_count(const Set& a, const Set& b) {
  const Set& small = a.size() <= b.size() ? a : b;
  const Set& large = a.size() <= b.size() ? b : a;
  std::size_t n = 0;
  for (const auto& word : small) n += large.contains(word) ? 1 : 0;
  return n;
}

}  // namespace ovel::obligations
