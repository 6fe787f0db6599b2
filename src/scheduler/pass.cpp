// The pass table and the status rows (see pass.h).
#include "scheduler/pass.h"

#include <fmt/format.h>

#include "ollama/server.h"
#include "providers/actions.h"
#include "providers/routing.h"
#include "scheduler/loop.h"
#include "store/mail/accounts.h"
#include "store/settings.h"

namespace ovel::scheduler {
namespace {

using std::chrono::seconds;

// In declaration order; the time-out's minute figure is its seconds / 60.
constexpr std::array<PassInfo, kPassCount> kTable = {{
    {"mail", seconds(600), seconds(1200), 20, true, false, "Check for new mail"},
    {"summarise", seconds(1200), seconds(4200), 70, false, false, "Keep each conversation's summary up with its mail"},
    {"triage", seconds(1200), seconds(2760), 46, false, false, "Read new conversations and find what is owed"},
    {"age", seconds(3600), seconds(600), 10, false, false, "Retire obligations on conversations that went quiet"},
    {"verify", seconds(2400), seconds(1380), 23, false, false,
     "Re-check what you owe against replies that arrived since"},
    {"eras", seconds(3600), seconds(480), 8, false, false, "Group your conversations into dated phases of your work"},
    {"prepare", seconds(3600), seconds(660), 11, false, false,
     "Draft replies to what is waiting on you, for you to review"},
    {"chain", seconds(30), seconds(300), 5, false, true, "Continue a task that is waiting to try again"},
    {"gensync", seconds(900), seconds(600), 10, true, false, "Keep what Ovel wrote in step with your other computers"},
    {"brief", seconds(86400), seconds(660), 11, false, false,
     "Write this morning's brief and keep your narrative current"},
    {"notify", seconds(60), seconds(300), 5, false, false, "Tell you when new mail cannot wait"},
    {"quest", seconds(30), seconds(300), 5, false, false, "Keep working on the quests you handed to Ovel"},
}};

// After the mailbox mark, in the mark of a pass that follows triage: triage
// has caught up with that mail.
constexpr std::string_view kTriagedMark = " triaged";

// Folds a failed read and an absent setting into the same empty value. That suits a status row,
// which just leaves the field blank; the checks below that must tell the two apart call
// store::sync_get themselves.
std::optional<std::string> setting(store::Store& store, const std::string& key) {
  auto v = store::sync_get(store, key);
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace

// Indexes by the enum's numeric value without a bounds check, so the rows of kTable must keep the
// order of the Pass enum. A row out of place would give a pass another's key, and with it
// another's settings.
const PassInfo& info(Pass pass) { return kTable[index_of(pass)]; }

std::optional<Pass> parse_pass(std::string_view key) {
  for (Pass p : kDeclarationOrder)
    if (info(p).key == key) return p;
  return std::nullopt;
}

PassOutcome did(std::string said) { return PassOutcome{std::move(said), true, false}; }
PassOutcome declined(std::string said) { return PassOutcome{std::move(said), false, false}; }

bool reads_mail(Pass pass) {
  switch (pass) {
    case Pass::summarise:
    case Pass::triage:
    case Pass::age:
    case Pass::verify:
    case Pass::eras:
    case Pass::prepare:
    case Pass::brief:
      return true;
    // A pass added to the enum lands here until it is listed above, and then has no mail mark, so
    // neither overtaken nor behind can hold for it.
    default:
      return false;
  }
}

// Builds the mark that overtaken and behind compare with the recorded ones. Marks are compared as
// whole text for equality, not by age, so a change in either direction counts as a difference.
std::optional<std::string> mail_mark(store::Store& store, Pass pass) {
  if (!reads_mail(pass)) return std::nullopt;
  auto mark = store::mailboxes_changed_at(store);
  if (!mark || !*mark) return std::nullopt;
  if (pass != Pass::prepare && pass != Pass::brief) return std::move(*mark);
  auto caught_up = store::sync_get(store, pass_setting(Pass::triage, "caught_up"));
  // With a mailbox mark M and triage's caught_up also M, the answer is "M triaged". A prepare run
  // recorded under plain M then no longer matches and is due once more. If caught_up is absent,
  // older or unreadable, the plain mark is returned.
  if (caught_up && *caught_up == *mark) return fmt::format("{}{}", **mark, kTriagedMark);
  return std::move(*mark);
}

bool overtaken(store::Store& store, Pass pass) {
  const std::optional<std::string> mark = mail_mark(store, pass);
  if (!mark) return false;
  auto at = store::sync_get(store, pass_setting(pass, "at"));
  // Without a finished run there is no outcome to be overtaken, so the pass is left to its
  // ordinary schedule.
  if (!at || !*at) return false;
  auto seen = store::sync_get(store, pass_setting(pass, "mail_seen"));
  // An absent mail_seen differs from the present mark and counts as overtaken; a failed read of it
  // answers false instead.
  return seen && *seen != mark;
}

// Differs from overtaken in comparing with mail_read, which moves on success, rather than
// mail_seen. A run that failed from the present mark M leaves mail_seen at M, so overtaken is
// false while this stays true.
bool behind(store::Store& store, Pass pass) {
  const std::optional<std::string> mark = mail_mark(store, pass);
  if (!mark) return false;
  auto at = store::sync_get(store, pass_setting(pass, "at"));
  if (!at || !*at) return false;
  auto read = store::sync_get(store, pass_setting(pass, "mail_read"));
  if (!read) return false;
  if (!*read) {
    // Written before the mark of the last success was kept apart.
    auto ok = store::sync_get(store, pass_setting(pass, "ok"));
    auto seen = store::sync_get(store, pass_setting(pass, "mail_seen"));
    if (!ok || !seen) return false;
    // Lets mail_seen stand in unless the last run is recorded as failed. With ok "1" and mail_seen
    // M, a present mark M gives false; with ok "0" the value stays empty, differs from M and gives
    // true.
    if (*ok != std::optional<std::string>("0")) *read = std::move(*seen);
  }
  return *read != mark;
}

bool asks_model_server(store::Store& store, Pass pass) {
  switch (pass) {
    case Pass::summarise:
    case Pass::triage:
    case Pass::verify:
    case Pass::eras:
    case Pass::prepare:
      return true;
    case Pass::brief:
      // Looked up on every call, so a change of the brief's route takes effect at the next check.
      return providers::action_route(store, providers::Action::brief) == model::Route::local;
    default:
      return false;
  }
}

bool model_back(store::Store& store, Pass pass) {
  if (!asks_model_server(store, pass)) return false;
  auto silent = store::sync_get(store, pass_setting(pass, "silent_model"));
  if (!silent || !*silent) return false;
  auto ok = store::sync_get(store, pass_setting(pass, "ok"));
  // An absent ok does not count as a failure here; the stored value has to be exactly "0".
  if (!ok || *ok != std::optional<std::string>("0")) return false;
  // Having no sighting of that address is not the same as true, so the pass waits until the server
  // has been seen answering.
  return ollama::latest_sighting(**silent) == std::optional<bool>(true);
}

// The one place that forms these keys, for instance "pass.triage.caught_up". The stored
// bookkeeping is found by this text, so changing the format would orphan it.
std::string pass_setting(Pass pass, std::string_view what) { return fmt::format("pass.{}.{}", key(pass), what); }

void to_json(text::Json& j, const PassStatus& s) {
  j = text::Json::object();
  j["key"] = s.key;
  j["says"] = s.says;
  j["everySeconds"] = s.every_seconds;
  j["lastRunAt"] = text::nullable(s.last_run_at);
  j["lastOutcome"] = text::nullable(s.last_outcome);
  j["lastOk"] = text::nullable(s.last_ok);
  j["unfinishedSince"] = text::nullable(s.unfinished_since);
  j["needsAuth"] = s.needs_auth;
  j["needsWindow"] = s.needs_window;
  j["stale"] = s.stale;
  j["nextRun"] = text::nullable(s.next_run);
}

std::vector<PassStatus> pass_status(store::Store& store, std::span<const Pass> passes) {
  std::vector<PassStatus> rows;
  rows.reserve(passes.size());
  for (Pass p : passes) {
    const PassInfo& i = info(p);
    PassStatus row{.key = std::string(i.key),
                   .says = std::string(i.says),
                   .every_seconds = i.interval.count(),
                   .needs_auth = i.needs_auth,
                   .needs_window = i.needs_window};
    row.last_run_at = setting(store, pass_setting(p, "at"));
    // Sentence and ok flag come from one read and are set together, so a row has both or neither.
    if (auto said = store::pass_last_said(store, i.key); said && *said) {
      row.last_outcome = (*said)->said;
      row.last_ok = (*said)->ok;
    }
    row.unfinished_since = setting(store, pass_setting(p, "began"));
    // The outcome is tested first: a row without one has nothing to call stale, and the further
    // reads are skipped.
    row.stale = row.last_outcome && (overtaken(store, p) || model_back(store, p));
    if (row.stale) row.next_run = next_run(store, p);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace ovel::scheduler
