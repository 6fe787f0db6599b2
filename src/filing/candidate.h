// One obligation that the filing run may put on the task list, with every
// fact its rules read. The store reads the candidates
// (store/ledger/filing_asks.h); the rules that choose among them, match them
// to tasks and word their tasks are pure and live in this module.
#pragma once

#include <optional>
#include <string>

#include "obligations/standing.h"

namespace ovel::filing {

// One obligation that may be filed: the founder's to answer, not on the task
// list, its evidence received inside the window. Closed ones and those a
// person ruled on come back too; `standing` and `person_ruled` tell.
struct Candidate {
  std::string id;
  std::string chain_id;
  std::string action_text;
  std::string owed_by;
  std::string ball_in_court;  // always "me"
  std::string addressed;      // "unknown" when the column is NULL
  std::string from_email;
  std::string received_at;
  std::string evidence_quote;
  std::optional<std::string> due_at;
  std::optional<obligations::Standing> standing;  // none: no readable decision
  std::optional<std::string> from_name;
  std::optional<std::string> noise_class;
  std::optional<std::string> direction;
  std::optional<std::string> subject;
  double confidence = 0;
  bool person_ruled = false;           // a ruling with source person
  bool correspondent = false;          // the founder wrote to the sender
  bool conversation_has_task = false;  // another obligation of the chain has a task
  bool sender_has_task = false;        // another of the sender's (any case) promoted since the window start
  bool same_ask_has_task = false;      // the same ask is already on the task list
  bool refused = false;                // a filing of it was undone

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

}  // namespace ovel::filing
