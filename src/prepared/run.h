// One run of the prepare pass: reply drafts, in the founder's voice, for what
// waits on the founder, for the founder to review. Nothing here sends mail.
//
// A run reads the open ledger (400 entries), keeps the eligible entries,
// invalidates live drafts that no longer fit (another mailbox, no longer
// waiting, refused by the gate), then walks the eligible entries in ledger
// order: at most 8 asks are examined in depth and at most 2 model calls are
// made; the third entry that needs a draft ends the run, and the rest wait for
// the next. Every outcome is a write of the drafts table (drafts.h).
//
// Blocking, on the pass's task. No store hold spans a model call: each store
// step holds the store for its own statement. A stop, or a mailbox that
// changed while the model worked, ends the run at once without a write for
// that candidate.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string_view>

#include "vocabulary/model.h"
#include "noise/owner.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::prepared {

// Limits of one run.
inline constexpr std::size_t kLedgerLimit = 400;
inline constexpr std::uint64_t kAskLimit = 8;
inline constexpr std::uint64_t kCallLimit = 2;
inline constexpr std::uint64_t kThreadRead = 400;
inline constexpr std::size_t kThreadShown = 8;
inline constexpr std::int64_t kAttemptsPerRevision = 2;
inline constexpr std::uint32_t kMaxTokens = 700;
inline constexpr std::uint32_t kContext = 16384;
inline constexpr float kTemperature = 0.3f;

struct Report {
  std::uint64_t waiting = 0;    // eligible entries
  std::uint64_t asks = 0;       // admitted to the per-ask work (at most 8)
  std::uint64_t drafted = 0;    // put_prepared
  std::uint64_t unchanged = 0;  // the row already stands for the thread
  std::uint64_t skipped = 0;    // dropped before any model call
  std::uint64_t retired = 0;    // rows an invalidation or retirement changed
  std::uint64_t failed = 0;     // put_failed
  std::uint64_t declined = 0;   // put_declined

  friend bool operator==(const Report&, const Report&) = default;
};

// The model call the scheduler hands in: it names the model and asks the
// local server.
using ModelCall =
    std::function<std::expected<model::Completion, model::ModelError>(model::Request, std::stop_token)>;

// The request of one draft, the model left for the call to name.
model::Request draft_request(std::string prompt);

// The review note of a draft: the model's note, the count of removed
// sentences after it, the returning sentence before it; none when none of
// the three is there.
std::optional<std::string> review_note(const std::optional<std::string>& model_note, std::size_t removed,
                                       bool back_after_dismissal);

// One run for the mailbox `account` (Store::mail_account's text). The first
// store error ends it; what was written before stays.
[[nodiscard]] Result<Report> run(store::Store& store, std::string_view account, const noise::Owner& owner,
                                 const ModelCall& call, std::stop_token stop = {});

}  // namespace ovel::prepared
