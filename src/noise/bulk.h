// The list-mail level of a message, from its List-Id, List-Unsubscribe and
// Precedence header fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ovel::noise {

// Stored as its number in the `bulk` column of messages.
enum class Bulk : std::uint8_t {
  Plain = 0,  // no list or bulk marking
  Bulk = 1,   // List-Unsubscribe, or Precedence bulk or junk
  List = 2,   // List-Id, or Precedence list
};

// Reads the raw bytes of a header section, or of any subset of its fields
// (the IMAP listing fetches only a few). Folded fields are unfolded; reading
// stops at the first empty line, so fields quoted in the body never count.
// List wins over Bulk. Field names must match exactly ("List-Unsubscribe-Post"
// is not List-Unsubscribe); values other than Precedence's are not looked at.
// Never fails: invalid UTF-8 is replaced and unreadable lines are skipped.
Bulk bulk_of_headers(std::string_view raw);

// A stored number back to its level; none outside 0 to 2.
std::optional<Bulk> bulk_from_number(std::int64_t n);

}  // namespace ovel::noise
