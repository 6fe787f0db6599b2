// The pull and one sync run: register this computer, check the plan, push
// what changed here, pull what the founder's other computers pushed into
// sync_items, and record the run under gensync.last.
//
// The pull watermark (gensync.pull.since, a signed decimal) only moves
// forward and only after every item of a page was stored: a store failure
// mid-page keeps the items before it and leaves the watermark, so the page
// comes again and those items return as unchanged copies. A run stopped
// through its token writes nothing more and is not recorded. Every call
// blocks; the store calls are single statements on the caller's task.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/state.h"
#include "gensync/push.h"
#include "gensync/run.h"
#include "store/assistant/generated.h"
#include "store/index.h"
#include "store/store.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::gensync {

// A run pulls at most this many pages of this many items.
inline constexpr std::uint32_t kPullPages = 10;
inline constexpr std::uint32_t kPageSize = 200;

// One item as pulled.
struct PulledEnvelope {
  std::string kind;
  std::string id;
  std::optional<std::string> for_date;
  std::string generated_at;
  std::string updated_at;
  bool deleted = false;
  std::optional<text::Json> data;
  std::int64_t seq = 0;
  std::optional<std::string> device_id;    // the computer that pushed it
  std::optional<std::string> device_name;  // and its name

  friend bool operator==(const PulledEnvelope&, const PulledEnvelope&) = default;
};

constexpr auto json_shape(text::Tag<PulledEnvelope>) {
  using E = PulledEnvelope;
  return text::shape<E>("PulledEnvelope", text::member("kind", &E::kind), text::member("id", &E::id),
                        text::member("for_date", &E::for_date), text::member("generated_at", &E::generated_at),
                        text::member("updated_at", &E::updated_at), text::member("deleted", &E::deleted).or_default(),
                        text::member("data", &E::data), text::member("seq", &E::seq),
                        text::member("device_id", &E::device_id), text::member("device_name", &E::device_name))
      .reading_only();
}

struct PullAnswer {
  std::vector<PulledEnvelope> items;
  std::int64_t next_since = 0;
  bool has_more = false;
};

constexpr auto json_shape(text::Tag<PullAnswer>) {
  return text::shape<PullAnswer>("PullAnswer", text::member("items", &PullAnswer::items),
                                 text::member("next_since", &PullAnswer::next_since),
                                 text::member("has_more", &PullAnswer::has_more).or_default())
      .reading_only();
}

// GET /v1/sync/pull?since={since}&limit={limit} with the session's bearer:
// the page of a 200, Other "could not read what Ovel synced: …" for one
// that does not read, cloud::classify for any other status.
[[nodiscard]] CloudResult<PullAnswer> pull_page(auth::AuthState& state, std::int64_t since, std::uint32_t limit,
                                                std::stop_token stop = {});

// The item to store: every field as pulled, the data as compact JSON text.
store::PulledItem kept(const PulledEnvelope& envelope);

// The watermark in its stored form: an optional sign and digits only, in
// range; anything else (none, " 5", "abc") reads as 0.
std::int64_t read_since(const std::optional<std::string>& stored);

// Stores the run's JSON under gensync.last; a failure is ignored.
void record(store::Store& store, const SyncRun& run, std::stop_token stop = {});

// One run, recorded or not by the caller. `at` is the clock's now.
SyncRun pass(auth::AuthState& state, store::Store& store, std::stop_token stop = {});

// The last recorded run (none when absent or unreadable) and what was
// received per kind.
struct SyncStatus {
  std::optional<SyncRun> last;
  std::vector<store::PulledCount> received;
};

constexpr auto json_shape(text::Tag<SyncStatus>) {
  return text::shape<SyncStatus>("SyncStatus", text::member("last", &SyncStatus::last),
                                 text::member("received", &SyncStatus::received));
}

// The sync_status command's answer; the index's opening error when it never
// opened, pulled_counts' failure as it is.
[[nodiscard]] Result<SyncStatus> sync_status(store::Index& index);

}  // namespace ovel::gensync
