// The whole-message parse: the bytes of one RFC 5322 message (as BODY[]
// delivers them, or a Maildir file holds them) to the recipients and the
// bodies the index keeps.
//
// Mail comes in every shape: text alone, HTML alone, both as alternatives,
// either beside attachments, parts nested in mixed and related containers,
// charsets that are missing, misspelt or lie about the bytes, a text type
// without its subtype, a header block without the blank line that ends it.
// The text is the first plain-text part that is not an attachment, the HTML
// the first HTML part that is not one, both converted to UTF-8 from their
// declared charset (bytes that still are not UTF-8 become U+FFFD). A message
// with HTML and no plain text gets the readable text of its HTML. A message
// with neither of its own whose content is other messages (a forward sent as
// the whole body, a digest) gets their text; attached messages are not
// looked into for text: their text is not this message's.
//
// Nothing of an attachment is kept but the fact that there is one: a part
// with the disposition attachment, or one with a file name that is not taken
// as the text or the HTML (an inline image of an HTML letter counts).
//
// A text or HTML body longer than kBodyTextCap keeps at most its first
// kBodyTextCap bytes and a line that says so: the index, its full-text
// search and what reads the text later hold a message of fifty megabytes at
// a size that no longer grows with it, and the whole message stays on the
// server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ingest/source.h"

namespace ovel::ingest::imap {

// The most bytes of a message's text, and of its HTML, that are kept.
inline constexpr std::size_t kBodyTextCap = std::size_t{8} << 20;

// To and Cc (groups' members included), the text, the HTML and whether there
// are attachments. None when the bytes cannot be read as a message (no
// header at all).
std::optional<FetchedBody> parse_message(std::string_view bytes);
// The same, letting the bytes go as soon as the parser holds its copy, so
// that a large message is held twice only while the parser copies it.
std::optional<FetchedBody> parse_message_taking(std::string&& bytes);

}  // namespace ovel::ingest::imap
