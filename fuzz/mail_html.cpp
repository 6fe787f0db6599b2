// Fuzz target: mail bodies, HTML or plain, made into the text that is shown,
// indexed and read by a model.
//
// A body is written by strangers: tags never closed, comments and scripts
// without an end, references of every form, invisible characters, any bytes.
// Whatever comes, the text is valid UTF-8 with nothing invisible left in it:
// no carriage return, no zero-width character, soft hyphen or byte order
// mark, no no-break space; no line ends in white space, no blank line starts
// or ends it, and never two blank lines in a row. The tag removal alone
// keeps every byte outside the tags it removed, so it never makes a text
// longer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input.h"
#include "mailtext/readable.h"
#include "text/unicode.h"

namespace {

bool has(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  const std::string_view body = fuzz::as_text(data, size);

  const std::string text = mailtext::readable(body);
  if (!text::is_valid_utf8(text)) __builtin_trap();
  for (std::string_view invisible : {"\r", "\u200B", "\u200C", "\u200D", "\u200E", "\u200F", "\u2060", "\uFEFF",
                                     "\u00AD", "\u00A0"}) {
    if (has(text, invisible)) __builtin_trap();
  }
  if (has(text, "\n\n\n") || text.starts_with('\n') || text.ends_with('\n')) __builtin_trap();
  for (std::string_view line : fuzz::lines(text)) {
    if (!line.empty() && text::trim_end(line).size() != line.size()) __builtin_trap();
  }

  if (mailtext::strip_tags(body).size() > body.size()) __builtin_trap();
  return 0;
}
