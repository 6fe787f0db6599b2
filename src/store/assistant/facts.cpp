// The fact writer, its reads, the export's stamp, retention and forgetting
// (see facts.h).
#include "store/assistant/facts.h"

#include <chrono>

#include "rt/clock.h"
#include "store/keys.h"
#include "store/settings.h"
#include "text/codec.h"
#include "text/time.h"

namespace ovel::store {
namespace {

// exported_at is not among the columns: mark_exported() sets it later, and until then the export's
// reads find the fact by its NULL.
constexpr std::string_view kInsertFact =
    "INSERT INTO facts (event, name, n, ms, at, trace_id, span_id, parent_id, tokens_in, tokens_out) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

// Event, name and the missing parent are fixed in the text, so the numbering differs from
// kInsertFact: ?3 is the instant here, and ?4 and ?5 are the trace and span ids.
constexpr std::string_view kInsertContended =
    "INSERT INTO facts (event, name, n, ms, at, trace_id, span_id, parent_id) "
    "VALUES ('contended', 'index', ?1, ?2, ?3, ?4, ?5, NULL)";

// Both read the columns of read_fact() in its order, the exported flag last;
// the export's read adds the rowid.
constexpr std::string_view kNewestFacts =
    "SELECT event, name, n, ms, at, trace_id, span_id, parent_id, tokens_in, tokens_out, "
    "exported_at IS NOT NULL FROM facts ORDER BY rowid DESC LIMIT ?1";

// The literal 0 stands where kNewestFacts has its exported flag, column 10, so read_fact() works
// on both. The rowid follows as column 11, and a column added before it shifts both.
constexpr std::string_view kUnexportedFacts =
    "SELECT event, name, n, ms, at, trace_id, span_id, parent_id, tokens_in, tokens_out, 0, rowid "
    "FROM facts WHERE exported_at IS NULL ORDER BY rowid LIMIT ?1";

// Facts with a NULL name and with an empty one fall into one group, as the same COALESCE is
// selected and grouped by. AVG and MAX skip NULL: ms of 100, NULL and 300 give 3 times, average
// 200 and slowest 300. Without the inner COALESCE, a group whose n are all NULL would sum to NULL.
constexpr std::string_view kSummary =
    "SELECT event, COALESCE(name, ''), COUNT(*), SUM(COALESCE(n, 0)), AVG(ms), MAX(ms) FROM facts "
    "WHERE at >= ?1 GROUP BY event, COALESCE(name, '') ORDER BY COUNT(*) DESC";

RecordedFact read_fact(const Stmt& row) {
  return RecordedFact{
      .event = row.text(0).value_or(""),
      .name = row.text(1),
      .n = row.int64(2),
      .ms = row.int64(3),
      .at = row.text(4).value_or(""),
      .trace_id = row.text(5),
      .span_id = row.text(6),
      .parent_id = row.text(7),
      .tokens_in = row.int64(8),
      .tokens_out = row.int64(9),
      .exported = row.flag(10).value_or(false),
  };
}

// Runs `sql` with `args` and reads every row with `read`.
template <class T, class F, class... A>
Result<std::vector<T>> read_rows(Conn& conn, std::string_view sql, F&& read, const A&... args) {
  // The statement is local, so it is gone before the caller's reader, whose connection it uses, is
  // released. `args` bind in order from ?1.
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  st->bind_all(args...);
  std::vector<T> out;
  auto walked = st->rows([&](const Stmt& row) { out.push_back(read(row)); });
  if (!walked) return fail(walked.error());
  return out;
}

}  // namespace

void to_json(text::Json& j, const RecordedFact& f) {
  j = text::Json::object();
  j["event"] = f.event;
  j["name"] = text::nullable(f.name);
  j["n"] = text::nullable(f.n);
  j["ms"] = text::nullable(f.ms);
  j["at"] = f.at;
  j["traceId"] = text::nullable(f.trace_id);
  j["spanId"] = text::nullable(f.span_id);
  j["parentId"] = text::nullable(f.parent_id);
  j["tokensIn"] = text::nullable(f.tokens_in);
  j["tokensOut"] = text::nullable(f.tokens_out);
  j["exported"] = f.exported;
}

void to_json(text::Json& j, const FactSummary& s) {
  j = text::Json::object();
  j["event"] = s.event;
  j["name"] = s.name;
  j["times"] = s.times;
  j["counted"] = s.counted;
  j["averageMs"] = text::nullable(s.average_ms);
  j["slowestMs"] = text::nullable(s.slowest_ms);
}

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
  // This return has to stay ahead of take_count(): taking the counters empties them, and a failed
  // insert must leave them for a later fact.
  if (!inserted) return fail(inserted.error());

