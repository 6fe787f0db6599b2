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
#include <optional>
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
  std::vector<RawFetch> fetched;  // in the order the server sent them
  std::vector<UnreadableFetch> unreadable;
};

// UID FETCH of the set with the listing's items (the Gmail list when
// `gmail`); FETCH responses without a UID are left out. Fails with "could not
// ask the mail server for message details: …" when the command cannot be
// sent, "the mail server refused the fetch request (No)" (or Bad, …) on a
// refusal, "lost the connection reading message details: …" on a read error
// and "the mail server closed the connection while reading message details"
// when the stream ends first.
[[nodiscard]] Result<EnvelopeAnswer> fetch_envelope_answer(Session& session, std::string_view uids, bool gmail,
                                                           const Io& io);
// The same, the answers that do not parse left out.
[[nodiscard]] Result<std::vector<RawFetch>> fetch_envelopes(Session& session, std::string_view uids, bool gmail,
                                                            const Io& io);

}  // namespace ovel::ingest::imap
