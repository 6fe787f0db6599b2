// The realignment entry point (see realign.h).
#include "store/ledger/realign.h"

#include <fmt/format.h>

namespace ovel::store {

Result<RealignCounts> realign_obligations(Conn& conn) {
  auto rows = conn.scalar<std::int64_t>("SELECT COUNT(*) FROM obligations");
  if (!rows) return fail(rows.error());
  const std::int64_t n = rows->value_or(0);
  if (n == 0) return RealignCounts{};
  return fail(fmt::format("this version of Ovel cannot realign the {} obligations of an older ledger yet", n));
}

}  // namespace ovel::store
