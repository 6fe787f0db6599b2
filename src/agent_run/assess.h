// Judging one finished agent run from what it wrote and the tools it called:
// its status line, its hand-over sections, and the verdict the task loop
// acts on (go on by itself, ask the founder, or stop).
//
// A run ends with a baton, Markdown sections headed "## What I did",
// "## What I found", "## Blocked on" and "## Next Action", and optionally a
// status line "TASK: DONE" / "TASK: NEEDS_YOU" / "TASK: BLOCKED". Headings
// match in any letter case, wherever they stand in the text (a model often
// writes one mid-sentence); a section runs to the next line that begins with
// "##" ("###" included). Status lines are read from the last one back and
// never appear in a section or in the work shown.
//
// Everything here is pure: no store, no clock, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_run/baton.h"
#include "text/json_record.h"

namespace ovel::agent_run {

// The status a run declares on its "TASK:" line.
enum class Status : std::uint8_t { done, needs_you, blocked };

constexpr auto json_variant_names(text::Tag<Status>) {
  return std::array<std::string_view, 3>{"done", "needs_you", "blocked"};
}

// One tool call as the run reported it.
struct ToolCall {
  std::string name;
  bool ok = false;
};

constexpr auto json_shape(text::Tag<ToolCall>) {
  return text::shape<ToolCall>("ToolCall", text::member("name", &ToolCall::name), text::member("ok", &ToolCall::ok));
}

// One finished run: its tool calls in order, its text, and its failure.
struct Outcome {
  std::vector<ToolCall> tools;
  std::string text;
  std::optional<std::string> error;
};

constexpr auto json_shape(text::Tag<Outcome>) {
  return text::shape<Outcome>("Outcome", text::member("tools", &Outcome::tools), text::member("text", &Outcome::text),
                              text::member("error", &Outcome::error));
}

// What the assessment counted and read in the run.
struct Evidence {
  std::uint64_t documents = 0;  // successful calls of work tools
  std::uint64_t task_writes = 0;
  std::uint64_t events = 0;
  std::uint64_t reads = 0;       // successful calls of every other tool
  std::uint64_t text_chars = 0;  // characters of the trimmed text
  std::optional<std::string> blocker;  // none when the run asked the founder
  std::optional<std::string> failed;
  bool asked_founder = false;
  std::optional<Status> status;
  bool deliverable = false;

  friend bool operator==(const Evidence&, const Evidence&) = default;
};

constexpr auto json_shape(text::Tag<Evidence>) {
  using text::member;
  return text::shape<Evidence>(
      "Evidence", member("documents", &Evidence::documents), member("taskWrites", &Evidence::task_writes),
      member("events", &Evidence::events), member("reads", &Evidence::reads),
      member("textChars", &Evidence::text_chars), member("blocker", &Evidence::blocker),
      member("failed", &Evidence::failed), member("askedFounder", &Evidence::asked_founder),
      member("status", &Evidence::status), member("deliverable", &Evidence::deliverable));
}

// The answer the task loop acts on.
struct Assessment {
  std::string verdict;  // advanced, plan_only, empty_response, needs_followup, blocked, failed
  std::string work;     // the run's text before its baton, without status lines
  std::string sentence;
  bool auto_continues = false;
  bool progressed = false;
  Evidence evidence;
  std::optional<Baton> baton;

  friend bool operator==(const Assessment&, const Assessment&) = default;
};

constexpr auto json_shape(text::Tag<Assessment>) {
  using text::member;
  return text::shape<Assessment>(
      "Assessment", member("verdict", &Assessment::verdict), member("work", &Assessment::work),
      member("sentence", &Assessment::sentence), member("autoContinues", &Assessment::auto_continues),
      member("progressed", &Assessment::progressed), member("evidence", &Assessment::evidence),
      member("baton", &Assessment::baton));
}

// The body of the first section under `heading` (any letter case, anywhere
// in the text), status lines dropped and trimmed; empty when the heading has
// nothing under it; none when the heading does not occur.
std::optional<std::string> section(std::string_view text, std::string_view heading);

// The status of one line: it must begin "TASK:" exactly; what follows,
// trimmed and without trailing full stops, read in any letter case as DONE,
// NEEDS_YOU or NEEDS YOU, or BLOCKED. A line listing the choices ("|") is none.
std::optional<Status> status_of(std::string_view line);

// The text without its status lines, trimmed.
std::string strip_status(std::string_view text);

// The text before the earliest of the four baton headings (any case), its
// trailing white space removed; the whole text trimmed when it has none.
std::string strip_baton(std::string_view text);

// The verdict of one run, given the baton the task's previous run left.
// A run that only talked or said nothing hands the next run the previous
// next action again, in a baton composed for it.
Assessment assess_after(const Outcome& outcome, const std::optional<Baton>& previous);

}  // namespace ovel::agent_run
