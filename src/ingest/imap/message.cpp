// The whole-message parse (see message.h).
#include "ingest/imap/message.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ingest/imap/mime.h"
#include "ingest/imap/sentences.h"
#include "mailtext/readable.h"
#include "text/unicode.h"

namespace ovel::ingest::imap {
namespace {

using sentence::kHtmlCutMark;
using sentence::kTextCutMark;

// Forwarded messages looked into, one inside another; past this the rest is
// left unread (a message can nest them without end).
constexpr int kForwardDepth = 8;

// The decoded text of a text part, always valid UTF-8, at most kBodyTextCap
// bytes of it: a longer one is cut after a word (or, without white space
// near the cap, at a character) and ends with `mark`.
std::string text_of(GMimeTextPart* part, std::string_view mark) {
  char* decoded = g_mime_text_part_get_text(part);
  if (decoded == nullptr) return {};
  const std::string_view all(decoded);
  std::string out;
  if (all.size() <= kBodyTextCap) {
    out = text::to_valid_utf8(all);
  } else {
    std::size_t cut = all.find_last_of("\n ", kBodyTextCap);
    if (cut == std::string_view::npos || cut + 1024 < kBodyTextCap) cut = kBodyTextCap;
    while (cut > 0 && (static_cast<unsigned char>(all[cut]) & 0xC0) == 0x80) --cut;
    out = text::to_valid_utf8(all.substr(0, cut));
    out += mark;
  }
  g_free(decoded);
  return out;
}

bool is_attachment(GMimeObject* object) {
  GMimeContentDisposition* d = g_mime_object_get_content_disposition(object);
  return d != nullptr && g_mime_content_disposition_is_attachment(d);
}

bool named(GMimeObject* object) {
  for (const char* name : {g_mime_object_get_content_disposition_parameter(object, "filename"),
                           g_mime_object_get_content_type_parameter(object, "name")})
    if (name != nullptr && *name != '\0') return true;
  return false;
}

// A Content-Type that names the type "text" and no subtype ("text;
// charset=us-ascii") is text/plain (RFC 2045). The parser cannot read it and
// takes the part for application/octet-stream, dropping its parameters, so
// the charset is read again from the header and given to the part.
bool plain_without_subtype(GMimeObject* object) {
  const char* header = g_mime_object_get_header(object, "Content-Type");
  if (header == nullptr) return false;
  const std::string_view value(header);
  const std::string_view type = text::trim(value.substr(0, value.find(';')));
  if (text::to_lower_ascii(type) != "text") return false;
  const std::size_t params = value.find(';');
  const std::string repaired = "text/plain" + std::string(params == std::string_view::npos ? "" : value.substr(params));
  mime::Owned<GMimeContentType> read(g_mime_content_type_parse(nullptr, repaired.c_str()));
  if (const char* charset = read ? g_mime_content_type_get_parameter(read.get(), "charset") : nullptr)
    g_mime_text_part_set_charset(GMIME_TEXT_PART(object), charset);
  return true;
}

enum class TextKind { none, plain, html };

TextKind kind_of(GMimeObject* object) {
  if (!GMIME_IS_TEXT_PART(object) || is_attachment(object)) return TextKind::none;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (g_mime_content_type_is_type(type, "text", "plain")) return TextKind::plain;
  if (g_mime_content_type_is_type(type, "text", "html")) return TextKind::html;
  if (g_mime_content_type_is_type(type, "application", "octet-stream") && plain_without_subtype(object))
    return TextKind::plain;
  return TextKind::none;
}

// What one message (the fetched one, or one it forwards) offers.
struct Read {
  std::optional<std::string> text, html;
  std::vector<GMimeObject*> bodies;  // the parts taken as text or HTML
};

// Depth first, in the parts' order: the first plain and the first HTML part
// that are not attachments. Messages inside are not looked into here.
void find_bodies(GMimeObject* object, Read& out) {
  if (object == nullptr || (out.text && out.html)) return;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int n = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < n; ++i) find_bodies(g_mime_multipart_get_part(multipart, i), out);
    return;
  }
  const TextKind kind = kind_of(object);
  if (kind == TextKind::plain && !out.text) {
    out.text = text_of(GMIME_TEXT_PART(object), kTextCutMark);
    out.bodies.push_back(object);
  } else if (kind == TextKind::html && !out.html) {
    out.html = text_of(GMIME_TEXT_PART(object), kHtmlCutMark);
    out.bodies.push_back(object);
  }
}

