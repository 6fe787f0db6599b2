// Fuzz target: what the local model server answers: its list of installed
// models, the lines of a model download's progress and the lines of a
// streamed chat answer.
//
// The server is a program on this machine that anyone may have installed
// or replaced, and a model answers with whatever it likes. Any bytes must
// give names, progress, chunks or a reason, never a crash; a download's
// progress never says more is done than its total; and the text read from
// a chunk is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "harness/stream.h"
#include "input.h"
#include "localmodel/mail_model.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  const std::string_view input = fuzz::as_text(data, size);

  if (auto names = localmodel::read_installed(input)) {
    for (const std::string& name : *names) {
      if (!text::is_valid_utf8(name)) __builtin_trap();
    }
    (void)localmodel::pick(*names);
  } else if (!names.error().starts_with("unexpected /api/tags response: ")) {
    __builtin_trap();
  }

  localmodel::PullProgress progress;
  for (std::string_view line : fuzz::lines(input)) {
    if (progress.read(line)) break;  // the server's error ends the download
    if (progress.done() > progress.total()) __builtin_trap();
  }

  for (std::string_view line : fuzz::lines(input)) {
    const auto chunk = harness::stream::read_chunk(line);
    if (!chunk) continue;
    if (chunk->message && !text::is_valid_utf8(chunk->message->content)) __builtin_trap();
  }
  return 0;
}
