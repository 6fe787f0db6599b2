// The per-account mail pass: one mailbox this computer reads directly, read
// into the index through its MailSource.
//
// In order: list the new mail; store it (after deleting stale generations),
// with the bodies, Gmail tabs, spam mirror and list marks that came with the
// listing (a listing without bodies has its new rows classified as they are
// written); classify new mail (at most 5,000 messages); fetch waiting bodies
// (at most 200, newest first); refresh read and starred flags and list marks
// of older mail; rebuild the conversation chains; and move the account's
// cursor and sync time last, so that a pass that fails anywhere before lists
// the same mail again next time (messages are upserted by id, so a repeat
// only updates).
//
// Each store call commits on its own; there is no transaction around the
// pass. A failing step sends a trouble event and ends the pass with the same
// sentence, except a folder the listing could not read (the rest of the
// listing is stored), a failed body fetch (that body is set aside and the
// others come), flag refresh or list-mark refresh, which report and go on.
// The account may be removed while the pass waits on its server: after
// every source call that is followed by writes, the pass asks whether the
// account still exists, and ends with "{address} was disconnected during
// the read; nothing more was written" when it does not.
//
// Runs on the caller's thread. The stop token goes to every source call and
// is checked before every store step, so a pass stopped by its caller's
// time-out writes nothing more (but the bodies it fetched and the failures it
// counted) and ends with "stopped". The pass records no telemetry and never
// writes a credential; its callers do both.
//
// A pass given `until` keeps to it of its own accord, so that its caller's
// time-out never has to stop it: the listing may take half the time left
// when the pass starts (it keeps what it read when cut short), and the body
// loop ends with a quarter of it left, its texts not fetched left queued, so
// that the flag and list-mark refreshes, the chains and the cursor always
// run. Which body failures count against their messages is BodyFailures'
// (body_tries.h).
#pragma once

#include <chrono>
#include <stop_token>

#include "ingest/body_tries.h"
#include "ingest/deadline.h"
#include "ingest/events.h"
#include "ingest/source.h"
#include "store/mail/accounts.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::ingest {

// The most messages one pass classifies, and bodies it fetches; a larger
// backlog is worked off over later passes.
inline constexpr std::int64_t kClassifyLimit = 5'000;
inline constexpr std::uint64_t kBodyLimit = 200;
// The fetched bodies stored in one write transaction, and the bytes a page
// may gather (everything it stores: text, HTML, addresses, ids) before it is
// written at once rather than beside the next fetches (one large message is
// then its own page).
inline constexpr std::size_t kBodyPage = 100;
inline constexpr std::size_t kBodyPageBytes = std::size_t{8} << 20;
// The tries of a failing body, its rest and the failures in a row that end
// the body loop: body_tries.h.

// Reads `account` (its id, address and stored cursor) through `source` into
// the index. Events go to `sink` in step order; the last one is "done"
// carrying the report when the pass succeeds, "trouble" when it fails.
[[nodiscard]] Result<SyncReport> pass(store::Store& store, const store::MailAccount& account, MailSource& source,
                                      const EventSink& sink, std::stop_token stop, Until until = std::nullopt);

}  // namespace ovel::ingest
