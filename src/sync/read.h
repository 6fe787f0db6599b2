// The hosted mailbox reader: one run copies the cloud's mailbox into the
// index. It lists the mailbox page by page in the service's order and upserts
// every listed message, classifies what is new, fetches bodies (first those
// the service is about to purge, then others still missing), rebuilds the
// chains, and reports progress as SyncEvents and its result as a SyncReport.
//
// Two callers run it: the scheduler's mail pass and the hosted pass
// (pass.h). The reader does not look at local-only mode (its callers decide)
// and takes no lock of its own; keeping two runs apart is the callers' work.
// It blocks its thread for the whole run: one request at a time, each with a
// fresh access token, so a long run renews its session on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/state.h"
#include "cloud/errors.h"
#include "cloud/records.h"
#include "ingest/deadline.h"
#include "ingest/events.h"
#include "store/mail/detail.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "telemetry/run.h"
#include "text/result.h"

namespace ovel::sync {

// Fixed bounds of one run.
inline constexpr std::uint32_t kPageLimit = 100;
inline constexpr std::uint64_t kIncrementalPages = 40;
inline constexpr std::uint64_t kFullPages = 2000;
inline constexpr std::uint64_t kBodiesPerRun = 200;
inline constexpr std::int64_t kClassifiedPerRun = 5000;
inline constexpr std::chrono::seconds kHorizonFloor{2'764'800};  // 32 days
inline constexpr std::chrono::seconds kAtRiskEnd{2'160'000};     // 25 days

// The chief-of-staff bookkeeping the reader hands the hosted account to
// before its first page: rows an earlier local-only set-up kept under this
// machine's mailbox account move onto the cloud account, then the account's
// chief of staff is made when missing. An empty member does nothing and
// succeeds (tests leave them empty; the program's are
// program_chief_of_staff() in pass.h).
struct ChiefOfStaff {
  std::function<Status(store::Store&, std::string_view account)> rehome;
  std::function<Status(store::Store&, std::string_view account)> ensure;
};

// One listed message as the index row: the org's account id, the direction
// read with noise::parse_direction ("inbound" → "in", "draft" kept; unknown
// or unreadable → none), the analysis fields only with an analysis, the
// sender's contact id dropped. Fails only when received_at is not an RFC
// 3339 instant (the row keeps it in UTC with milliseconds).
[[nodiscard]] Result<store::NewMessage> to_row(const cloud::EmailListItem& item, std::string_view account);

// The detail stored for a fetched message.
store::MessageDetail to_detail(const cloud::EmailDetail& detail);

// The failure's sentence alone, without its kind.
std::string describe(const cloud::CloudError& failure);

// The owner's addresses as owner.emails lists them: `emails`, or `email`
// alone when that list is empty.
std::vector<std::string> owner_addresses(const cloud::Person& user);

// Writes account.id and owner.emails from the signed-in cloud account, as
// read() does before it lists, for a caller that needs the founder's
// addresses current without reading the hosted mailbox. Best effort: a /me
// that fails says "could not refresh the owner set from Ovel: {}" on
// standard error and writes nothing, and a failed write is ignored.
void refresh_owner(auth::AuthState& auth, store::Store& store, std::stop_token stop = {});

// One run; `full` walks up to 2000 pages, an incremental run up to 40 and
// stops after two pages in a row without a new message. Notes "listed",
// "alerts_promoted", "classified", "bodies" and "rescued" under `run`.
// Fails with the sentence of the step that ended it; what was written before
// stays written, and no done event is sent. Bodies follow the ingest's queue
// rules (ingest/body_tries.h). With `until` the run keeps to it as the
// per-account pass does: the listing stops after the page that passes half
// the time left, and the body loop ends with a quarter of it left, its texts
// not fetched left queued, so that the chains are always rebuilt.
[[nodiscard]] Result<ingest::SyncReport> read(const ingest::EventSink& channel, auth::AuthState& auth,
                                              store::Store& store, const telemetry::Run& run, bool full,
                                              const ChiefOfStaff& chief = {}, std::stop_token stop = {},
                                              ingest::Until until = {});

}  // namespace ovel::sync
