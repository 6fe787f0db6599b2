// The hosted pass and the catch-up at launch (see pass.h).
#include "sync/pass.h"


#include "app/auth_state.h"
#include "app/command_table.h"
#include "auth/keychain_wait.h"
#include "auth/tokens.h"
#include "hosts/hosts.h"
#include "otel/export.h"
#include "rt/clock.h"
#include "store/assistant/agents.h"
#include "store/index.h"
#include "store/keys.h"
#include "store/settings.h"
#include "sync/sentences.h"
#include "telemetry/classify.h"
#include "telemetry/run.h"
#include "text/time.h"

namespace ovel::sync {
namespace {

using telemetry::Event;
using telemetry::Name;

// emails.last_attempt_at now, then emails.last_trouble; failures ignored.
void keep_attempt(store::Store& store, std::string_view trouble) {
  (void)store::sync_set(store, store::key::kEmailsLastAttemptAt, text::iso_millis(rt::clock().now()));
  (void)store::sync_set(store, store::key::kEmailsLastTrouble, trouble);
}

}  // namespace

ChiefOfStaff program_chief_of_staff() {
  return ChiefOfStaff{
      .rehome = [](store::Store& store, std::string_view account) {
        return store::rehome_local_chief_of_staff(store, text::AccountId(account));
      },
      .ensure = [](store::Store& store, std::string_view account) {
        return store::ensure_chief_of_staff(store, text::AccountId(account));
      }};
}

Settings program_settings() {
  return Settings{.chief_of_staff = program_chief_of_staff(),
                  .collector = std::string(otel::build_collector()),
                  .token = std::string(otel::build_token()),
                  .keychain_wait = auth::kKeychainWait};
}

Result<ingest::SyncReport> pass(const ingest::EventSink& channel, auth::AuthState& auth, store::Store& store,
                                bool full, const Settings& settings, std::stop_token stop) {
  // Not tried, so nothing kept: no attempt of a path this install never
  // uses is told as the founder's mail failing.
  if (hosts::local_only()) return fail(std::string(sentence::kLocalOnly));
  auto run = telemetry::Run::root(Event::synced, Name::of(full ? "full" : "incremental"));
  auto report = read(channel, auth, store, run, full, settings.chief_of_staff, stop);
  if (report) {
    std::move(run).finish(store, static_cast<std::int64_t>(report->inserted + report->updated));
  } else {
    std::move(run).finish_as(store, Event::command_failed, Name::of(telemetry::classify(report.error())));
  }
  keep_attempt(store, report ? std::string_view() : std::string_view(report.error()));
  (void)otel::export_facts(store, settings.collector, settings.token, stop);
  return report;
}

void catch_up_at_launch(app::Application& app, const Settings& settings, std::stop_token stop) {
  auto index = app.state().required<store::Index>(app::Injected::Index);
  auto opened = index->store();
  if (!opened) return;
  store::Store& store = **opened;
  telemetry::record(store, Event::launched);
  // Local-only never reads the hosted mailbox, so there is no attempt to
  // keep, and what an earlier launch kept of one is not the founder's mail
  // failing now: the direct mailboxes' sweep speaks for the mail instead
  // (store::stats).
  if (hosts::local_only()) {
    (void)store::sync_delete(store, store::key::kEmailsLastAttemptAt);
    (void)store::sync_delete(store, store::key::kEmailsLastTrouble);
    return;
  }
  switch (auth::load_async(settings.keychain_wait).kind) {
    case auth::Credential::Absent: return keep_attempt(store, sentence::kNoSession);
    case auth::Credential::Unavailable: return keep_attempt(store, sentence::kKeychainLocked);
    case auth::Credential::Present: break;
  }
  auto claimed = index->claim_sync();
  if (!claimed) return keep_attempt(store, sentence::kAlreadyRunning);
  auto auth = app.state().required<app::AuthState>(app::Injected::AuthState);
  auto report = pass({}, *auth, store, false, settings, stop);
  text::Json payload = report ? text::Json{{"ok", true}, {"inserted", report->inserted}}
                              : text::Json{{"ok", false}, {"error", report.error()}};
  try {
    app.emit(kIndexSyncedEvent, std::move(payload));
  } catch (...) {
    // A window that cannot be told learns it from the index later.
  }
}

}  // namespace ovel::sync
