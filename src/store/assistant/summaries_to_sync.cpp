// The summaries to push (see summaries_to_sync.h).
#include "store/assistant/summaries_to_sync.h"

#include <utility>

#include "store/assistant/one_statement.h"

namespace ovel::store {
namespace {

// The id settles ties within one instant. After the cursor (T1, "b"), the row (T1, "c") comes and
// (T1, "a") does not. With the time alone, > would skip the rest of T1 and >= would repeat it. The
// ORDER BY must use the same pair.
constexpr std::string_view kAfter =
    "SELECT id, summary, summary_through_at, COALESCE(summarised_count, message_count), summary_model, "
    "summary_updated_at FROM chains WHERE summary IS NOT NULL AND summary <> '' "
    "AND summary_through_at IS NOT NULL AND summary_model IS NOT NULL AND summary_updated_at IS NOT NULL "
    "AND (summary_updated_at > ?1 OR (summary_updated_at = ?1 AND id > ?2)) "
    "ORDER BY summary_updated_at, id LIMIT ?3";

// Columns are read in the order kAfter selects them. Its WHERE clause rules out NULL for the
// summary, watermark, model and time.
SummaryToSync read_summary(const Stmt& st) {
  return SummaryToSync{.id = st.text(0).value_or(std::string()),
                       .summary = st.text(1).value_or(std::string()),
                       .through_at = st.text(2).value_or(std::string()),
                       .message_count = st.int64(3).value_or(0),
                       .model = st.text(4).value_or(std::string()),
                       .updated_at = st.text(5).value_or(std::string())};
}

}  // namespace

Result<std::vector<SummaryToSync>> summaries_to_sync(Store& store, const SummaryCursor& after, std::int64_t limit,
                                                     std::stop_token stop) {
  return detail::read_all(store, std::move(stop), kAfter, read_summary, after.updated_at, after.id, limit);
}

}  // namespace ovel::store
