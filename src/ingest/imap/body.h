// The body fetch's reading of stored ids: which folder generation and UID a
// stored message id names (the fetch itself is ImapSource::fetch_body,
// body.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/result.h"

namespace ovel::ingest::imap {

struct StoredId {
  std::string folder;  // as the server lists it: may hold colons, may be empty
  std::uint32_t uidvalidity = 0;
  std::uint32_t uid = 0;

  friend bool operator==(const StoredId&, const StoredId&) = default;
};

// Reads "imap:{account}:{folder}:{uidvalidity}:{uid}" of `account`. The two
// numbers are the last two colon-separated pieces (a folder name may hold
// colons itself), each an unsigned 32-bit decimal with an optional leading
// '+'. Fails with "'{id}' is not an IMAP id for this account", "'{id}' has
// no UID", "'{id}' has no UIDVALIDITY" or "'{id}' has no folder".
[[nodiscard]] Result<StoredId> parse_store_id(std::string_view account, std::string_view id);

}  // namespace ovel::ingest::imap
