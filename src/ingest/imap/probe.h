// The check a mailbox passes before it is connected: the address and
// password sign in, and the inbox opens read-only. Nothing is listed and
// nothing is stored; the session ends with LOGOUT whatever the inbox said.
//
// The sign-in is bounded by the source's step limit (its own sentence when
// it runs out); EXAMINE and LOGOUT each get `exchange_limit`, so a server
// that signs in and then falls silent cannot hold the caller for ever. An
// EXAMINE that is refused, cut off or timed out fails with "could not open
// 'INBOX': {the protocol layer's description}".
#pragma once

#include <chrono>
#include <stop_token>

#include "ingest/imap/source.h"
#include "text/result.h"

namespace ovel::ingest::imap {

inline constexpr std::chrono::seconds kProbeExchangeLimit{30};

[[nodiscard]] Status probe_mailbox(const ImapSource& source, std::chrono::nanoseconds exchange_limit,
                                   std::stop_token stop = {});

}  // namespace ovel::ingest::imap
