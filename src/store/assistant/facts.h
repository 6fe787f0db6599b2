// Telemetry facts in the index: the writer, retention, and the flush of the
// Store's lock-wait counters into a "contended" fact.
//
// A fact holds no sentence: `event` is a closed vocabulary and `name` a value
// the program itself chose; everything else is a number, an id or an instant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"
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

// Deletes the facts whose `at` is earlier than `cutoff` (compared as text);
// answers how many.
[[nodiscard]] Result<std::int64_t> expire_facts(Store& store, std::string_view cutoff);

// The retention cutoff: 30 days (2,592,000 s) before now, in now_iso()'s form.
std::string fact_cutoff();

}  // namespace ovel::store
