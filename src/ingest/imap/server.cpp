// ImapServer: typed-input checks, the saved JSON form and the Gmail test.
#include "ingest/imap/server.h"

#include <arpa/inet.h>

#include <fmt/format.h>

#include "ingest/imap/sentences.h"
#include "text/unicode.h"

namespace ovel::ingest {

namespace {

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_dns_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::string_view last;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = host.find('.', start);
    std::string_view label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!ascii_alnum(c) && c != '-' && c != '_') return false;
    last = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return !all_digits(last);
}

// Decodes first because a white space character outside ASCII spans several bytes in UTF-8, which
// a test byte by byte would miss.
bool has_white_space(std::string_view s) {
  for (char32_t c : text::to_u32(s))
    if (text::is_white_space(c)) return true;
  return false;
}

}  // namespace

namespace imap {

bool is_ipv4(std::string_view host) {
  // inet_pton takes exactly the dotted-quad form (no octal, no short forms).
  in_addr out{};
  return host.size() <= 15 && inet_pton(AF_INET, std::string(host).c_str(), &out) == 1;
}

bool is_server_name(std::string_view host) { return is_ipv4(host) || is_dns_name(host); }

}  // namespace imap

ImapServer ImapServer::gmail() { return ImapServer{std::string(kGmailImapHost), kImapsPort, std::nullopt}; }

Result<ImapServer> ImapServer::parse(std::string_view typed_host, std::optional<std::uint16_t> port,
                                     std::optional<std::string_view> username) {
  namespace s = imap::sentence;
  // Trailing dots go after the trim, so "imap.example.com." is accepted and "..." ends up empty
  // and gets the same sentence as a blank field.
  std::string_view trimmed = text::trim(typed_host);
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
  if (trimmed.empty()) return fail(fmt::format(fmt::runtime(s::kEnterServer), s::kExampleHost));
  std::string host = text::to_lower_ascii(trimmed);
  // Comes before the name check so that a pasted "imap.example.com:993" is told to drop the port,
  // not merely that it is no server name.
  if (host.find("://") != std::string::npos || host.find_first_of("/:") != std::string::npos ||
      has_white_space(host))
    return fail(fmt::format(fmt::runtime(s::kJustTheName), host, s::kExampleHost));
  if (!imap::is_server_name(host)) return fail(fmt::format(fmt::runtime(s::kNotAServerName), host));

  ImapServer out{std::move(host), kImapsPort, std::nullopt};
  // No port keeps 993. The type already stops at 65535, which leaves 0 as the one value to refuse.
  if (port) {
    if (*port == 0) return fail(std::string(s::kPortRange));
    out.port = *port;
  }
  if (username) {
    // A blank login name counts as none, so the saved form then has no username key.
    std::string_view name = text::trim(*username);
    if (!name.empty()) out.username = std::string(name);
  }
  return out;
}

Result<ImapServer> ImapServer::from_row(const std::optional<std::string>& stored) {
  if (!stored) return gmail();
  auto fault = [](const std::string& why) {
    return fail(fmt::format(fmt::runtime(imap::sentence::kSavedServerUnreadable), why));
  };
  auto json = text::parse_json(*stored);
  if (!json) return fault(json.error());
  auto server = imap_server_from_json(*json);
  if (!server) return fault(server.error());
  return server;
}

// Comparing sizes first means only a 14-character host is copied and lower-cased. "IMAP.Gmail.com"
// matches; the same name with a trailing dot does not.
bool ImapServer::is_gmail() const {
  return host.size() == kGmailImapHost.size() && text::to_lower_ascii(host) == kGmailImapHost;
}

std::string ImapServer::to_json_text() const { return text::dump_json(to_json(*this)); }

text::Json to_json(const ImapServer& server) {
  text::Json j = text::Json::object();
  j["host"] = server.host;
  j["port"] = server.port;
  if (server.username) j["username"] = *server.username;
  return j;
}

Result<ImapServer> imap_server_from_json(const text::Json& json) {
  if (!json.is_object()) return fail("expected an object");
  // The reader answers in two layers: a failed result is a fault in the field, an empty optional
  // is a missing field. Host and port need both checks; a missing username is passed on as none.
  auto host = text::field::string(json, "host");
  if (!host) return fail(fmt::format("`host`: {}", host.error()));
  if (!*host) return fail("missing field `host`");
  auto port = text::field::count(json, "port");
  if (!port) return fail(fmt::format("`port`: {}", port.error()));
  if (!*port) return fail("missing field `port`");
  // Must precede the cast below, which would wrap 66529 to 993.
  if (**port > 65535) return fail("`port`: expected a number from 0 to 65535");
  auto username = text::field::string(json, "username");
  if (!username) return fail(fmt::format("`username`: {}", username.error()));
  return ImapServer{std::move(**host), static_cast<std::uint16_t>(**port), std::move(*username)};
}

}  // namespace ovel::ingest
