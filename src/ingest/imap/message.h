// The whole-message parse: the bytes of one RFC 5322 message (as BODY[]
// delivers them, or a Maildir file holds them) to the recipients and the
// bodies the index keeps.
//
// Mail comes in every shape: text alone, HTML alone, both as alternatives,
// either beside attachments, parts nested in mixed and related containers,
// charsets that are missing, misspelt or lie about the bytes. The text is
// the first plain-text part that is not an attachment, the HTML the first
// HTML part that is not one, both converted to UTF-8 from their declared
// charset (bytes that still are not UTF-8 become U+FFFD). A message with HTML
// and no plain text gets the readable text of its HTML. Attached messages
// (message/rfc822) are not looked into: their text is not this message's.
#pragma once

#include <optional>
#include <string_view>

#include "ingest/source.h"

namespace ovel::ingest::imap {

// To and Cc (groups' members included), the text and the HTML. None when the
// bytes cannot be read as a message (no header at all).
std::optional<FetchedBody> parse_message(std::string_view bytes);

}  // namespace ovel::ingest::imap
