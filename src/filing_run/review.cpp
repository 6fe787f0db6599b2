// The review of the assistant's standing filings (see run.h).
#include <cstdio>

#include <fmt/format.h>

#include "filing_run/run.h"
#include "filing_run/sentences.h"
#include "obligations/clauses.h"
#include "store/ledger/filings.h"

namespace ovel::filing {
namespace {

// Walks the standing filings and takes back those whose ask now reads as conditional. retract
// picks the filings and keeps the count, while take_back decides for each whether the list must be
// changed before the ledger's claim is undone. Desk trouble is printed and counts as not taken
// back; a store error travels up and ends the walk.
void line(std::string_view form, std::string_view sentence) {
  fmt::print(stderr, "{}\n", fmt::format(fmt::runtime(form), sentence));
}

// Whether the filing was taken back; a failed undo is the error.
Result<bool> take_back(store::Store& store, Desk& desk, const store::OvelFiling& f, std::stop_token stop) {
  const auto undo = [&]() -> Result<bool> {
    auto undone = store::undo_filing(store, f.task_id, kConditionalReason);
    if (!undone) return fail(undone.error());
    return true;
  };
  if (f.filed_by == store::FiledBy::ovel_link) return undo();
  if (f.filed_by != store::FiledBy::ovel) return false;

  auto task = desk.task(f.task_id, stop);
  if (!task) {
    line(sentence::kCouldNotReadTask, task.error());
    return false;
  }
  // With no dismissal made, the task stays on the list and only the claim goes. A filing without a
  // recorded version cannot be compared, so it is treated like a changed one.
  if (task->closed() || !f.filed_version || *f.filed_version != task->updated_at) return undo();
  auto dismissed = desk.dismiss(f.task_id, *f.filed_version, stop);
  if (!dismissed && dismissed.error().kind == DismissError::Failed) {
    line(sentence::kCouldNotTakeBack, dismissed.error().sentence);
    return false;
  }
  return undo();  // dismissed, or changed meanwhile: the task is the founder's
}

}  // namespace

Result<std::uint64_t> retract(store::Store& store, Desk& desk, std::stop_token stop) {
  auto standing = store::ovel_filings_standing(store);
  if (!standing) return fail(standing.error());
  std::uint64_t taken = 0;
  for (const store::OvelFiling& f : *standing) {
    // Only filings really taken back count, so skipped or unreadable ones do not use up the limit.
    if (taken >= kTakenBackPerRun) break;
    if (f.person_ruled) continue;
    if (obligations::conditional(f.evidence_quote, f.action_text) == obligations::Condition::Unconditional) continue;
    auto back = take_back(store, desk, f, stop);
    if (!back) return fail(back.error());
    taken += *back ? 1 : 0;
  }
  return taken;
}

}  // namespace ovel::filing
