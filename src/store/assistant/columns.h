// The one column read the assistant tables' readers share.
#pragma once

#include <string>

#include "store/sqlite.h"

namespace ovel::store::assistant {

// A column the schema declares NOT NULL, as text. NULL cannot be stored
// there; should a damaged file hold one anyway, it reads as the empty text
// rather than failing the whole list it stands in.
inline std::string stored_text(const Stmt& row, int col) { return row.text(col).value_or(std::string()); }

}  // namespace ovel::store::assistant
