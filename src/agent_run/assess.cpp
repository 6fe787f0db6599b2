// Sections, status lines, the baton and the assessment of one run (see
// assess.h and baton.h).
#include "agent_run/assess.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "agent_run/sentences.h"
#include "text/unicode.h"

namespace ovel::agent_run {
namespace {

// Judges one finished run from its text and tool calls, and settles the baton for the next.
// Headings are found whatever their case, a section ends at the next "\n##", and status lines are
// read separately and stripped from what is kept. assess_after parses the baton, gathers evidence,
// then lets the first matching test choose the verdict row. Without a parsed baton, it may compose
// one around the previous baton's next action.
constexpr std::string_view kDid = "## What I did";
constexpr std::string_view kFound = "## What I found";
constexpr std::string_view kBlocked = "## Blocked on";
constexpr std::string_view kNext = "## Next Action";
constexpr std::array<std::string_view, 4> kHeadings = {kDid, kFound, kBlocked, kNext};

constexpr std::string_view kMcpPrefix = "mcp__ovel__";
constexpr std::array<std::string_view, 5> kWorkTools = {"remember", "write_doc", "create_task", "update_task",
                                                        "create_agent"};
constexpr std::array<std::string_view, 4> kEditTools = {"Edit", "Write", "MultiEdit", "NotebookEdit"};
// Matched whole against normalised_blocker's result, so entries must be lower case without
// trailing punctuation. "Nothing yet." becomes "nothing yet" and counts as no blocker, while "none
// of the keys work" stays one.
constexpr std::array<std::string_view, 16> kNoBlocker = {
    "",     "-",       "—",          "na",          "no",          "n/a",         "nil",
    "none", "nothing", "no blocker", "no blockers", "not blocked", "nothing yet", "nothing to report",
    "nothing is blocking", "nothing outside this machine"};
// Counted in code points, not bytes.
constexpr std::size_t kComposedFound = 600;

// The lines of `text` split at "\n", a "\r" ending a line dropped with it.
std::vector<std::string_view> lines_of(std::string_view text) {
  // Holds at least one line even for empty text, so callers may use front(); "a\n" gives "a" and
  // "".
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) return lines;
    text.remove_prefix(nl + 1);
  }
}

// The byte offset in `text` of the first occurrence of `heading`, compared
// lower-cased, and the offset just past it. Lower-casing can change a
// character's length ("İ" becomes two), so the search runs over a lowered
// copy that remembers where each character began in the original, and only a
// match that starts and ends on character boundaries counts.
struct Found {
  std::size_t begin;
  std::size_t end;
};
std::optional<Found> find_folded(std::string_view text, std::string_view heading) {
  const std::string needle = text::to_lower(heading);
  std::string lowered;
  std::vector<std::size_t> starts;  // lowered offset → original offset, for each boundary
  // Parallel to `starts` and ascending, as lower_bound needs. If a two-byte character lowers to
  // three bytes, a heading right after it is found at 3; that is entry 1 here, and starts[1] gives
  // back 2.
  std::vector<std::size_t> lowered_at;
  lowered.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    lowered_at.push_back(lowered.size());
    starts.push_back(i);
    const auto cp = text::first_code_point(text.substr(i));
    const std::size_t len = cp ? cp->length : 1;
    if (cp) {
      lowered += text::to_lower(text.substr(i, len));
    } else {
      // A byte that does not decode is copied as it is and stepped over alone, so the loop still
      // advances.
      lowered += text[i];
    }
    i += len;
  }
  // The closing boundary lets a heading that ends the text map to text.size().
  lowered_at.push_back(lowered.size());
  starts.push_back(text.size());
  std::size_t from = 0;
  while (true) {
    const std::size_t at = lowered.find(needle, from);
    if (at == std::string::npos) return std::nullopt;
    const auto b = std::lower_bound(lowered_at.begin(), lowered_at.end(), at);
    const auto e = std::lower_bound(lowered_at.begin(), lowered_at.end(), at + needle.size());
    if (b != lowered_at.end() && *b == at && e != lowered_at.end() && *e == at + needle.size()) {
      return Found{starts[static_cast<std::size_t>(b - lowered_at.begin())],
                   starts[static_cast<std::size_t>(e - lowered_at.begin())]};
    }
    from = at + 1;
  }
}

