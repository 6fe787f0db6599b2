// One tool call a model asked for in a streamed round, and the rule that
// turns the arguments a model wrote into the value a tool is handed.
//
// In namespace harness::stream with the round that hands calls on, but kept
// in the vocabulary below it: the vendors' stream readers (api) build calls
// and the harness's round sends through them.
#pragma once

#include <optional>
#include <string>

#include "text/json.h"

namespace ovel::harness::stream {

struct Call {
  std::optional<std::string> id;  // the vendor's call id; none on the local route
  std::string name;               // the tool name as the model wrote it
  text::Json arguments;           // after normalise_args

  friend bool operator==(const Call&, const Call&) = default;
};

// Null becomes an empty object; a string is read as JSON text and stands
// for whatever value it holds (an object, but also an array, a number or a
// string), or an empty object when it does not read; any other value is
// kept as it is.
inline text::Json normalise_args(text::Json value) {
  if (value.is_null()) return text::Json::object();
  if (value.is_string()) {
    auto read = text::parse_json(value.get_ref<const std::string&>());
    return read ? std::move(*read) : text::Json::object();
  }
  return value;
}

}  // namespace ovel::harness::stream
