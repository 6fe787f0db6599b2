// The ids of IMAP mail (see imap_ids.h).
#include "store/mail/imap_ids.h"

#include <charconv>

#include <fmt/format.h>

namespace ovel::store {

std::string imap_generation_prefix(std::string_view account, std::string_view folder, std::uint32_t uidvalidity) {
  // The closing colon ends the number, so the prefix for generation 7 does not also match ids of
  // generation 70.
  return fmt::format("imap:{}:{}:{}:", account, folder, uidvalidity);
}

std::optional<std::uint32_t> imap_generation_of(std::string_view id, std::string_view account,
                                                std::string_view folder) {
  const std::string prefix = fmt::format("imap:{}:{}:", account, folder);
  if (!id.starts_with(prefix)) return std::nullopt;
  // "{uidvalidity}:{uid}" and nothing more: a longer rest is of a folder
  // whose name goes on with a colon.
  const std::string_view rest = id.substr(prefix.size());
  const std::size_t colon = rest.find(':');
  // For folder "X", an id of folder "X:7" leaves the rest "7:9:42"; without the second colon test,
  // 7 would pass for its generation. The UID is not checked, so "7:" still gives 7.
  if (colon == std::string_view::npos || colon == 0 || rest.find(':', colon + 1) != std::string_view::npos)
    return std::nullopt;
  std::uint32_t v = 0;
  const std::string_view digits = rest.substr(0, colon);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars succeeds on leading digits alone, so "12x" is refused only by the end test;
  // 4294967296 overflows 32 bits and sets ec.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

std::string imap_message_id(std::string_view account, std::string_view folder, std::uint32_t uidvalidity,
                            std::uint32_t uid) {
  std::string id = imap_generation_prefix(account, folder, uidvalidity);
  fmt::format_to(std::back_inserter(id), "{}", uid);
  return id;
}

}  // namespace ovel::store
