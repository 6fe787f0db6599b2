// Fuzz target: header decoding of mail as strangers write it.
//
// Encoded words in any charset, split mid-character or never closed;
// address lists with groups, comments and no hosts; References with stray
// brackets; whole messages with broken MIME. Any bytes must decode to valid
// UTF-8 text without a crash, and the message ids read from a header are
// never empty and never carry their angle brackets or white space.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ingest/imap/envelope.h"
#include "ingest/imap/message.h"
#include "ingest/imap/mime.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  using namespace ovel::ingest::imap;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string decoded = decode_envelope_text(input);
  if (!text::is_valid_utf8(decoded)) __builtin_trap();

  // The header readers take C strings, as the MIME parser hands them.
  const std::string value(input.substr(0, input.find('\0')));
  for (const std::string& id : mime::message_ids(value.c_str())) {
    if (id.empty() || id.front() == '<' || id.back() == '>' || id.find_first_of(" \t\r\n") != std::string::npos) {
      __builtin_trap();
    }
  }

  (void)parse_message(input);
  (void)read_internal_date(input);
  return 0;
}