// Trims, drops trailing ".", ",", ";" and "!", trims again, lower-cases.
std::string normalised_blocker(std::string_view body) {
  std::string_view s = text::trim(body);
  while (!s.empty() && (s.back() == '.' || s.back() == ',' || s.back() == ';' || s.back() == '!')) s.remove_suffix(1);
  return text::to_lower(text::trim(s));
}

// The prefix is dropped only for the kWorkTools comparison: "mcp__ovel__write_doc" counts like
// "write_doc", but an edit tool must match by its full name.
bool is_work_tool(std::string_view name) {
  std::string_view short_name = name;
  if (short_name.starts_with(kMcpPrefix)) short_name.remove_prefix(kMcpPrefix.size());
  return std::ranges::find(kWorkTools, short_name) != kWorkTools.end() ||
         std::ranges::find(kEditTools, name) != kEditTools.end();
}

// What a verdict decides, kept together so the fields cannot disagree. assess_after also compares
// row addresses to decide whether to compose a baton.
struct VerdictRow {
  std::string_view word;
  std::string_view sentence;
  bool auto_continues;
  bool progressed;
};
constexpr VerdictRow kAdvanced{"advanced", sentence::kMadeProgress, false, true};
constexpr VerdictRow kPlanOnly{"plan_only", sentence::kPlanOnly, true, false};
constexpr VerdictRow kEmpty{"empty_response", sentence::kReturnedNothing, true, false};
constexpr VerdictRow kNeedsFollowup{"needs_followup", sentence::kNeedsAnswer, false, false};
constexpr VerdictRow kBlockedRow{"blocked", sentence::kBlockedOutside, false, false};
constexpr VerdictRow kFailedRow{"failed", sentence::kFailed, false, false};

}  // namespace

// Nothing means the heading is absent; an empty string means it is there with no body. Text on the
// heading's own line belongs to the body, and a deeper heading such as "\n###" ends it too.
std::optional<std::string> section(std::string_view text, std::string_view heading) {
  const auto found = find_folded(text, heading);
  if (!found) return std::nullopt;
  std::string_view body = text.substr(found->end);
  if (const std::size_t next = body.find("\n##"); next != std::string_view::npos) body = body.substr(0, next);
  return strip_status(body);
}

