// The filing run's pure rules over the task list: a task as the list reports
// it, which task an obligation matches, the task to create for one, and the
// report of a run with its one-line summary.
//
// new_task answers the cloud's request record, one of the cloud's task
// records kept in the vocabulary below this module (vocabulary/cloud_tasks.h);
// the cloud module itself is not used here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vocabulary/cloud_tasks.h"
#include "filing/candidate.h"
#include "filing/choose.h"

namespace ovel::filing {

// One task of the list, with the fields filing reads.
struct ServerTask {
  std::string id;
  std::string title;
  std::string status;
  std::string created_at;
  std::string updated_at;  // the version a change is checked against
  std::optional<std::string> source;

  // "done" or "dismissed", exactly.
  bool closed() const { return status == "done" || status == "dismissed"; }

  friend bool operator==(const ServerTask&, const ServerTask&) = default;
};

ServerTask server_task(const cloud::TaskListItem& item);

// The task of `tasks` that the candidate matches: the same obligation by its
// title, or (for a task not typed by hand, created from one day before to
// three days after the evidence) two topic words shared with the action and
// subject. Open tasks before closed ones, then the latest created first;
// none when nothing matches. The pointer is into `tasks`.
const ServerTask* match_task(const Candidate& candidate, std::span<const ServerTask> tasks);

// The task to create for the candidate under the id: its title from the
// action, the sender's display name and the subject; the date of its due
// instant; no description, no priority.
cloud::NewTask new_task(const Candidate& candidate, std::string id);

// The date part of a due instant: its first ten bytes when they are whole
// characters (the text itself at exactly ten bytes); else none.
std::optional<std::string> due_date(const std::optional<std::string>& due_at);

// The held candidates counted per reason word, in ascending order of the word.
using Tally = std::vector<std::pair<std::string, std::uint64_t>>;
Tally tally(std::span<const std::pair<const Candidate*, Held>> held);

struct Report {
  Tally held;
  std::uint64_t considered = 0;  // candidates read
  std::uint64_t added = 0;       // tasks created and recorded
  std::uint64_t matched = 0;     // obligations linked to a task already there
  std::uint64_t taken_back = 0;  // standing filings taken back before the run

  // "took back 1 task Ovel should not have added, added 2 to your tasks,
  // matched 1 already there"; empty when all three counts are 0.
  std::string says() const;

  friend bool operator==(const Report&, const Report&) = default;
};

}  // namespace ovel::filing
