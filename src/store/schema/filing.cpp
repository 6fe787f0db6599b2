// The filing table's step of the index migration (see filing.h).
#include "store/schema/filing.h"

#include "store/schema/ledger_tables.h"

namespace ovel::filing {

Status migrate(store::Conn& conn) {
  if (auto s = conn.exec(store::schema::kTaskFilings); !s) return s;
  // Creation leaves an existing table as it is, and its definition omits this column, so a freshly
  // created table also finds no row here and goes on to the ALTER.
  auto present = conn.scalar<std::int64_t>(
      "SELECT 1 FROM pragma_table_info('task_filings') WHERE name = 'undone_reason'");
  if (!present) return fail(present.error());
  if (*present) return {};
  auto added = conn.exec("ALTER TABLE task_filings ADD COLUMN undone_reason TEXT");
  if (!added && added.error().find("duplicate column") == std::string::npos) return added;
  return {};
}

}  // namespace ovel::filing
