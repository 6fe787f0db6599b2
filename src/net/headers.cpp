/*
 * Keeps header fields in one vector in the order they were added, so lookups are linear scans that
 * compare names without regard to ASCII case. Adding does no checking: invalid_header is a
 * separate test that a caller runs on a field.
 */
#include "net/headers.h"

#include <algorithm>

#include <fmt/format.h>

namespace ovel::net {

namespace {

// Maps only A-Z, whatever the locale; bytes above 0x7f pass unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool same_header_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

Headers& Headers::add(std::string name, std::string value, bool sensitive) {
  fields_.push_back({std::move(name), std::move(value), sensitive});
  return *this;
}

Headers& Headers::set(std::string name, std::string value, bool sensitive) {
  // Must run before the move below, which would leave `name` empty. The new field goes to the end,
  // not to the old one's place: setting A in A, B gives B, A.
  remove(name);
  return add(std::move(name), std::move(value), sensitive);
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const HeaderField& f) { return same_header_name(f.name, name); });
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& f : fields_) {
    if (same_header_name(f.name, name)) return std::string_view(f.value);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& f : fields_) {
    if (same_header_name(f.name, name)) out.emplace_back(f.value);
  }
  return out;
}

std::string Headers::redacted() const {
  std::string out;
  for (const auto& f : fields_) {
    if (!out.empty()) out += '\n';
    // Both arms are views, so the value is not copied into a temporary string.
    out += fmt::format("{}: {}", f.name, f.sensitive ? std::string_view("<redacted>") : std::string_view(f.value));
  }
  return out;
}

std::optional<std::string> invalid_header(const HeaderField& field) {
  if (field.name.empty()) return std::string("a header has an empty name");
  if (!std::all_of(field.name.begin(), field.name.end(), is_token_char)) {
    // A name with a space, control or non-ASCII byte is shown as `?`, keeping it out of the
    // message: `X:Y` is quoted, `X Y` is not.
    return fmt::format("the header name `{}` is not a valid HTTP token",
                       std::all_of(field.name.begin(), field.name.end(),
                                   [](char c) { return c > ' ' && c < 0x7f; })
                           ? field.name
                           : std::string("?"));
  }
  // The explicit length 3 keeps the NUL in the set; without it the literal would end there.
  if (field.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return fmt::format("the value of the header `{}` holds a line break or NUL", field.name);
  }
  return std::nullopt;
}

}  // namespace ovel::net
