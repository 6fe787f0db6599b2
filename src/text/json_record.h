// Declarative JSON records: one table per record says, for each member, its
// key, its type, what its absence means and where the writer puts it; the
// reader and the writer below follow the table, so a record's reading rules
// and its written key order can never drift apart.
//
// Declaring a record (next to the struct, in the struct's namespace, found
// by argument-dependent lookup):
//
//   struct Person {
//     std::string id;
//     std::optional<std::string> name;
//     std::vector<std::string> emails;
//   };
//   constexpr auto json_shape(text::Tag<Person>) {
//     return text::shape<Person>("Person",
//         text::member("id", &Person::id),                   // required
//         text::member("name", &Person::name),               // optional: absent or null give none
//         text::member("emails", &Person::emails).or_default());  // absent gives {}; null refused
//   }
//
// Member types: std::string, bool, std::int32_t, std::uint32_t, std::int64_t, std::uint64_t,
// double (takes integers too), Json (any value, null kept), std::vector<T>,
// std::optional<T>, other shaped records, enums that name their variants
// (json_variant_names), and types with a reader and writer of their own
// (json_read / json_write). A member whose type is std::optional<T> is
// optional; every other member is required unless or_default() says that
// absence gives the type's default. if_present() leaves a none out of the
// written object instead of writing null; also_read_from() gives a second key
// for the same member (both given is a duplicate); flatten() reads a record
// from the same object and writes its keys in place. A shape marked
// reading_only() has no writer; also_positional() also reads the record from
// an array of its members' values in table order.
//
// Reading is strict in the program's way: the text must be one JSON value
// (text::parse_json refuses a key given twice and trailing text), a required
// member absent, a duplicate or a value of the wrong JSON type fails the
// whole read, members the table does not list are skipped, and nothing can
// throw. A failure's sentence names what went wrong first and then where:
//   "missing field `agent_id` (in TaskAssignee at tasks[2].assignee)"
//   "invalid type: null, expected a string (in Person at user.emails[0])"
//   "unknown variant `Me`, expected `me` or `agent` (in TaskAssignee at assignee.kind)"
// At the top level, with nothing to add, the sentence is the bare message.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "text/json.h"
#include "text/result.h"

namespace ovel::text {

template <class T>
struct Tag {};

// Why a read failed: the message, the record it arose in (a name from a
// shape, so of static storage; empty until a record claims it) and the path
// from the top to the offending value, innermost segment first.
struct ReadFailure {
  std::string message;
  std::string_view record;
  std::vector<std::string> path;

  // "missing field `x` (in Record at a.b[2])", or the bare message when
  // neither a record nor a path is known.
  std::string sentence() const;
};

template <class T>
using Read = std::expected<T, ReadFailure>;

// The messages, for readers of their own that follow the same style.
namespace msg {
std::string describe(const Json& value);  // "null", "integer `3`", "string \"x\"", "map", ...
ReadFailure invalid_type(const Json& got, std::string_view expected);   // "invalid type: …, expected …"
ReadFailure invalid_value(const Json& got, std::string_view expected);  // "invalid value: …, expected …"
ReadFailure invalid_length(std::size_t got, std::string_view expected);
ReadFailure missing_field(std::string_view key);
ReadFailure duplicate_field(std::string_view key);
// "unknown variant `x`, expected `a` or `b`" / "… expected one of `a`, `b`, `c`"
std::string unknown_variant(std::string_view got, std::span<const std::string_view> expected);
}  // namespace msg

// ---- the table ---------------------------------------------------------------

enum class Absent : std::uint8_t { fails, none, gives_default };
enum class Written : std::uint8_t { always, if_present };

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class R, class T>
struct Field {
  std::string_view key;
  T R::*ptr;
  Absent absent;
  Written written = Written::always;
  std::string_view alias{};

