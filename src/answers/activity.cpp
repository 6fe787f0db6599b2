// Answers about this computer and Ovel's own work: when mail last synced and
// whether syncing fails, the agents, their runs and what went wrong, the
// quests, the notifications shown, and what background work ran. They read
// local records only and add no counting line.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agents/agent.h"
#include "answers/execute.h"
#include "answers/notifications.h"
#include "answers/sentences.h"
#include "quests/quest.h"
#include "store/assistant/agents.h"
#include "store/assistant/facts.h"
#include "store/assistant/quests.h"
#include "store/assistant/rehome.h"
#include "store/assistant/task_runs.h"
#include "store/maintenance/stats.h"
#include "text/unicode.h"

namespace ovel::answers {
namespace {

// Answers questions about syncing, agents, quests, notifications and background work. Each Cx
// method reads its records, passes a failed read on as a failure, and otherwise returns a
// LocalAnswer, or none to decline where an account or a notification log is absent. Apart from
// notifications, the methods leave `kind` empty, and execute fills it in. The notification log is
// reached through one process-wide function, held here, which is empty until
// set_notification_history installs it.
NotificationHistory& installed_history() {
  static NotificationHistory history;
  return history;
}

}  // namespace

// Replaces whatever was installed before. The assignment takes no lock, so install the history
// before questions are answered on other threads.
void set_notification_history(NotificationHistory history) { installed_history() = std::move(history); }
// Returns a reference to the single shared slot, so a later install shows through it. Test it
// before calling: it converts to false while nothing is installed.
const NotificationHistory& notification_history() { return installed_history(); }

}  // namespace ovel::answers

namespace ovel::answers::execute {
namespace {

// Both views point at string literals in the table below, so they stay valid for the life of the
// program.
struct EventWords {
  std::string_view event, words;
};
// The events activity() reports, with the words it shows for them; an event absent from the table
// is skipped there. Keep the size in the type equal to the number of rows: too many rows fail to
// compile, but too few leave blank entries at the end. Row order does not affect the answer, which
// follows the order of the facts.
constexpr std::array<EventWords, 10> kActivityEvents = {{
    {"aged", "aged the ledger"},
    {"synced", "synced mail"},
    {"triaged", "read conversations for obligations"},
    {"briefed", "wrote the brief"},
    {"chained", "ran agent tasks"},
    {"verified", "re-checked what is owed"},
    {"answered", "answered from the index"},
    {"reindexed", "rebuilt the chain index"},
    {"summarised", "summarised conversations"},
    {"model_called", "called a model"},
}};
// The background passes listed under the agent runs when the question is not about failures.
constexpr std::array<std::string_view, 6> kPassEvents = {"synced", "triaged", "briefed", "chained", "verified",
                                                         "summarised"};
// None of these has a row in kActivityEvents, so activity() leaves them out and they surface only
// through agent_runs.
constexpr std::array<std::string_view, 3> kFailureEvents = {"sync_failed", "model_failed", "command_failed"};

// N is deduced from the argument, which lets one function serve both event lists although their
// lengths differ.
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& events, std::string_view e) {
  return std::find(events.begin(), events.end(), e) != events.end();
}

// None means the event has no wording, and the caller then drops the fact from its answer.
std::optional<std::string_view> activity_words(std::string_view event) {
  for (const EventWords& w : kActivityEvents)
    if (w.event == event) return w.words;
  return std::nullopt;
}

// Copies both texts into the answer, so a caller may pass the result of fmt::format directly. The
// kind stays empty for execute to fill, and there are no sources.
LocalAnswer fixed(std::string_view text, std::string_view summary) {
  LocalAnswer a;
  a.text = text;
  a.summary = summary;
  return a;
}

// The range of a question that may name none: today without one.
intent::DayRange or_today(const std::optional<intent::DayRange>& range, Date today) {
  return range ? *range : intent::DayRange(when::Day{today});
}

}  // namespace

