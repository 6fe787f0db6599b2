// Pieces shared by the mail readers: the account clause of a scoped
// statement, and the column reads SQLite's own conversions do not cover.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite.h"
#include "text/result.h"

namespace ovel::store::row {

// The account clause of a scoped statement whose scope is bound to ?param:
// "{column} = ?{param}" with a scope, "?{param} IS NULL" (true, with the
// NULL bound) without one. The statement text differs with the scope rather
// than reading "(?N IS NULL OR account = ?N)", which no index can serve: with
// it every scoped read would walk all accounts' mail.
std::string account_is(const std::optional<std::string>& scope, std::string_view column, int param);

// A NULL where the schema promises text is a failure of the read, never an
// empty value, so a damaged row surfaces instead of showing as a message
// from nobody.
// Column `col` of the current row as text; a NULL fails, naming the column.
[[nodiscard]] Result<std::string> required_text(const Stmt& st, int col);

// True when the column is neither NULL nor 0 (Stmt::flag answers NULL as
// none; the flags of a mail record read NULL as false).
inline bool flag(const Stmt& st, int col) { return st.flag(col).value_or(false); }

}  // namespace ovel::store::row
