// The twelve background passes: their keys, their place in the round, how
// often each is due, how long one run may take, what the status view says
// of each, the outcome every run leaves behind, and the status rows built
// from the bookkeeping each run writes in the settings.
//
// Bookkeeping per pass, in sync_state ({key} the pass key): pass.{key}.began
// while a run is under way (left behind when the program stopped during
// one), and pass.{key}.at, .said, .ok ("1"/"0") and .more ("1"/"0") of the
// last finished run (store::pass_ran).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/json.h"

namespace ovel::scheduler {

// In declaration order; the round visits them in kRoundOrder.
enum class Pass : std::uint8_t { mail, summarise, triage, age, verify, eras, prepare, chain, gensync, brief, notify, quest };

inline constexpr std::size_t kPassCount = 12;

// What the pass table fixes for one pass.
struct PassInfo {
  std::string_view key;
  std::chrono::seconds interval;  // normal spacing between runs (the brief has a gate of its own)
  std::chrono::seconds timeout;   // how long one run may take
  int timeout_minutes;            // the figure quoted in the time-out sentence
  bool needs_auth;
  bool needs_window;              // the chain pass runs only while a window is open
  std::string_view says;          // the status view's description
};

const PassInfo& info(Pass pass);
inline std::string_view key(Pass pass) { return info(pass).key; }
// The pass of a key, exactly (case matters); none for any other text.
std::optional<Pass> parse_pass(std::string_view key);
inline constexpr std::size_t index_of(Pass pass) { return static_cast<std::size_t>(pass); }

inline constexpr std::array<Pass, kPassCount> kDeclarationOrder = {
    Pass::mail, Pass::summarise, Pass::triage, Pass::age,     Pass::verify, Pass::eras,
    Pass::prepare, Pass::chain,  Pass::gensync, Pass::brief, Pass::notify, Pass::quest};
// Mail first, notify right after it, quest before the brief and the brief last.
inline constexpr std::array<Pass, kPassCount> kRoundOrder = {
    Pass::mail, Pass::notify, Pass::summarise, Pass::triage,  Pass::age,   Pass::verify,
    Pass::eras, Pass::prepare, Pass::chain,    Pass::gensync, Pass::quest, Pass::brief};

// What one run of a pass yields and what is recorded of it.
struct PassOutcome {
  std::string said;   // one sentence for the founder
  bool ok = false;    // the run did its job
  bool more = false;  // it stopped early with work left and wants to run again soon

  friend bool operator==(const PassOutcome&, const PassOutcome&) = default;
};

// ok, no more; and not ok, no more.
PassOutcome did(std::string said);
PassOutcome declined(std::string said);

// Whether the pass works over the mail in the index: summarise, triage,
// age, verify, eras, prepare and the brief.
bool reads_mail(Pass pass);

// The mark of the mail a run of the pass starts from, kept with its
// outcome (pass.{key}.mail_seen, and .mail_read once a run succeeded):
// the mailboxes' change mark (a mailbox connected, or a mailbox's first
// mail come in; store::mailboxes_changed_at). The passes that work from
// what triage found (prepare and the brief) read new mail twice: once it is
// in, and again once triage has caught up with it, with nothing left in its
// queue (pass.triage.caught_up holds that mailbox mark), so their mark then
// changes too. None for the
// passes that do not read mail, before the mailboxes ever changed, and when
// a read fails.
std::optional<std::string> mail_mark(store::Store& store, Pass pass);

// Whether the last run of a pass that reads mail was overtaken by the mail:
// it started from another mark than the present one, so it worked over no
// mail, or not over this mail. Its outcome is then not the current state,
// and the pass is due again whatever its interval. False for the other
// passes, for a pass that never ran, before the mailboxes ever changed, and
// when a read fails.
bool overtaken(store::Store& store, Pass pass);

// Whether no run of the pass has yet succeeded from the present mark: it
// was overtaken, or its runs from the present mark failed. Such a pass
// stays due (the brief's today's brief is not current) under the retry of
// a failed run (retry.h). An install whose runs predate .mail_read counts
// its last run's mark when that run succeeded. False where overtaken is.
bool behind(store::Store& store, Pass pass);

// Whether a run of the pass asks the local model server: summarise, triage,
// verify, eras and prepare always, the brief while its action is routed to
// the local model; age and the passes that do not read mail never.
bool asks_model_server(store::Store& store, Pass pass);

// Whether the last run of a pass that asks the local model server failed
// while that server did not answer (pass.{key}.silent_model names its
// address) and the latest sighting of the server finds it answering: the
// failure is past, and the pass is due again. False for a pass that does not
// ask that server now, whatever an earlier run noted.
bool model_back(store::Store& store, Pass pass);

// One row of the status view.
struct PassStatus {
  std::string key;
  std::string says;
  std::int64_t every_seconds = 0;          // the table's interval, never a shortened one
  std::optional<std::string> last_run_at;  // pass.{key}.at
  std::optional<std::string> last_outcome; // pass.{key}.said
  std::optional<bool> last_ok;             // false only for ok "0"; none without a said text
  std::optional<std::string> unfinished_since;  // pass.{key}.began
  bool needs_auth = false;
  bool needs_window = false;
  // The last outcome is not the current state: the mail overtook it, or the
  // model server it failed on answers again (see overtaken, model_back).
  bool stale = false;
  // For a stale row: when the pass runs again, or why it waits.
  std::optional<std::string> next_run;

  friend bool operator==(const PassStatus&, const PassStatus&) = default;
};

// {"key","says","everySeconds","lastRunAt","lastOutcome","lastOk",
// "unfinishedSince","needsAuth","needsWindow","stale","nextRun"}, absent
// values as null.
void to_json(text::Json& j, const PassStatus& s);

// One row per pass, in the order given. Reads only, each setting in its own
// short read; a read that fails blanks its field and fails nothing. A stale
// row's next run is told from the work budget as it would admit the pass
// now (seams()->power(), rt::clock()) and, for the brief, its gate.
std::vector<PassStatus> pass_status(store::Store& store, std::span<const Pass> passes);

// The settings keys of a pass: "pass.{key}.{what}".
std::string pass_setting(Pass pass, std::string_view what);

}  // namespace ovel::scheduler
