// A quest as the index keeps it and the front end sees it, the record of one
// finished run, the fields of a quest about to be created, and the verdict a
// run ends with.
//
// A quest is a goal the founder hands over and walks away from; it is worked
// one run at a time, each run starting from the baton the previous one left.
// Everything here is a plain value: no storage, no clock, no shared state.
//
// JSON forms: every key always present, an absent value written as null.
//   Quest:    id, account, title, goal, doneWhen, folder, status, reason,
//             baton, runs, failures, spentMs, budgetMs, maxRuns, nextAt,
//             leasedUntil, createdAt, updatedAt, finishedAt, live
//   QuestRun: n, startedAt, finishedAt, ms, outcome, excerpt
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent_run/baton.h"
#include "text/json_record.h"

namespace ovel::quests {

// A quest's status, in this order; written as the lower-case word.
enum class Status : std::uint8_t { running, paused, stuck, done, stopped };

constexpr auto json_variant_names(text::Tag<Status>) {
  return std::array<std::string_view, 5>{"running", "paused", "stuck", "done", "stopped"};
}

// "running", "paused", "stuck", "done" or "stopped".
std::string_view status_text(Status status);
// The exact words "paused", "stuck", "done" and "stopped" give those; any
// other text ("running", "Paused", "", "weird") gives running, so a row with
// a status this version does not know still reads and can be paused.
Status status_from_text(std::string_view text);
// Done and stopped: no command moves a quest out of them.
constexpr bool is_terminal(Status status) { return status == Status::done || status == Status::stopped; }

struct Quest {
  std::string id;
  std::string account;
  std::string title;
  std::string goal;
  std::optional<std::string> done_when;
  std::string folder;  // absolute; the only record of where the quest works
  Status status = Status::running;
  std::optional<std::string> reason;
  std::optional<agent_run::Baton> baton;  // from the last run that did not fail
  std::uint32_t runs = 0;
  std::uint32_t failures = 0;  // failed runs in a row, ending with the last run
  std::uint64_t spent_ms = 0;
  std::optional<std::uint64_t> budget_ms;  // none: no time budget
  std::uint32_t max_runs = 0;
  std::optional<std::string> next_at;
  std::optional<std::string> leased_until;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> finished_at;
  // A run task of this quest was under way when the record was read.
  bool live = false;

  friend bool operator==(const Quest&, const Quest&) = default;
};

constexpr auto json_shape(text::Tag<Quest>) {
  using text::member;
  return text::shape<Quest>(
      "Quest", member("id", &Quest::id), member("account", &Quest::account), member("title", &Quest::title),
      member("goal", &Quest::goal), member("doneWhen", &Quest::done_when), member("folder", &Quest::folder),
      member("status", &Quest::status), member("reason", &Quest::reason), member("baton", &Quest::baton),
      member("runs", &Quest::runs), member("failures", &Quest::failures), member("spentMs", &Quest::spent_ms),
      member("budgetMs", &Quest::budget_ms), member("maxRuns", &Quest::max_runs),
      member("nextAt", &Quest::next_at), member("leasedUntil", &Quest::leased_until),
      member("createdAt", &Quest::created_at), member("updatedAt", &Quest::updated_at),
      member("finishedAt", &Quest::finished_at), member("live", &Quest::live));
}

// One recorded run of a quest.
struct QuestRun {
  std::uint32_t n = 0;  // within its quest, from 1
  std::string started_at;
  std::string finished_at;
  std::uint64_t ms = 0;
  std::string outcome;  // "continue", "done", "stuck" or "failed", as stored
  std::optional<std::string> excerpt;

  friend bool operator==(const QuestRun&, const QuestRun&) = default;
};

constexpr auto json_shape(text::Tag<QuestRun>) {
  using text::member;
  return text::shape<QuestRun>("QuestRun", member("n", &QuestRun::n), member("startedAt", &QuestRun::started_at),
                               member("finishedAt", &QuestRun::finished_at), member("ms", &QuestRun::ms),
                               member("outcome", &QuestRun::outcome), member("excerpt", &QuestRun::excerpt));
}

// A quest about to be created. It is stored running and due at `created_at`.
struct NewQuest {
  std::string id;
  std::string account;
  std::string title;
  std::string goal;
  std::optional<std::string> done_when;
  std::string folder;
  std::optional<std::uint64_t> budget_ms;
  std::uint32_t max_runs = 0;
  std::string created_at;
};

// What was decided about one run: it goes on, the goal is met, or it needs
// the founder, each with the baton the run left; or it failed, with why.
struct Continue {
  agent_run::Baton baton;
};
struct Done {
  agent_run::Baton baton;
};
struct Stuck {
  agent_run::Baton baton;
};
struct Failed {
  std::string reason;
};
using Verdict = std::variant<Continue, Done, Stuck, Failed>;

// "continue", "done", "stuck" or "failed": the run's stored outcome.
std::string_view outcome_text(const Verdict& verdict);
// The run's baton; null for a failed run.
const agent_run::Baton* baton_of(const Verdict& verdict);

}  // namespace ovel::quests
