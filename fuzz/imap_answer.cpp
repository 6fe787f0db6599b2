// Fuzz target: the IMAP response parser, from framing to the typed readers
// and the listing's envelope stages.
//
// A mail server's answer is outside input: literals of any announced size,
// quoted strings with every escape, lists nested without end, FETCH items in
// any order. Any bytes must give responses or a framing fault, never a crash
// or an allocation the answer did not pay for; the framing must not depend on
// how the bytes were cut into reads; and an envelope that reaches the index
// row holds valid UTF-8 and ids in their bracketed form.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ingest/imap/envelope.h"
#include "ingest/imap/reader.h"
#include "ingest/imap/response.h"
#include "text/unicode.h"

namespace {

bool bracketed_or_empty(std::string_view ids) {
  return ids.empty() || (ids.front() == '<' && ids.back() == '>');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  using namespace ovel::ingest::imap;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto whole = read_answer(input);
  const auto cut = read_answer(input, 1 + size % 13);
  if (whole.has_value() != cut.has_value()) __builtin_trap();
  if (!whole) return 0;
  if (whole->size() != cut->size()) __builtin_trap();
  for (std::size_t i = 0; i < whole->size(); ++i) {
    if ((*whole)[i].bytes != (*cut)[i].bytes) __builtin_trap();
  }

  for (const Response& r : *whole) {
    if (!r.is_untagged("FETCH")) continue;
    const auto items = read_fetch(r);
    if (!items) continue;
    const auto raw = raw_fetch_from_attrs(*items);
    if (!raw) continue;
    const auto parsed = into_parsed_envelope(*raw);
    if (!parsed) continue;
    if (parsed->subject && !text::is_valid_utf8(*parsed->subject)) __builtin_trap();
    if (parsed->from_name && !text::is_valid_utf8(*parsed->from_name)) __builtin_trap();
    if (!bracketed_or_empty(parsed->message_id) || !bracketed_or_empty(parsed->references) ||
        !bracketed_or_empty(parsed->in_reply_to)) {
      __builtin_trap();
    }
    (void)thread_id(*parsed, "fallback");
  }
  return 0;
}
