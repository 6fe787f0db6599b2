// Gmail's tabs and the spam mirror, read by the listing on servers that
// announce Gmail's extension.
//
// The tabs are five UID searches of the open inbox: all of it, then each tab
// through Gmail's own search syntax; the pass turns them into each stored
// inbox message's tab, "primary" or "archived". The mirror is the 300
// newest messages of the spam folder, from their envelopes alone; spam never
// enters the messages table. Both are read whole on every pass and replace
// what the previous pass stored, and both are best effort: the listing
// reports a failure on standard error and goes on without the result, so the
// stored marks and mirror stay as they were.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/imap/envelope.h"
#include "store/mail/detail.h"
#include "text/result.h"

namespace ovel::ingest {
class ImapSource;
}

namespace ovel::ingest::imap {

class Session;

// The tabs in the order they are searched and a later one wins.
inline constexpr std::array<std::string_view, 4> kGmailTabs = {"updates", "forums", "promotions", "social"};
// How many of the spam folder's highest UIDs are mirrored.
inline constexpr std::size_t kSpamWindow = 300;

// X-GM-RAW "category:updates": the search criteria of one tab.
std::string tab_criteria(std::string_view tab);

// The tabs of the inbox `session` has open under `uidvalidity`: every inbox
// UID and each tab's, ascending, with the generation's id prefix. The first
// failing search ends the read: no partial marks. Each search runs under the
// source's step limit.
[[nodiscard]] Result<store::GmailCategories> read_gmail_categories(ImapSource& source, Session& session,
                                                                   std::uint32_t uidvalidity, std::stop_token stop);

// The mirror rows of the 300 highest UIDs of `folder`, in the order the
// server answered; an empty folder gives none. Examines the folder, so the
// session's open folder changes.
[[nodiscard]] Result<std::vector<store::SpamRow>> read_spam(ImapSource& source, Session& session,
                                                            const std::string& folder, std::stop_token stop);

// One mirror row: the stored id form, the thread as a listed message's, the
// envelope's fields; no snippet, no attachments.
store::SpamRow envelope_to_spam(std::string_view account, std::string_view folder, std::uint32_t uidvalidity,
                                std::uint32_t uid, const ParsedEnvelope& envelope);

}  // namespace ovel::ingest::imap
