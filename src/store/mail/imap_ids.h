// The ids IMAP mail is stored under, built in one place.
//
// An IMAP message is stored as "imap:{account}:{folder}:{uidvalidity}:{uid}":
// the folder's name exactly as the server lists it (it may hold colons, or be
// empty) and both numbers in decimal. Every message of one folder generation
// (one UIDVALIDITY) shares the prefix "imap:{account}:{folder}:{uidvalidity}:",
// which is how the listing drops a generation the server replaced and how the
// mailbox counts find the generation the flag sweep confirmed. Both sides
// build that text here, so the prefix a count looks for is always the one the
// listing stored under.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovel::store {

// "imap:{account}:{folder}:{uidvalidity}:", ending with the colon.
std::string imap_generation_prefix(std::string_view account, std::string_view folder, std::uint32_t uidvalidity);

// The UIDVALIDITY a stored id of `folder` (exactly that folder, whatever
// colons its name or others' hold) was stored under; none for an id of
// another folder or account.
std::optional<std::uint32_t> imap_generation_of(std::string_view id, std::string_view account,
                                                std::string_view folder);

// The stored id of one message: its generation's prefix followed by the UID.
std::string imap_message_id(std::string_view account, std::string_view folder, std::uint32_t uidvalidity,
                            std::uint32_t uid);

}  // namespace ovel::store
