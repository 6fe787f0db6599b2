// The hosted pass: one read of the hosted mailbox as a whole unit of work,
// under its own telemetry run, its outcome kept in sync_state
// (emails.last_attempt_at, emails.last_trouble) and followed by the trace
// export; and the catch-up at launch, which runs one incremental pass when
// the machine may use the cloud and holds a session, and otherwise keeps why
// it did not.
//
// Both block their thread; run them on a worker. The index_sync command and
// the catch-up keep from overlapping through Index::claim_sync; the
// scheduler's mail pass calls read() directly and does not ask.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>

#include "app/application.h"
#include "auth/state.h"
#include "ingest/events.h"
#include "store/store.h"
#include "sync/read.h"
#include "text/result.h"

namespace ovel::sync {

// What a pass works with besides the session and the index.
struct Settings {
  ChiefOfStaff chief_of_staff;
  // The trace export's collector address and ingest token (the build's).
  std::string collector;
  std::string token;
  // How long the catch-up waits for the keychain to answer.
  std::chrono::nanoseconds keychain_wait;
};

// The program's chief-of-staff steps: store::rehome_local_chief_of_staff,
// then store::ensure_chief_of_staff, for the hosted account.
ChiefOfStaff program_chief_of_staff();

// The program's settings: the program's chief-of-staff steps, the build's
// collector and token, the keychain's usual bound.
Settings program_settings();

// Opens a root run (synced, "full" or "incremental"), reads, closes the run
// (synced with inserted + updated; or command_failed named by
// telemetry::classify of the sentence), writes emails.last_attempt_at and
// emails.last_trouble (the sentence, or "" after a success), exports the
// facts and answers the read's result unchanged. In local-only mode it
// answers sentence::kLocalOnly at once: nothing is read, run, written or
// exported.
[[nodiscard]] Result<ingest::SyncReport> pass(const ingest::EventSink& channel, auth::AuthState& auth,
                                              store::Store& store, bool full,
                                              const Settings& settings = program_settings(),
                                              std::stop_token stop = {});

// The catch-up at launch, once: with the index open records `launched`,
// then (not local-only, a session stored and readable, the sync claimed)
// runs an incremental pass without a channel and emits ovel://index-synced
// {"ok":true,"inserted":N} or {"ok":false,"error":S}. When it does not run
// a pass it writes both keys with its reason, except in local-only mode,
// which reads no hosted mailbox: there it deletes both keys, so that no
// attempt of an earlier launch is told as the mail failing. With the index
// shut it does nothing at all. The managed Index and AuthState must be
// registered.
void catch_up_at_launch(app::Application& app, const Settings& settings = program_settings(),
                        std::stop_token stop = {});

}  // namespace ovel::sync
