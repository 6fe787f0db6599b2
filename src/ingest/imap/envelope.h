// From one FETCH answer of the listing to the index's message row.
//
// The listing asks for each new message's ENVELOPE, INTERNALDATE, FLAGS, on
// Gmail X-GM-THRID, and six header fields (Message-ID, References,
// In-Reply-To and the three list headers), never for its body. Three pure
// stages turn the answer into a row:
//
//   raw_fetch_from_attrs   what the program keeps of the FETCH items (RawFetch)
//   into_parsed_envelope   decoded header fields, or none when the message
//                          lacks what a row needs (ParsedEnvelope)
//   envelope_to_message    the row: its id, thread key, direction and flags
//
// Servers send envelopes in every state of repair: raw 8-bit subjects in an
// unknown charset, encoded words split mid-character, senders without a host
// ("undisclosed-recipients:;"), dates with a space-padded day. Nothing here
// fails: undecodable text becomes valid UTF-8 with U+FFFD, and a message
// without a usable sender or date is left out of the index rather than
// stored with made-up values. Nor does any size hold: a subject, a name or
// an address is cut to its cap as it is read (store/mail/field_caps.h), each
// field of the header section to mime::kHeaderFieldCap bytes, and the thread
// key to its cap, so that a listing of a thousand messages with subjects of
// megabytes holds a thousand short subjects.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/imap/reader.h"
#include "noise/bulk.h"
#include "noise/owner.h"
#include "store/mail/upsert.h"

namespace ovel::ingest::imap {

// What the program keeps of one FETCH answer.
struct RawFetch {
  std::optional<std::uint64_t> gm_thread_id;  // X-GM-THRID; none off Gmail
  std::string header;                         // the HEADER.FIELDS bytes, long fields cut; empty without them
  std::optional<std::string> subject;         // decoded and cut; none for NIL
  std::optional<std::string> from_email;      // the first sender as "mailbox@host", cut
  std::optional<std::string> from_name;       // decoded and cut; none when absent or empty
  std::optional<store::ReceivedAt> internal_date;
  std::uint32_t uid = 0;
  bool seen = false;
  bool flagged = false;
};

// The two flags the index keeps, from the flag names of one FETCH answer:
// leading backslashes dropped and ASCII case ignored, so "\Seen", "\SEEN"
// and the keyword "Seen" all mean read (servers and other clients write all
// three), while "$Seen" and every other flag (\Answered, \Draft, keywords)
// mean nothing here.
struct MessageFlags {
  bool seen = false;
  bool flagged = false;
};
MessageFlags read_flags(std::span<const std::string> names);

// The items in the order received; a later item of a kind replaces an
// earlier one. None when there is no UID.
std::optional<RawFetch> raw_fetch_from_attrs(std::span<const FetchItem> items);

// INTERNALDATE ("17-Jul-1996 02:44:25 -0700", the day possibly padded with a
// space) as an instant in UTC; none when the text is not such a date (an
// impossible day or time included, and a year an instant cannot hold).
std::optional<store::ReceivedAt> read_internal_date(std::string_view text);

// A message that has what an index row needs.
struct ParsedEnvelope {
  std::optional<std::uint64_t> gm_thread_id;
  std::string from_email;
  store::ReceivedAt received_at;
  std::string message_id;   // "<id>"; empty when missing or unreadable
  std::string references;   // "<a> <b>"; empty when none
  std::string in_reply_to;  // the same form
  std::optional<std::string> subject;
  std::optional<std::string> from_name;
  bool seen = false;
  bool flagged = false;
  noise::Bulk bulk = noise::Bulk::Plain;  // from the raw header bytes
};

// None when the sender address or the internal date is missing. Header bytes
// the MIME parser cannot read leave the three id fields empty.
std::optional<ParsedEnvelope> into_parsed_envelope(RawFetch raw);

// Envelope text (a subject, a display name) as text: encoded words (RFC
// 2047) decoded in any charset the MIME parser knows, folding undone. Bytes
// that are not valid UTF-8 become U+FFFD first: an 8-bit header carries no
// charset, and guessing one would turn the same bytes into different text on
// different servers.
std::string decode_envelope_text(std::string_view raw);

// Message ids without brackets as the header's text: each in angle brackets,
// joined by one space; empty for none.
std::string header_value_ids(std::span<const std::string> ids);

// The conversation key: "gmthrid:{id}" when Gmail gave one; else "ref:" and
// the first id of References (the conversation's first message, so every
// reply lands on one thread), else of In-Reply-To; else "ref:" and `own_id`
// trimmed.
std::string thread_id(std::optional<std::uint64_t> gm_thread_id, std::string_view references,
                      std::string_view in_reply_to, std::string_view own_id);
// thread_id of a listed envelope stored under `id`: its Message-ID as its own
// id, or `id` when it has none.
std::string thread_id(const ParsedEnvelope& envelope, std::string_view id);

// Where a folder's mail stands for the direction.
enum class FolderRole {
  other,
  // The folder the listing chose as the account's sent folder (marked \Sent,
  // or found by name): all its mail is the founder's, from whichever address
  // it was sent, an alias included.
  sent,
};

// The row of one listed message: id "imap:{account}:{folder}:{uidvalidity}:
// {uid}", the thread key (own id: the Message-ID, else the stored id), the
// flags, and the direction: "outbound" in a sent folder (the chosen one, or
// one of the nine sent-folder names), else none when the owner has no
// addresses, else "outbound" from the owner's address and "inbound" from
// anyone else. No snippet: the body fetch brings text later.
store::NewMessage envelope_to_message(std::string_view account, std::string_view folder, const noise::Owner& owner,
                                      std::uint32_t uidvalidity, std::uint32_t uid, const ParsedEnvelope& envelope,
                                      FolderRole role = FolderRole::other);

}  // namespace ovel::ingest::imap
