// The whole-message parse (see message.h).
#include "ingest/imap/message.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ingest/imap/mime.h"
#include "ingest/imap/sentences.h"
#include "mailtext/readable.h"
#include "store/mail/field_caps.h"
#include "text/unicode.h"

namespace ovel::ingest::imap {
namespace {

using sentence::kHtmlCutMark;
using sentence::kTextCutMark;

// Forwarded messages looked into, one inside another; past this the rest is
// left unread (a message can nest them without end).
constexpr int kForwardDepth = 8;

// How much of the text, and of the HTML, one message may still keep, over
// all its parts: a digest of many large parts keeps what one large part
// would. `cut` is set once anything was left out.
struct Room {
  std::size_t left = kBodyTextCap;
  bool cut = false;
};
struct Rooms {
  Room text, html;
};

// The decoded content of a part (its transfer encoding undone, converted to
// UTF-8 from `charset` when the converter knows it), read until it ends, a
// NUL byte, or a little past the room left: a part of fifty megabytes is
// never decoded whole. The bytes read count against the room.
std::string decode(GMimePart* part, const char* charset, Room& room) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  GMimeStream* source = content != nullptr ? g_mime_data_wrapper_get_stream(content) : nullptr;
  if (source == nullptr) return {};
  if (room.left == 0) {
    room.cut = true;
    return {};
  }
  g_mime_stream_reset(source);
  mime::Owned<GMimeStream> filtered(g_mime_stream_filter_new(source));
  auto add = [&](GMimeFilter* filter) {
    if (filter == nullptr) return;
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), filter);
    g_object_unref(filter);
  };
  switch (const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content)) {
    case GMIME_CONTENT_ENCODING_BASE64:
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
    case GMIME_CONTENT_ENCODING_UUENCODE:
      add(g_mime_filter_basic_new(encoding, FALSE));
      break;
    default:
      break;
  }
  if (charset != nullptr && *charset != '\0') add(g_mime_filter_charset_new(charset, "UTF-8"));
  std::string out;
  char buffer[64 << 10];
  while (out.size() <= room.left) {
    const ssize_t n = g_mime_stream_read(filtered.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    const std::string_view piece(buffer, static_cast<std::size_t>(n));
    const std::size_t nul = piece.find('\0');
    out.append(piece.substr(0, nul));
    if (nul != std::string_view::npos) break;
  }
  if (out.size() > room.left) room.cut = true;
  room.left -= std::min(room.left, out.size());
  return out;
}

// `text` as kept: valid UTF-8, and when the message's room ran out, its
// first kBodyTextCap bytes at most, cut after a word (or, without white
// space near the cap, at a character), ending with `mark`.
void seal(std::optional<std::string>& text, bool cut, std::string_view mark) {
  if (!text) return;
  if (!cut && text->size() <= kBodyTextCap) {
    if (!text::is_valid_utf8(*text)) *text = text::to_valid_utf8(*text);
    return;
  }
  const std::string_view all(*text);
  std::size_t end = std::min(all.size(), kBodyTextCap);
  if (end < all.size()) {
    std::size_t space = all.find_last_of("\n ", end);
    if (space != std::string_view::npos && space + 1024 >= end) end = space;
    while (end > 0 && (static_cast<unsigned char>(all[end]) & 0xC0) == 0x80) --end;
  }
  std::string out = text::to_valid_utf8(all.substr(0, end));
  out += mark;
  *text = std::move(out);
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

// RFC 2045 token characters: printable ASCII but space and the specials.
bool is_token(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return c > ' ' && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
  });
}

// Whether the part's own Content-Type header is missing its "type/subtype"
// or has one that does not parse ("text", "/plain", "text/", "text plain"):
// such a part is text/plain (RFC 2045). The parser takes it for
// application/octet-stream or keeps the broken type.
bool unreadable_type(GMimeObject* object) {
  const char* header = g_mime_object_get_header(object, "Content-Type");
  if (header == nullptr) return false;
  const std::string_view value(header);
  std::string_view type = value.substr(0, value.find(';'));
  type = text::trim(type.substr(0, type.find('(')));  // a comment after it is allowed
  const std::size_t slash = type.find('/');
  return slash == std::string_view::npos || !is_token(text::trim(type.substr(0, slash))) ||
         !is_token(text::trim(type.substr(slash + 1)));
}