// Builds two blocks, a line per mailbox and the outcome of the last read attempt, and
// `status_first` only decides which comes on top. A question about sync trouble puts the status
// first; questions about the last sync or the accounts put the mailboxes first. With no mailbox
// connected it returns before the attempt is looked up.
Reply Cx::last_sync(bool status_first) {
  auto accounts = mail_accounts();
  if (!accounts) return fail(accounts.error());
  auto s = stats();
  if (!s) return fail(s.error());
  if ((*accounts)->empty()) return fixed(sentence::kNoMailbox, sentence::kNoMailboxSummary);
  std::vector<std::string> lines;
  for (const store::MailAccount& m : **accounts)
    lines.push_back(m.last_sync_at ? fmt::format(sentence::kMailboxSynced, m.address, m.provider, when(*m.last_sync_at))
                                   : fmt::format(sentence::kMailboxNeverSynced, m.address, m.provider));
  auto read = told_read();
  if (!read) return fail(read.error());
  // Carries its own leading space and brackets, so the templates read correctly when there is no
  // attempt time and this is empty.
  const std::string attempt = read->attempt_at ? fmt::format(" ({})", when(*read->attempt_at)) : std::string();
  std::string status;
  // Stands for both the failed and the never-attempted state; only the partial and ok cases
  // replace it.
  std::string_view summary = "trouble or never";
  using State = store::LastRead::State;
  switch (read->state) {
    case State::failed: status = fmt::format(sentence::kAttemptFailed, attempt, read->failure.value_or("")); break;
    case State::partial:
      status = fmt::format(sentence::kAttemptPartial, attempt, read->waiting.value_or(""));
      summary = "last attempt partial";
      break;
    case State::ok:
      status = fmt::format(sentence::kAttemptSucceeded, attempt);
      summary = "last attempt ok";
      break;
    case State::never: status = sentence::kNeverAttempted; break;
  }
  const std::string list = fmt::format("{}", fmt::join(lines, "\n"));
  LocalAnswer a;
  a.text = status_first ? status + "\n\n" + list : list + "\n\n" + status;
  a.summary = fmt::format(sentence::kSyncSummary, (*accounts)->size(), summary);
  return a;
}

// Without a primary account the question is declined, while an account that has no agents gets a
// definite answer saying so.
Reply Cx::agents() {
  auto account = store::primary_account(store);
  if (!account) return fail(account.error());
  if (!*account) return std::optional<LocalAnswer>{};
  auto list = store::agents(store, **account);
  if (!list) return fail(list.error());
  if (list->empty()) return fixed(sentence::kNoAgents, sentence::kNoAgentsSummary);
  std::vector<std::string> lines;
  std::int64_t approved = 0;
  for (const agents::Agent& g : *list) {
    if (g.approved_at) ++approved;
    // A remit of nothing but spaces counts as empty, so the line does not end in a bare colon.
    const std::string_view remit = text::trim(g.remit);
    lines.push_back(fmt::format(sentence::kAgentLine, g.name, g.role, agents::tier_name(g.tier),
                                g.approved_at ? std::string_view() : sentence::kNotApproved,
                                remit.empty() ? std::string() : fmt::format(": {}", remit)));
  }
  const auto n = static_cast<std::int64_t>(list->size());
  LocalAnswer a;
  a.text = fmt::format(sentence::kAgents, plural(n, "agent", "agents"), approved, fmt::join(lines, "\n"));
  a.summary = fmt::format(sentence::kAgentsSummary, n, approved);
  return a;
}

