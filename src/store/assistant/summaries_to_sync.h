// The conversation summaries the sync pass pushes to the founder's other
// computers, read from the `chains` table in the order it pushes them.
//
// Only complete summaries count: text that is not empty, with its
// watermark, model and time. They come by (summary_updated_at, id), a total
// order, after a keyset cursor the caller keeps: asking again from the last
// pair handled neither skips nor repeats a summary, however many share one
// instant, and a summary rewritten later comes again. The chains of every
// account are read.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// One summary to push. Every text is present.
struct SummaryToSync {
  std::string id;          // the chain's id
  std::string summary;
  std::string through_at;  // the summary's watermark
  std::int64_t message_count = 0;
  std::string model;
  std::string updated_at;  // when the summary was written

  friend bool operator==(const SummaryToSync&, const SummaryToSync&) = default;
};

// Where the last push stopped: the summary time and chain id of the last
// summary handled. Both empty: from the first summary.
struct SummaryCursor {
  std::string updated_at;
  std::string id;
};

// Up to `limit` complete summaries after `after`, oldest first, ties by
// chain id. The message count is the count the summary covers
// (summarised_count), or the chain's message count where that is unknown.
[[nodiscard]] Result<std::vector<SummaryToSync>> summaries_to_sync(Store& store, const SummaryCursor& after,
                                                                   std::int64_t limit, std::stop_token stop = {});

}  // namespace ovel::store
