// The founder's undo of one filing of the assistant's.
//
// Only the assistant's own, standing filings can be undone: a link is
// dropped and its task left alone; a created task is dismissed on the list
// only while the founder has not changed it since it was filed (else the
// task is the founder's and the undo is refused). Every refusal is a sentence
// for the founder, and a refusal changes nothing.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string_view>

#include "filing_run/desk.h"
#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::filing {

// In JSON the bare word: "removed", "already_closed", "unlinked".
enum class Undone : std::uint8_t {
  removed,         // the task was dismissed and the filing undone
  already_closed,  // the task was done or dismissed already; the filing undone
  unlinked,        // the filing only linked a task; the link undone, the task untouched
};

std::string_view word(Undone undone);
void to_json(text::Json& j, Undone undone);

// Undoes the task's filing with the reason "person".
[[nodiscard]] Result<Undone> undo(store::Store& store, Desk& desk, std::string_view task_id,
                                  std::stop_token stop = {});

}  // namespace ovel::filing
