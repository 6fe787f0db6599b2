// The connected mailboxes' record for the front end, the new account's row
// and the IMAP server argument (mail_accounts.h).
#include "commands/mail_accounts.h"

#include <fmt/format.h>

#include "ingest/imap/server.h"
#include "store/store.h"

namespace ovel::commands {
namespace {

text::Json text_or_null(const std::optional<std::string>& v) { return v ? text::Json(*v) : text::Json(nullptr); }

// The member under `key`; nullptr when absent or null.
const text::Json* given(const text::Json& object, std::string_view key) {
  // The pointer returned leads into `object` itself, so it must not be kept past a change to the
  // object or its end.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Absent and null both succeed with no value; anything else that is not a string fails. For
// example, {"username": 5} gives "`username`: expected a string".
Result<std::optional<std::string>> optional_text(const text::Json& object, std::string_view key) {
  const text::Json* v = given(object, key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return fail(fmt::format("`{}`: expected a string", key));
  return std::optional<std::string>(v->get<std::string>());
}

}  // namespace

MailAccountDto MailAccountDto::from(const store::MailAccount& account) {
  // Filled by position, so it depends on the order of the fields in the header; the last one, the
  // IMAP host, starts empty and is set below only when it applies.
  MailAccountDto dto{account.id, account.provider, account.address, account.last_sync_at, std::nullopt};
  if (account.imap_server) {
    auto server = ingest::ImapServer::from_row(account.imap_server);
    if (server && !server->is_gmail()) dto.imap_host = server->host;
  }
  return dto;
}

void to_json(text::Json& j, const MailAccountDto& dto) {
  j = text::Json::object();
  j["id"] = dto.id;
  j["provider"] = dto.provider;
  j["address"] = dto.address;
  j["lastSyncAt"] = text_or_null(dto.last_sync_at);
  j["imapHost"] = text_or_null(dto.imap_host);
}

std::string mail_auth_ref(std::string_view id) { return fmt::format("mail.{}", id); }

store::MailAccount new_mail_account(std::string id, std::string provider, std::string address, std::string auth_ref) {
  // The fields not named here keep their defaults. connect_imap relies on that: it adds
  // imap_server afterwards, and only for a server other than Gmail.
  return store::MailAccount{.id = std::move(id),
                            .provider = std::move(provider),
                            .address = std::move(address),
                            .auth_ref = std::move(auth_ref),
                            .created_at = store::now_iso()};
}

Result<ImapServerInput> read_imap_server_input(const text::Json& value) {
  if (!value.is_object()) return fail(std::string("expected an object"));
  ImapServerInput in;
  const text::Json* host = given(value, "host");
  if (!host) {
    // given() treats null and absent alike, so the key is looked up again to tell them apart:
    // {"host": null} gives "expected a string", while {} gives "missing field".
    if (value.contains("host")) return fail(std::string("`host`: expected a string"));
    return fail(std::string("missing field `host`"));
  }
  if (!host->is_string()) return fail(std::string("`host`: expected a string"));
  in.host = host->get<std::string>();
  if (const text::Json* port = given(value, "port")) {
    // A non-negative integer may be held as signed or unsigned, so both forms are accepted. A
    // fraction such as 993.0 and a string such as "993" are neither and are refused.
    const bool fits = port->is_number_unsigned() ||
                      (port->is_number_integer() && port->get<std::int64_t>() >= 0);
    // The sign is settled before the unsigned read; otherwise -1 could be converted to a huge
    // number first. 65535 passes and 65536 is refused, so the cast below cannot lose digits.
    if (!fits || port->get<std::uint64_t>() > 65535)
      return fail(std::string("`port`: expected an integer from 0 to 65535"));
    in.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  }
  auto username = optional_text(value, "username");
  if (!username) return fail(std::move(username.error()));
  in.username = std::move(*username);
  return in;
}

}  // namespace ovel::commands
