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

}  // namespace ovel::store::detail
