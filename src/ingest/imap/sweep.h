// The downward walks over a folder's UIDs that bring older mail up to date:
// the flag sweep (read and starred states, re-read every day) and the
// list-mark walk (List-Id, List-Unsubscribe and Precedence, read once per
// folder generation).
//
// Both keep one FolderSweep per folder, as JSON in sync_state ("mail.flags.
// {account}" and "mail.lists.{account}"): the walk starts at the folder's
// highest listed UID and moves down window by window, at most 5,000 UIDs a
// command and 20,000 a refresh over all folders, so a mailbox of any size is
// covered over several passes and a pass stays bounded. Mail listed after a
// walk began is not re-read by it: the listing brought its flags and marks.
//
// The planning and recording are pure; the refreshes themselves are
// ImapSource::refresh_flags and refresh_list_marks (source.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ingest/imap/cursor.h"
#include "ingest/imap/io.h"
#include "ingest/imap/session.h"
#include "noise/bulk.h"
#include "text/result.h"

namespace ovel::ingest::imap {

// The most UIDs one command asks for, and one refresh over all folders.
inline constexpr std::uint32_t kWindowUids = 5'000;
inline constexpr std::uint32_t kRefreshUids = 20'000;
// How long a folder whose flag sweep reached UID 1 rests before the next.
inline constexpr std::int64_t kSweepRestSeconds = 86'400;

struct FolderSweep {
  // The folder generation this walk belongs to.
  std::uint32_t uidvalidity = 0;
  // The folder's last_uid when the walk began.
  std::uint32_t top = 0;
  // UIDs from here up to top have been read; the next window ends at
  // below - 1. 1 or less: the walk reached UID 1.
  std::uint32_t below = 0;
  // When a walk last reached UID 1 (RFC 3339 UTC with milliseconds); none
  // before the first time.
  std::optional<std::string> swept_at;

  friend bool operator==(const FolderSweep&, const FolderSweep&) = default;
};

// By folder name in byte order, the order the JSON form writes them in.
using FlagSweep = std::map<std::string, FolderSweep>;

// A stored walk; absent or unreadable text (not JSON, not an object, a
// folder without "uidvalidity", "top" or "below" as 32-bit counts, a
// "swept_at" that is neither text nor null, a key twice in one folder) is an
// empty walk, so a damaged state restarts the walks rather than stopping
// them. A folder named twice keeps the later value; unknown keys are skipped.
FlagSweep read_sweep(const std::optional<std::string>& stored);

// {"INBOX":{"uidvalidity":7,"top":12000,"below":1,"swept_at":"…"}}: compact,
// folders in byte order, "swept_at" left out when none. Fails only when a
// folder name is not valid UTF-8, with the encoder's reason.
[[nodiscard]] Result<std::string> write_sweep(const FlagSweep& sweep);

// One inclusive range of UIDs of one folder generation to read.
struct FlagWindow {
  std::string folder;
  std::uint32_t uidvalidity = 0;
  std::uint32_t from_uid = 0;
  std::uint32_t to_uid = 0;

  friend bool operator==(const FlagWindow&, const FlagWindow&) = default;
};

// The windows of one refresh, in reading order: the cursor's folders in byte
// order, each from its walk's position down, at most kWindowUids a window,
// until `budget` UIDs are planned. Adds an entry for a folder first seen and
// resets one whose UIDVALIDITY changed (walking from the cursor's last_uid,
// no swept_at); restarts a complete walk whose swept_at is none or sorts
// before `stale` (texts compared byte by byte; the empty text restarts only
// walks that never completed). Entries of folders missing from the cursor
// stay as they are. The entries' positions are not moved: record_flag_window
// does that once a window has been read.
std::vector<FlagWindow> plan_flag_windows(const ImapCursor& cursor, FlagSweep& sweep, std::string_view stale,
                                          std::uint32_t budget);

// Moves the walk of the window's folder down to the window's lower end, and
// stamps `now` as swept_at when that is UID 1. Only ever lowers: a window of
// another generation or one above the walk's position changes nothing.
void record_flag_window(FlagSweep& sweep, const FlagWindow& window, std::string_view now);

// One message of a flags answer.
struct FlagEntry {
  std::uint32_t uid = 0;
  bool seen = false;
  bool flagged = false;
};

// "UID FETCH from:to (FLAGS)", the answers in the order received: those with
// a UID from `from` to `to`; others (unsolicited, or outside the range) are
// passed over, and one without FLAGS is unread and unstarred.
[[nodiscard]] Result<std::vector<FlagEntry>> fetch_flags(Session& session, std::uint32_t from, std::uint32_t to,
                                                         const Io& io);

// "UID FETCH from:to (BODY.PEEK[HEADER.FIELDS (LIST-UNSUBSCRIBE LIST-ID
// PRECEDENCE)])", BODY.PEEK so that nothing is marked read. One mark per
// answer in range that carried a header section (NIL reads as no headers,
// so Plain; the last section counts when several come); none for one without.
[[nodiscard]] Result<std::vector<std::pair<std::uint32_t, noise::Bulk>>> fetch_list_marks(Session& session,
                                                                                         std::uint32_t from,
                                                                                         std::uint32_t to,
                                                                                         const Io& io);

}  // namespace ovel::ingest::imap
