// The only way a text becomes a fact's name.
//
// A fact must never hold a sentence, so its name is either a fixed word of the
// program's own (Name::of: an error class, "bodies", "index") or a text from
// elsewhere (a model tag, a view, an HTTP method and host class) that
// Name::measured admits only when it is short and identifier-like.
#pragma once

#include <string>
#include <string_view>

namespace ovel::telemetry {

class Name {
 public:
  // What a text of the wrong shape becomes.
  static constexpr std::string_view kNotAName = "(not a name)";

  // A fixed text the program itself supplies, unchanged and unchecked. Never
  // pass text that came from outside the program: use measured().
  static Name of(std::string_view fixed) { return Name(std::string(fixed)); }

  // The text with white space trimmed from both ends, when that is 1 to 64
  // bytes of ASCII letters, digits and - . / : _ (" qwen3:8b " gives
  // "qwen3:8b"); "(not a name)" otherwise.
  static Name measured(std::string_view text);

  const std::string& text() const { return text_; }

  friend bool operator==(const Name&, const Name&) = default;

 private:
  explicit Name(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace ovel::telemetry