// Serves two questions. With `failures` unset it lists the runs in the range, followed by the
// background passes; with it set, it lists the runs that did not end as "done", followed by the
// failure events. A range that window() cannot bound gets a fixed reply.
Reply Cx::agent_runs(const intent::DayRange& range, bool failures) {
  const auto w = window(range);
  if (!w) return fixed(sentence::kRunsNoOverdue, sentence::kRunsNoOverdueSummary);
  const std::string desc = range.describe(today);
  auto runs = store::task_runs(store);
  if (!runs) return fail(runs.error());
  std::vector<store::TaskRun> kept;
  // The window is half-open: a run finishing exactly at `to` belongs to the next day. Times are
  // compared as text, which orders them correctly only while stored times keep the same UTC form
  // that utc_midnight writes. For failures, any status other than "done" qualifies.
  for (store::TaskRun& r : *runs)
    if (r.finished_at >= w->from && r.finished_at < w->to && (!failures || r.status != "done"))
      kept.push_back(std::move(r));
  auto facts = store::fact_summary(store, w->from);
  if (!facts) return fail(facts.error());
  std::vector<store::FactSummary> failed;
  std::vector<std::string> passes;
  // Both lists are gathered whichever question was asked, because the summary line reports the
  // number of failure facts in either case.
  for (const store::FactSummary& f : *facts) {
    if (one_of(kFailureEvents, f.event)) failed.push_back(f);
    if (one_of(kPassEvents, f.event)) passes.push_back(fmt::format("{} ×{}", f.event, f.times));
  }
  const auto r = static_cast<std::int64_t>(kept.size());
  std::string text;
  if (failures)
    text = kept.empty() && failed.empty() ? fmt::format(sentence::kNothingFailed, desc)
                                          : fmt::format(sentence::kWentWrong, desc);
  else
    text = kept.empty() ? fmt::format(sentence::kNoRun, desc)
                        : fmt::format(sentence::kRuns, plural(r, "agent run", "agent runs"), desc);
  // Ten runs at most are written out, while the heading counts all that were kept: 14 runs give a
  // heading of 14 and ten lines.
  for (std::size_t i = 0; i < kept.size() && i < 10; ++i) {
    const store::TaskRun& run = kept[i];
    text += fmt::format(sentence::kRunLine, run.agent_name, run.status, when(run.finished_at),
                        run.error ? fmt::format(": {}", text::take_code_points(*run.error, 100)) : std::string());
  }
  if (failures) {
    for (const store::FactSummary& f : failed) {
      // Works on a copy, so the fact keeps its stored name; "sync_failed" is shown as "sync
      // failed".
      std::string event = f.event;
      std::replace(event.begin(), event.end(), '_', ' ');
      text += fmt::format(sentence::kFailureLine, event, f.times, f.name);
    }
  } else if (!passes.empty()) {
    text += fmt::format(sentence::kPasses, desc, fmt::join(passes, ", "));
  }
  LocalAnswer a;
  a.text = std::move(text);
  // failed.size() counts summary rows, not occurrences: one row with `times` at 5 adds 1 here.
  a.summary = fmt::format(sentence::kRunsSummary, failures ? "failures" : "agent runs", desc, r, failed.size());
  return a;
}

// Groups the quests by status text, in the order each status first turns up in the list. Quests
// with statuses A, B, A give group A with two lines, then group B with one. No account declines
// the question; an empty list is answered.
Reply Cx::quests() {
  auto account = store::primary_account(store);
  if (!account) return fail(account.error());
  if (!*account) return std::optional<LocalAnswer>{};
  auto list = store::quest_list(store, (*account)->view());
  if (!list) return fail(list.error());
  if (list->empty()) return fixed(sentence::kNoQuests, sentence::kNoQuestsSummary);
  std::vector<std::string_view> groups;
  for (const quests::Quest& q : *list) {
    // The status text is both the grouping key and the heading, so two statuses sharing a text
    // would fall into one group.
    const std::string_view status = quests::status_text(q.status);
    if (std::find(groups.begin(), groups.end(), status) == groups.end()) groups.push_back(status);
  }
  std::string text = fmt::format(sentence::kQuests, plural(static_cast<std::int64_t>(list->size()), "quest", "quests"));
  std::vector<std::string> counted;
  for (std::string_view status : groups) {
    // Counted separately because the group heading, which carries the size, is written before its
    // lines.
    const auto size = std::count_if(list->begin(), list->end(),
                                    [&](const quests::Quest& q) { return quests::status_text(q.status) == status; });
    text += fmt::format(sentence::kQuestGroup, status, size);
    for (const quests::Quest& q : *list)
      if (quests::status_text(q.status) == status)
        text += fmt::format(sentence::kQuestLine, q.title, q.runs, q.max_runs,
                            q.reason ? fmt::format(": {}", text::take_code_points(*q.reason, 100)) : std::string());
    counted.push_back(fmt::format("{} {}", status, size));
  }
  LocalAnswer a;
  a.text = std::move(text);
  a.summary = fmt::format(sentence::kQuestsSummary, fmt::join(counted, ", "));
  return a;
}

