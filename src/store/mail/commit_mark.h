// Whether anything was committed to the index file between two moments, as
// the writer's connection sees it: its own changes and the commits of every
// other connection to the file (PRAGMA data_version).
//
// Long passes read from a snapshot and work outside the writer's lock, then
// take the lock for their writes: a mark taken in a short hold before the
// read and one taken once the lock is held again are equal only when the
// snapshot is still the state the writes meet. Unequal marks say nothing
// about what changed; such a pass redoes its work in one hold.
#pragma once

#include <cstdint>

#include "store/sqlite.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

struct CommitMark {
  std::int64_t own = 0;     // the writer's total changes
  std::int64_t others = 0;  // the file's data version on the writer's connection

  friend bool operator==(const CommitMark&, const CommitMark&) = default;
};

// The mark of the writer's connection `conn`, held by the caller.
[[nodiscard]] Result<CommitMark> commit_mark(Conn& conn);
// The mark in a hold of its own.
[[nodiscard]] Result<CommitMark> commit_mark(Store& store, std::stop_token stop = {});

}  // namespace ovel::store
