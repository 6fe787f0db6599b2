#include "text/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <vector>

namespace ovel::text {

namespace {

// Deeper documents are refused: copying, comparing and dumping a value recurse
// once per level, so a hostile "[[[[..." of a million levels would overflow
// the stack long after it was accepted. No record of ours nests past a dozen.
constexpr std::size_t kMaxDepth = 512;

// Thrown from the parser callback to stop at the first offence: returning
// false would only discard the value and let the parser read on to the end.
struct Refused {
  std::string reason;
};

// Watches the parser's events: one frame per open container, with the keys
// of an object seen so far, so a key given twice is caught at whatever depth
// it appears. With `repeats`, a repeat is noted there, with its path, instead
// of refused; only then do the frames keep what a path needs.
class StrictCallback {
 public:
  explicit StrictCallback(std::vector<std::vector<std::string>>* repeats = nullptr) : repeats_(repeats) {}

  bool operator()(int depth, nlohmann::detail::parse_event_t event, Json& parsed) {
    using Event = nlohmann::detail::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        if (static_cast<std::size_t>(depth) >= kMaxDepth) throw Refused{"too deeply nested"};
        count_element();
        frames_.push_back(Frame{event == Event::object_start, {}, {}, 0});
        break;
      case Event::object_end:
      case Event::array_end:
        if (!frames_.empty()) frames_.pop_back();
        break;
      case Event::key: {
        if (frames_.empty()) break;
        Frame& f = frames_.back();
        const std::string& key = parsed.get_ref<const std::string&>();
        if (repeats_) f.key = key;
        if (f.keys.insert(key).second) break;
        if (!repeats_) throw Refused{fmt::format("duplicate field `{}`", key)};
        repeats_->push_back(path());
        break;
      }
      case Event::value:
        count_element();
        break;
    }
    return true;
  }

 private:
  struct Frame {
    bool object = false;
    std::unordered_set<std::string> keys;
    std::string key;          // the member being read (noting only)
    std::size_t elements = 0;  // array elements begun so far
  };

  void count_element() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().elements;
  }

  // The steps from the root to the member or element being read.
  std::vector<std::string> path() const {
    std::vector<std::string> out;
    out.reserve(frames_.size());
    for (const Frame& f : frames_) out.push_back(f.object ? f.key : std::to_string(f.elements - 1));
    return out;
  }

  std::vector<std::vector<std::string>>* repeats_;
  std::vector<Frame> frames_;
};

template <class Callback>
Result<Json> parse_with(std::string_view text, Callback& callback) {
  try {
    return Json::parse(text.begin(), text.end(), std::ref(callback));
  } catch (const Refused& r) {
    return fail(r.reason);
  } catch (const Json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 3: ..."
    std::string what = e.what();
    if (auto pos = what.find("] "); pos != std::string::npos) what.erase(0, pos + 2);
    return fail(std::move(what));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

constexpr std::size_t kUnknown = std::string_view::npos - 1;

// Where each '{' or '[' of `text` closes, judged by brackets and strings
// alone (the real parse then judges the span), and how deeply the span nests;
// npos when it never closes or closes on the wrong bracket. One scan from an
// opener settles every opener it meets outside a string, since a scan from
// those would read the same tokens; only openers that scan saw inside a
// string need a scan of their own. Without this, prose full of brackets
// would cost a scan, and a parse, per bracket.
class Closers {
 public:
  struct Span {
    std::size_t close = kUnknown;
    std::size_t levels = 0;  // 1 for a value with no value nested inside
  };

  explicit Closers(std::string_view text) : text_(text), spans_(text.size()) {}

  const Span& at(std::size_t start) {
    if (spans_[start].close == kUnknown) scan(start);
    return spans_[start];
  }

 private:
  void scan(std::size_t start) {
    struct Open {
      std::size_t pos;
      std::size_t inner_levels;
    };
    std::vector<Open> open;
    bool in_string = false;
    for (std::size_t i = start; i < text_.size(); ++i) {
      const char c = text_[i];
      if (in_string) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          in_string = false;
        }
        continue;
      }
      if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        open.push_back({i, 0});
      } else if (c == '}' || c == ']') {
        if (open.empty() || text_[open.back().pos] != (c == '}' ? '{' : '[')) break;
        const Open done = open.back();
        open.pop_back();
        spans_[done.pos] = {i, done.inner_levels + 1};
        if (open.empty()) return;
        open.back().inner_levels = std::max(open.back().inner_levels, done.inner_levels + 1);
      }
    }
    for (const Open& o : open) spans_[o.pos].close = std::string_view::npos;
  }

  std::string_view text_;
  std::vector<Span> spans_;
};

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
  return parse_with(text, strict);
}

Result<JsonWithRepeats> parse_json_noting_repeats(std::string_view text) {
  JsonWithRepeats out;
  StrictCallback noting(&out.repeats);
  auto value = parse_with(text, noting);
  if (!value) return fail(value.error());
  out.value = std::move(*value);
  return out;
}

std::string dump_json(const Json& value, bool ascii) {
  return value.dump(-1, ' ', ascii, Json::error_handler_t::replace);
}

std::string dump_json_pretty(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> first_json_value(std::string_view text) {
  Closers closers(text);
  for (std::size_t start = text.find_first_of("{["); start != std::string_view::npos;
       start = text.find_first_of("{[", start + 1)) {
    const auto& span = closers.at(start);
    // The parse would refuse a span nesting past the limit; skipping it here
    // spares a parse per bracket of a deep run.
    if (span.close == std::string_view::npos || span.levels > kMaxDepth) continue;
    if (auto value = parse_json(text.substr(start, span.close - start + 1)))
      return std::move(*value);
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
  return read_field<std::int64_t>(
      object, key, "expected an integer", [](const Json& v) -> std::optional<std::int64_t> {
        if (v.is_number_unsigned()) {
          const auto u = v.get<std::uint64_t>();
          if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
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
