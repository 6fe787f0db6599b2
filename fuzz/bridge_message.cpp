// Fuzz target: the reader of the page's messages to the program.
//
// The page is our own, but what it posts carries what the founder typed and
// what mail said, so the reader must take any bytes: a message is read or
// dropped, never a crash, and every repeated argument it reports belongs to
// the arguments it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/bridge.h"
#include "text/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const app::ParsedMessage message = app::parse_message(input);
  if (message.envelope.is_null()) {
    if (!message.duplicated_args.empty() || !message.duplicated_fields.empty()) __builtin_trap();
    return 0;
  }
  // With "args" itself given twice, a repeat inside the first one belongs to
  // the arguments the reader dropped; otherwise it names a kept argument.
  for (const auto& [key, repeated] : message.duplicated_args) {
    (void)repeated;  // may be "": a key of "" given twice is a repeat like any other
    if (message.duplicated_fields.contains("args")) break;
    if (!message.envelope.contains("args") || !message.envelope["args"].is_object() ||
        !message.envelope["args"].contains(key)) {
      __builtin_trap();
    }
  }
  for (const auto& field : message.duplicated_fields) {
    if (!message.envelope.is_object() || !message.envelope.contains(field)) __builtin_trap();
  }
  if (message.duplicated_args.empty() && message.duplicated_fields.empty()) {
    // Repeats deeper down are not reported, so only a message without any
    // repeat must read the same strictly.
    if (const auto strict = text::parse_json(input); strict && *strict != message.envelope) __builtin_trap();
  }
  return 0;
}
