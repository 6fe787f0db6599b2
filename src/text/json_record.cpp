// The messages of the record reader and its readers of scalar values. All the
// wording lives here, so every record in the program fails in one style.
#include "text/json_record.h"

#include <fmt/format.h>

#include <limits>

#include "text/unicode.h"

namespace ovel::text {

namespace {

// A text quoted in a message is cut short: a reply may put a whole document
// where a number belongs, and the sentence reaches the founder.
constexpr std::size_t kQuotedCodePoints = 60;

}  // namespace

// Readers append segments while a failure travels outwards, so the path is walked backwards here:
// {"[0]", "emails", "user"} comes out as user.emails[0].
std::string ReadFailure::sentence() const {
  if (record.empty() && path.empty()) return message;
  std::string where;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    // An index segment brings its own bracket and attaches straight to the name before it; only
    // keys after the first segment need a dot.
    if (!where.empty() && !it->starts_with('[')) where += '.';
    where += *it;
  }
  if (record.empty()) return fmt::format("{} (at {})", message, where);
  if (where.empty()) return fmt::format("{} (in {})", message, record);
  return fmt::format("{} (in {} at {})", message, record, where);
}

namespace msg {

// Arrays and objects are named by kind alone, so their contents never enter the message.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float:
      // dump_json writes 5.0 with its fraction, so the message shows why the number did not count
      // as an integer.
      return fmt::format("floating point `{}`", dump_json(v));
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      // Cutting before quoting means an escape such as \n is not split and the closing quote is
      // kept; the ellipsis then stands outside the quotes.
      const auto head = take_code_points(s, kQuotedCodePoints);
      return fmt::format("string {}{}", dump_json(Json(std::string(head))), head.size() < s.size() ? "…" : "");
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// Record and path start empty: the enclosing readers add their segments, and the innermost
// read_record that sees the failure puts its name in.
ReadFailure invalid_type(const Json& got, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(got), expected), {}, {}};
}

ReadFailure invalid_value(const Json& got, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", describe(got), expected), {}, {}};
}

ReadFailure invalid_length(std::size_t got, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", got, expected), {}, {}};
}

ReadFailure missing_field(std::string_view key) { return {fmt::format("missing field `{}`", key), {}, {}}; }

ReadFailure duplicate_field(std::string_view key) {
  return {fmt::format("duplicate field `{}`", key), {}, {}};
}

std::string unknown_variant(std::string_view got, std::span<const std::string_view> expected) {
  std::string list;
  if (expected.size() == 1) {
    list = fmt::format("`{}`", expected[0]);
  } else if (expected.size() == 2) {
    list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i)
      list += fmt::format("{}`{}`", i == 0 ? "" : ", ", expected[i]);
  }
  const auto head = take_code_points(got, kQuotedCodePoints);
  // Both sizes are in bytes, which is enough to tell whether anything was cut off.
  return fmt::format("unknown variant `{}{}`, expected {}", head, head.size() < got.size() ? "…" : "", list);
}

}  // namespace msg

namespace detail {

// The type is tested first because get would throw on a mismatch, and readers report failures only
// through their result.
Read<std::string> read_string(const Json& v) {
  if (!v.is_string()) return std::unexpected(msg::invalid_type(v, "a string"));
  return v.get<std::string>();
}

Read<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(msg::invalid_type(v, "a boolean"));
  return v.get<bool>();
}

namespace {

// An integer in [lo, hi]: a fraction or exponent is the wrong type (the
// parser keeps "5.0" as a float), an integer outside the range a wrong value.
template <class T>
Read<T> read_integer(const Json& v, std::string_view name) {
  // Unsigned must be tested first, since is_number_integer is true for unsigned values too:
  // 18446744073709551615 fetched as int64 would turn into -1.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // Comparing in 64 bits before narrowing refuses 2147483648 for i32 instead of letting it wrap
    // to a negative number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(msg::invalid_value(v, name));
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The parser holds a number written with a minus sign as signed, so -1 for u32 ends here as
      // an invalid value, while -0 passes as 0.
      if (i < 0) return std::unexpected(msg::invalid_value(v, name));
      return static_cast<T>(i);
    } else {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
        return std::unexpected(msg::invalid_value(v, name));
      return static_cast<T>(i);
    }
  }
  // Integers too large for 64 bits also end here, because the parser keeps them as floats.
  return std::unexpected(msg::invalid_type(v, name));
}

}  // namespace

// The name passed along is the wording of the message, as in "invalid value: integer `3000000000`,
// expected i32".
Read<std::int32_t> read_i32(const Json& v) { return read_integer<std::int32_t>(v, "i32"); }
Read<std::uint32_t> read_u32(const Json& v) { return read_integer<std::uint32_t>(v, "u32"); }
Read<std::int64_t> read_i64(const Json& v) { return read_integer<std::int64_t>(v, "i64"); }
Read<std::uint64_t> read_u64(const Json& v) { return read_integer<std::uint64_t>(v, "u64"); }

Read<double> read_f64(const Json& v) {
  if (!v.is_number()) return std::unexpected(msg::invalid_type(v, "f64"));
  // An integer beyond 2^53 may be rounded to the nearest double.
  return v.get<double>();
}

}  // namespace detail

// Matching is exact, including case. Codec casts the returned position to the enumerator, so
// reordering the names changes what is read.
Read<std::size_t> read_variant(const Json& v, std::span<const std::string_view> names) {
  if (!v.is_string()) return std::unexpected(msg::invalid_type(v, "a string"));
  const auto& s = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return i;
  return std::unexpected(ReadFailure{msg::unknown_variant(s, names), {}, {}});
}

}  // namespace ovel::text
