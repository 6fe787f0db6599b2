// What the command handlers share in reading their arguments.
//
// Record arguments: how a command reads a JSON object argument (a filter, a
// draft, a patch) into the record type of the module that owns it.
//
// The record's own module keeps its reader beside the type, as
// `Result<T> read_x(const Json&)` whose failure names the field ("`unread`:
// expected a boolean"). A command area makes that reader the argument's
// reader with one line, in the area's file:
//
//   template <>
//   struct ovel::app::ArgRead<ovel::store::MailboxFilter>
//       : ovel::commands::ReadWith<&ovel::store::read_mailbox_filter> {};
//
// and names the record type in its argument struct (a std::optional of it
// when the argument may be null). The dispatcher then reads the record with
// the other arguments, in table order, before the handler runs: the index
// guard and all the command's work come after it, so a malformed record is
// answered "invalid args `{key}` for command `{name}`: {reader's reason}"
// even when the index is not open. A field repeated inside the record never
// reaches the reader: the dispatcher answers it as "duplicate field `{field}`"
// under the argument's key.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "app/command_args.h"
#include "app/dispatch.h"
#include "commands/sentences.h"

namespace ovel::commands {

namespace detail {
template <class R>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
};
}  // namespace detail

// The ArgRead of the record `Read` reads: Read(const Json&) -> Result<T>.
template <auto Read>
  requires std::invocable<decltype(Read), const app::Json&>
struct ReadWith {
  using Record = typename detail::ResultValue<std::invoke_result_t<decltype(Read), const app::Json&>>::type;
  static Result<Record> read(const app::Json& value) { return Read(value); }
};

// A count argument as the signed limit the store binds: past INT64_MAX it is
// as good as no limit, and never turns into a negative one.
constexpr std::int64_t as_limit(std::uint64_t count) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(count > kMax ? kMax : count);
}

// An optional count argument as a count kept in 32 bits (a quest's budget,
// a page of a cloud list); past UINT32_MAX it is refused under the
// argument's key, as the dispatcher refuses any other bad argument.
inline std::expected<std::optional<std::uint32_t>, app::Answer> count32(const app::Call& call, std::string_view key,
                                                                     const std::optional<std::uint64_t>& count) {
  if (!count) return std::optional<std::uint32_t>();
  if (*count > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(call.invalid(key, sentences::kCountTooLarge));
  return static_cast<std::uint32_t>(*count);
}

}  // namespace ovel::commands
