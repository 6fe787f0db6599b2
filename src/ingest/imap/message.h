// The whole-message parse: the bytes of one RFC 5322 message (as BODY[]
// delivers them, or a Maildir file holds them) to the recipients and the
// bodies the index keeps.
//
// Mail comes in every shape: text alone, HTML alone, both as alternatives,
// either beside attachments, parts nested in mixed and related containers,
// charsets that are missing, misspelt or lie about the bytes, a text type
// without its subtype or of a subtype nobody knows, a Content-Type that does
// not parse, a header block without the blank line that ends it. The text is
// the first plain-text part that is not an attachment, the HTML the first
// HTML part that is not one, both converted to UTF-8 from their declared
// charset (bytes that still are not UTF-8 become U+FFFD). A part whose
// Content-Type does not parse is plain text (RFC 2045); with neither plain
// nor HTML, the first text part of another subtype (text/enriched,
// text/markdown, text/calendar) is read as plain (RFC 2046). A message with
// HTML and no plain text gets the readable text of its HTML, tags removed
// however short it is. A message with neither of its own whose content is
// other messages (a forward sent as the whole body, a digest) gets their
// text; attached messages are not looked into for text: their text is not
// this message's.
//
// Nothing of an attachment is kept but the fact that there is one: a part
// with the disposition attachment, or one with a file name that is not taken
// as the text or the HTML (an inline image of an HTML letter counts). The
// seal of a signed or an encrypted letter is not an attachment: a signature
// part, both parts of a multipart/encrypted, an S/MIME enveloped body. What
// an encrypted letter holds only its recipient's key can show, so it is
// never marked as carrying attachments, as a signed one is not for its
// signature; every encrypted letter would otherwise sit under Attachments.
// A letter that gives no text because it is encrypted says so (encrypted),
// so that it is told as that and not as text still to come.
//
// A message keeps at most kBodyTextCap bytes of text and as much HTML
// however many parts they come from (a digest of many large messages keeps
// what one does), the text cut after a word and ended by a line that says
// so: the index, its full-text search and what reads the text later hold a
// message of fifty megabytes at a size that no longer grows with it, and the
// whole message stays on the server. A part is decoded only up to what the
// message may still keep. The To and Cc lists are cut as store::cap_addresses
// says, a header field past mime::kHeaderFieldCap bytes before the parser
// reads it.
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