// "TASK:" must be upper case but the word after it need not be: "TASK: needs you." gives
// needs_you.
std::optional<Status> status_of(std::string_view line) {
  std::string_view s = text::trim(line);
  if (!s.starts_with("TASK:")) return std::nullopt;
  s = text::trim(s.substr(5));
  // A "|" rules the line out, so a list of choices like "TASK: DONE | BLOCKED" is not read as an
  // answer.
  if (s.empty() || s.find('|') != std::string_view::npos) return std::nullopt;
  while (s.ends_with('.')) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  std::string word(s);
  std::ranges::transform(word, word.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  if (word == "DONE") return Status::done;
  if (word == "NEEDS_YOU" || word == "NEEDS YOU") return Status::needs_you;
  if (word == "BLOCKED") return Status::blocked;
  return std::nullopt;
}

std::string strip_status(std::string_view text) {
  std::string kept;
  bool first = true;
  for (std::string_view line : lines_of(text)) {
    // Drops every line that reads as a status, not just the last; an unknown word such as "TASK:
    // maybe" stays in the text.
    if (status_of(line)) continue;
    if (!first) kept += '\n';
    kept += line;
    first = false;
  }
  return std::string(text::trim(kept));
}

// Cuts at whichever heading comes first, in any order, and drops everything after it.
std::string strip_baton(std::string_view text) {
  std::optional<std::size_t> earliest;
  for (std::string_view heading : kHeadings) {
    if (auto found = find_folded(text, heading); found && (!earliest || found->begin < *earliest)) {
      earliest = found->begin;
    }
  }
  if (!earliest) return std::string(text::trim(text));
  return std::string(text::trim_end(text.substr(0, *earliest)));
}

// Only the next action is required: without one there is no baton, whatever the other sections
// say. Missing "did" and "found" sections become empty strings.
std::optional<Baton> Baton::parse(std::string_view text) {
  auto next = section(text, kNext);
  if (!next || next->empty()) return std::nullopt;
  Baton baton;
  if (auto blocked = section(text, kBlocked)) {
    const std::string norm = normalised_blocker(*blocked);
    if (std::ranges::find(kNoBlocker, norm) == kNoBlocker.end()) baton.blocked = std::move(*blocked);
  }
  baton.did = section(text, kDid).value_or("");
  baton.found = section(text, kFound).value_or("");
  // The section is already trimmed and not empty, so its first line has text; later lines are left
  // out.
  baton.next_action = std::string(text::trim(lines_of(*next).front()));
  baton.composed = false;
  return baton;
}

Assessment assess_after(const Outcome& outcome, const std::optional<Baton>& previous) {
  Assessment a;
  std::optional<Baton> parsed = Baton::parse(outcome.text);
  Evidence& ev = a.evidence;

  const auto lines = lines_of(outcome.text);
  // Searched from the end, so the last status line wins.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (auto status = status_of(*it)) {
      ev.status = status;
      break;
    }
  }
  // Whatever stands before the baton, less its status lines, is the deliverable.
  a.work = strip_status(strip_baton(outcome.text));
  ev.deliverable = !a.work.empty();
  const std::string_view trimmed = text::trim(outcome.text);
  ev.text_chars = text::code_points(trimmed);
  ev.failed = outcome.error;
  // Needs both a real blocker and a needs_you status. The blocker is then left out of the
  // evidence, so a question to the founder and an outside blocker exclude each other.
  ev.asked_founder = parsed && parsed->blocked && ev.status == Status::needs_you;
  if (parsed && !ev.asked_founder) ev.blocker = parsed->blocked;

  for (const ToolCall& call : outcome.tools) {
    // Failed calls count as neither work nor reading.
    if (!call.ok) continue;
    if (is_work_tool(call.name)) {
      ++ev.documents;
    } else {
      ++ev.reads;
    }
  }

  // Order decides: a run that failed after writing a document is still failed, and a blocker
  // outranks documents. A text of just "TASK: DONE" has no deliverable but 10 characters, so
  // without work calls it is plan_only.
  const VerdictRow* row = nullptr;
  if (ev.failed) {
    row = &kFailedRow;
  } else if (ev.asked_founder) {
    row = &kNeedsFollowup;
  } else if (ev.blocker) {
    row = &kBlockedRow;
  } else if (ev.documents > 0 || (ev.deliverable && ev.status == Status::done)) {
    row = &kAdvanced;
  } else if (ev.text_chars == 0) {
    row = &kEmpty;
  } else {
    row = &kPlanOnly;
  }
  a.verdict = row->word;
  a.sentence = row->sentence;
  a.auto_continues = row->auto_continues;
  a.progressed = row->progressed;

  if (parsed) {
    // Moved only now, since the evidence above reads parsed->blocked.
    a.baton = std::move(parsed);
  } else if (previous && !text::trim(previous->next_action).empty() && (row == &kPlanOnly || row == &kEmpty)) {
    Baton composed;
    // Both rows allowed here imply no work calls, so `reads` covers every successful call.
    composed.did = ev.reads > 0 ? fmt::format(fmt::runtime(sentence::kRead), ev.reads, ev.reads == 1 ? "" : "s")
                                : std::string(sentence::kCalledNoTools);
    // Trimmed again because the cut may fall just after a space.
    composed.found = std::string(text::trim(text::take_code_points(trimmed, kComposedFound)));
    composed.next_action = std::string(text::trim(previous->next_action));
    composed.composed = true;
    a.baton = std::move(composed);
  }
  return a;
}

}  // namespace ovel::agent_run