// The charset a Content-Type header names, read as if its type were
// text/plain; none when it names none.
std::optional<std::string> declared_charset(GMimeObject* object) {
  const char* header = g_mime_object_get_header(object, "Content-Type");
  if (header == nullptr) return std::nullopt;
  const std::string_view value(header);
  const std::size_t params = value.find(';');
  if (params == std::string_view::npos) return std::nullopt;
  const std::string repaired = "text/plain" + std::string(value.substr(params));
  mime::Owned<GMimeContentType> read(g_mime_content_type_parse(nullptr, repaired.c_str()));
  const char* charset = read ? g_mime_content_type_get_parameter(read.get(), "charset") : nullptr;
  if (charset == nullptr) return std::nullopt;
  return std::string(charset);
}

// What a part offers as a body: plain text, HTML, or text of a subtype this
// reader does not know (text/enriched, text/markdown, text/calendar), which
// is read as plain when the message has neither of the others (RFC 2046).
// A part whose type does not parse is plain. A named part that is not plain
// or HTML is a file, not the message's text.
enum class TextKind { none, plain, html, other };

TextKind kind_of(GMimeObject* object) {
  if (!GMIME_IS_PART(object) || GMIME_IS_MESSAGE_PART(object) || is_attachment(object)) return TextKind::none;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (unreadable_type(object)) return named(object) ? TextKind::none : TextKind::plain;
  if (g_mime_content_type_is_type(type, "text", "plain")) return TextKind::plain;
  if (g_mime_content_type_is_type(type, "text", "html")) return TextKind::html;
  if (g_mime_content_type_is_type(type, "text", "*") && !named(object)) return TextKind::other;
  return TextKind::none;
}

// The charset to read a part in: its own, or, when its type did not parse,
// the one its header names all the same.
std::optional<std::string> charset_of(GMimeObject* object) {
  if (unreadable_type(object)) return declared_charset(object);
  const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
  if (charset == nullptr) return std::nullopt;
  return std::string(charset);
}

std::string text_of(GMimeObject* object, Room& room) {
  const std::optional<std::string> charset = charset_of(object);
  return decode(GMIME_PART(object), charset ? charset->c_str() : nullptr, room);
}

// What one message (the fetched one, or one it forwards) offers.
struct Read {
  std::optional<std::string> text, html;
  std::vector<GMimeObject*> bodies;  // the parts taken as text or HTML
};

// Every leaf part below `object`, depth first in the parts' order; the
// parts of messages inside are not visited.
template <class F>
void each_leaf(GMimeObject* object, F&& f) {
  if (object == nullptr) return;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int n = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < n; ++i) each_leaf(g_mime_multipart_get_part(multipart, i), f);
    return;
  }
  f(object);
}

// The first plain and the first HTML part that are not attachments; with
// neither, the first text part of another subtype, as plain.
void find_bodies(GMimeObject* top, Read& out, Rooms& rooms) {
  GMimeObject* other = nullptr;
  each_leaf(top, [&](GMimeObject* object) {
    const TextKind kind = kind_of(object);
    if (kind == TextKind::plain && !out.text) {
      out.text = text_of(object, rooms.text);
      out.bodies.push_back(object);
    } else if (kind == TextKind::html && !out.html) {
      out.html = text_of(object, rooms.html);
      out.bodies.push_back(object);
    } else if (kind == TextKind::other && other == nullptr) {
      other = object;
    }
  });
  if (!out.text && !out.html && other != nullptr) {
    out.text = text_of(other, rooms.text);
    out.bodies.push_back(other);
  }
}

// The messages a message carries as its content rather than as attachments:
// its whole body when that is a message/rfc822, the parts of a digest (which
// are messages unless they say otherwise), any other one not attached.
void find_forwarded(GMimeObject* top, std::vector<GMimeMessage*>& out) {
  each_leaf(top, [&](GMimeObject* object) {
    if (!GMIME_IS_MESSAGE_PART(object) || is_attachment(object)) return;
    if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object))) out.push_back(inner);
  });
}

