// The pieces of the IMAP listing of new mail that stand on their own: which
// UIDs of a folder's search one pass reads, and the envelope fetch.
//
// The listing itself is ImapSource::list_new (source.h): per folder it
// searches above the cursor's last UID, reads the newest 1000 messages (new
// and older together, newest first) and leaves a backlog ceiling for the
// rest, so a mailbox of any size fills the index over several passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ingest/imap/envelope.h"
#include "ingest/imap/io.h"
#include "ingest/imap/session.h"
#include "text/result.h"

namespace ovel::ingest::imap {

// Messages one pass reads per folder, new and older together.
inline constexpr std::size_t kFolderWindow = 1000;
// The most bytes of envelopes one listing keeps (raw_bytes of what it
// read): a mailbox whose messages carry headers of megabytes is listed
// over several passes rather than held whole in one.
inline constexpr std::size_t kListingBytes = std::size_t{16} << 20;

// The capability that turns on Gmail's items, tabs and spam mirror.
inline constexpr std::string_view kGmailExtension = "X-GM-EXT-1";

// The FETCH items of the listing, sent exactly so. BODY.PEEK leaves \Seen
// as it was.
inline constexpr std::string_view kEnvelopeItems =
    "(ENVELOPE INTERNALDATE FLAGS BODY.PEEK[HEADER.FIELDS (MESSAGE-ID REFERENCES IN-REPLY-TO LIST-UNSUBSCRIBE "
    "LIST-ID PRECEDENCE)])";
inline constexpr std::string_view kGmailEnvelopeItems =
    "(ENVELOPE INTERNALDATE FLAGS X-GM-THRID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID REFERENCES IN-REPLY-TO "
    "LIST-UNSUBSCRIBE LIST-ID PRECEDENCE)])";

struct Newest {
  std::vector<std::uint32_t> uids;       // ascending
  std::optional<std::uint32_t> ceiling;  // the largest UID left out, when any was
};

// The `limit` largest UIDs, ascending, and the largest one left out; all of
// them and no ceiling when they fit. Repeats in `uids` count once.
Newest take_newest(std::vector<std::uint32_t> uids, std::size_t limit);

// "1,2,3": the UIDs in decimal joined by commas, no ranges.
std::string uid_set(const std::vector<std::uint32_t>& uids);

// A FETCH response of the listing that the reader refused: the UID it
// seems to be for (fetch_uid_hint; none when even that cannot be told) and
// the reader's description.
struct UnreadableFetch {
  std::optional<std::uint32_t> uid;
  std::string why;
};
struct EnvelopeAnswer {
  // One per UID asked for that was answered, in the order its first FETCH
  // response came.
  std::vector<RawFetch> fetched;
  std::vector<UnreadableFetch> unreadable;
  std::size_t bytes = 0;    // raw_bytes of what was read for the UIDs asked for
  std::size_t answers = 0;  // FETCH responses for them
  // The answer passed the budget: nothing of it is kept (but it was read to
  // its end, so the session goes on).
  bool over = false;
};

// What a RawFetch holds, in bytes: its header section and its texts.
std::size_t raw_bytes(const RawFetch& raw);

// UID FETCH of `uids` with the listing's items (the Gmail list when
// `gmail`). Only the UIDs asked for are this answer's: a FETCH response for
// another UID, or without one (a flag change the server reports unasked, a
// broken or hostile server's invention), is dropped as it comes. Every
// response for one UID counts: each kind of item (the envelope, the flags,
// the internal date, the thread id, the header fields) is taken from the
// last response that carried it, so a flag update sent before the answer
// loses nothing of it. Once what is kept passes `budget` bytes nothing more
// is kept. Fails with "could not ask the mail server for message details:
// …" when the command cannot be sent, "the mail server refused the fetch
// request (No)" (or Bad, …) on a refusal, "lost the connection reading
// message details: …" on a read error and "the mail server closed the
// connection while reading message details" when the stream ends first.
//
// When the exchange breaks off (a stall, a dropped connection, a refusal
// after some answers), what came before it is handed to `partial`, when
// given, so that the messages an answer sent before it broke are not lost.
[[nodiscard]] Result<EnvelopeAnswer> fetch_envelope_answer(
    Session& session, std::span<const std::uint32_t> uids, bool gmail, const Io& io,
    std::size_t budget = std::numeric_limits<std::size_t>::max(), EnvelopeAnswer* partial = nullptr);


}  // namespace ovel::ingest::imap
