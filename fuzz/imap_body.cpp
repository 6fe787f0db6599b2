// Fuzz target: the body path of the IMAP source: a server's answer to UID
// FETCH (BODY.PEEK[]) framed, its first FETCH read, the whole-message
// literal taken out and parsed into the recipients and the bodies the index
// keeps.
//
// The answer and the message inside it are a stranger's bytes: literals of
// any size, broken MIME, lying charsets, HTML of any shape. Whatever comes,
// the body is a fetched body or nothing, never a crash, and its text, its
// HTML and every recipient are valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "ingest/imap/message.h"
#include "ingest/imap/reader.h"
#include "ingest/imap/response.h"
#include "input.h"
#include "text/unicode.h"

namespace {

void check(const ovel::ingest::FetchedBody& body) {
  using ovel::text::is_valid_utf8;
  if (body.text && !is_valid_utf8(*body.text)) __builtin_trap();
  if (body.html && !is_valid_utf8(*body.html)) __builtin_trap();
  for (const auto* list : {&body.to, &body.cc}) {
    for (const std::string& address : *list) {
      if (!is_valid_utf8(address)) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel::ingest::imap;
  const std::string_view input = ovel::fuzz::as_text(data, size);

  // The bytes as the message itself, as a Maildir file holds it.
  if (auto body = parse_message(input)) check(*body);

  const auto answer = read_answer(input);
  if (!answer) return 0;
  for (const Response& r : *answer) {
    if (!r.is_untagged("FETCH")) continue;
    const auto items = read_fetch(r);  // only the first FETCH of a reply is used
    if (!items) break;
    for (const FetchItem& item : *items) {
      const auto* section = std::get_if<BodySectionItem>(&item);
      if (!section || !section->is_whole() || !section->data) continue;
      if (auto body = parse_message(*section->data)) check(*body);
    }
    break;
  }
  return 0;
}
