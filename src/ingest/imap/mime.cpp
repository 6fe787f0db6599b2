// GMime behind owning handles (see mime.h).
#include "ingest/imap/mime.h"

#include <algorithm>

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

bool continued(std::string_view line) { return !line.empty() && (line.front() == ' ' || line.front() == '\t'); }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The line of `bytes` that starts at `at`: its text without its line end,
// and where the next line starts.
struct Line {
  std::string_view text;
  std::size_t next;
};
Line line_at(std::string_view bytes, std::size_t at) {
  const std::size_t end = bytes.find('\n', at);
  std::string_view text = bytes.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  if (text.ends_with('\r')) text.remove_suffix(1);
  return {text, end == std::string_view::npos ? bytes.size() : end + 1};
}

// The line end `bytes` uses where a line ends just before `at`.
const char* line_end_before(std::string_view bytes, std::size_t at) {
  return at >= 2 && bytes[at - 2] == '\r' ? "\r\n" : "\n";
}

// Where each field of the header block at the start of `bytes` that is
// longer than `cap` begins and ends (its continuations included), up to the
// blank line, the end of the bytes or `stop`, whichever comes first.
std::vector<std::pair<std::size_t, std::size_t>> long_fields(std::string_view bytes, std::size_t stop,
                                                             std::size_t cap) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t start = std::string_view::npos;
  std::size_t at = 0;
  auto close = [&] {
    if (start != std::string_view::npos && at - start > cap) out.emplace_back(start, at);
    start = std::string_view::npos;
  };
  while (at < bytes.size() && at < stop) {
    const Line line = line_at(bytes, at);
    if (line.text.empty()) break;
    if (!continued(line.text)) {
      close();
      if (is_field_line(line.text)) start = at;
    }
    at = line.next;
  }
  close();
  return out;
}

std::string_view field_name(std::string_view field) {
  return field.substr(0, std::min(field.find(':'), field.find_first_of(" \t")));
}

bool all_blank(std::string_view s) { return std::ranges::all_of(s, blank); }

}  // namespace

Owned<GMimeMessage> parse(std::string_view bytes) {
  initialise();
  Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  return parse_stream(stream.get());
}

std::optional<std::size_t> unmarked_body_start(std::string_view bytes) {
  bool fields = false;
  bool field_after = false;
  std::optional<std::size_t> odd;
  for (std::size_t at = 0; at < bytes.size();) {
    const Line line = line_at(bytes, at);
    if (line.text.empty()) {  // the blank line: the block ends here
      if (!odd || !field_after) return odd;
      return all_blank(bytes.substr(line.next)) ? odd : std::nullopt;
    }
    const bool field = is_field_line(line.text);
    if (!fields) {
      if (!field) return std::nullopt;
      fields = true;
    } else if (odd) {
      field_after = field_after || field;
    } else if (!field && !continued(line.text)) {
      odd = at;
    }
    at = line.next;
  }
  return odd;  // no blank line at all: without the repair there is no body
}

std::string_view cap_field(std::string_view field, std::size_t cap) {
  if (field.size() <= cap) return field;
  const std::string_view head = field.substr(0, cap);
  const std::size_t floor = cap - cap / 4;
  std::size_t cut = head.rfind(',');
  if (cut == std::string_view::npos || cut < floor) cut = head.find_last_of(" \t\r\n");
  if (cut == std::string_view::npos || cut < floor) {
    cut = cap;
    while (cut > 0 && (static_cast<unsigned char>(field[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string_view kept = field.substr(0, cut);
  while (!kept.empty() && blank(kept.back())) kept.remove_suffix(1);
  return kept;
}

std::string cap_header_fields(std::string_view block, std::size_t cap) {
  const auto fields = long_fields(block, block.size(), cap);
  if (fields.empty()) return std::string(block);
  std::string out;
  std::size_t pos = 0;
  for (const auto& [start, end] : fields) {
    out.append(block.substr(pos, start - pos)).append(cap_field(block.substr(start, end - start), cap)).append("\r\n");
    pos = end;
  }
  out.append(block.substr(pos));
  return out;
}

Owned<GMimeMessage> parse_whole(std::string_view bytes, std::vector<std::string>* cut) {
  const auto body = unmarked_body_start(bytes);
  const auto fields = long_fields(bytes, body.value_or(bytes.size()), kHeaderFieldCap);
  if (!body && fields.empty()) return parse(bytes);
  initialise();
  // The bytes with the long fields cut and the missing blank line in place,
  // copied once as parse() copies them, into a buffer of their size.
  Owned<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(g_byte_array_sized_new(
      static_cast<guint>(std::min<std::size_t>(bytes.size() + 2, G_MAXUINT)))));
  auto write = [&](std::string_view piece) { g_mime_stream_write(stream.get(), piece.data(), piece.size()); };
  std::size_t pos = 0;
  for (const auto& [start, end] : fields) {
    write(bytes.substr(pos, start - pos));
    const std::string_view field = bytes.substr(start, end - start);
    write(cap_field(field, kHeaderFieldCap));
    write(line_end_before(bytes, end));
    if (cut) cut->emplace_back(field_name(field));
    pos = end;
  }
  if (body) {
    write(bytes.substr(pos, *body - pos));
    write(line_end_before(bytes, *body));
    pos = *body;
  }
  write(bytes.substr(pos));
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
