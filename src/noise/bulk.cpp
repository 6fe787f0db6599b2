// The list-mail level from raw header fields.
//
// The input is whatever header bytes the source fetched: a whole header
// section, a handful of fields, CRLF or LF line ends, and sometimes bytes in
// no valid encoding. Only three field names matter, so the fields are read
// and judged one at a time instead of being collected.
#include "noise/bulk.h"

#include <string>

#include "noise/patterns.h"
#include "text/unicode.h"

namespace ovel::noise {
namespace {

struct Marks {
  bool list = false;
  bool bulk = false;

  void add(std::string_view name, std::string_view value) {
    if (name == "list-id") {
      list = true;
    } else if (name == "list-unsubscribe") {
      bulk = true;
    } else if (name == "precedence") {
      const std::string v = text::to_lower_ascii(text::trim(value));
      if (v == "list") list = true;
      if (v == "bulk" || v == "junk") bulk = true;
    }
  }
};

}  // namespace

Bulk bulk_of_headers(std::string_view raw) {
  const detail::Utf8Text valid(raw);
  const std::string_view input = valid.view();

  Marks marks;
  bool pending = false;
  std::string name;
  std::string value;
  auto close = [&] {
    if (pending) marks.add(name, value);
    pending = false;
  };

  std::size_t pos = 0;
  while (pos <= input.size()) {
    const std::size_t nl = input.find('\n', pos);
    std::string_view line = input.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    pos = nl == std::string_view::npos ? input.size() + 1 : nl + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line.empty()) break;  // the end of the header section
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded continuation of the pending field.
      if (pending) {
        value.push_back(' ');
        value.append(text::trim(line));
      }
      continue;
    }
    close();
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    name = text::to_lower_ascii(text::trim(line.substr(0, colon)));
    value.assign(text::trim(line.substr(colon + 1)));
    pending = true;
  }
  close();

  if (marks.list) return Bulk::List;
  if (marks.bulk) return Bulk::Bulk;
  return Bulk::Plain;
}

std::optional<Bulk> bulk_from_number(std::int64_t n) {
  switch (n) {
    case 0: return Bulk::Plain;
    case 1: return Bulk::Bulk;
    case 2: return Bulk::List;
    default: return std::nullopt;
  }
}

}  // namespace ovel::noise