  constexpr Field or_default() const {
    Field f = *this;
    f.absent = Absent::gives_default;
    return f;
  }
  constexpr Field if_present() const {
    static_assert(is_optional_v<T>, "only an optional member can be left out");
    Field f = *this;
    f.written = Written::if_present;
    return f;
  }
  constexpr Field also_read_from(std::string_view second_key) const {
    Field f = *this;
    f.alias = second_key;
    return f;
  }
};

template <class R, class T>
struct Flat {
  T R::*ptr;
};

template <class R, class T>
constexpr Field<R, T> member(std::string_view key, T R::*ptr) {
  return {key, ptr, is_optional_v<T> ? Absent::none : Absent::fails};
}

template <class R, class T>
constexpr Flat<R, T> flatten(T R::*ptr) {
  return {ptr};
}

template <class R, class... Ms>
struct Shape {
  std::string_view name;
  std::tuple<Ms...> members;
  bool positional = false;
  bool read_only = false;

  constexpr Shape also_positional() const {
    Shape s = *this;
    s.positional = true;
    return s;
  }
  constexpr Shape reading_only() const {
    Shape s = *this;
    s.read_only = true;
    return s;
  }
};

template <class R, class... Ms>
constexpr Shape<R, Ms...> shape(std::string_view name, Ms... members) {
  return {name, std::tuple<Ms...>(members...)};
}

// ---- how each type reads and writes -------------------------------------------

template <class T>
concept Shaped = requires { json_shape(Tag<T>{}); };

template <class T>
concept SelfRead = requires(const Json& j, const T& v) {
  { json_read(j, Tag<T>{}) } -> std::same_as<Read<T>>;
  { json_write(v) } -> std::same_as<Json>;
};

// An enumeration whose variants are written as names: json_variant_names
// answers them in the order of the enumerators, which run 0, 1, 2, ...
template <class T>
concept NamedEnum = std::is_enum_v<T> && requires { json_variant_names(Tag<T>{}); };

template <class T>
struct Codec;

// For readers of their own: the position of `v` among `names`, or the
// unknown-variant message (a string is required).
Read<std::size_t> read_variant(const Json& v, std::span<const std::string_view> names);

namespace detail {
Read<std::string> read_string(const Json& v);
Read<bool> read_bool(const Json& v);
Read<std::int32_t> read_i32(const Json& v);
Read<std::uint32_t> read_u32(const Json& v);
Read<std::int64_t> read_i64(const Json& v);
Read<std::uint64_t> read_u64(const Json& v);
Read<double> read_f64(const Json& v);
template <class T>
void add_segment(ReadFailure& f, T&& segment) {
  f.path.emplace_back(std::forward<T>(segment));
}
}  // namespace detail

template <>
struct Codec<std::string> {
  static Read<std::string> read(const Json& v) { return detail::read_string(v); }
  static Json write(const std::string& v) { return v; }
};
template <>
struct Codec<bool> {
  static Read<bool> read(const Json& v) { return detail::read_bool(v); }
  static Json write(bool v) { return v; }
};
template <>
struct Codec<std::int32_t> {
  static Read<std::int32_t> read(const Json& v) { return detail::read_i32(v); }
  static Json write(std::int32_t v) { return v; }
};
template <>
struct Codec<std::uint32_t> {
  static Read<std::uint32_t> read(const Json& v) { return detail::read_u32(v); }
  static Json write(std::uint32_t v) { return v; }
};
template <>
struct Codec<std::int64_t> {
  static Read<std::int64_t> read(const Json& v) { return detail::read_i64(v); }
  static Json write(std::int64_t v) { return v; }
};
template <>
struct Codec<std::uint64_t> {
  static Read<std::uint64_t> read(const Json& v) { return detail::read_u64(v); }
  static Json write(std::uint64_t v) { return v; }
};
template <>
struct Codec<double> {
  static Read<double> read(const Json& v) { return detail::read_f64(v); }
  static Json write(double v) { return v; }
};
// Any JSON value, kept as it came (null included).
template <>
struct Codec<Json> {
  static Read<Json> read(const Json& v) { return v; }
  static Json write(const Json& v) { return v; }
};

template <class T>
struct Codec<std::optional<T>> {
  static Read<std::optional<T>> read(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Codec<T>::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>(std::move(*r));
  }
  static Json write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : Json(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static Read<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return std::unexpected(msg::invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto r = Codec<T>::read(v[i]);
      if (!r) {
        detail::add_segment(r.error(), "[" + std::to_string(i) + "]");
        return std::unexpected(std::move(r.error()));
      }
      out.push_back(std::move(*r));
    }
    return out;
  }
  static Json write(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(Codec<T>::write(e));
    return out;
  }
};

template <NamedEnum T>
struct Codec<T> {
  static constexpr auto names = json_variant_names(Tag<T>{});
  static Read<T> read(const Json& v) {
    auto i = read_variant(v, names);
    if (!i) return std::unexpected(std::move(i.error()));
    return static_cast<T>(*i);
  }
  static Json write(T v) { return std::string(names.at(static_cast<std::size_t>(v))); }
};

template <SelfRead T>
struct Codec<T> {
  static Read<T> read(const Json& v) { return json_read(v, Tag<T>{}); }
  static Json write(const T& v) { return json_write(v); }
};

namespace detail {

template <class M>
inline constexpr bool is_flat_v = false;
template <class R, class T>
inline constexpr bool is_flat_v<Flat<R, T>> = true;

inline const Json* find_key(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// One member from an object. False (with the failure set) stops the read.
template <class R, class T>
bool read_field(const Field<R, T>& f, const Json& object, R& out, std::optional<ReadFailure>& failure) {
  std::string_view key = f.key;
  const Json* v = find_key(object, f.key);
  if (!f.alias.empty()) {
    const Json* second = find_key(object, f.alias);
    if (v != nullptr && second != nullptr) {
      failure = msg::duplicate_field(f.key);
      return false;
    }
    if (v == nullptr && second != nullptr) {
      v = second;
      key = f.alias;
    }
  }
  if (v == nullptr) {
    if (f.absent == Absent::fails) {
      failure = msg::missing_field(f.key);
      return false;
    }
    out.*f.ptr = T{};
    return true;
  }
  auto r = Codec<T>::read(*v);
  if (!r) {
    failure = std::move(r.error());
    add_segment(*failure, std::string(key));
    return false;
  }
  out.*f.ptr = std::move(*r);
  return true;
}

// A flattened member reads its own record from the whole object: the keys
// of the outer record are simply unknown to it and skipped.
template <class R, class T>
bool read_flat(const Flat<R, T>& f, const Json& object, R& out, std::optional<ReadFailure>& failure) {
  auto r = Codec<T>::read(object);
  if (!r) {
    failure = std::move(r.error());
    return false;
  }
  out.*f.ptr = std::move(*r);
  return true;
}

// One member from its place in a positional array.
template <class R, class T>
bool read_slot(const Field<R, T>& f, const Json& value, R& out, std::optional<ReadFailure>& failure) {
  auto r = Codec<T>::read(value);
  if (!r) {
    failure = std::move(r.error());
    add_segment(*failure, std::string(f.key));
    return false;
  }
  out.*f.ptr = std::move(*r);
  return true;
}

template <class... Ms>
inline constexpr bool any_flat_v = (is_flat_v<Ms> || ...);

template <class R, class... Ms>
Read<R> read_record(const Shape<R, Ms...>& s, const Json& v) {
  R out{};
  std::optional<ReadFailure> failure;
  if (v.is_object()) {
    // Own members first, in table order; flattened records after them, so
    // a missing member of the outer record is reported before any of theirs.
    std::apply(
        [&](const auto&... m) {
          (([&] {
             using M = std::remove_cvref_t<decltype(m)>;
             if constexpr (is_flat_v<M>) return true;
             else return read_field(m, v, out, failure);
           }()) &&
           ...);
        },
        s.members);
    if (!failure)
      std::apply(
          [&](const auto&... m) {
            (([&] {
               using M = std::remove_cvref_t<decltype(m)>;
               if constexpr (is_flat_v<M>) return read_flat(m, v, out, failure);
               else return true;
             }()) &&
             ...);
          },
          s.members);
  } else if (v.is_array() && s.positional) {
    if constexpr (!any_flat_v<Ms...>) {
      constexpr std::size_t n = sizeof...(Ms);
      if (v.size() != n)
        failure = msg::invalid_length(v.size(), fmt::format("struct {} with {} elements", s.name, n));
      else
        [&]<std::size_t... I>(std::index_sequence<I...>) {
          ((read_slot(std::get<I>(s.members), v[I], out, failure)) && ...);
        }(std::index_sequence_for<Ms...>{});
    }
  } else {
    return std::unexpected(msg::invalid_type(v, fmt::format("struct {}", s.name)));
  }
  if (failure) {
    if (failure->record.empty()) failure->record = s.name;
    return std::unexpected(std::move(*failure));
  }
  return out;
}

template <class R, class... Ms>
Json write_record(const Shape<R, Ms...>& s, const R& r) {
  Json out = Json::object();
  std::apply(
      [&](const auto&... m) {
        ([&] {
          using M = std::remove_cvref_t<decltype(m)>;
          if constexpr (is_flat_v<M>) {
            Json inner = Codec<std::remove_cvref_t<decltype(r.*m.ptr)>>::write(r.*m.ptr);
            for (auto& [k, value] : inner.items()) out[k] = std::move(value);
          } else {
            const auto& value = r.*m.ptr;
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (is_optional_v<T>) {
              if (m.written == Written::if_present && !value.has_value()) return;
            }
            out[std::string(m.key)] = Codec<T>::write(value);
          }
        }(),
         ...);
      },
      s.members);
  return out;
}

}  // namespace detail

template <Shaped T>
struct Codec<T> {
  static constexpr auto shape = json_shape(Tag<T>{});
  static_assert(!shape.positional || ![]<class R, class... Ms>(const Shape<R, Ms...>&) {
    return detail::any_flat_v<Ms...>;
  }(shape), "a positional record cannot flatten another");
  static Read<T> read(const Json& v) { return detail::read_record(shape, v); }
  static Json write(const T& v) { return detail::write_record(shape, v); }
};

// ---- the public face -----------------------------------------------------------

template <class T>
concept Readable = requires(const Json& j) { Codec<T>::read(j); };

template <class T>
concept Writable = Readable<T> && !requires { requires Codec<T>::shape.read_only; };

// For readers of their own: a member value read and written by its type's
// rules, the failure kept whole so that the caller can add where it stood.
template <Readable T>
[[nodiscard]] Read<T> read_value(const Json& value) {
  return Codec<T>::read(value);
}
template <Readable T>
Json write_value(const T& value) {
  return Codec<T>::write(value);
}

// Reads a record from a value in hand; the failure is its sentence.
template <Readable T>
[[nodiscard]] Result<T> from_json(const Json& value) {
  auto r = Codec<T>::read(value);
  if (!r) return fail(r.error().sentence());
  return std::move(*r);
}

// Reads a record from the whole text of a reply: one JSON value, white
// space allowed around it, nothing after it.
template <Readable T>
[[nodiscard]] Result<T> read_json(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return fail(std::move(parsed.error()));
  return from_json<T>(*parsed);
}

// The record as its table writes it, keys in table order.
template <Writable T>
Json to_json(const T& value) {
  return Codec<T>::write(value);
}

}  // namespace ovel::text

// Json(record) and lists of records convert through the table, so a handler
// can answer a record as it answers any other value.
template <class T>
  requires(ovel::text::Writable<T> &&
           (ovel::text::Shaped<T> || ovel::text::SelfRead<T> || ovel::text::NamedEnum<T>))
struct nlohmann::adl_serializer<T, void> {
  template <class J>
  static void to_json(J& j, const T& value) {
    j = ovel::text::Codec<T>::write(value);
  }
};
