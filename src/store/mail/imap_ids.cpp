// The ids of IMAP mail (see imap_ids.h).
#include "store/mail/imap_ids.h"

#include <fmt/format.h>

namespace ovel::store {

std::string imap_generation_prefix(std::string_view account, std::string_view folder, std::uint32_t uidvalidity) {
  return fmt::format("imap:{}:{}:{}:", account, folder, uidvalidity);
}

std::string imap_message_id(std::string_view account, std::string_view folder, std::uint32_t uidvalidity,
                            std::uint32_t uid) {
  std::string id = imap_generation_prefix(account, folder, uidvalidity);
  fmt::format_to(std::back_inserter(id), "{}", uid);
  return id;
}

}  // namespace ovel::store
