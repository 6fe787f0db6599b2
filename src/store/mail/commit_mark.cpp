// The commit mark (see commit_mark.h).
#include "store/mail/commit_mark.h"

#include <utility>

namespace ovel::store {

Result<CommitMark> commit_mark(Conn& conn) {
  // SQLite leaves data_version unmoved by this connection's own commits, so total_changes has to
  // cover those.
  auto version = conn.scalar<std::int64_t>("PRAGMA data_version");
  if (!version) return fail(version.error());
  return CommitMark{conn.total_changes(), version->value_or(0)};
}

Result<CommitMark> commit_mark(Store& store, std::stop_token stop) {
  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  // The guard is released on return, so another writer may commit before the caller compares this
  // mark.
  return commit_mark(guard->conn());
}

}  // namespace ovel::store
