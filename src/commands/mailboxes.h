// The mailbox commands: the list of directly connected mailboxes and the
// removal of one, connecting an IMAP or a Microsoft 365 mailbox, the
// messages the mail passes left out of the index, and reading mail now (the
// hosted mailbox, or every connected mailbox) with progress events on the
// call's channel.
//
// Connecting proves the credential before anything is kept: an IMAP mailbox
// signs in and opens its inbox read-only; a Microsoft 365 mailbox goes
// through the browser's sign-in and Graph names who signed in. Then the
// credential goes to the system keyring and the row to the index, in that
// order, so a row never points at a credential that was not saved.
//
// The two sync commands take the index's sync flag before the index guard
// and hold it to the end; the sweep over the connected mailboxes is the one
// the scheduler's mail pass runs too (scheduler/mailboxes.h).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "app/dispatch.h"
#include "ingest/imap/probe.h"
#include "ingest/imap/source.h"
#include "ingest/oauth_ms/listener.h"
#include "text/result.h"

namespace ovel::commands::mailboxes {

// What the connect commands reach beyond the index and the keyring.
struct Reach {
  // Opens the Microsoft sign-in page in the founder's browser.
  std::function<Status(std::string_view)> open_uri;
  // The IMAP check's trust anchors, resolver and sign-in limit; none: the
  // built-in roots, the system's resolver, 60 s.
  std::optional<ingest::ImapTestSeams> imap;
  // EXAMINE and LOGOUT of the IMAP check, each.
  std::chrono::nanoseconds exchange_limit = ingest::imap::kProbeExchangeLimit;
  // The browser's sign-in and the code exchange, together.
  std::chrono::nanoseconds sign_in_limit = ingest::oauth_ms::kSignInLimit;
};

// The program's: platform::open_uri and the program's limits, with the
// anchors of trust_for_automation when it found any.
Reach reach();

// Automation builds only: when OVEL_AUTOMATION_IMAP_CA names a PEM file, its
// certificates are trusted beside the built-in roots by the IMAP check and
// by every mail pass (the scheduler's IMAP source), so that the end-to-end
// tests can connect a mailbox on loopback. Call before binding.
void trust_for_automation();

void bind(app::Dispatcher& dispatcher, app::Application& app);
void bind(app::Dispatcher& dispatcher, app::Application& app, Reach reach);

}  // namespace ovel::commands::mailboxes
