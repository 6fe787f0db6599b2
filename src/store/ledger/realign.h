// Realignment of obligation identities to the chains their evidence now
// belongs to. Run by the migration (below schema version 13) and by every
// chain rebuild, inside the caller's transaction.
#pragma once

#include <cstdint>

#include "store/sqlite.h"
#include "text/result.h"

namespace ovel::store {

struct RealignCounts {
  std::uint64_t chains_changed = 0;  // rows whose chain differed from their evidence chain
  std::uint64_t ids_changed = 0;     // obligations whose id changed
  std::uint64_t merged = 0;          // duplicate rows merged away
};

// Takes the connection of an open transaction; takes no lock and opens no
// transaction of its own. On failure the caller rolls its transaction back.
//
// This build has no re-keying yet: an empty ledger answers three zeros, and
// a ledger with obligations fails with a sentence saying so, which keeps the
// migration of an old database with obligations at its stored version until
// a build that can realign them opens it.
[[nodiscard]] Result<RealignCounts> realign_obligations(Conn& conn);

}  // namespace ovel::store
