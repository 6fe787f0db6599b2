// Fuzz target: the browser's return from a sign-in: the request line the
// Microsoft sign-in's loopback listener reads, the redirect URL the cloud
// sign-in gets through the desktop, and the page the browser is answered
// with.
//
// Anything on this machine can connect to the listener or open the
// program's link, so both readers take any bytes: they give a code only for
// a request carrying the expected state (the listener) or a code and a
// state to claim (the link), never crash, and read one query by the same
// rules: a target the listener accepts gives the link reader the same code
// and state, and the other way round. The failure page carries the sentence
// escaped, under a Content-Length that is its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/sign_in.h"
#include "ingest/oauth_ms/listener.h"
#include "ingest/oauth_ms/oauth_ms.h"
#include "input.h"
#include "text/codec.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  const auto parts = fuzz::fields(fuzz::as_text(data, size), 2);
  const std::string line = text::to_valid_utf8(parts.back());  // as the listener decodes it
  const std::string_view state = parts.size() == 2 ? parts[0] : std::string_view("s");

  const auto code = ingest::oauth_ms::code_from_request(line, state);
  if (code && !text::is_valid_utf8(*code)) __builtin_trap();
  if (!code) {
    // The browser is shown the sentence: escaped, and framed by a length
    // that is the page's own.
    const std::string page = ingest::oauth_ms::page_for(fail(code.error()));
    const std::size_t head = page.find("\r\n\r\n");
    const std::size_t length = page.find("Content-Length: ");
    if (head == std::string::npos || length == std::string::npos) __builtin_trap();
    if (std::stoul(page.substr(length + 16)) != page.size() - head - 4) __builtin_trap();
    if (page.find(text::escape_markup(code.error()), head) == std::string::npos) __builtin_trap();
  }

  // The one target of a request line with no white space in it.
  const auto words = text::split_whitespace(line);
  if (words.size() == 2 || words.size() == 3) {
    const auto link = auth::parse_callback(words[1]);
    if (code && (!link || link->code != *code || link->state != state)) __builtin_trap();
    if (link && ingest::oauth_ms::code_from_request(line, link->state) != link->code) __builtin_trap();
  }
  return 0;
}
