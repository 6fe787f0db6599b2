// Telemetry facts in the index: the writer, the reads of the diagnostics
// views and of the trace export, the export's stamp, retention and
// forgetting, and the flush of the Store's lock-wait counters into a
// "contended" fact.
//
// A fact holds no sentence: `event` is a closed vocabulary and `name` a value
// the program itself chose; everything else is a number, an id or an instant.
// Facts are written only through telemetry::record and telemetry::Run
// (telemetry/), which guard the name and drop the writer's failure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

// The identifiers that tie a fact into a trace: 32 and 16 lower-case hex
// digits, and the span id of the run it belongs to (none for a root).
struct FactIds {
  std::string trace_id;
  std::string span_id;
  std::optional<std::string> parent_id;
};

// One fact to record. Absent values are stored as NULL; absent ids leave all
// three id columns NULL.
struct NewFact {
  std::string event;
  std::optional<std::string> name;
  std::optional<std::int64_t> n;
  std::optional<std::int64_t> ms;
  std::optional<std::int64_t> tokens_in;
  std::optional<std::int64_t> tokens_out;
  std::optional<FactIds> ids;
};

// Inserts the fact stamped with now_iso(). After a successful insert, empties
// the Store's lock-wait counters: when waits were counted, a second fact
// follows with event "contended", name "index", n the count, ms the longest
// wait, fresh trace and span ids and no parent. That second insert's outcome
// is ignored (the counts are gone once taken). A failed first insert answers
// SQLite's text and leaves the counters for a later fact.
[[nodiscard]] Status record_fact(Store& store, const NewFact& fact);

// A fact as read back. `exported` is whether the trace export has delivered
// it (its exported_at is set).
struct RecordedFact {
  std::string event;
  std::optional<std::string> name;
  std::optional<std::int64_t> n;
  std::optional<std::int64_t> ms;
  std::string at;
  std::optional<std::string> trace_id;
  std::optional<std::string> span_id;
  std::optional<std::string> parent_id;
  std::optional<std::int64_t> tokens_in;
  std::optional<std::int64_t> tokens_out;
  bool exported = false;

  friend bool operator==(const RecordedFact&, const RecordedFact&) = default;
};

// One group of facts: the same event and name ("" for facts without a name).
// `counted` sums their n (a missing n counts 0); the two durations are over
// the facts that have an ms, and absent when none has.
struct FactSummary {
  std::string event;
  std::string name;
  std::int64_t times = 0;
  std::int64_t counted = 0;
  std::optional<double> average_ms;
  std::optional<std::int64_t> slowest_ms;

  friend bool operator==(const FactSummary&, const FactSummary&) = default;
};

// {"event","name","n","ms","at","traceId","spanId","parentId","tokensIn",
// "tokensOut","exported"} and {"event","name","times","counted","averageMs",
// "slowestMs"}, every key present, absent values as null.
void to_json(text::Json& j, const RecordedFact& f);
void to_json(text::Json& j, const FactSummary& s);

// The newest `limit` facts, newest (highest rowid) first.
[[nodiscard]] Result<std::vector<RecordedFact>> facts(Store& store, std::int64_t limit);

// The facts at or after `since` (RFC 3339 in the store's form, compared as
// text), grouped by event and name with a missing name counted as "", the
// busiest group first (equal counts in no promised order).
[[nodiscard]] Result<std::vector<FactSummary>> fact_summary(Store& store, std::string_view since);

// Up to `limit` facts the export has not delivered, oldest first, each with
// its rowid (the handle mark_exported takes).
[[nodiscard]] Result<std::vector<std::pair<std::int64_t, RecordedFact>>> unexported_facts(Store& store,
                                                                                        std::int64_t limit);
// How many facts wait for the export.
[[nodiscard]] Result<std::int64_t> unexported_count(Store& store);

// Stamps the facts of `rowids` as delivered now, one statement per rowid in
// the order given and no transaction: a failure answers its text at once and
// the rows stamped before it stay stamped (a later export sends the rest
// again). Answers how many rows were stamped; rowids that name no fact count
// nothing. An empty list answers 0 without taking the lock.
[[nodiscard]] Result<std::int64_t> mark_exported(Store& store, std::span<const std::int64_t> rowids);

// Forgets every fact: first the export's install identifier (settings key
// "telemetry.install_id", so that the next export presents itself as a new
// installation), then all facts. When the identifier cannot be deleted, answers
// that failure and keeps every fact. Answers how many facts were deleted.
[[nodiscard]] Result<std::int64_t> forget_facts(Store& store);

// Deletes the facts whose `at` is earlier than `cutoff` (compared as text);
// answers how many.
[[nodiscard]] Result<std::int64_t> expire_facts(Store& store, std::string_view cutoff);

// The retention cutoff: 30 days (2,592,000 s) before now, in now_iso()'s form.
std::string fact_cutoff();

}  // namespace ovel::store
