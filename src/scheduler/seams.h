// What the scheduler takes from work that is not its own, and the limits it
// runs by, in one record installed for the process.
//
// Each seam has a default from the module that owns the work, or a small
// stand-in until that module fills it: admission, the bookkeeping after a
// budgeted pass and the after-sweep are the work budget's (budget/, with its
// process-wide memory), the power is the machine's (platform/power.h), the
// brief's due state is the brief module's, the cloud session is read from
// the keychain (auth::load_async), the hosted read says "not signed in", the
// chief of staff is left alone, and a Microsoft 365 mailbox is read by a
// GraphSource over its stored tokens. The pass bodies come from the dispatch table (dispatch.h); a pass
// without a body is skipped by the loop.
//
// Tests install their own record for their lifetime (ScopedSeams): scripted
// bodies, a sleep that moves a FakeClock, time-outs scaled down. The record
// is read whole at the start of every step that uses it; a change while a
// loop runs is seen from its next round.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/application.h"
#include "budget/admit.h"
#include "ingest/deadline.h"
#include "ingest/events.h"
#include "ingest/imap/server.h"
#include "ingest/source.h"
#include "platform/power.h"
#include "scheduler/pass.h"
#include "store/mail/accounts.h"
#include "store/store.h"
#include "telemetry/run.h"
#include "text/result.h"
#include "text/time.h"

namespace ovel::scheduler {

// The loop's sleeps and the passes' time-outs.
struct Limits {
  std::chrono::nanoseconds start_delay = std::chrono::seconds(20);  // before the first round
  std::chrono::nanoseconds round_pause = std::chrono::seconds(30);  // after every round
  std::chrono::seconds housekeeping_every{3600};                    // on the monotonic clock
  // How long one second of a pass's time-out lasts (tests scale them down).
  std::chrono::nanoseconds timeout_second = std::chrono::seconds(1);

  std::chrono::nanoseconds timeout(Pass pass) const { return info(pass).timeout.count() * timeout_second; }
};

// The work budget's answer for one pass, and the power source.
using Admission = budget::Admission;
using Power = platform::Power;

// What a run carries from the loop: the bite its admission granted. A run
// started by a command or by force carries none.
struct RunContext {
  std::optional<std::uint32_t> bite;
};

// A pass body: runs the pass once and answers its outcome. It may throw (the
// frame records the crash) and should give up soon after `stop` is asked.
using Body = std::function<PassOutcome(app::Application&, const RunContext&, std::stop_token)>;

// What decides whether today's brief is due.
struct BriefDue {
  bool current = false;          // today's brief is stored and current
  bool overtaken = false;        // no run from the present mark succeeded (behind, pass.h): today's brief predates that mail
  // On the day the mail came in, triage, reading it without failing, has
  // yet to read conversations of the brief's own window (its last 36 hours).
  bool awaits_triage = false;
  bool settled_today = false;    // brief.settled_for is today's date
  bool mail_wants_more = false;  // pass.mail.more is "1"
  bool retry_later = false;      // brief.retry_after lies in the future
  bool last_failed = false;      // pass.brief.ok is "0"
  std::optional<std::int64_t> minutes_since;  // whole minutes since pass.brief.at
  std::int64_t same_failures = 0;             // the runs in a row that failed alike (retry.h)
  bool model_back = false;       // it failed on a silent local model server that answers again (pass.h)
};

// The answer of a read of the stored cloud session.
enum class SessionRead {
  stored,  // a session is stored (it is not used further)
  none,    // no session, or none that could be read
  failed,  // the keychain did not answer in time, or the read failed
};

// An IMAP account's source, for its id, address, password and server.
using ImapMaker =
    std::function<std::unique_ptr<ingest::MailSource>(const store::MailAccount&, std::string password, ingest::ImapServer)>;

// A Microsoft 365 account's source and how to read back its tokens once the
// pass is over (they may have been renewed while it read).
struct GraphLeg {
  std::unique_ptr<ingest::MailSource> source;
  std::function<Result<std::string>()> tokens_json;
};
// Made from the account and its stored credential; a failure is the
// account's credentials trouble, whole (see graph_credential_unreadable).
using GraphMaker = std::function<Result<GraphLeg>(const store::MailAccount&, std::string_view credential)>;

struct Seams {
  Limits limits;
  // The bodies by pass (declaration order); an empty one is skipped.
  std::array<Body, kPassCount> bodies;

  // The round.
  std::function<Admission(app::Application&, Pass)> admit;
  std::function<void(Pass, bool queue_pass, const PassOutcome&)> finished;
  std::function<void(app::Application&, bool ran_budgeted)> after_sweep;
  std::function<Power()> power;
  std::function<BriefDue(store::Store&, const text::LocalTime& now)> brief_due;
  // The loop's sleep: true when the whole time passed, false when it ends the loop.
  std::function<bool(std::chrono::nanoseconds, std::stop_token)> sleep;

  // The mail pass.
  std::function<SessionRead()> session;
  // The hosted read, to be done by the moment given (none: no limit).
  std::function<Result<ingest::SyncReport>(app::Application&, store::Store&, telemetry::Run&, ingest::Until,
                                           std::stop_token)>
      hosted_read;
  std::function<Status(store::Store&, std::string_view account_id)> ensure_chief_of_staff;
  ImapMaker imap_source;
  GraphMaker graph_source;
  std::string collector;  // the trace export's collector address
  std::string token;      // and its ingest token
};

// The defaults described above.
Seams default_seams();

// The record in force: the defaults until one is installed.
std::shared_ptr<const Seams> seams();
void install(Seams seams);

// Installs a record for its lifetime and puts the earlier one back.
class ScopedSeams {
 public:
  explicit ScopedSeams(Seams seams);
  ~ScopedSeams();
  ScopedSeams(const ScopedSeams&) = delete;
  ScopedSeams& operator=(const ScopedSeams&) = delete;

 private:
  std::shared_ptr<const Seams> previous_;
};

// The brief's due state (brief::due_state for the local date of `now` and
// the pass's key) in the loop's terms: a last run counts only when its time
// reads. The window triage must have read first is the one the brief tells
// of, and only on the local day the mailboxes' mark moved: from the next
// morning the brief is written over whatever triage has read, and again
// once it has caught up.
BriefDue brief_due_from_settings(store::Store& store, const text::LocalTime& now);

// "could not read this account's saved credential: {}" with the JSON
// reader's message: what a Graph maker answers for tokens that do not read.
std::string graph_credential_unreadable(std::string_view reader_message);

}  // namespace ovel::scheduler