// A message's own text and HTML; when it has neither, the text of the
// messages it forwards, one after another (a digest forwards several), and
// the HTML of the one it forwards when it forwards only one.
Read read_message(GMimeMessage* message, int depth, Rooms& rooms) {
  Read out;
  GMimeObject* top = g_mime_message_get_mime_part(message);
  find_bodies(top, out, rooms);
  if (out.text || out.html || depth >= kForwardDepth) return out;
  std::vector<GMimeMessage*> forwarded;
  find_forwarded(top, forwarded);
  std::vector<Read> reads;
  for (GMimeMessage* inner : forwarded) {
    Read r = read_message(inner, depth + 1, rooms);
    if (!r.text && r.html) r.text = mailtext::readable_html(*r.html);
    if (r.text && (reads.empty() || !r.text->empty())) reads.push_back(std::move(r));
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

// The parts of a multipart that are its sender's seal rather than its
// content: the signature of a signed message, and both parts of an
// encrypted one (the control part and the sealed body), whose content,
// attachments included, only its recipient's key can open.
bool is_seal(GMimeObject* multipart, int part) {
  return (GMIME_IS_MULTIPART_SIGNED(multipart) && part == GMIME_MULTIPART_SIGNED_SIGNATURE) ||
         GMIME_IS_MULTIPART_ENCRYPTED(multipart);
}

// A message whose whole body is S/MIME's sealed form of it
// (application/pkcs7-mime with smime-type enveloped-data): the letter
// itself, encrypted, not a file attached to it.
bool is_sealed_body(GMimeObject* object) {
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (!g_mime_content_type_is_type(type, "application", "pkcs7-mime") &&
      !g_mime_content_type_is_type(type, "application", "x-pkcs7-mime"))
    return false;
  const char* kind = g_mime_content_type_get_parameter(type, "smime-type");
  return kind != nullptr && (g_ascii_strcasecmp(kind, "enveloped-data") == 0 ||
                             g_ascii_strcasecmp(kind, "authenveloped-data") == 0);
}

// Whether anything below `object` is an attachment: a part attached, or one
// with a file name that is not taken as the text or the HTML.
bool has_attachment(GMimeObject* object, const std::vector<GMimeObject*>& bodies, int depth) {
  if (object == nullptr) return false;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int n = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < n; ++i) {
      if (is_seal(object, i)) continue;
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

// Whether the letter's content is sealed: its body S/MIME's sealed form, or
// a multipart/encrypted anywhere in it.
bool is_encrypted(GMimeObject* object) {
  if (object == nullptr) return false;
  if (is_sealed_body(object) || GMIME_IS_MULTIPART_ENCRYPTED(object)) return true;
  if (!GMIME_IS_MULTIPART(object)) return false;
  GMimeMultipart* multipart = GMIME_MULTIPART(object);
  const int n = g_mime_multipart_get_count(multipart);
  for (int i = 0; i < n; ++i)
    if (is_encrypted(g_mime_multipart_get_part(multipart, i))) return true;
  return false;
}

bool names(const std::vector<std::string>& fields, std::string_view name) {
  return std::ranges::any_of(fields, [&](const std::string& f) { return text::to_lower_ascii(f) == name; });
}

std::optional<FetchedBody> from_message(const mime::Owned<GMimeMessage>& message,
                                        const std::vector<std::string>& cut_fields) {
  if (!message) return std::nullopt;
  Rooms rooms;
  Read read = read_message(message.get(), 0, rooms);
  FetchedBody out;
  out.to = mime::address_emails(g_mime_message_get_to(message.get()));
  out.cc = mime::address_emails(g_mime_message_get_cc(message.get()));
  store::cap_addresses(out.to, names(cut_fields, "to"));
  store::cap_addresses(out.cc, names(cut_fields, "cc"));
  GMimeObject* top = g_mime_message_get_mime_part(message.get());
  out.has_attachments = !is_sealed_body(top) && has_attachment(top, read.bodies, 0);
  out.html = std::move(read.html);
  seal(out.html, rooms.html.cut, kHtmlCutMark);
  const bool from_html = !read.text && out.html;
  out.text = from_html ? mailtext::readable_html(*out.html) : std::move(read.text);
  seal(out.text, !from_html && rooms.text.cut, kTextCutMark);
  out.encrypted = !out.text && !out.html && is_encrypted(top);
  return out;
}

}  // namespace

std::optional<FetchedBody> parse_message(std::string_view bytes) {
  std::vector<std::string> cut;
  auto message = mime::parse_whole(bytes, &cut);
  return from_message(message, cut);
}

std::optional<FetchedBody> parse_message_taking(std::string&& bytes) {
  std::vector<std::string> cut;
  auto message = mime::parse_whole(bytes, &cut);
  std::string().swap(bytes);  // assigning an empty string would keep the buffer
  return from_message(message, cut);
}

}  // namespace ovel::ingest::imap
