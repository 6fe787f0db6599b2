// An ordered list of HTTP header fields with case-insensitive lookup.
//
// Fields keep the order and spelling they were added or received in; a name
// may repeat (Set-Cookie does). A field marked sensitive (an Authorization
// bearer, an API key) is sent like any other, but every diagnostic form of
// the list shows "<redacted>" in place of its value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovel::net {

struct HeaderField {
  std::string name;
  std::string value;
  bool sensitive = false;
};

class Headers {
 public:
  Headers() = default;

  // Appends a field.
  Headers& add(std::string name, std::string value, bool sensitive = false);
  // Replaces every field of that name by one field (appended when absent).
  Headers& set(std::string name, std::string value, bool sensitive = false);
  // Removes every field of that name.
  void remove(std::string_view name);

  // The first value of `name`; nullopt when absent. The view lives as long as
  // the list is not changed.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }

  const std::vector<HeaderField>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }

  // "Name: value" lines joined by "\n", sensitive values redacted.
  std::string redacted() const;

 private:
  std::vector<HeaderField> fields_;
};

// ASCII case-insensitive equality of header names.
bool same_header_name(std::string_view a, std::string_view b);

// Why the field cannot be put on the wire (a name that is not an HTTP token,
// a value with a line break or NUL, which would let it smuggle in other
// fields), or nullopt when it can. The reason never quotes the value.
std::optional<std::string> invalid_header(const HeaderField& field);

}  // namespace ovel::net
