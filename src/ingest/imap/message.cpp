// The whole-message parse (see message.h).
#include "ingest/imap/message.h"

#include "ingest/imap/mime.h"
#include "mailtext/readable.h"
#include "text/unicode.h"

namespace ovel::ingest::imap {
namespace {

// The decoded text of a text part, always valid UTF-8.
std::string text_of(GMimeTextPart* part) {
  char* decoded = g_mime_text_part_get_text(part);
  if (decoded == nullptr) return {};
  std::string out = text::to_valid_utf8(decoded);
  g_free(decoded);
  return out;
}

bool is_attachment(GMimeObject* object) {
  GMimeContentDisposition* d = g_mime_object_get_content_disposition(object);
  return d != nullptr && g_mime_content_disposition_is_attachment(d);
}

// Depth first, in the parts' order: the first plain and the first HTML part
// that are not attachments.
void find_bodies(GMimeObject* object, FetchedBody& out) {
  if (object == nullptr || (out.text && out.html)) return;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int n = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < n; ++i) find_bodies(g_mime_multipart_get_part(multipart, i), out);
    return;
  }
  if (!GMIME_IS_TEXT_PART(object) || is_attachment(object)) return;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (!out.text && g_mime_content_type_is_type(type, "text", "plain")) {
    out.text = text_of(GMIME_TEXT_PART(object));
  } else if (!out.html && g_mime_content_type_is_type(type, "text", "html")) {
    out.html = text_of(GMIME_TEXT_PART(object));
  }
}

}  // namespace

std::optional<FetchedBody> parse_message(std::string_view bytes) {
  auto message = mime::parse(bytes);
  if (!message) return std::nullopt;
  FetchedBody out;
  out.to = mime::address_emails(g_mime_message_get_to(message.get()));
  out.cc = mime::address_emails(g_mime_message_get_cc(message.get()));
  find_bodies(g_mime_message_get_mime_part(message.get()), out);
  if (!out.text && out.html) out.text = mailtext::readable(*out.html);
  return out;
}

}  // namespace ovel::ingest::imap
