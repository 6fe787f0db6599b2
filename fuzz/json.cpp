// Fuzz target: the strict JSON reader and the free-text value finder.
//
// Every message of the page, every cloud answer and every model answer goes
// through these readers, so any bytes must give a value or a reason, never a
// crash or a hang, and what is read must be what is written back: a value the
// reader accepts, dumped and read again, is the same value, and the reader
// that notes repeated fields agrees with the strict one whenever nothing
// repeats.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto strict = text::parse_json(input);
  const auto noting = text::parse_json_noting_repeats(input);
  if (strict) {
    if (!noting || !noting->repeats.empty() || noting->value != *strict) __builtin_trap();
    const auto again = text::parse_json(text::dump_json(*strict));
    if (!again || *again != *strict) __builtin_trap();
    const auto ascii = text::parse_json(text::dump_json(*strict, true));
    if (!ascii || *ascii != *strict) __builtin_trap();
  } else if (noting && noting->repeats.empty()) {
    __builtin_trap();  // the only thing the noting reader forgives is a repeat
  }

  if (const auto found = text::first_json_value(input)) {
    if (!found->is_object() && !found->is_array()) __builtin_trap();
    const auto again = text::parse_json(text::dump_json(*found));
    if (!again || *again != *found) __builtin_trap();
  }
  return 0;
}
