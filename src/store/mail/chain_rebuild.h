// The conversation chain rebuild: the whole grouping of messages into chains,
// recomputed from `messages` at every run.
//
// New mail arrives without a chain (the upsert never writes chain_id); the
// mail passes run this once per account pass, after the new messages are
// stored and classified, and the hosted-mailbox read after its messages are
// stored. Chains are never edited message by message: every run reads every
// message of every account, asks the chain key rules (chain/chain.h) for each
// message's key, and brings `chains`, the chain_id of every message, both
// watermarks of every chain and the ledger's pointers to chains into line
// with the answer, in one transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <optional>
#include <string>

#include "store/ledger/realign.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

struct ChainStats {
  // The id of a chain with the most messages (which one, among several as
  // large, is not defined); none when there are no messages.
  std::optional<std::string> largest_chain;
  std::uint64_t messages_read = 0;
  std::uint64_t chains = 0;
  std::uint64_t largest = 0;     // the message count of largest_chain
  std::uint64_t singletons = 0;  // chains of exactly one message
  std::uint64_t summaries_invalidated = 0;
  std::uint64_t summaries_carried = 0;  // summaries that went over to a chain of a new key
  std::uint64_t thread_fallbacks = 0;  // messages whose chain key is "thread:..."
  std::uint64_t watermarks_changed = 0;  // chains whose extraction watermark moved
  RealignCounts realigned;               // what the ledger realignment answered

  friend bool operator==(const ChainStats&, const ChainStats&) = default;
};

// How a large rebuild is cut into slices (see reindex_chains); tests make
// them small.
struct RebuildSlices {
  // Writes (a message's chain id, a chain row, a summary or watermark, an
  // obligation moved) of one slice, about: a chain is never cut.
  std::size_t rows = 10'000;
  std::function<void()> between;  // runs after each slice but the last (tests write there)
};

// Rebuilds every chain of every account. The messages are read from a
// snapshot and grouped outside the Store's lock, which is held only for a
// short mark before the read and for the writes; when anything was
// committed to the file in between (the writer's own changes or another
// connection's), the run reads and groups again from a new snapshot (after
// three such runs, it reads, groups and writes in one hold), so the result
// is always that of a rebuild of the state the writes met. `after_read` runs
// between the first grouping and its writes (tests put a write there).
//
// The writes of a small rebuild (those of a pass's new mail) take one
// transaction. A plan with more writes than one slice (the first rebuild of
// an index, the first pass over a large mailbox) first writes, in slices of
// about `slices.rows` writes each in a transaction of its own, every chain
// that no message leaves and no message of another chain joins, each whole
// in one slice: the chain ids of the new mail it takes in, its row, its
// summary and watermark writes (a chain is never cut, so a chain larger
// than a slice has one of its own); then the realignment of obligations
// whose evidence chain no message of another chain joins. After each such
// slice the chains and obligations written are what the rebuild ends with,
// every message points at no chain or at a chain whose row describes it,
// and a rebuild of that state would plan the rest the same way. A reader
// therefore sees each chain either as it was or as it ends, never a message
// whose chain has no row, also when the rebuild stops between two slices.
// Everything else (mail moving between chains, vanished chains, the chains
// they touch and the other obligations) goes in the last transaction. Each
// slice writes only when nothing else was committed since the slice before
// it; otherwise the rest is planned afresh (and the counts answered are
// those of that plan).
// What callers may rely on after a success:
//
// - every message has the chain_id of its current chain, and only messages
//   whose chain changed were written;
// - every chain row reflects its messages (key, title, count, first and last
//   time), a row is written only when one of those changed, and no chain row
//   exists without messages;
// - a summary is kept while the chain's count of messages at or before its
//   watermark is unchanged (so a chain that only grew keeps it, and its new
//   messages are pending) and cleared otherwise; a summary watermark without
//   a count keeps its summary;
// - a summary goes over with its messages to a chain that has none of its
//   own when they move there together (new mail re-keyed them): when the
//   chain's messages received at or before the watermark are exactly those
//   the summary was written over; its text, watermark, model, time and
//   count go unchanged, and the chain's later messages are pending;
// - the extraction watermark never claims a message was read that was not: a
//   chain that received a message the triage pass has not seen loses its
//   watermark (so it is read again from its first message) and keeps the
//   time and model of the reading it had; chains that merge keep the
//   earliest of their watermarks; a chain whose messages all stayed keeps
//   its own untouched;
// - the ledger is realigned to the new chains (realign_obligations) in the
//   same transaction.
//
// A failure rolls its transaction back: nothing of a one-transaction run is
// kept, and of a sliced one only the slices committed before (each a part of
// the rebuild's answer, which the next rebuild completes). Fails with
// SQLite's text, or "index lock poisoned"; a stop of `stop` ends the run with
// "stopped" (while it waits for the lock) or "interrupted".
[[nodiscard]] Result<ChainStats> reindex_chains(Store& store, std::stop_token stop = {},
                                              const std::function<void()>& after_read = {},
                                              const RebuildSlices& slices = {});

}  // namespace ovel::store
