// Reading a copy of the WhatsApp client's database: the one query, the row
// it yields, the rules that keep or skip a row, and the time scale the
// client writes its dates in.
//
// The database is the client's, not ours: its tables (ZWAMESSAGE,
// ZWACHATSESSION, ZWAGROUPMEMBER, ZWAPROFILEPUSHNAME) are read as they are,
// and a version of the client that renames them makes the query fail with
// SQLite's own text. Rows the rules do not recognise (status broadcasts,
// system notices, chats of unknown kinds, rows without a date) are skipped
// without a word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "store/mail/whatsapp.h"
#include "text/result.h"
#include "text/time.h"

namespace ovel::ingest::whatsapp {

// The client dates messages in seconds since 2001-01-01T00:00:00Z; this is
// that instant in seconds since 1970-01-01T00:00:00Z.
inline constexpr std::int64_t kEpochOffset = 978'307'200;

// The chat JID suffixes (after the last '@'), compared exactly.
inline constexpr std::string_view kPersonSuffix = "s.whatsapp.net";
inline constexpr std::string_view kGroupSuffix = "g.us";
inline constexpr std::string_view kLinkedIdSuffix = "lid";  // a person, by a linked id

// Message type codes that are skipped; every other code, 0 included, is kept.
inline constexpr std::int64_t kSkippedTypes[] = {6, 10, 59};

// One row of the query, fields in its column order.
struct RawRow {
  std::string stanza_id;
  std::optional<std::string> contact_jid;  // NULL only in a damaged chat row; skipped by the JID rule
  std::optional<std::string> partner_name;
  bool is_from_me = false;  // ZISFROMME present and not 0
  std::optional<double> message_date;
  std::int64_t message_type = 0;  // 0 when NULL
  std::optional<std::string> text;
  std::optional<std::string> member_jid;
  std::optional<std::string> member_name;  // contact name, else first name, each only when not empty
  std::optional<std::string> member_push_name;
  std::optional<std::string> contact_push_name;
};

// Where the next read starts, in the client's scale: the newest stored
// sent_at in whole milliseconds (finer parts are dropped), or minus infinity
// when nothing is stored or the text does not read as RFC 3339.
double watermark_date(const std::optional<std::string>& newest_sent_at);

// The time rule: `date` seconds after 2001-01-01T00:00:00Z, to the nearest
// nanosecond (a fraction that rounds up to a whole second carries into the
// seconds). None for a date that is not finite or outside what an Instant
// holds (about 1677 to 2262).
std::optional<text::Instant> message_instant(double date);

// The row rules (JID, type, time), then the row as the index stores it; none
// for a row that is skipped.
std::optional<store::WaMessage> to_message(RawRow row);

// Opens the copy at `copy` read-only, runs the query for messages dated
// after `watermark` and answers the rows the rules keep, oldest first.
// Fails with SQLite's text when the file cannot be opened, is no database
// or lacks a table or column, and with a sentence naming the column when a
// value has a type the client never writes there. A stop interrupts the
// query ("interrupted").
[[nodiscard]] Result<std::vector<store::WaMessage>> read_messages(const std::filesystem::path& copy, double watermark,
                                                                  std::stop_token stop = {});

}  // namespace ovel::ingest::whatsapp
