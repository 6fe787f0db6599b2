// Fuzz target: the JSON lines the command-line tools (Claude's and Codex's)
// print while they work, read one at a time into the window's events.
//
// The tools are the founder's, but what they print carries the model's
// words and the output of the commands it ran. Any line must give events or
// nothing, never a crash; every text an event carries is valid UTF-8 (an
// answer streamed in growing updates is never cut inside a character); and
// the Codex answer gathered at the end is its completed messages' texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "input.h"
#include "model/cli/claude_parser.h"
#include "model/cli/codex_parser.h"
#include "text/unicode.h"

namespace {

void check(const ovel::harness::StreamEvent& event) {
  using namespace ovel;
  const bool valid = std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, harness::Token>) return text::is_valid_utf8(e.text);
        if constexpr (std::is_same_v<E, harness::ToolStart>) return text::is_valid_utf8(e.name);
        if constexpr (std::is_same_v<E, harness::ToolDone>) return text::is_valid_utf8(e.name) && text::is_valid_utf8(e.summary);
        if constexpr (std::is_same_v<E, harness::Error>) return text::is_valid_utf8(e.message);
        return true;
      },
      event);
  if (!valid) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  const std::string_view input = fuzz::as_text(data, size);

  claude::Parser claude;
  codex::Parser codex;
  for (std::string_view line : fuzz::lines(input)) {
    for (const auto& e : claude.line(line)) check(e);
    for (const auto& e : codex.line(line)) check(e);
  }
  if (!text::is_valid_utf8(codex.text)) __builtin_trap();
  if (codex.failed && !text::is_valid_utf8(*codex.failed)) __builtin_trap();
  return 0;
}
