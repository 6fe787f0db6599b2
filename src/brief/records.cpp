// The narrative's sections object, the one member the record kit has no
// table for: a map of strings read in any key order, written sorted.
#include "brief/records.h"

namespace ovel::brief {

text::Read<Sections> json_read(const text::Json& v, text::Tag<Sections>) {
  if (!v.is_object()) return std::unexpected(text::msg::invalid_type(v, "a map"));
  Sections out;
  for (const auto& [key, value] : v.items()) {
    auto s = text::read_value<std::string>(value);
    if (!s) {
      s.error().path.push_back(key);
      return std::unexpected(std::move(s.error()));
    }
    out.insert_or_assign(key, std::move(*s));
  }
  return out;
}

text::Json json_write(const Sections& s) {
  text::Json out = text::Json::object();
  for (const auto& [key, value] : s) out[key] = value;
  return out;
}

}  // namespace ovel::brief