  // The count first, then the longest wait: a wait noted in between is
  // counted in the next flush rather than lost.
  const std::uint64_t waits = store.waits().take_count();
  // Waits of 5, 40 and 12 ms since the last flush become one row with n 3 and ms 40. With no
  // waits, no second row is written.
  if (waits != 0) {
    const std::uint64_t longest = store.waits().take_longest_ms();
    (void)conn.run(kInsertContended, waits, longest, now_iso(), text::random_hex(16), text::random_hex(8));
  }
  // Success speaks for the caller's fact alone, whatever became of the "contended" row.
  return {};
}

Result<std::vector<RecordedFact>> facts(Store& store, std::int64_t limit) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return read_rows<RecordedFact>(reader->conn(), kNewestFacts, read_fact, limit);
}

Result<std::vector<FactSummary>> fact_summary(Store& store, std::string_view since) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return read_rows<FactSummary>(
      reader->conn(), kSummary,
      [](const Stmt& row) {
        // The durations stay optional because AVG and MAX give NULL for a group without any ms,
        // and a 0 there would read as a measured time.
        return FactSummary{
            .event = row.text(0).value_or(""),
            .name = row.text(1).value_or(""),
            .times = row.int64(2).value_or(0),
            .counted = row.int64(3).value_or(0),
            .average_ms = row.real(4),
            .slowest_ms = row.int64(5),
        };
      },
      since);
}

// The rowid comes along because RecordedFact has no field for it and mark_exported() needs it.
Result<std::vector<std::pair<std::int64_t, RecordedFact>>> unexported_facts(Store& store, std::int64_t limit) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return read_rows<std::pair<std::int64_t, RecordedFact>>(
      reader->conn(), kUnexportedFacts,
      [](const Stmt& row) { return std::pair{row.int64(11).value_or(0), read_fact(row)}; }, limit);
}

// Uses the same condition as kUnexportedFacts but without a limit, so it can exceed the number of
// facts one batch returns.
Result<std::int64_t> unexported_count(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto n = reader->conn().scalar<std::int64_t>("SELECT COUNT(*) FROM facts WHERE exported_at IS NULL");
  if (!n) return fail(n.error());
  return n->value_or(0);
}

Result<std::int64_t> mark_exported(Store& store, std::span<const std::int64_t> rowids) {
  if (rowids.empty()) return 0;
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto st = conn.prepare("UPDATE facts SET exported_at = ?2 WHERE rowid = ?1");
  if (!st) return fail(st.error());
  // Taken once, so all facts stamped by one call carry the same instant.
  const std::string stamp = now_iso();
  std::int64_t stamped = 0;
  for (std::int64_t rowid : rowids) {
    st->reset().bind_all(rowid, stamp);
    if (auto ran = st->run(); !ran) return fail(ran.error());
    // changes() reports on the latest statement, so it is read right after each run: 1 for a rowid
    // that exists, 0 for one that does not. Rowids 7, 9 and 99 with no fact 99 answer 2. The
    // update does not look at an earlier stamp, so a fact already exported is stamped anew and
    // counted.
    stamped += conn.changes();
  }
  return stamped;
}

Result<std::int64_t> forget_facts(Store& store) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  // The two deletions share the lock but no transaction: if the second fails, the identifier is
  // already gone while the facts remain.
  if (auto s = delete_state(conn, key::kTelemetryInstallId); !s) return fail(s.error());
  return conn.run("DELETE FROM facts");
}

// The comparison is strict, so a fact stamped exactly at the cutoff stays. Text order matches time
// order only while both sides are written in the same form.
Result<std::int64_t> expire_facts(Store& store, std::string_view cutoff) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  return guard->conn().run("DELETE FROM facts WHERE at < ?1", cutoff);
}

// 30 × 86,400 s. At 2026-03-31T00:00 UTC the cutoff falls on 2026-03-01T00:00. The debug log's
// long form would not do here, since expire_facts() compares the result with `at` values written
// by now_iso().
std::string fact_cutoff() { return text::iso_millis(rt::clock().now() - std::chrono::seconds(2'592'000)); }

}  // namespace ovel::store
