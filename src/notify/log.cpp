// The notification log over the `notifications` table.
#include "notify/log.h"

#include "store/sqlite.h"

namespace ovel::notify {

// Writes and reads the rows of the notifications table and turns a row that was read into JSON.
// The writing functions hold the store's lock for the whole call, while history() goes through a
// reader. log() returns the id by which set_delivery() and mark_opened() later find the row. Store
// errors come back as failures, which keeps them apart from an ignored insert or an unchanged row.
void to_json(text::Json& j, const Logged& l) {
  j = text::Json::object();
  j["id"] = l.id;
  j["at"] = l.at;
  j["kind"] = l.kind;
  j["title"] = l.title;
  j["body"] = l.body;
  j["why"] = l.why;
  j["urgent"] = l.urgent;
  j["delivery"] = l.delivery;
  j["target"] = l.target;
  j["opened_at"] = l.opened_at ? text::Json(*l.opened_at) : text::Json(nullptr);
}

Result<std::optional<std::int64_t>> log(store::Store& store, const Row& row) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  store::Conn& conn = guard->conn();
  auto n = conn.run(
      "INSERT OR IGNORE INTO notifications (at, kind, title, body, why, urgent, delivery, target, message_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      row.at, row.kind, row.title, row.body, row.why, row.urgent, row.delivery, row.target, row.message_id);
  if (!n) return fail(n.error());
  // Zero rows means the insert was ignored. This must be settled before the id is read, because
  // last_insert_rowid() would then still give the id of an earlier insert on the connection.
  if (*n == 0) return std::optional<std::int64_t>();
  auto id = conn.scalar<std::int64_t>("SELECT last_insert_rowid()");
  if (!id) return fail(id.error());
  return *id;
}

Status set_delivery(store::Store& store, std::int64_t id) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  auto n = guard->conn().run("UPDATE notifications SET delivery = 'failed' WHERE id = ?1", id);
  if (!n) return fail(n.error());
  return {};
}

Result<bool> mark_opened(store::Store& store, std::int64_t id, std::string_view at) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  // The IS NULL test keeps the first opening time: a second call for the same id changes no row
  // and returns false.
  auto n = guard->conn().run("UPDATE notifications SET opened_at = ?2 WHERE id = ?1 AND opened_at IS NULL", id, at);
  if (!n) return fail(n.error());
  return *n > 0;
}

Result<std::vector<Logged>> history(store::Store& store, std::size_t limit) {
  std::vector<Logged> out;
  if (limit == 0) return out;
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto stmt = reader->conn().prepare(
      "SELECT id, at, kind, title, body, why, urgent, delivery, target, opened_at FROM notifications "
      "ORDER BY id DESC LIMIT ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, static_cast<std::int64_t>(limit));
  auto walked = stmt->rows([&](const store::Stmt& r) -> Status {
    auto id = r.int64(0);
    auto at = r.text(1), kind = r.text(2), title = r.text(3), body = r.text(4), why = r.text(5);
    auto urgent = r.int64(6);
    auto delivery = r.text(7), target = r.text(8);
    if (!id || !at || !kind || !title || !body || !why || !urgent || !delivery || !target)
      return fail("a notification row could not be read");
    // opened_at is passed on as read, outside the check above, because it is empty until the
    // notice is opened.
    out.push_back(Logged{*id, *at, *kind, *title, *body, *why, *urgent != 0, *delivery, *target, r.text(9)});
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

}  // namespace ovel::notify
