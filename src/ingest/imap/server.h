// Which IMAP server an account reads, as typed by the founder and as saved
// with the account.
//
// An ImapServer is the host, the implicit-TLS port and, when the login name
// differs from the mailbox address, that name. `parse` cleans and checks what
// the founder typed; the JSON form is what the `imap_server` column of the
// account holds, and `from_row` reads it back without repeating those checks
// (a stored port 0 or an upper-case host is taken as it stands). A NULL column
// means Gmail's server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/json.h"
#include "text/result.h"

namespace ovel::ingest {

inline constexpr std::string_view kGmailImapHost = "imap.gmail.com";
inline constexpr std::uint16_t kImapsPort = 993;

struct ImapServer {
  std::string host;
  std::uint16_t port = kImapsPort;
  std::optional<std::string> username;

  // Gmail's server: its host, port 993, no username.
  static ImapServer gmail();

  // Cleans and checks the three typed fields; the first fault, in the order
  // host, port, username, gives the sentence. No input or output.
  [[nodiscard]] static Result<ImapServer> parse(std::string_view host, std::optional<std::uint16_t> port,
                                                std::optional<std::string_view> username);

  // The saved column: none gives Gmail's defaults; text that is not the JSON
  // form gives "could not read the saved IMAP server: …".
  [[nodiscard]] static Result<ImapServer> from_row(const std::optional<std::string>& stored);

  // The host is Gmail's, ignoring ASCII case and trimming nothing.
  bool is_gmail() const;

  // {"host":…,"port":…[,"username":…]}, compact, keys in that order.
  std::string to_json_text() const;

  friend bool operator==(const ImapServer&, const ImapServer&) = default;
};

text::Json to_json(const ImapServer& server);
// Strict: a key twice is an error, unknown keys are skipped, null username is none.
[[nodiscard]] Result<ImapServer> imap_server_from_json(const text::Json& json);

namespace imap {
// Whether `host` is a name the TLS client takes as a server name: a DNS name
// (1–253 characters; labels of 1–63 letters, digits, '-' and '_', not starting
// or ending with '-'; the last label not all digits) or a dotted IPv4 address.
bool is_server_name(std::string_view host);
// A dotted-decimal IPv4 address (four numbers 0–255, no leading '+' or spaces).
bool is_ipv4(std::string_view host);
}  // namespace imap

}  // namespace ovel::ingest
