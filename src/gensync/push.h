// The push side of the sync: envelopes go to the sync service in batches
// capped by count and size, each item's answer is counted into the run, and
// each kind remembers how far it got as a cursor in sync_state, so that the
// next pass resumes after the last item settled.
//
// Cursors are "{updated_at}|{key}", read back by splitting at the first bar;
// a missing or bar-less value is the empty cursor, before every item. A
// cursor moves only after a batch is settled (answered item by item, or
// refused with 400: a refused batch is passed over until its items change)
// and, for summaries, once more after the whole kind, so blank and oversized
// rows at the end do not hold it back. Any other failure stops the kind at
// that batch, the cursor left at the last settled one. Cursor writes are not
// in a transaction with the push; a failed write is ignored (the items go
// again next time). Every call blocks; run it on the pass's task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/state.h"
#include "cloud/errors.h"
#include "gensync/envelope.h"
#include "gensync/run.h"
#include "store/assistant/generated.h"
#include "store/store.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::gensync {

template <class T>
using CloudResult = std::expected<T, cloud::CloudError>;
using CloudStatus = std::expected<void, cloud::CloudError>;

// One batch holds at most this many envelopes and bytes of envelope JSON.
inline constexpr std::size_t kBatchItems = 100;
inline constexpr std::size_t kBatchBytes = 900'000;
// One pass pushes at most this many items of a kind; reading one more tells
// it that more are waiting.
inline constexpr std::size_t kPushLimit = 500;

// One item's outcome.
struct PushResult {
  std::string kind;
  std::string id;
  std::string status;  // "accepted" and "stale" are counted; others count nowhere
  std::optional<std::int64_t> seq;

  friend bool operator==(const PushResult&, const PushResult&) = default;
};

constexpr auto json_shape(text::Tag<PushResult>) {
  return text::shape<PushResult>("PushResult", text::member("kind", &PushResult::kind),
                                 text::member("id", &PushResult::id), text::member("status", &PushResult::status),
                                 text::member("seq", &PushResult::seq));
}

struct PushAnswer {
  std::vector<PushResult> results;
};

constexpr auto json_shape(text::Tag<PushAnswer>) {
  return text::shape<PushAnswer>("PushAnswer", text::member("results", &PushAnswer::results)).reading_only();
}

// POST /v1/sync/push {"device_id", "items"} with the session's bearer, the
// keys of every object ascending; 200 is read_push_answer's, any other
// status push_refusal's. No token: its failure, nothing sent; no answer:
// Other "could not reach Ovel: …".
[[nodiscard]] CloudResult<std::vector<PushResult>> push(auth::AuthState& state, std::string_view device_id,
                                                        std::span<const Envelope> envelopes, std::stop_token stop = {});

// The answer of a 200, or Other "could not read Ovel's sync answer: …".
[[nodiscard]] CloudResult<PushAnswer> read_push_answer(std::string_view body);

// A refused push: 400 Refused "Ovel refused a batch: {}" with the body's
// string `error`, else its first 200 characters; 409 Stale (the brief lock
// was lost); 410 Other (the device was removed); else cloud::classify.
cloud::CloudError push_refusal(std::uint16_t status, std::string_view body);

// An envelope and the key its kind's cursor records after it.
struct Pair {
  std::string cursor_key;
  Envelope envelope;
};
using Batch = std::vector<Pair>;

// The pairs in order, in batches of at most kBatchItems and kBatchBytes of
// compact envelope JSON; an item over kBatchBytes alone is dropped.
std::vector<Batch> batches_of(std::vector<Pair> pairs);

struct Cursor {
  std::string at;
  std::string key;

  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// The stored text split at its first bar; no bar: the empty cursor.
Cursor parse_cursor(std::string_view stored);
// The cursor under `key`; a missing value or a failed read is the empty one.
Cursor read_cursor(store::Store& store, std::string_view key);
// Stores "{at}|{cursor_key}"; a failure (a stop included) is ignored.
void write_cursor(store::Store& store, std::string_view key, std::string_view at, std::string_view cursor_key,
                  std::stop_token stop = {});

// The obligation cursor of `account`: the stored one when it belongs to that
// account, else (none, another, unreadable) the empty one, stored with the
// account as its owner, so a change of mailbox starts over from the first.
Cursor obligation_cursor(store::Store& store, std::string_view account, std::stop_token stop = {});

// The envelopes of the entries strictly after `after` by (updated_at, id),
// sorted that way (stable); entries without a standing give none.
std::vector<Envelope> obligations_after(std::span<const store::LedgerEntry> entries, const Cursor& after,
                                        bool with_evidence);

// Pushes the pairs batch by batch into `run` (accepted → pushed, stale →
// stale, a refused batch's size → refused), moving the cursor `key` after
// each settled batch. The failure that stopped it, else nothing.
[[nodiscard]] CloudStatus push_kind(auth::AuthState& state, store::Store& store, std::string_view device_id,
                                    std::string_view key, std::vector<Pair> pairs, SyncRun& run,
                                    std::stop_token stop = {});

// The changed summaries (at most kPushLimit; `more` when one more waits),
// the cursor then moved to the last row read.
[[nodiscard]] CloudStatus push_summaries(auth::AuthState& state, store::Store& store, std::string_view device_id,
                                         SyncRun& run, std::stop_token stop = {});
// The changed obligations of the index's mail account (nothing without
// one), the evidence id only when account.id names that account.
[[nodiscard]] CloudStatus push_obligations(auth::AuthState& state, store::Store& store, std::string_view device_id,
                                           SyncRun& run, std::stop_token stop = {});

// Publishes a stored document (the brief pass, after put_generated): its
// data without `coverage`, nothing for an account whose tier is absent or
// "free", then one push. A brief refused as Stale asks for its day's lock
// (for_date, else the id): Acquired pushes once more; Held or Done fails with
// "{name} is writing today's brief now, so this one was not sent.". The last
// result of the answer (none when nothing was sent or none came back), or
// the failure's sentence.
[[nodiscard]] Result<std::optional<PushResult>> publish(auth::AuthState& state, store::Store& store,
                                                        const store::GeneratedDoc& doc, std::stop_token stop = {});

// Whether the account's plan includes syncing: a tier present and not
// exactly "free".
bool paid_tier(const std::optional<std::string>& tier);

}  // namespace ovel::gensync
