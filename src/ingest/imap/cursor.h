// How far the IMAP listing has read each folder of one account, and the
// generation rule that drops a folder's stored mail when the server renumbers
// it.
//
// The cursor is the account's `cursor_json`: one JSON object from folder name
// (exactly as the server lists it, or "INBOX") to the folder's UIDVALIDITY,
// the highest UID listed under it and, while older mail is still to be read,
// the backlog ceiling and the ranges below it that were listed already (a
// listing cut short, or too much new mail for one pass, leaves unread mail
// above mail it had read; the backlog then reads around what it has). The
// listing reads it at the start of a pass and hands back a new one; the pass
// stores it last, so a pass that fails anywhere lists the same mail again. Entries are only added or replaced, never
// removed: a folder the listing no longer reads keeps its entry unchanged.
//
// The reader is not the house's strict one, because stored cursors are the
// program's own text and must keep reading across versions: a folder named
// twice keeps the later value, unknown keys are skipped (and not written
// back), while a key given twice inside one folder's object makes the text
// unreadable, since no writer of ours ever produced that.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.h"

namespace ovel::ingest::imap {

// UIDs from `from` to `to`, both included.
struct UidRange {
  std::uint32_t from = 0;
  std::uint32_t to = 0;

  friend bool operator==(const UidRange&, const UidRange&) = default;
};

// The most listed ranges a folder keeps below its ceiling. Past it the
// lowest is forgotten: its mail is then listed again (an update), never
// left unread.
inline constexpr std::size_t kListedRangesKept = 8;

struct FolderCursor {
  std::uint32_t uidvalidity = 0;
  // The highest UID listed under this UIDVALIDITY; the next listing searches
  // from last_uid + 1. 0 when the folder was empty at its first listing.
  std::uint32_t last_uid = 0;
  // Messages at or below it may not have been listed yet; none once the
  // backlog is worked off.
  std::optional<std::uint32_t> backfill_ceiling;
  // Ranges at or below the ceiling that were listed already, ascending and
  // apart: the backlog is every UID up to the ceiling outside them. Empty
  // without a ceiling.
  std::vector<UidRange> listed_below;
  // The last listing found the server's UIDNEXT at or below last_uid and
  // last_uid gone from the folder: renumbered under the same UIDVALIDITY,
  // or a UIDNEXT behind for a moment over mail expunged at the top. The
  // next listing that finds it so still reads the folder afresh; one that
  // does not forgets it.
  bool renumber_seen = false;

  friend bool operator==(const FolderCursor&, const FolderCursor&) = default;
};

// By folder name in byte order (std::string compares bytes as unsigned), the
// order the JSON form writes them in: "INBOX" < "Sent" < "[Gmail]/Sent Mail".
using ImapCursor = std::map<std::string, FolderCursor>;

// Reads a stored cursor; any JSON layout. Each folder needs "uidvalidity" and
// "last_uid" as integers that fit 32 bits; "backfill_ceiling" may be missing
// or null; "renumber_seen" may be missing (false); "listed_below" ([[from,
// to], ...]) may be missing, and one that
// does not read is left out (its mail is listed again). Fails with the
// reason ("INBOX: missing last_uid", "duplicate key `last_uid` in folder
// INBOX", the JSON parser's text) for anything else.
[[nodiscard]] Result<ImapCursor> read_cursor(std::string_view json);

// The compact JSON form: folders in byte order, each
// {"uidvalidity":V,"last_uid":U[,"renumber_seen":true][,"backfill_ceiling":C[,"listed_below":
// [[F,T],...]]]}; an empty cursor is "{}". Fails only when a folder name is not valid UTF-8 (JSON cannot carry
// it), with the encoder's reason.
[[nodiscard]] Result<std::string> write_cursor(const ImapCursor& cursor);

// Moves the folder's entry forward after a listing: within the same
// UIDVALIDITY last_uid only grows (to `top` when that is higher); under
// another UIDVALIDITY, or for a new entry, last_uid becomes `top`. The
// ceiling is always replaced, by none too. Answers true exactly when the
// entry it replaced belonged to another UIDVALIDITY (the generation changed).
// The listed ranges go with the ceiling: those above it are dropped, the
// rest kept as given (listed_ranges makes them).
bool advance(ImapCursor& cursor, std::string_view folder, std::uint32_t uidvalidity, std::uint32_t top,
             std::optional<std::uint32_t> ceiling, std::vector<UidRange> listed_below = {});

// The ranges of `ranges` cut at `ceiling` (none above it, the one across it
// ending at it), sorted, joined where they touch, and kept to the highest
// kListedRangesKept; empty without a ceiling.
std::vector<UidRange> listed_ranges(std::vector<UidRange> ranges, std::optional<std::uint32_t> ceiling);

// The backlog below `ceiling` outside `listed`, as an IMAP UID set
// ("1:4,10:20"); empty when nothing is left there.
std::string backlog_set(std::uint32_t ceiling, const std::vector<UidRange>& listed);

// "imap:{account}:{folder}:{uidvalidity}:": the id prefix of every stored
// message of that folder generation (the store's one builder).
std::string stale_generation_prefix(std::string_view account, std::string_view folder, std::uint32_t uidvalidity);

}  // namespace ovel::ingest::imap
