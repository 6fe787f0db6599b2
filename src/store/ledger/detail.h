// One obligation by its id: the entry with its standing, the sender of its
// evidence message, and the mark that the founder promoted it to a task.
//
// None of these is limited to an account namespace: an id names one
// obligation wherever it lives. The decision history alone is decisions()
// (decisions.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/ledger/entries.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// The sender side of an obligation's evidence message, as the mail pass
// stored it.
struct EvidenceSender {
  std::string from_email;
  std::optional<std::string> from_name;
  std::optional<std::string> direction;
  std::optional<std::string> to_emails;  // the stored list, one address a line

  friend bool operator==(const EvidenceSender&, const EvidenceSender&) = default;
};

// The obligation as a ledger entry graded against now_iso(), with its
// standing; none when no obligation has the id. The row and the standing are
// two reads with their own holds: a decision written between them is part of
// the standing answered. The standing read's failure is answered instead of
// the entry.
[[nodiscard]] Result<std::optional<LedgerEntry>> obligation(Store& store, const ObligationId& id);

// None when the obligation does not exist or its evidence message is no
// longer in the index.
[[nodiscard]] Result<std::optional<EvidenceSender>> evidence_sender(Store& store, const ObligationId& id);

// The founder promoted the obligation to the cloud task `task_id` (created
// before this is called): the obligation names the task (an earlier promotion
// is overwritten; an id that names nothing changes nothing and is no error),
// and the task's filing row becomes the founder's, filed_by "person" without
// version or undo marks, whatever filed it before. A filing row of a task the
// obligation named before is left as it was.
//
// Both statements run under one hold of the lock but not in one transaction,
// on purpose: the task already exists in the cloud, so when the filing row
// cannot be written the promotion stays, and the ledger reads a promotion
// without a filing row as the founder's all the same.
[[nodiscard]] Status mark_promoted(Store& store, const ObligationId& id, std::string_view task_id);

}  // namespace ovel::store
