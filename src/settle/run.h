// The settle run: re-checks a few open obligations against the mail that
// arrived after their evidence and closes those a later message settled.
//
// Only the assistant's own standing changes: an obligation a person ruled on
// is skipped, and a person's ruling that lands while the model is asked
// still wins, because the fold ranks person decisions first. At most
// kCandidates obligations and as many model calls per run, each showing at
// most kMessages later messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "model/execute.h"
#include "vocabulary/model.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::settle {

inline constexpr std::size_t kCandidates = 6;
inline constexpr std::uint64_t kMessages = 6;
// The open entries read from each namespace's ledger.
inline constexpr std::size_t kLedgerRead = 24;

// What one run did.
struct Tally {
  std::uint64_t checked = 0;       // obligations the assistant may rule on
  std::uint64_t closed = 0;        // closed as done
  std::uint64_t kept_open = 0;     // no later message, no evidence message, or the model said no
  std::uint64_t person_ruled = 0;  // skipped: a person ruled (or that could not be read)
  std::uint64_t unsupported = 0;   // yes without a usable quote, or with one that restates the claim
  std::uint64_t failed = 0;        // the model call, a message read or the closing write failed

  friend bool operator==(const Tally&, const Tally&) = default;
};

// How the model is reached, handed unchanged to model::execute.
struct ModelContext {
  std::string base;
  const model::Session* session = nullptr;
};

// One run over the namespaces: the first kLedgerRead open entries of each
// in ledger order, taken in turn one per namespace until kCandidates are
// taken. Only a failed ledger read fails the run; every other failure is
// its candidate's and the run goes on. A stop ends the run with the tally so
// far (a stopped call is not read).
[[nodiscard]] Result<Tally> run(store::Store& store, std::span<const std::string> namespaces,
                                const ModelContext& context, const std::optional<std::string>& model,
                                model::Route route, std::stop_token stop = {});

}  // namespace ovel::settle
