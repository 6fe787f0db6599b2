// The most of each listed field a message row keeps, and how a longer one is
// cut.
//
// Every field of a row comes from a stranger's mail: a subject of twenty
// megabytes, a To header of a million addresses, a display name or an
// address that never ends. The index, its full-text search and everything
// that reads a row later (the mail list, the chains, triage's prompt) would
// hold each at its full size, so each is cut to a size far above what any
// real mail writes, and the cut is marked with "…" where a reader sees it:
//
//   subject, snippet   kSubjectCap bytes, cut after a word, "…" at the end
//   display name       kNameCap bytes, the same way
//   an address         kAddressCap bytes; its host is kept whole (up to
//                      kHostCap bytes, then its last labels) and its local
//                      part cut, "…" before the "@"
//   an address list    whole addresses while they fit in kAddressListCap
//                      bytes joined one a line, then a last line "…"
//   a thread key       kThreadKeyCap bytes, "…" at the end
//
// A field that fits is never touched, and a cut one fits, so cutting twice
// gives what cutting once gave: the mail sources cut as they build a row, to
// hold no more than that in memory, and the store cuts again whatever any
// source hands it. A cut is the same for the same text, so a long subject or
// key still groups its conversation, and every cut field is valid UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/mail/upsert.h"

namespace ovel::store {

inline constexpr std::size_t kSubjectCap = 2048;
inline constexpr std::size_t kNameCap = 512;
inline constexpr std::size_t kAddressCap = 320;
inline constexpr std::size_t kHostCap = 255;
inline constexpr std::size_t kAddressListCap = std::size_t{64} << 10;
inline constexpr std::size_t kThreadKeyCap = 1024;

// What marks a cut field, and the line that ends a cut address list.
inline constexpr std::string_view kCutMark = "\u2026";

// `text` when it fits in `cap` bytes; otherwise its start, ended after the
// last word that fits (or, when no white space lies in the last quarter
// before the cut, at a character), white space before the cut dropped, and
// kCutMark, all within `cap` bytes. Invalid UTF-8 is cut at a byte only on a
// character's start; it is not repaired here.
std::string cap_text(std::string_view text, std::size_t cap);
void cap_text(std::optional<std::string>& text, std::size_t cap);

// An address ("local@host", the host after the last "@") cut to kAddressCap
// as the table above says; an address without "@" is cut as text.
std::string cap_address(std::string_view address);

// Each address cut, then the addresses that fit in kAddressListCap bytes
// joined one a line, then kCutMark as a last entry when any were left out.
// `more` says that the list was already cut before it came here (its header
// was longer than the parser was given), which marks it too.
void cap_addresses(std::vector<std::string>& list, bool more = false);

// The row with its subject, snippet, sender, sender's name and thread key
// cut; none when every field fits (the common case, which copies nothing).
std::optional<NewMessage> capped(const NewMessage& row);

}  // namespace ovel::store
