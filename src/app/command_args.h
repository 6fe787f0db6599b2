// Typed command arguments: one struct per command, filled by one reader, and
// checked against the command's row of the table while compiling.
//
// An argument struct names its command, holds one field per argument, and
// lists the fields with their keys in the table's order:
//
//   struct SteerRun {
//     static constexpr std::string_view kCommand = "steer_run";
//     std::string run_id;
//     std::string text;
//     static constexpr auto kArgs = app::args(app::arg<"runId">(&SteerRun::run_id),
//                                             app::arg<"text">(&SteerRun::text));
//   };
//
// Binding it (Dispatcher::bind<SteerRun>, Area::bind<SteerRun>) fails to
// compile unless the fields are exactly the command's arguments, key for key
// in the table's order, each of a type that reads the argument's type:
//
//   text -> std::string     number -> std::uint64_t     integer -> std::int64_t
//   bool -> bool            channel<T> -> app::Channel
//   an enumeration -> std::string; a record or list<T> -> app::Json; either
//   also any type T with an ArgRead<T> (below)
//
// and an argument that may be null (a "?" in the table) is a std::optional
// of that type, as only such an argument is. The dispatcher checks every
// argument against the table before the reader runs, so the built-in reads
// cannot fail; an ArgRead that refuses a value answers the invalid-arguments
// sentence under the argument's key.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "app/command_rows.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::app {

using Json = text::Json;
class Channel;

// A name known while compiling: a command's, an argument's or a module's.
template <std::size_t N>
struct Name {
  char text[N]{};
  consteval Name(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// Reads an argument into a type of the handler's own (a record, an
// enumeration, a list of records): specialise it with
//   static Result<T> read(const Json& value);
// whose failure is the reason shown after the key ("`unread`: expected a
// boolean").
template <class T>
struct ArgRead;

template <class T>
concept ReadByArgRead = requires(const Json& j) {
  { ArgRead<T>::read(j) } -> std::same_as<Result<T>>;
};

namespace detail {
template <class T>
struct Unwrapped {
  using type = T;
  static constexpr bool optional = false;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
  static constexpr bool optional = true;
};
}  // namespace detail

// One field of an argument struct: the argument's key and the member it goes to.
template <Name Key, class S, class M>
struct ArgField {
  using Struct = S;
  using Member = M;
  using Value = typename detail::Unwrapped<M>::type;
  static constexpr std::string_view key = Key.view();
  static constexpr bool optional = detail::Unwrapped<M>::optional;
  M S::*member;
};

template <Name Key, class S, class M>
consteval ArgField<Key, S, M> arg(M S::*member) {
  return {member};
}

template <class... F>
consteval std::tuple<F...> args(F... fields) {
  return {fields...};
}

namespace detail {

// Whether a field of type T (optional removed) reads an argument of `kind`.
template <class T>
consteval bool reads(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text: return std::same_as<T, std::string>;
    case ArgKind::Count: return std::same_as<T, std::uint64_t>;
    case ArgKind::Integer: return std::same_as<T, std::int64_t>;
    case ArgKind::Bool: return std::same_as<T, bool>;
    case ArgKind::Enum: return std::same_as<T, std::string> || ReadByArgRead<T>;
    case ArgKind::List:
    case ArgKind::Object: return std::same_as<T, Json> || ReadByArgRead<T>;
    case ArgKind::Channel: return std::same_as<T, Channel>;
  }
  return false;
}

consteval bool is_command(std::string_view name) { return rows::find(name).has_value(); }
consteval std::size_t arg_count(std::string_view command) { return rows::arg_count(rows::find(command)->args); }
consteval rows::Arg arg_of(std::string_view command, std::size_t i) {
  return rows::arg_at(rows::find(command)->args, i);
}

template <class A>
using Fields = std::remove_cvref_t<decltype(A::kArgs)>;

// The checks of field I of A against argument I of its command.
template <class A, std::size_t I>
consteval bool field_matches() {
  using F = std::tuple_element_t<I, Fields<A>>;
  constexpr rows::Arg want = arg_of(A::kCommand, I);
  static_assert(std::same_as<typename F::Struct, A>, "a field of another struct");
  static_assert(F::key == want.key, "the fields must be the command's arguments, key for key in the table's order");
  static_assert(F::optional == want.nullable,
                "an argument that may be null is a std::optional field, and only such an argument is");
  static_assert(reads<typename F::Value>(*rows::kind_of(want.type)),
                "the field's type does not read the argument's type");
  static_assert(!(F::optional && std::same_as<typename F::Value, Channel>), "a channel is never optional");
  return true;
}

template <class A, std::size_t... I>
consteval bool fields_match(std::index_sequence<I...>) {
  return (field_matches<A, I>() && ...);
}

// All the checks of an argument struct; true when it passes them.
template <class A>
consteval bool arguments_match() {
  static_assert(is_command(A::kCommand), "kCommand names no command of the table");
  static_assert(std::tuple_size_v<Fields<A>> == arg_count(A::kCommand),
                "the struct must list every argument of its command, and nothing else");
  return fields_match<A>(std::make_index_sequence<std::tuple_size_v<Fields<A>>>());
}

}  // namespace detail
}  // namespace ovel::app
