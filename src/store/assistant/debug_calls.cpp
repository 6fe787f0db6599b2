// The debug-call ring: its writer, reads and deletions (see debug_calls.h).
#include "store/assistant/debug_calls.h"

#include <chrono>

#include "rt/clock.h"
#include "text/time.h"

namespace ovel::store {
namespace {

constexpr std::string_view kInsert =
    "INSERT INTO debug_calls (at, kind, method, path, host, status, ok, duration_ms, model, route, sent, "
    "response, error, redacted) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// Keeps the newest ?2 rows of kind ?1: deletes the rows of that kind below the
// ?2-th newest (none while the kind has fewer). The same rows as "id NOT IN
// (the newest ?2)", found by one walk down debug_calls_by_kind instead of a
// set of 2,000 ids built and probed on every write.
constexpr std::string_view kPrune =
    "DELETE FROM debug_calls WHERE kind = ?1 AND id < "
    "(SELECT id FROM debug_calls WHERE kind = ?1 ORDER BY id DESC LIMIT 1 OFFSET ?2 - 1)";

constexpr std::string_view kExpire = "DELETE FROM debug_calls WHERE at < ?1";

constexpr std::string_view kOfKind =
    "SELECT id, at, kind, method, path, host, status, ok, duration_ms, model, route, sent, response, error, "
    "redacted FROM debug_calls WHERE kind = ?1 ORDER BY id DESC LIMIT ?2";

// A failed turn names the model it asked for, which did not answer.
constexpr std::string_view kLastModel =
    "SELECT model, at FROM debug_calls WHERE kind = 'ai' AND ok = 1 AND model IS NOT NULL ORDER BY id DESC LIMIT 1";

DebugCall read_call(const Stmt& row) {
  return DebugCall{
      .id = row.int64(0).value_or(0),
      .at = row.text(1).value_or(""),
      .kind = row.text(2).value_or(""),
      .method = row.text(3),
      .path = row.text(4),
      .host = row.text(5),
      .status = row.int64(6),
      .ok = row.flag(7).value_or(false),
      .duration_ms = row.int64(8).value_or(0),
      .model = row.text(9),
      .route = row.text(10),
      .sent = row.text(11),
      .response = row.text(12),
      .error = row.text(13),
      .redacted = row.flag(14).value_or(false),
  };
}

}  // namespace

void to_json(text::Json& j, const DebugCall& c) {
  j = text::Json::object();
  j["id"] = c.id;
  j["at"] = c.at;
  j["kind"] = c.kind;
  j["method"] = text::nullable(c.method);
  j["path"] = text::nullable(c.path);
  j["host"] = text::nullable(c.host);
  j["status"] = text::nullable(c.status);
  j["ok"] = c.ok;
  j["duration_ms"] = c.duration_ms;
  j["model"] = text::nullable(c.model);
  j["route"] = text::nullable(c.route);
  j["sent"] = text::nullable(c.sent);
  j["response"] = text::nullable(c.response);
  j["error"] = text::nullable(c.error);
  j["redacted"] = c.redacted;
}

bool in_domain(std::string_view host, std::string_view domain) {
  host = host.substr(0, host.find(':'));
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

Result<DebugCall> debug_log(Store& store, const NewDebugCall& call, std::string_view cloud_domain) {
  const bool redacted = call.host && in_domain(*call.host, cloud_domain);
  DebugCall row{
      .at = text::iso_long(rt::clock().now()),
      .kind = call.kind,
      .method = call.method,
      .path = call.path,
      .host = call.host,
      .status = call.status,
      .ok = call.ok,
      .duration_ms = call.duration_ms,
      .model = call.model,
      .route = call.route,
      .sent = redacted ? std::nullopt : call.sent,
      .response = redacted ? std::nullopt : call.response,
      .error = call.error,
      .redacted = redacted,
  };

  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  // One write transaction for the three statements: the debug log's
  // connection waits for SQLite's write lock once per call, not three times,
  // and the ring is never seen over its cap.
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  auto inserted = conn.run(kInsert, row.at, row.kind, row.method, row.path, row.host, row.status, row.ok,
                           row.duration_ms, row.model, row.route, row.sent, row.response, row.error, row.redacted);
  if (!inserted) return fail(inserted.error());
  row.id = conn.last_insert_rowid();
  // A failed prune or expiry undoes only its own statement: the row is
  // committed all the same, and the failure answered after it.
  Result<std::int64_t> trimmed = conn.run(kPrune, row.kind, DEBUG_CALL_CAP);
  if (trimmed) trimmed = conn.run(kExpire, debug_call_cutoff());
  if (!trimmed && !conn.in_transaction()) return fail(trimmed.error());  // SQLite rolled the write back
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  if (!trimmed) return fail(trimmed.error());
  return row;
}

Result<std::vector<DebugCall>> debug_calls(Store& store, std::string_view kind, std::int64_t limit) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(kOfKind);
  if (!st) return fail(st.error());
  st->bind_all(kind, limit);
  std::vector<DebugCall> out;
  auto walked = st->rows([&](const Stmt& row) { out.push_back(read_call(row)); });
  if (!walked) return fail(walked.error());
  return out;
}

Result<std::optional<ModelCall>> last_model_call(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(kLastModel);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<ModelCall>{};
  return ModelCall{.model = st->text(0).value_or(""), .at = st->text(1).value_or("")};
}

Result<std::int64_t> forget_debug_calls(Store& store) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  return guard->conn().run("DELETE FROM debug_calls");
}

Result<std::int64_t> expire_debug_calls(Store& store, std::string_view cutoff) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  return guard->conn().run(kExpire, cutoff);
}

std::string debug_call_cutoff() { return text::iso_long(rt::clock().now() - std::chrono::seconds(86'400)); }

}  // namespace ovel::store
