// The shape of every scoped read: one reader for both the account scope and
// the read's own statements, so the scope and the rows come from one snapshot
// and neither waits for the writer's lock.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "store/mail/accounts.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store::detail {

// fn(Conn&, const std::optional<std::string>& scope) on a reader; a failure
// to take the reader or to resolve the scope is answered instead.
template <class F>
auto with_scope(Store& store, F&& fn) -> decltype(fn(std::declval<Conn&>(), std::optional<std::string>{})) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto scope = mail_account(reader->conn());
  if (!scope) return fail(scope.error());
  return std::forward<F>(fn)(reader->conn(), *scope);
}

// The account every message of the index is of, when they are all of one
// (one mailbox, the usual case): an account test on them then tests nothing.
// None when the index holds several accounts or no message. Two lookups at
// the ends of the account index.
inline Result<std::optional<std::string>> sole_account(Conn& conn) {
  auto st = conn.prepare("SELECT (SELECT MIN(account) FROM messages), (SELECT MAX(account) FROM messages)");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row || st->is_null(0) || st->text(0) != st->text(1)) return std::optional<std::string>{};
  return st->text(0);
}

}  // namespace ovel::store::detail
