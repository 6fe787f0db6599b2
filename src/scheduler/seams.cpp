// The seams' defaults and the installed record (see seams.h).
#include "scheduler/seams.h"

#include <mutex>

#include <fmt/format.h>

#include "app/auth_state.h"
#include "app/command_table.h"
#include "auth/tokens.h"
#include "brief/due.h"
#include "brief/evidence.h"
#include "budget/memory.h"
#include "budget/sweep.h"
#include "ingest/graph/source.h"
#include "ingest/imap/source.h"
#include "ingest/oauth_ms/oauth_ms.h"
#include "ollama/base.h"
#include "otel/export.h"
#include "platform/power.h"
#include "rt/clock.h"
#include "rt/sleep.h"
#include "scheduler/admit.h"
#include "scheduler/dispatch.h"
#include "scheduler/retry.h"
#include "scheduler/sentences.h"
#include "store/assistant/agents.h"
#include "store/mail/accounts.h"
#include "store/mail/work_queues.h"
#include "store/settings.h"
#include "sync/pass.h"

namespace ovel::scheduler {
namespace {

// Connects the scheduler to the modules that do its outside work, and keeps the record of those
// connections in force for the process. default_seams fills a record with small adapters; install
// replaces the shared pointer under a mutex and seams hands out a copy of it, so a reader keeps
// its whole record even while another takes its place. The brief's due state is gathered here too,
// from the store, the clock and the bookkeeping of earlier runs.
std::mutex& installed_mu() {
  static std::mutex mu;
  return mu;
}

// Hold installed_mu while using the reference. The first call builds the defaults under that lock,
// so nothing default_seams runs may call seams or install: the mutex is not recursive.
std::shared_ptr<const Seams>& installed() {
  static std::shared_ptr<const Seams> record = std::make_shared<const Seams>(default_seams());
  return record;
}

}  // namespace

namespace {

bool same_date(const text::LocalTime& a, const text::LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Whether triage's queue still holds a conversation whose last message lies
// in the brief's window. Triage reads newest first, so this is the time its
// first batches take, whatever the size of the mailbox behind them. A queue
// that cannot be read holds none: the brief is not kept waiting on a guess.
bool window_unread(store::Store& store, text::Instant now) {
  auto first = store::chains_needing_triage(store, 1);
  if (!first || first->empty() || !first->front().last_message_at) return false;
  const auto at = text::parse_rfc3339(*first->front().last_message_at);
  // The edge counts as inside: with a window of 36 hours, at 08:00 on Tuesday it reaches back to
  // 20:00 on Sunday. A time that does not parse counts as outside.
  return at && *at >= now - std::chrono::hours(brief::kMovedWindowHours);
}

}  // namespace

BriefDue brief_due_from_settings(store::Store& store, const text::LocalTime& now) {
  // The zero padding matters because the date is handed on as text: 7 March 2025 becomes
  // 2025-03-07.
  const std::string today = fmt::format("{:04}-{:02}-{:02}", now.year, now.month, now.day);
  const brief::BriefDue facts = brief::due_state(store, today, key(Pass::brief));
  // The window is measured from the clock while the day comes from the argument, so callers should
  // pass the local time of this same clock.
  const text::Instant instant = rt::clock().now();
  const date::time_zone& zone = rt::clock().zone();
  BriefDue due;
  due.current = facts.current;
  due.overtaken = behind(store, Pass::brief);
  // Only an overtaken brief can wait for triage; without a readable mark awaits_triage stays
  // false.
  if (auto mark = store::mailboxes_changed_at(store); due.overtaken && mark && *mark) {
    const auto marked = text::parse_rfc3339(**mark);
    auto seen = store::sync_get(store, pass_setting(Pass::triage, "mail_seen"));
    auto said = store::pass_last_said(store, key(Pass::triage));
    // Triage must have noted this very mark and its last run must be ok. A failing triage, or one
    // that has not yet noted the mark, does not hold the brief back.
    const bool reading = seen && *seen == *mark && said && *said && (*said)->ok;
    // The queue is read last, only once the cheaper conditions hold.
    due.awaits_triage = marked && same_date(text::to_local(*marked, zone), now) && reading &&
                        window_unread(store, instant);
  }
  due.settled_today = facts.settled;
  due.mail_wants_more = facts.mail_wants_another;
  due.retry_later = facts.retry_ahead;
  due.last_failed = facts.last_failed;
  // Left empty without a last run, which differs from 0, a run less than a minute ago.
  if (facts.has_last_run) due.minutes_since = facts.minutes_since_last_run;
  due.same_failures = same_failures(store, Pass::brief);
  due.model_back = model_back(store, Pass::brief);
  return due;
}

std::string graph_credential_unreadable(std::string_view reader_message) {
  return fmt::format(fmt::runtime(sentence::kCredentialUnreadable), reader_message);
}

Seams default_seams() {
  Seams s;
  s.bodies = default_bodies();
  s.admit = [](app::Application& app, Pass pass) { return admit(app, pass); };
  s.finished = [](Pass pass, bool queue_pass, const PassOutcome& outcome) {
    budget::finished(budget::memory(), key(pass), queue_pass, outcome.ok, outcome.more);
  };
  s.after_sweep = [](app::Application& app, bool ran_budgeted) {
    // When the index step gives no store, the budget's after-sweep is skipped without a report.
    if (auto store = index_step(app)) budget::after_sweep(**store, budget::memory(), ollama_base(), ran_budgeted);
  };
  s.power = [] { return platform::power(); };
  s.brief_due = brief_due_from_settings;
  s.sleep = [](std::chrono::nanoseconds d, std::stop_token stop) { return rt::sleep_for(d, std::move(stop)); };
  s.session = [] {
    switch (auth::load_async().kind) {
      case auth::Credential::Present: return SessionRead::stored;
      case auth::Credential::Absent: return SessionRead::none;
      // An unavailable keychain is told apart from an absent session, so that a failed read is not
      // taken for being signed out.
      case auth::Credential::Unavailable: break;
    }
    return SessionRead::failed;
  };
  // The hosted mailbox, incremental and without a channel.
  s.hosted_read = [](app::Application& app, store::Store& store, telemetry::Run& run, ingest::Until until,
                     std::stop_token stop) -> Result<ingest::SyncReport> {
    auto auth = app.state().get<app::AuthState>(app::Injected::AuthState);
    if (!auth) return fail(std::string(sentence::kNotSignedIn));
    return sync::read({}, *auth, store, run, false, sync::program_settings().chief_of_staff, std::move(stop), until);
  };
  s.ensure_chief_of_staff = [](store::Store& store, std::string_view account) {
    return store::ensure_local_chief_of_staff(store, text::AccountId(account));
  };
  s.imap_source = [](const store::MailAccount& a, std::string password,
                     ingest::ImapServer server) -> std::unique_ptr<ingest::MailSource> {
    return std::make_unique<ingest::ImapSource>(a.id, a.address, std::move(password), std::move(server));
  };
  s.graph_source = [](const store::MailAccount& a, std::string_view credential) -> Result<GraphLeg> {
    auto tokens = ingest::oauth_ms::read_tokens(credential);
    // Tokens that do not parse end here, before a source is made, with the sentence that becomes
    // the account's trouble.
    if (!tokens) return fail(graph_credential_unreadable(tokens.error()));
    auto source = std::make_unique<ingest::GraphSource>(a.id, a.address, std::move(*tokens));
    // The leg owns the source; the read-back runs while it still does.
    const ingest::GraphSource* read_back = source.get();
    return GraphLeg{std::move(source), [read_back] {
                      // The tokens are read when this is called, not when the leg is made, so
                      // tokens renewed during the pass are the ones returned.
                      return Result<std::string>(ingest::oauth_ms::tokens_json(read_back->tokens()));
                    }};
  };
  s.collector = std::string(otel::build_collector());
  s.token = std::string(otel::build_token());
  return s;
}

std::shared_ptr<const Seams> seams() {
  std::lock_guard lock(installed_mu());
  return installed();
}

void install(Seams s) {
  // Built before the lock is taken, so that the mutex is held only for the swap.
  auto record = std::make_shared<const Seams>(std::move(s));
  std::lock_guard lock(installed_mu());
  installed() = std::move(record);
}

// The earlier record is fetched before the new one goes in. Nested scopes must end in reverse
// order, since each puts back the record it found.
ScopedSeams::ScopedSeams(Seams s) : previous_(seams()) { install(std::move(s)); }

ScopedSeams::~ScopedSeams() {
  std::lock_guard lock(installed_mu());
  // A step that still holds the scoped record keeps it alive through its own shared pointer.
  installed() = std::move(previous_);
}

}  // namespace ovel::scheduler
