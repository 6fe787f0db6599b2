// The founder's undo of one filing (see undo.h).
#include "filing_run/undo.h"

#include <array>

#include "filing_run/run.h"
#include "filing_run/sentences.h"
#include "store/ledger/filings.h"

namespace ovel::filing {
namespace {

// Undoes one filing at the founder's request, changing the list first where needed and the ledger
// last. undo rules out filings that are missing, already undone or the founder's own, then unlinks
// or dismisses, and undone_as writes the ledger and passes the outcome on. These words are indexed
// by the number of the Undone value, so their order must follow that enum.
constexpr std::array<std::string_view, 3> kUndoneWords = {"removed", "already_closed", "unlinked"};

Result<Undone> undone_as(store::Store& store, std::string_view task_id, Undone outcome) {
  auto undone = store::undo_filing(store, task_id, kPersonReason);
  if (!undone) return fail(undone.error());
  return outcome;
}

}  // namespace

std::string_view word(Undone undone) { return kUndoneWords[static_cast<std::size_t>(undone)]; }
void to_json(text::Json& j, Undone undone) { j = word(undone); }

Result<Undone> undo(store::Store& store, Desk& desk, std::string_view task_id, std::stop_token stop) {
  auto filing = store::task_filing(store, task_id);
  if (!filing) return fail(filing.error());
  if (!*filing) return fail(std::string(sentence::kNotOvels));
  const store::TaskFiling& f = **filing;
  if (f.undone_at) return fail(std::string(sentence::kAlreadyUndone));
  if (f.filed_by == store::FiledBy::person) return fail(std::string(sentence::kFoundersOwn));
  if (f.filed_by == store::FiledBy::ovel_link) return undone_as(store, task_id, Undone::unlinked);

  auto task = desk.task(task_id, stop);
  if (!task) return fail(task.error());
  // Tested before the version, so a closed task counts as already_closed even when its updated_at
  // has moved.
  if (task->closed()) return undone_as(store, task_id, Undone::already_closed);
  if (!f.filed_version || *f.filed_version != task->updated_at) return fail(std::string(sentence::kChangedSince));
  auto dismissed = desk.dismiss(task_id, *f.filed_version, stop);
  if (!dismissed) {
    if (dismissed.error().kind == DismissError::Changed) return fail(std::string(sentence::kChangedSince));
    return fail(dismissed.error().sentence);
  }
  // Reached only once the list has accepted the dismissal; a refused one leaves the filing
  // standing.
  return undone_as(store, task_id, Undone::removed);
}

}  // namespace ovel::filing
