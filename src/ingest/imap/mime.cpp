// GMime behind owning handles (see mime.h).
#include "ingest/imap/mime.h"

namespace ovel::ingest::imap::mime {
namespace {

void initialise() {
  static const bool done = [] {
    g_mime_init();
    return true;
  }();
  (void)done;
}

Owned<GMimeMessage> parse_stream(GMimeStream* stream) {
  Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  return Owned<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

bool is_field_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] > ' ' && line[i] < 0x7f && line[i] != ':') ++i;
  if (i == 0) return false;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i < line.size() && line[i] == ':';
}

}  // namespace

Owned<GMimeMessage> parse(std::string_view bytes) {
  initialise();
  Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  return parse_stream(stream.get());
}

std::optional<std::size_t> unmarked_body_start(std::string_view bytes) {
  bool fields = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at);
    std::string_view line = bytes.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return std::nullopt;  // the blank line: the block ends as it should
    const bool continued = line.front() == ' ' || line.front() == '\t';
    if (!(is_field_line(line) || (fields && continued))) {
      if (!fields) return std::nullopt;
      return at;
    }
    fields = true;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::nullopt;
}

Owned<GMimeMessage> parse_whole(std::string_view bytes) {
  const auto body = unmarked_body_start(bytes);
  if (!body) return parse(bytes);
  initialise();
  // The bytes with the missing blank line in place, copied once as parse()
  // copies them.
  Owned<GMimeStream> stream(g_mime_stream_mem_new());
  const bool crlf = *body >= 2 && bytes[*body - 2] == '\r';
  g_mime_stream_write(stream.get(), bytes.data(), *body);
  g_mime_stream_write_string(stream.get(), crlf ? "\r\n" : "\n");
  g_mime_stream_write(stream.get(), bytes.data() + *body, bytes.size() - *body);
  g_mime_stream_reset(stream.get());
  return parse_stream(stream.get());
}

std::vector<std::string> address_emails(InternetAddressList* list) {
  std::vector<std::string> out;
  if (list == nullptr) return out;
  const int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      auto members = address_emails(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)));
      out.insert(out.end(), std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
    } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      if (const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))) out.emplace_back(addr);
    }
  }
  return out;
}

std::string clean_id(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (char c : id)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.push_back(c);
  std::size_t first = 0;
  while (first < out.size() && out[first] == '<') ++first;
  std::size_t last = out.size();
  while (last > first && out[last - 1] == '>') --last;
  return out.substr(first, last - first);
}

std::vector<std::string> message_ids(const char* value) {
  std::vector<std::string> out;
  if (value == nullptr) return out;
  initialise();
  GMimeReferences* refs = g_mime_references_parse(nullptr, value);
  if (refs == nullptr) return out;
  const int n = g_mime_references_length(refs);
  for (int i = 0; i < n; ++i) {
    const char* id = g_mime_references_get_message_id(refs, i);
    if (id == nullptr) continue;
    // An empty id ("<>") would become the conversation key of every message
    // that carries one, so strangers' mail would share a thread.
    if (std::string clean = clean_id(id); !clean.empty()) out.push_back(std::move(clean));
  }
  g_mime_references_free(refs);
  return out;
}

}  // namespace ovel::ingest::imap::mime
