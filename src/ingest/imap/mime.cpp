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

}  // namespace

Owned<GMimeMessage> parse(std::string_view bytes) {
  initialise();
  Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  return Owned<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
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
