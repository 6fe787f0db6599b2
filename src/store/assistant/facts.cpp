// The fact writer and the retention of facts (see facts.h).
#include "store/assistant/facts.h"

#include <chrono>

#include "rt/clock.h"
#include "text/codec.h"
#include "text/time.h"

namespace ovel::store {
namespace {

constexpr std::string_view kInsertFact =
    "INSERT INTO facts (event, name, n, ms, at, trace_id, span_id, parent_id, tokens_in, tokens_out) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

constexpr std::string_view kInsertContended =
    "INSERT INTO facts (event, name, n, ms, at, trace_id, span_id, parent_id) "
    "VALUES ('contended', 'index', ?1, ?2, ?3, ?4, ?5, NULL)";

}  // namespace

Status record_fact(Store& store, const NewFact& fact) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();

  std::optional<std::string> trace, span, parent;
  if (fact.ids) {
    trace = fact.ids->trace_id;
    span = fact.ids->span_id;
    parent = fact.ids->parent_id;
  }
  auto inserted = conn.run(kInsertFact, fact.event, fact.name, fact.n, fact.ms, now_iso(), trace, span, parent,
                           fact.tokens_in, fact.tokens_out);
  if (!inserted) return fail(inserted.error());

  // The count first, then the longest wait: a wait noted in between is
  // counted in the next flush rather than lost.
  const std::uint64_t waits = store.waits().take_count();
  if (waits != 0) {
    const std::uint64_t longest = store.waits().take_longest_ms();
    (void)conn.run(kInsertContended, waits, longest, now_iso(), text::random_hex(16), text::random_hex(8));
  }
  return {};
}

Result<std::int64_t> expire_facts(Store& store, std::string_view cutoff) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  return guard->conn().run("DELETE FROM facts WHERE at < ?1", cutoff);
}

std::string fact_cutoff() { return text::iso_millis(rt::clock().now() - std::chrono::seconds(2'592'000)); }

}  // namespace ovel::store
