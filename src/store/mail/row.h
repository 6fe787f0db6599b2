// Column reads shared by the mail readers: the ones SQLite's own conversions
// do not cover. A NULL where the schema promises text is a failure of the
// read, never an empty value, so a damaged row surfaces instead of showing
// as a message from nobody.
#pragma once

#include <string>

#include "store/sqlite.h"
#include "text/result.h"

namespace ovel::store::row {

// Column `col` of the current row as text; a NULL fails, naming the column.
[[nodiscard]] Result<std::string> required_text(const Stmt& st, int col);

// True when the column is neither NULL nor 0 (Stmt::flag answers NULL as
// none; the flags of a mail record read NULL as false).
inline bool flag(const Stmt& st, int col) { return st.flag(col).value_or(false); }

}  // namespace ovel::store::row
