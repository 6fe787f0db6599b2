// Fuzz target: the RFC 3339 reader.
//
// Cloud records, model answers and stored settings carry times as text. The
// two readers must agree on every input, and a time they accept must write
// out and read back as the same instant.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parsed = text::parse_rfc3339(input);
  const auto read = text::read_rfc3339(input);
  if (parsed.has_value() != read.has_value()) __builtin_trap();
  if (!parsed) {
    if (read.error().empty()) __builtin_trap();
    return 0;
  }
  if (*parsed != *read) __builtin_trap();
  const auto again = text::parse_rfc3339(text::iso_long(*parsed));
  if (!again || *again != *parsed) __builtin_trap();
  return 0;
}
