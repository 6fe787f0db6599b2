// The mail pass's own words, in one place: the sentences it ends a pass
// with, its step tags, the server body states it stores, the settings keys
// it keeps and the descriptions of its activities.
#pragma once

#include <string_view>

namespace ovel::ingest {

// fmt template: the account's address.
inline constexpr std::string_view kDisconnected = "{} was disconnected during the read; nothing more was written";

// The step tags of trouble events.
namespace step {
inline constexpr std::string_view kList = "list";
inline constexpr std::string_view kStore = "store";
inline constexpr std::string_view kIdentity = "identity";
inline constexpr std::string_view kClassify = "classify";
inline constexpr std::string_view kQueue = "queue";
inline constexpr std::string_view kBody = "body";
inline constexpr std::string_view kFlags = "flags";
inline constexpr std::string_view kLists = "lists";
inline constexpr std::string_view kChains = "chains";
inline constexpr std::string_view kCursor = "cursor";
}  // namespace step

// A message whose text failed to come in kBodyTries passes, as the founder
// reads it in the list of messages left out: the tries, then the last
// failure's sentence. The week is kBodyRetryAfter.
inline constexpr std::string_view kBodyGivenUp =
    "its text could not be fetched in {} tries, and is tried again a week later: {}";

// The body loop's own time ran out while a text was still coming: the
// seconds it had been coming. Counted against a message that had most of
// the loop's time to itself, whose text one read cannot hold.
inline constexpr std::string_view kBodyOutlastedRead =
    "its text was still coming when this read's time for message text ran out, {}s after it began";
// The body loop's own time ran out: told once, and the texts not reached
// wait for the next read.
inline constexpr std::string_view kBodiesOutOfTime =
    "this read's time for message text ran out; the texts not fetched yet wait for the next read";

inline constexpr std::string_view kBodyAvailable = "available";
inline constexpr std::string_view kBodyNotFound = "not_found";
// A letter fetched whole whose text is encrypted: there is nothing to fetch
// again, and nothing of it to show but that.
inline constexpr std::string_view kBodyEncrypted = "encrypted";

// fmt templates of the settings keys: the mail account's id.
inline constexpr std::string_view kFlagsKey = "mail.flags.{}";
inline constexpr std::string_view kListsKey = "mail.lists.{}";

// The activities of a pass: kind "mail", subject the account's address.
inline constexpr std::string_view kActivityKind = "mail";
inline constexpr std::string_view kCheckingForMail = "Checking for new mail";
inline constexpr std::string_view kDownloadingText = "Downloading message text";
inline constexpr std::string_view kRereadingOpened = "Re-reading which messages you have opened";
inline constexpr std::string_view kReadingLists = "Reading which messages came from mailing lists";

}  // namespace ovel::ingest