// Reads from the installed history instead of the store. A missing range means today, and a range
// without a window gets a fixed reply before the history is consulted.
Reply Cx::notifications(const std::optional<intent::DayRange>& asked) {
  const intent::DayRange range = or_today(asked, today);
  const auto w = window(range);
  LocalAnswer a;
  a.kind = intent::Notifications::kName;
  if (!w) {
    a.text = sentence::kNotificationsNoOverdue;
    a.summary = sentence::kNotificationsNoOverdueSummary;
    return a;
  }
  const NotificationHistory& history = notification_history();
  if (!history) return std::optional<LocalAnswer>{};  // no notification log on this computer yet
  // The range is applied after this read, so the count below covers only entries among those
  // returned for the 200 asked.
  auto shown = history(200);
  if (!shown) return fail(shown.error());
  std::vector<Logged> kept;
  for (Logged& n : *shown)
    if (n.at >= w->from && n.at < w->to) kept.push_back(std::move(n));
  const std::string desc = range.describe(today);
  if (kept.empty()) {
    a.text = fmt::format(sentence::kNotNotified, desc);
    a.summary = fmt::format(sentence::kNotificationsNoneSummary, desc);
    return a;
  }
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kept.size() && i < 10; ++i) {
    const Logged& n = kept[i];
    lines.push_back(fmt::format(sentence::kNotificationLine, n.title, n.kind, when(n.at),
                                n.opened_at ? std::string_view() : sentence::kUnopened));
    // "message:" is 8 characters long, so a target of "message:abc" leaves the id "abc". Other
    // targets still get their line but add no source, and entries beyond the tenth add neither.
    if (n.target.starts_with("message:"))
      a.sources.push_back(tools::Source{"message", n.target.substr(8), n.title, n.at});
  }
  const auto count = static_cast<std::int64_t>(kept.size());
  // The count covers the whole range; with 14 kept, ten lines are listed and more() accounts for
  // the other 4.
  a.text = fmt::format(sentence::kNotifications, plural(count, "notification", "notifications"), desc,
                       fmt::join(lines, "\n"), more(kept.size(), 10));
  a.summary = fmt::format(sentence::kNotificationsSummary, desc, count);
  return a;
}

// Turns the facts since the start of the range into one line per known event, with today as the
// default range.
Reply Cx::activity(const std::optional<intent::DayRange>& asked) {
  const intent::DayRange range = or_today(asked, today);
  const auto w = window(range);
  if (!w) return fixed(sentence::kActivityNoOverdue, sentence::kActivityNoOverdueSummary);
  const std::string desc = range.describe(today);
  auto facts = store::fact_summary(store, w->from);  // up to now: the window's end is not applied
  if (!facts) return fail(facts.error());
  std::vector<std::string> lines, named;
  for (const store::FactSummary& f : *facts) {
    const auto words = activity_words(f.event);
    // Skipping here, before either list grows, keeps `lines` and `named` in step, so testing
    // `lines` for emptiness covers both.
    if (!words) continue;
    // A zero count drops the item part, leaving only how many times the event happened.
    lines.push_back(fmt::format(sentence::kActivityLine, *words, plural(f.times, "time", "times"),
                                f.counted > 0 ? fmt::format(sentence::kItems, f.counted) : std::string()));
    named.push_back(fmt::format("{} ×{}", f.event, f.times));
  }
  if (lines.empty())
    return fixed(fmt::format(sentence::kNothingRan, desc), fmt::format(sentence::kActivityNoneSummary, desc));
  LocalAnswer a;
  a.text = fmt::format(sentence::kActivity, desc, fmt::join(lines, "\n"));
  a.summary = fmt::format(sentence::kActivitySummary, desc, fmt::join(named, ", "));
  return a;
}

}  // namespace ovel::answers::execute
