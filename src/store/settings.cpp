// The settings table and pass bookkeeping (see settings.h).
#include "store/settings.h"

#include "store/keys.h"

namespace ovel::store {
namespace {

// Stores text values by key in sync_state and builds the background passes' records from such
// rows. The functions taking a Conn each run one statement on a connection the caller already
// holds; those taking a Store obtain the lock or a reader first and then delegate to them.
// pass_ran instead keeps one lock and one transaction around several Conn calls, so that its rows
// change together.
constexpr std::string_view kUpsert =
    "INSERT INTO sync_state (key, value, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

// Only nullopt deletes: a present but empty string goes through sync_set and is stored as an empty
// value.
Status set_or_delete(Store& store, std::string_view key, const std::optional<std::string>& value) {
  if (value) return sync_set(store, key, *value);
  return sync_delete(store, key);
}

}  // namespace

Result<std::optional<std::string>> read_state(Conn& conn, std::string_view key) {
  auto st = conn.prepare("SELECT value FROM sync_state WHERE key = ?1");
  if (!st) return fail(st.error());
  st->bind(1, key);
  auto row = st->step();
  if (!row) return fail(row.error());
  // No row is a success holding nullopt, which keeps an absent key distinct from the NULL failure
  // below.
  if (!*row) return std::optional<std::string>{};
  auto value = st->text(0);
  if (!value) return fail("sync_state.value is NULL for key " + std::string(key));
  return value;
}

Status write_state(Conn& conn, std::string_view key, std::string_view value, std::string_view updated_at) {
  auto n = conn.run(kUpsert, key, value, updated_at);
  if (!n) return fail(n.error());
  return {};
}

Status delete_state(Conn& conn, std::string_view key) {
  auto n = conn.run("DELETE FROM sync_state WHERE key = ?1", key);
  if (!n) return fail(n.error());
  return {};
}

Result<std::optional<std::string>> sync_get(Store& store, std::string_view key) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return read_state(reader->conn(), key);
}

Status sync_set(Store& store, std::string_view key, std::string_view value, std::stop_token stop) {
  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  // The stamp is taken once the lock is held, so time spent waiting for it does not make
  // updated_at older than the write.
  return write_state(guard->conn(), key, value, now_iso());
}

Status sync_delete(Store& store, std::string_view key) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  return delete_state(guard->conn(), key);
}

Status pass_ran(Store& store, std::string_view name, std::string_view at, std::string_view said, bool ok,
                bool more, std::optional<std::string_view> mail_seen) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  // Declared after the guard, so it is destroyed first: an early return below rolls back while the
  // lock is still held.
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  const std::string stamp = now_iso();
  const std::pair<std::string, std::string_view> rows[] = {
      {key::pass(name, "at"), at},
      {key::pass(name, "said"), said},
      {key::pass(name, "ok"), ok ? "1" : "0"},
      {key::pass(name, "more"), more ? "1" : "0"},
  };
  for (const auto& [key, value] : rows) {
    if (auto s = write_state(conn, key, value, stamp); !s) return s;
  }
  const std::string seen = key::pass(name, "mail_seen");
  if (auto s = mail_seen ? write_state(conn, seen, *mail_seen, stamp) : delete_state(conn, seen); !s) return s;
  // Only a run that did its job has read the mail it started from; a failed
  // one leaves the mark of the last that did.
  const std::string read = key::pass(name, "mail_read");
  // If a run succeeds with mark A and the next fails with mark B, mail_seen is B and mail_read
  // stays A. A success without a mark deletes both.
  if (ok) {
    if (auto s = mail_seen ? write_state(conn, read, *mail_seen, stamp) : delete_state(conn, read); !s) return s;
  }
  // Inside the transaction, so the began mark disappears only if the outcome rows are committed
  // with it.
  if (auto s = delete_state(conn, key::pass(name, "began")); !s) return s;
  return tx->commit();
}

Result<std::optional<PassSaid>> pass_last_said(Store& store, std::string_view name) {
  auto said = sync_get(store, key::pass(name, "said"));
  if (!said) return fail(said.error());
  // The said row alone decides whether the pass has reported; an empty text still counts.
  if (!*said) return std::optional<PassSaid>{};
  auto ok = sync_get(store, key::pass(name, "ok"));
  if (!ok) return fail(ok.error());
  return PassSaid{std::move(**said), *ok != std::optional<std::string>("0")};
}

Result<bool> pass_wants_another(Store& store, std::string_view name) {
  auto more = sync_get(store, key::pass(name, "more"));
  if (!more) return fail(more.error());
  // An absent row compares unequal to "1" and gives false, whereas an absent ok row reads as true
  // in pass_last_said.
  return *more == std::optional<std::string>("1");
}

Status set_claude_bin_setting(Store& store, const std::optional<std::string>& path) {
  return set_or_delete(store, key::kClaudeBin, path);
}

Status set_global_claude_model(Store& store, const std::optional<std::string>& model) {
  return set_or_delete(store, key::kGlobalClaudeModel, model);
}

}  // namespace ovel::store
