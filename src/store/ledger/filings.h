// Task filing records: which cloud task was filed for which obligation, by
// whom, and whether the filing was undone.
//
// The record is the `task_filings` table (one row per task id; the table and
// its upgrade are store/schema/filing.h) together with the obligation's own
// promotion columns. Writers are the founder's promotion (mark_promoted,
// detail.h, "person"), the filing run ("ovel" for a task it created,
// "ovel_link" for one it linked) and the undo; the two here that write run
// in one transaction each, so the promotion and the filing row never
// disagree. An undone row stays for good: it keeps its obligation out of later
// filing runs and, for "ovel", counts toward the per-day cap.
//
// A link never takes over the founder's claim on a task. Linking an obligation
// to a task whose standing filing is the founder's promotes the obligation and
// leaves the founder's row as it is, so the task still reads "person"; and
// undoing a link clears the promotion of the link's own obligation only,
// where undoing any other filing clears every obligation promoted to the task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/ledger/decisions.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

class FiledBy {
 public:
  enum Value : std::uint8_t { person, ovel, ovel_link };

  constexpr FiledBy(Value value) : value_(value) {}  // NOLINT: implicit by design

  // The stored text: "ovel" and "ovel_link" are the assistant's; any other
  // text reads as person.
  static FiledBy read(std::string_view stored);
  std::string_view name() const;  // "person", "ovel", "ovel_link"
  constexpr Value value() const { return value_; }
  friend constexpr bool operator==(FiledBy, FiledBy) = default;

 private:
  Value value_;
};

// One row of task_filings.
struct TaskFiling {
  std::string task_id;
  ObligationId obligation_id;
  FiledBy filed_by = FiledBy::person;
  std::optional<std::string> filed_version;  // the created task's updated_at; none for person and links
  std::string at;
  std::optional<std::string> undone_at;
  std::optional<std::string> undone_reason;  // "person" or "ovel:conditional"

  friend bool operator==(const TaskFiling&, const TaskFiling&) = default;
};

// A standing filing of the assistant, with what the filing run needs to
// reconsider it.
struct OvelFiling {
  std::string task_id;
  ObligationId obligation_id;
  FiledBy filed_by = FiledBy::ovel;  // ovel or ovel_link
  std::optional<std::string> filed_version;
  std::string action_text;
  std::string evidence_quote;
  bool person_ruled = false;  // the decision log holds a readable person ruling

  friend bool operator==(const OvelFiling&, const OvelFiling&) = default;
};

// The obligation a task was filed for, and who filed it as stored ("person"
// when the task has no filing row).
struct TaskObligation {
  ObligationId obligation_id;
  std::string filed_by;

  friend bool operator==(const TaskObligation&, const TaskObligation&) = default;
};

// Records the filing of `task_id` for the obligation, stamped now_iso().
// False, with nothing written, when the obligation already names a task or
// does not exist (the caller treats it as filed already). Otherwise the
// obligation names the task and the task's row is replaced whole, undone state
// included, except for the link onto the founder's standing row (see above).
//
// The Store& form runs in a transaction of its own. The Conn& form runs in the
// caller's open transaction (a pass that holds the lock with its stop token),
// which must roll back on a failure so that the two tables agree.
[[nodiscard]] Result<bool> record_filing(Conn& conn, const ObligationId& id, std::string_view task_id,
                                         FiledBy filed_by, std::optional<std::string_view> filed_version);
[[nodiscard]] Result<bool> record_filing(Store& store, const ObligationId& id, std::string_view task_id,
                                         FiledBy filed_by, std::optional<std::string_view> filed_version);

// Undoes the task's filing with `reason`: clears the promotions it carried
// (see above) and stamps undone_at and the reason on a row not yet undone; a
// second undo keeps the first time and reason. Succeeds when no row matches,
// still clearing every promotion to the task. The decision log is untouched.
// Transactions as for record_filing.
[[nodiscard]] Status undo_filing(Conn& conn, std::string_view task_id, std::string_view reason);
[[nodiscard]] Status undo_filing(Store& store, std::string_view task_id, std::string_view reason);

// The task's row, or none.
[[nodiscard]] Result<std::optional<TaskFiling>> task_filing(Store& store, std::string_view task_id);

// The "ovel" filings recorded at or after `since` (RFC 3339, compared as
// text), undone ones included; links and the founder's are not counted.
[[nodiscard]] Result<std::uint64_t> ovel_filings_since(Store& store, std::string_view since);

// The assistant's standing filings, oldest first: not undone, and the
// obligation still names the row's task. The decision reads that set
// person_ruled each take a reader of their own after the select, so a ruling
// written in between may or may not show.
[[nodiscard]] Result<std::vector<OvelFiling>> ovel_filings_standing(Store& store);

// The obligation promoted to the task (the last promoted of several), or
// none when no obligation names it.
[[nodiscard]] Result<std::optional<TaskObligation>> obligation_for_task(Store& store, std::string_view task_id);

}  // namespace ovel::store
