// The envelopes and the wire id (see envelope.h).
#include "gensync/envelope.h"

#include <algorithm>
#include <vector>

#include "text/codec.h"
#include "text/unicode.h"

namespace ovel::gensync {
namespace {

// Builds the envelopes that a push carries and renders them as JSON. Summary rows and ledger
// entries become envelopes only when there is something to send; their texts are cut to the byte
// limits, their ids go through wire_id and their records through as_data. A document's envelope
// takes its values as given. wire_json then puts any envelope into one fixed key order. No state
// is kept between calls.
bool wire_safe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

std::string cut(const std::string& text, std::size_t limit) { return std::string(text::cap_bytes(text, limit)); }

// An absent text stays absent instead of turning into an empty string.
std::optional<std::string> cut(const std::optional<std::string>& text, std::size_t limit) {
  if (!text) return std::nullopt;
  return std::string(text::cap_bytes(*text, limit));
}

// The record as a JSON value; null should the conversion throw (it does not
// for these records, but the envelope is built either way).
template <class T>
text::Json as_data(const T& record) {
  try {
    return text::to_json(record);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

std::string wire_id(std::string_view id) {
  // The empty id needs its own test, because all_of holds for an empty range. An id of 129 safe
  // characters is hashed, and so is "a b" for its space. The hashed form is itself 66 safe bytes,
  // so putting it through again returns it unchanged.
  if (!id.empty() && id.size() <= kWireIdBytes && std::all_of(id.begin(), id.end(), wire_safe)) return std::string(id);
  return "h." + text::sha256_hex(id);
}

std::optional<Envelope> summary_envelope(const store::SummaryToSync& row) {
  // Trimming only decides whether there is a summary; the text sent keeps its surrounding blanks.
  if (text::trim(row.summary).empty()) return std::nullopt;
  SummaryData data{.summary = cut(row.summary, kSummaryBytes),
                   .through_at = row.through_at,
                   .message_count = std::max<std::int64_t>(row.message_count, 0),
                   .model = cut(row.model, kModelBytes)};
  return Envelope{.kind = std::string(kSummaryKind),
                  .id = wire_id(row.id),
                  .for_date = std::nullopt,
                  .generated_at = row.updated_at,
                  .updated_at = row.updated_at,
                  .deleted = false,
                  .data = as_data(data)};
}

std::optional<Envelope> obligation_envelope(const store::LedgerEntry& entry, bool with_evidence) {
  // Without a ruling there is no verdict to send, and the dereference below needs this check
  // first.
  if (!entry.standing) return std::nullopt;
  const store::Standing& s = *entry.standing;
  const std::string_view verdict = s.verdict.name();
  std::optional<std::string> evidence;
  // An evidence id that is too long is left out, not cut, since a shortened id would no longer
  // name the message.
  if (with_evidence && !entry.evidence_message_id.empty() && entry.evidence_message_id.size() <= kEvidenceIdBytes)
    evidence = entry.evidence_message_id;
  ObligationData data{.action_text = cut(entry.action_text, kActionBytes),
                      .owed_by = "",
                      .verdict = std::string(verdict),
                      .due_raw = cut(entry.due_raw, kDueRawBytes),
                      .due_at = entry.due_at,
                      .addressed = cut(entry.addressed, kAddressedBytes),
                      .confidence = std::clamp(entry.confidence, 0.0, 1.0),
                      .evidence_message_id = std::move(evidence),
                      .standing = StandingData{.verdict = std::string(verdict),
                                               .source = std::string(s.source.name()),
                                               .at = s.at,
                                               .settled_by_person = s.settled_by_person,
                                               .housekeeping = s.housekeeping}};
  // The two stamps are compared as text, so the later one wins only while both are written in the
  // same form; on a tie last_seen_at is taken.
  return Envelope{.kind = std::string(kObligationKind),
                  .id = wire_id(entry.id.str()),
                  .for_date = std::nullopt,
                  .generated_at = entry.first_seen_at,
                  .updated_at = s.at > entry.last_seen_at ? s.at : entry.last_seen_at,
                  .deleted = false,
                  .data = as_data(data)};
}

// The id does not pass through wire_id here, so the caller must bring one the service accepts.
Envelope doc_envelope(std::string_view kind, std::string_view id, std::optional<std::string> for_date, text::Json data,
                      std::string_view generated_at, std::string_view updated_at) {
  return Envelope{.kind = std::string(kind),
                  .id = std::string(id),
                  .for_date = std::move(for_date),
                  .generated_at = std::string(generated_at),
                  .updated_at = std::string(updated_at),
                  .deleted = false,
                  .data = std::move(data)};
}

// Works from the outside in: {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}. The keys
// are collected, sorted and then inserted in that order, so the result is also right for an object
// type that keeps insertion order.
text::Json sorted_keys(const text::Json& value) {
  if (value.is_array()) {
    text::Json out = text::Json::array();
    for (const text::Json& v : value) out.push_back(sorted_keys(v));
    return out;
  }
  // Numbers, texts, booleans and null end the recursion.
  if (!value.is_object()) return value;
  std::vector<std::string> keys;
  keys.reserve(value.size());
  for (const auto& [k, v] : value.items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  text::Json out = text::Json::object();
  for (const std::string& k : keys) out[k] = sorted_keys(value.at(k));
  return out;
}

text::Json wire_json(const Envelope& envelope) { return sorted_keys(text::to_json(envelope)); }

}  // namespace ovel::gensync
