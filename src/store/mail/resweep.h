// The human-mail re-sweep: mail classed human when it arrived (at times
// from its snippet alone, and with what the index then knew about the
// founder's correspondents) is judged again by the demotion rule
// (classify.h), in three bounded batches per call:
//
//   1. the rowid sweep, once over every human message in rowid order, then
//      marked finished;
//   2. the body sweep, human messages whose body was fetched since the
//      previous call;
//   3. the list-mail cycle, human messages with a list level (bulk above 0),
//      round and round in rowid order, since whether the founder wrote to a
//      list sender in the last 365 days changes with time.
//
// Progress lives in sync_state: noise.human_swept ("1:{rowid}", then
// "1:done"), noise.human_body_swept_at (the newest detail_fetched_at
// handled) and noise.human_bulk_at (the rowid the next list batch starts
// after, "0" for a new cycle). The keys are written after the updates, so a
// call that is interrupted or fails only makes the next call repeat work;
// demotions already made stay, and a repeated demotion changes nothing.
#pragma once

#include <cstdint>
#include <stop_token>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// One call of the three batches, each of at most `budget` rows, and the
// number of messages it demoted (not the number examined). The owner's
// addresses and the progress keys are read first and the keys written
// afterwards, each in its own hold; the correspondent lookups, the reads and
// the updates share one hold of the lock. A budget of 0 does nothing. A stop
// of `stop` ends the call with "stopped" or "interrupted" before the keys
// are written; updates committed before it stay, and are found done again.
[[nodiscard]] Result<std::uint64_t> reclassify_human(Store& store, std::uint64_t budget, std::stop_token stop = {});

// True until the rowid sweep has finished: noise.human_swept is anything but
// exactly "1:done", or absent.
[[nodiscard]] Result<bool> human_sweep_pending(Store& store);

}  // namespace ovel::store
