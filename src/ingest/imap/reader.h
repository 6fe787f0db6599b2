// Typed readers over framed responses: what the program takes from the
// answers to CAPABILITY, LIST, EXAMINE, UID SEARCH and UID FETCH.
//
// Each reader parses the rest of one Response (see response.h) and fails with
// a short description when the server's text does not have the expected
// shape. Strings come back as the bytes the server sent (quoted strings
// unescaped, literals as they are); nothing is decoded from UTF-7 or any
// charset. FETCH items the program does not use (X-GM-LABELS, MODSEQ,
// BODYSTRUCTURE, RFC822.SIZE, …) are skipped whatever their shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ingest/imap/response.h"
#include "text/result.h"

namespace ovel::ingest::imap {

// A generic IMAP value: atom (numbers included), string (quoted or literal),
// NIL, or a parenthesised list.
struct Value {
  enum class Kind { atom, string, nil, list };
  Kind kind = Kind::nil;
  std::string text;           // atom or string bytes
  std::vector<Value> items;   // list

  bool is_nil() const { return kind == Kind::nil; }
  // Atom or string; nullopt for NIL (and for a list).
  std::optional<std::string> nstring() const;
};

// Values separated by spaces from `text` up to its end. Lists nest at most
// 64 deep.
[[nodiscard]] Result<std::vector<Value>> parse_values(std::string_view text);

// The bracketed code of a status response ("[UIDVALIDITY 7]"): its name
// upper-cased and its arguments as raw text.
struct ResponseCode {
  std::string name;
  std::string args;
};
std::optional<ResponseCode> read_code(const Response& r);
// Whether a refusal's response code (upper-cased, as read_code gives it)
// names the server's state rather than anything of the message asked for:
// RFC 5530's codes for a server that is unavailable, broken, at a limit or
// over quota, busy, wanting its administrator, or refusing this sign-in or
// this client. A refusal under such a code would meet any message alike.
bool names_server_state(std::string_view code);
// The human text of a status response, after the code.
std::string_view status_text(const Response& r);
// "No [AUTHENTICATIONFAILED] Authentication failed." — how a refusal reads
// after a colon in a sentence.
std::string describe_status(const Response& r);

// "* CAPABILITY …" or a status response with a [CAPABILITY …] code; the
// capability names as sent. Empty for any other response.
std::vector<std::string> read_capabilities(const Response& r);

struct ListEntry {
  std::vector<std::string> attributes;  // as sent: "\\HasNoChildren", "\\Sent"
  std::optional<char> delimiter;        // none for NIL
  std::string name;                     // exactly as listed

  bool has_attribute(std::string_view attr) const;  // ASCII case ignored
};
// "* LIST (attrs) delim name".
[[nodiscard]] Result<ListEntry> read_list(const Response& r);

// [UIDVALIDITY n] of a status response; none when it carries no such code or
// the number is not a 32-bit one.
std::optional<std::uint32_t> read_uidvalidity(const Response& r);
// [UIDNEXT n], the same way.
std::optional<std::uint32_t> read_uidnext(const Response& r);

// "* SEARCH n n n" (an empty answer is "* SEARCH"); numbers in the order sent.
[[nodiscard]] Result<std::vector<std::uint32_t>> read_search(const Response& r);

// FETCH items.
struct Address {
  std::optional<std::string> name, adl, mailbox, host;
};
using AddressList = std::optional<std::vector<Address>>;  // none: NIL
struct Envelope {
  std::optional<std::string> date, subject;
  AddressList from, sender, reply_to, to, cc, bcc;
  std::optional<std::string> in_reply_to, message_id;
};
struct UidItem { std::uint32_t value = 0; };
struct FlagsItem { std::vector<std::string> names; };
struct InternalDateItem { std::string text; };
struct GmThreadIdItem { std::uint64_t value = 0; };
struct BodySectionItem {
  std::string section;                  // upper-cased, between the brackets: "", "HEADER.FIELDS (A B)", "1.TEXT"
  std::optional<std::uint32_t> origin;  // "<n>" after the brackets
  std::optional<std::string> data;      // none for NIL

  // The whole message's header (HEADER, HEADER.FIELDS, HEADER.FIELDS.NOT).
  bool is_header() const;
  // The whole message (BODY[]).
  bool is_whole() const { return section.empty(); }
};
using FetchItem = std::variant<UidItem, FlagsItem, InternalDateItem, Envelope, GmThreadIdItem, BodySectionItem>;

// "* n FETCH (…)": the items the program uses, in the order sent.
[[nodiscard]] Result<std::vector<FetchItem>> read_fetch(const Response& r);
// The same, taking the response's bytes for the largest literal of a body
// section instead of copying them (a whole message can be tens of
// megabytes: its text then exists once, not twice).
[[nodiscard]] Result<std::vector<FetchItem>> read_fetch(Response&& r);

// The UID a FETCH response that read_fetch refused seems to be for: the
// number after its first "UID" item name, found without parsing the rest.
// None when there is no such item. Only a hint, for telling which message a
// broken answer cost; never a UID to store mail under.
std::optional<std::uint32_t> fetch_uid_hint(const Response& r);

}  // namespace ovel::ingest::imap

namespace ovel::ingest::imap {

// The parser's one entry point for recorded or hostile bytes: frames `bytes`
// (fed whole, or `chunk` bytes at a time) and runs on each response the typed
// reader its keyword calls for (LIST, SEARCH, FETCH, CAPABILITY, status
// codes), dropping what they read. Answers the framed responses, or the
// framing fault. Never throws and never reads past `bytes`, whatever they
// hold; the fuzz target drives it.
[[nodiscard]] Result<std::vector<Response>> read_answer(std::string_view bytes, std::size_t chunk = 0);

}  // namespace ovel::ingest::imap
