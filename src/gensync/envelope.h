// The envelope every shared item travels in (a kind, an id, its dates, a
// deletion flag and the kind's own data), the data records of the two kinds
// this computer derives from its own state, and the rule that turns a local
// id into one the sync service accepts.
//
// No envelope holds a mail body, a subject or a quote: an obligation carries
// its action, verdict, dates and ruling, and `owed_by` is always sent empty.
// Texts are cut with text::cap_bytes (never inside a character, no mark).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/assistant/summaries_to_sync.h"
#include "store/ledger/entries.h"
#include "text/json_record.h"

namespace ovel::gensync {

// One item as pushed. Every key is written; a missing for_date or data is
// null.
struct Envelope {
  std::string kind;                     // "summary", "obligation", or a document's kind ("brief")
  std::string id;                       // the id within its kind, as the server keys it
  std::optional<std::string> for_date;  // the local day the item is about
  std::string generated_at;
  std::string updated_at;  // the version stamp: the later copy wins, the push cursors order by it
  bool deleted = false;
  text::Json data;  // the kind's record, or null

  friend bool operator==(const Envelope&, const Envelope&) = default;
};

constexpr auto json_shape(text::Tag<Envelope>) {
  return text::shape<Envelope>("Envelope", text::member("kind", &Envelope::kind), text::member("id", &Envelope::id),
                               text::member("for_date", &Envelope::for_date),
                               text::member("generated_at", &Envelope::generated_at),
                               text::member("updated_at", &Envelope::updated_at),
                               text::member("deleted", &Envelope::deleted), text::member("data", &Envelope::data));
}

struct SummaryData {
  std::string summary;  // at most kSummaryBytes
  std::string through_at;
  std::int64_t message_count = 0;  // never negative
  std::string model;               // at most kModelBytes
};

constexpr auto json_shape(text::Tag<SummaryData>) {
  return text::shape<SummaryData>("SummaryData", text::member("summary", &SummaryData::summary),
                                  text::member("through_at", &SummaryData::through_at),
                                  text::member("message_count", &SummaryData::message_count),
                                  text::member("model", &SummaryData::model));
}

// The ruling behind an obligation's verdict.
struct StandingData {
  std::string verdict;  // "open", "done" or "not_owed"
  std::string source;   // "person" or "ovel"
  std::string at;
  bool settled_by_person = false;
  bool housekeeping = false;
};

constexpr auto json_shape(text::Tag<StandingData>) {
  return text::shape<StandingData>("StandingData", text::member("verdict", &StandingData::verdict),
                                   text::member("source", &StandingData::source), text::member("at", &StandingData::at),
                                   text::member("settled_by_person", &StandingData::settled_by_person),
                                   text::member("housekeeping", &StandingData::housekeeping));
}

struct ObligationData {
  std::string action_text;  // at most 500 bytes
  std::string owed_by;      // always empty
  std::string verdict;
  std::optional<std::string> due_raw;  // at most 200 bytes
  std::optional<std::string> due_at;
  std::string addressed;  // at most 40 bytes
  double confidence = 0;  // within 0..1
  std::optional<std::string> evidence_message_id;
  StandingData standing;
};

constexpr auto json_shape(text::Tag<ObligationData>) {
  return text::shape<ObligationData>(
      "ObligationData", text::member("action_text", &ObligationData::action_text),
      text::member("owed_by", &ObligationData::owed_by), text::member("verdict", &ObligationData::verdict),
      text::member("due_raw", &ObligationData::due_raw), text::member("due_at", &ObligationData::due_at),
      text::member("addressed", &ObligationData::addressed), text::member("confidence", &ObligationData::confidence),
      text::member("evidence_message_id", &ObligationData::evidence_message_id),
      text::member("standing", &ObligationData::standing));
}

inline constexpr std::string_view kSummaryKind = "summary";
inline constexpr std::string_view kObligationKind = "obligation";
inline constexpr std::size_t kSummaryBytes = 2048;
inline constexpr std::size_t kModelBytes = 100;
inline constexpr std::size_t kActionBytes = 500;
inline constexpr std::size_t kDueRawBytes = 200;
inline constexpr std::size_t kAddressedBytes = 40;
inline constexpr std::size_t kEvidenceIdBytes = 256;
inline constexpr std::size_t kWireIdBytes = 128;

// The id to send: `id` itself when it is 1 to 128 bytes of ASCII letters,
// digits, '-', '.', ':' and '_'; otherwise "h." and the lower-case hex
// SHA-256 of its bytes (66 characters). The same id always gives the same.
std::string wire_id(std::string_view id);

// The summary's envelope (kind "summary", id the chain's wire id, both
// instants the summary's updated_at); none when the summary is blank.
std::optional<Envelope> summary_envelope(const store::SummaryToSync& row);

// The obligation's envelope; none without a standing. Its updated_at is the
// later (as text) of last_seen_at and the ruling's instant, so a new
// sighting or a new ruling puts it past the push cursor again. The evidence
// message id goes only with `with_evidence` and when it is 1 to 256 bytes.
std::optional<Envelope> obligation_envelope(const store::LedgerEntry& entry, bool with_evidence);

// A generated document's envelope, the values as given (the id unchanged).
Envelope doc_envelope(std::string_view kind, std::string_view id, std::optional<std::string> for_date, text::Json data,
                      std::string_view generated_at, std::string_view updated_at);

// The envelope's JSON with the keys of every object, the data's included,
// in ascending order: the form a push body carries.
text::Json wire_json(const Envelope& envelope);
// `value` with the keys of every object in ascending order, arrays kept.
text::Json sorted_keys(const text::Json& value);

}  // namespace ovel::gensync
