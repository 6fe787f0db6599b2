// The shape of every scoped read: resolve the account scope in its own hold
// of the lock (the lock is not re-entrant), then take the lock once for the
// read's own statements.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "store/mail/accounts.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store::detail {

// fn(Conn&, const std::optional<std::string>& scope) under the lock; a
// failure to resolve the scope or to take the lock is answered instead.
template <class F>
auto with_scope(Store& store, F&& fn) -> decltype(fn(std::declval<Conn&>(), std::optional<std::string>{})) {
  auto scope = mail_account(store);
  if (!scope) return fail(scope.error());
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  return std::forward<F>(fn)(guard->conn(), *scope);
}

}  // namespace ovel::store::detail
