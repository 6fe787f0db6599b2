// Column reads shared by the mail readers (see row.h).
#include "store/mail/row.h"

#include <fmt/format.h>

namespace ovel::store::row {

std::string account_is(const std::optional<std::string>& scope, std::string_view column, int param) {
  if (scope) return fmt::format("{} = ?{}", column, param);
  return fmt::format("?{} IS NULL", param);
}

Result<std::string> required_text(const Stmt& st, int col) {
  auto value = st.text(col);
  if (!value) return fail(fmt::format("NULL in column {} ({}) where text is required", col, st.column_name(col)));
  return std::move(*value);
}

}  // namespace ovel::store::row
