// The mailboxes this computer reads directly, as the front end sees them,
// and the two pieces every connect command shares: the new account's row and
// the record the commands answer with.
//
// A mailbox's credential never reaches the front end or the index: it lives
// in the system keyring, service app.ovel.desktop.mail, under the row's
// auth_ref "mail.{id}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/mail/accounts.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::commands {

// What the front end sees of one connected mailbox; no other field of the
// row, and never a secret. JSON keys in this order, both optional ones
// written as null when empty: id, provider, address, lastSyncAt, imapHost.
struct MailAccountDto {
  std::string id;
  std::string provider;
  std::string address;
  std::optional<std::string> last_sync_at;
  // The host of an IMAP account on a server other than Gmail; none for Gmail,
  // for a Microsoft 365 account and for saved settings that do not read.
  std::optional<std::string> imap_host;

  static MailAccountDto from(const store::MailAccount& account);

  friend bool operator==(const MailAccountDto&, const MailAccountDto&) = default;
};
void to_json(text::Json& j, const MailAccountDto& dto);

// The keyring entry of the account `id`: "mail.{id}", never the bare id.
std::string mail_auth_ref(std::string_view id);

// The row of a newly connected mailbox, not stored yet: the four values as
// given, created now (RFC 3339 UTC with milliseconds), everything else empty.
store::MailAccount new_mail_account(std::string id, std::string provider, std::string address, std::string auth_ref);

// The `server` argument of the IMAP connect command, as typed: the host
// (required), the port (0 to 65535; 0 is the settings check's to refuse) and
// the login name. Unknown keys are skipped; null is none.
struct ImapServerInput {
  std::string host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> username;
};
// Fails with the reason shown after the argument's key: "missing field
// `host`", "`port`: expected an integer from 0 to 65535", ...
[[nodiscard]] Result<ImapServerInput> read_imap_server_input(const text::Json& value);

}  // namespace ovel::commands
