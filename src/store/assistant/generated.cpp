// Generated documents and pulled items (see generated.h).
#include "store/assistant/generated.h"

#include <utility>

#include "store/assistant/one_statement.h"

namespace ovel::store {
namespace {

// generated_at is missing from the update list on purpose: a rewrite passes a value for it, but
// the stored one stays.
constexpr std::string_view kPutDoc =
    "INSERT INTO generated_docs (kind, id, for_date, data, generated_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(kind, id) DO UPDATE SET for_date = excluded.for_date, "
    "data = excluded.data, updated_at = excluded.updated_at";

constexpr std::string_view kDoc =
    "SELECT kind, id, for_date, data, generated_at, updated_at FROM generated_docs WHERE kind = ?1 AND id = ?2";

// Newer wins: the condition on the conflict's update keeps a stored copy
// whose stamp is equal or later, so the change count says whether it won.
constexpr std::string_view kPutItem =
    "INSERT INTO sync_items (kind, id, for_date, generated_at, updated_at, deleted, data, seq, device_id, "
    "device_name, received_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
    "ON CONFLICT(kind, id) DO UPDATE SET for_date = excluded.for_date, generated_at = excluded.generated_at, "
    "updated_at = excluded.updated_at, deleted = excluded.deleted, data = excluded.data, seq = excluded.seq, "
    "device_id = excluded.device_id, device_name = excluded.device_name, received_at = excluded.received_at "
    "WHERE excluded.updated_at > sync_items.updated_at";

// Deleted rows are filtered out before grouping, so they affect neither the count nor the newest
// time.
constexpr std::string_view kCounts =
    "SELECT kind, COUNT(*), MAX(received_at) FROM sync_items WHERE deleted = 0 GROUP BY kind ORDER BY kind";

// The indexes follow kDoc's column order, so the two must change together. A NULL for_date stays
// none, while a NULL in the other columns becomes an empty string.
GeneratedDoc read_doc(const Stmt& st) {
  return GeneratedDoc{.kind = st.text(0).value_or(std::string()),
                      .id = st.text(1).value_or(std::string()),
                      .for_date = st.text(2),
                      .data = st.text(3).value_or(std::string()),
                      .generated_at = st.text(4).value_or(std::string()),
                      .updated_at = st.text(5).value_or(std::string())};
}

PulledCount read_count(const Stmt& st) {
  return PulledCount{
      .kind = st.text(0).value_or(std::string()), .count = st.int64(1).value_or(0), .newest_at = st.text(2)};
}

}  // namespace

// The values bind to ?1 to ?6 in the order given. The caller supplies both stamps; nothing here
// reads the clock.
Status put_generated(Store& store, const GeneratedDoc& d, std::stop_token stop) {
  return detail::done(detail::write_one(store, std::move(stop), kPutDoc, d.kind, d.id, d.for_date, d.data,
                                        d.generated_at, d.updated_at));
}

Result<std::optional<GeneratedDoc>> generated(Store& store, std::string_view kind, std::string_view id) {
  return detail::read_first(store, {}, kDoc, read_doc, kind, id);
}

Result<bool> put_pulled_item(Store& store, const PulledItem& item, std::stop_token stop) {
  // Data is bound as NULL for a deleted item even if the caller filled it in, so a deletion that
  // wins also clears the stored data. The view points into `item`, which outlives the call.
  const std::optional<std::string_view> data =
      item.deleted || !item.data ? std::nullopt : std::optional<std::string_view>(*item.data);
  // The eleven values follow kPutItem's parameter order, and the receipt time comes last.
  auto changed = detail::write_one(store, std::move(stop), kPutItem, item.kind, item.id, item.for_date,
                                   item.generated_at, item.updated_at, item.deleted, data, item.seq,
                                   item.device_id, item.device_name, now_iso());
  if (!changed) return fail(changed.error());
  // With a stored stamp of "2024-05-01T10:00", the same stamp again fails the condition, changes 0
  // rows and answers false; "2024-05-01T10:05" is greater as text and answers true. A first copy
  // is a plain insert and also answers true.
  return *changed > 0;
}

// A table with no undeleted items gives an empty list, since the grouping then yields no rows at
// all.
Result<std::vector<PulledCount>> pulled_counts(Store& store) {
  return detail::read_all(store, {}, kCounts, read_count);
}

}  // namespace ovel::store
