// What this computer generated and what the founder's other computers did.
//
// `generated_docs` holds this computer's documents: the morning brief (kind
// "brief", one per local day, its id the date "YYYY-MM-DD") and the founder
// narrative (kind "narrative", id "founder"). A row is shaped as the sync
// envelope (kind, id, for-date, data, the two instants), so it becomes an
// envelope without being derived again. Nothing in it is a mail body, a
// subject or a quote. No operation deletes these rows.
//
// `sync_items` holds what the other computers generated, as the sync
// service returned it, keyed the way the server keys it (kind, id). The
// same item may arrive many times; the copy with the later `updated_at`
// (compared as text) wins, so a repeated or older copy changes nothing. A
// deletion is one more version: it replaces an older copy, clears the data
// and leaves the counts.
//
// Each operation is one statement; a failure answers SQLite's text.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::store {

// The two kinds of document this computer generates, and the narrative's id.
inline constexpr std::string_view kBriefKind = "brief";
inline constexpr std::string_view kNarrativeKind = "narrative";
inline constexpr std::string_view kNarrativeId = "founder";

// One `generated_docs` row.
struct GeneratedDoc {
  std::string kind;
  std::string id;
  std::optional<std::string> for_date;  // local day; none for a kind not about one day
  std::string data;                      // the kind's record as JSON text
  std::string generated_at;              // the first generation
  std::string updated_at;                // the last rewrite

  friend bool operator==(const GeneratedDoc&, const GeneratedDoc&) = default;
};

// Writes the document; a rewrite of the same kind and id replaces for_date,
// data and updated_at and keeps the first write's generated_at.
[[nodiscard]] Status put_generated(Store& store, const GeneratedDoc& doc, std::stop_token stop = {});

// The document of that kind and id; none when never written.
[[nodiscard]] Result<std::optional<GeneratedDoc>> generated(Store& store, std::string_view kind,
                                                            std::string_view id);

// One item pulled from another computer, to store. The time it was received
// is not a field: the store stamps it.
struct PulledItem {
  std::string kind;
  std::string id;
  std::optional<std::string> for_date;
  std::string generated_at;
  std::string updated_at;  // the version stamp
  bool deleted = false;
  std::optional<std::string> data;  // compact JSON text; dropped for a deleted item
  std::int64_t seq = 0;             // the server's sequence number
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
};

// Stores the item stamped with now_iso() as `received_at`, unless a copy
// with an equal or later `updated_at` is stored already: then nothing
// changes, `received_at` included. A deleted item is stored without data.
// Answers whether the table changed.
[[nodiscard]] Result<bool> put_pulled_item(Store& store, const PulledItem& item, std::stop_token stop = {});

// What has been received of one kind.
struct PulledCount {
  std::string kind;
  std::int64_t count = 0;
  std::optional<std::string> newest_at;  // the latest received_at

  friend bool operator==(const PulledCount&, const PulledCount&) = default;
};

// {"kind","count","newestAt"}, newestAt null when absent.
constexpr auto json_shape(text::Tag<PulledCount>) {
  return text::shape<PulledCount>("PulledCount", text::member("kind", &PulledCount::kind),
                                  text::member("count", &PulledCount::count),
                                  text::member("newestAt", &PulledCount::newest_at));
}

// Per kind, by kind ascending, the items not deleted: how many and the
// latest received. A kind whose items are all deleted is left out.
[[nodiscard]] Result<std::vector<PulledCount>> pulled_counts(Store& store);

}  // namespace ovel::store