// The messages a message carries as its content rather than as attachments:
// its whole body when that is a message/rfc822, the parts of a digest (which
// are messages unless they say otherwise), any other one not attached.
void find_forwarded(GMimeObject* object, std::vector<GMimeMessage*>& out) {
  if (object == nullptr) return;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int n = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < n; ++i) find_forwarded(g_mime_multipart_get_part(multipart, i), out);
  } else if (GMIME_IS_MESSAGE_PART(object) && !is_attachment(object)) {
    if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object))) out.push_back(inner);
  }
}

// A message's own text and HTML; when it has neither, the text of the
// messages it forwards, one after another (a digest forwards several), and
// the HTML of the one it forwards when it forwards only one.
Read read_message(GMimeMessage* message, int depth) {
  Read out;
  GMimeObject* top = g_mime_message_get_mime_part(message);
  find_bodies(top, out);
  if (out.text || out.html || depth >= kForwardDepth) return out;
  std::vector<GMimeMessage*> forwarded;
  find_forwarded(top, forwarded);
  std::vector<Read> reads;
  for (GMimeMessage* inner : forwarded) {
    Read r = read_message(inner, depth + 1);
    if (!r.text && r.html) r.text = mailtext::readable(*r.html);
    if (r.text) reads.push_back(std::move(r));
  }
  if (reads.size() == 1) out.html = std::move(reads.front().html);
  for (Read& r : reads) {
    if (out.text) {
      out.text->append("\n\n").append(*r.text);
    } else {
      out.text = std::move(r.text);
    }
    out.bodies.insert(out.bodies.end(), r.bodies.begin(), r.bodies.end());
  }
  return out;
}

// Whether anything below `object` is an attachment: a part attached, or one
// with a file name that is not taken as the text or the HTML. The signature
// of a signed message is its sender's seal, not something attached.
bool has_attachment(GMimeObject* object, const std::vector<GMimeObject*>& bodies, int depth) {
  if (object == nullptr) return false;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int n = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < n; ++i) {
      if (GMIME_IS_MULTIPART_SIGNED(object) && i == GMIME_MULTIPART_SIGNED_SIGNATURE) continue;
      if (has_attachment(g_mime_multipart_get_part(multipart, i), bodies, depth)) return true;
    }
    return false;
  }
  if (std::ranges::find(bodies, object) != bodies.end()) return false;
  if (is_attachment(object) || named(object)) return true;
  if (GMIME_IS_MESSAGE_PART(object) && depth < kForwardDepth) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    return inner != nullptr && has_attachment(g_mime_message_get_mime_part(inner), bodies, depth + 1);
  }
  return false;
}

std::optional<FetchedBody> from_message(const mime::Owned<GMimeMessage>& message) {
  if (!message) return std::nullopt;
  Read read = read_message(message.get(), 0);
  FetchedBody out;
  out.to = mime::address_emails(g_mime_message_get_to(message.get()));
  out.cc = mime::address_emails(g_mime_message_get_cc(message.get()));
  out.has_attachments = has_attachment(g_mime_message_get_mime_part(message.get()), read.bodies, 0);
  out.text = std::move(read.text);
  out.html = std::move(read.html);
  if (!out.text && out.html) out.text = mailtext::readable(*out.html);
  return out;
}

}  // namespace

std::optional<FetchedBody> parse_message(std::string_view bytes) { return from_message(mime::parse_whole(bytes)); }

std::optional<FetchedBody> parse_message_taking(std::string&& bytes) {
  auto message = mime::parse_whole(bytes);
  std::string().swap(bytes);  // assigning an empty string would keep the buffer
  return from_message(message);
}

}  // namespace ovel::ingest::imap
