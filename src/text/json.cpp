#include "text/json.h"

#include <limits>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace ovel::text {

namespace {

// Deeper documents are refused: copying, comparing and dumping a value recurse
// once per level, so a hostile "[[[[..." of a million levels would overflow
// the stack long after it was accepted. No record of ours nests past a dozen.
constexpr int kMaxDepth = 512;

// Watches the parser's events: one key set per open object, so a key given
// twice is caught at whatever depth it appears. The first offence is kept and
// reported after the parse, since the callback cannot stop the parser cleanly.
class StrictCallback {
 public:
  bool operator()(int depth, nlohmann::detail::parse_event_t event, Json& parsed) {
    using Event = nlohmann::detail::parse_event_t;
    if (!error_.empty()) return false;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        if (depth >= kMaxDepth) {
          error_ = "too deeply nested";
          return false;
        }
        if (event == Event::object_start) keys_.emplace_back();
        break;
      case Event::object_end:
        if (!keys_.empty()) keys_.pop_back();
        break;
      case Event::key:
        if (!keys_.empty() && !keys_.back().insert(parsed.get_ref<const std::string&>()).second) {
          error_ = fmt::format("duplicate field `{}`", parsed.get_ref<const std::string&>());
          return false;
        }
        break;
      default:
        break;
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  std::vector<std::unordered_set<std::string>> keys_;
  std::string error_;
};

// Where the object or array opening at `start` closes, by brackets and
// strings alone; npos when it does not close or closes on the wrong bracket.
// Cheap enough to run at every candidate in a long answer; the real parse
// then judges the span.
std::size_t matching_close(std::string_view text, std::size_t start) {
  std::vector<char> open;
  bool in_string = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '{':
      case '[':
        open.push_back(c == '{' ? '}' : ']');
        break;
      case '}':
      case ']':
        if (open.empty() || open.back() != c) return std::string_view::npos;
        open.pop_back();
        if (open.empty()) return i;
        break;
      default:
        break;
    }
  }
  return std::string_view::npos;
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

template <class T, class Read>
Result<std::optional<T>> read_field(const Json& object, std::string_view key, const char* expected,
                                    Read read) {
  if (!object.is_object()) return fail("expected an object");
  const Json* v = member(object, key);
  if (v == nullptr) return std::optional<T>{};
  std::optional<T> value = read(*v);
  if (!value) return fail(expected);
  return value;
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  StrictCallback strict;
  try {
    Json value = Json::parse(text.begin(), text.end(), std::ref(strict));
    if (!strict.error().empty()) return fail(strict.error());
    return value;
  } catch (const Json::parse_error& e) {
    if (!strict.error().empty()) return fail(strict.error());
    // "[json.exception.parse_error.101] parse error at line 1, column 3: ..."
    std::string what = e.what();
    if (auto pos = what.find("] "); pos != std::string::npos) what.erase(0, pos + 2);
    return fail(std::move(what));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::string dump_json(const Json& value, bool ascii) {
  return value.dump(-1, ' ', ascii, Json::error_handler_t::replace);
}

std::string dump_json_pretty(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> first_json_value(std::string_view text) {
  for (std::size_t start = text.find_first_of("{["); start != std::string_view::npos;
       start = text.find_first_of("{[", start + 1)) {
    const std::size_t end = matching_close(text, start);
    if (end == std::string_view::npos) continue;
    if (auto value = parse_json(text.substr(start, end - start + 1))) return std::move(*value);
  }
  return std::nullopt;
}

bool is_count(const Json& v) {
  // nlohmann keeps "5.0" and "1e2" as number_float, so the type alone tells a
  // count written with a fraction or exponent apart from a plain integer.
  if (v.is_number_unsigned()) return true;
  if (v.is_number_integer()) return v.get<std::int64_t>() >= 0;
  return false;
}

std::optional<std::uint64_t> as_count(const Json& v) {
  if (!is_count(v)) return std::nullopt;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  return static_cast<std::uint64_t>(v.get<std::int64_t>());
}

namespace field {

Result<std::optional<std::uint64_t>> count(const Json& object, std::string_view key) {
  return read_field<std::uint64_t>(object, key, "expected a count", as_count);
}

Result<std::optional<std::int64_t>> integer(const Json& object, std::string_view key) {
  return read_field<std::int64_t>(object, key, "expected an integer",
                                  [](const Json& v) -> std::optional<std::int64_t> {
                                    if (v.is_number_unsigned()) {
                                      const auto u = v.get<std::uint64_t>();
                                      if (u > static_cast<std::uint64_t>(
                                                  std::numeric_limits<std::int64_t>::max()))
                                        return std::nullopt;
                                      return static_cast<std::int64_t>(u);
                                    }
                                    if (v.is_number_integer()) return v.get<std::int64_t>();
                                    return std::nullopt;
                                  });
}

Result<std::optional<double>> number(const Json& object, std::string_view key) {
  return read_field<double>(object, key, "expected a number",
                            [](const Json& v) -> std::optional<double> {
                              if (!v.is_number()) return std::nullopt;
                              return v.get<double>();
                            });
}

Result<std::optional<std::string>> string(const Json& object, std::string_view key) {
  return read_field<std::string>(object, key, "expected a string",
                                 [](const Json& v) -> std::optional<std::string> {
                                   if (!v.is_string()) return std::nullopt;
                                   return v.get<std::string>();
                                 });
}

Result<std::optional<bool>> boolean(const Json& object, std::string_view key) {
  return read_field<bool>(object, key, "expected a boolean",
                          [](const Json& v) -> std::optional<bool> {
                            if (!v.is_boolean()) return std::nullopt;
                            return v.get<bool>();
                          });
}

}  // namespace field

}  // namespace ovel::text
