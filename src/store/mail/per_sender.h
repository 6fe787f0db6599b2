// The mail of one sender, one sender domain or one correspondent, fetched or
// counted: how many messages someone sent, the latest ones, when someone
// first wrote, how much came from a company's domain, which messages carried
// attachments, and the history between the founder and one address.
//
// A sender matches whatever the case of its ASCII letters (SQLite's LOWER()
// on both sides); other letters must be equal, and the address is not
// trimmed. Lists are StoredMessage (store/mail/message.h), newest first by
// received_at then id. No read filters by direction or noise class. Every
// read but messages_with is limited to the account scope, resolved in its own
// hold of the lock before the read's own. Nothing here writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/mail/bounds.h"
#include "store/mail/message.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// Messages from the sender in the window (all time without one), unread
// only when asked.
[[nodiscard]] Result<std::int64_t> count_from(Store& store, std::string_view address, bool unread_only,
                                              const std::optional<Window>& window);
// The newest `limit` of them.
[[nodiscard]] Result<std::vector<StoredMessage>> messages_from(Store& store, std::string_view address,
                                                               bool unread_only, const std::optional<Window>& window,
                                                               std::uint64_t limit);
// The sender's oldest message (of two at the same instant, the smaller id);
// none when the sender never wrote.
[[nodiscard]] Result<std::optional<StoredMessage>> first_from(Store& store, std::string_view address);

// A domain matches a sender whose address ends in '@' and exactly the
// domain, fully lower-cased and with every '%' and '_' removed (not
// trimmed): "example.com" does not match "ana@mail.example.com".
[[nodiscard]] Result<std::int64_t> count_from_domain(Store& store, std::string_view domain,
                                                     const std::optional<Window>& window);
[[nodiscard]] Result<std::vector<StoredMessage>> messages_from_domain(Store& store, std::string_view domain,
                                                                      const std::optional<Window>& window,
                                                                      std::uint64_t limit);

// Messages with attachments, of one sender or (none) of every sender: how
// many there are, and the newest `limit` of them, both under one hold of the
// lock so that they agree.
struct WithAttachments {
  std::int64_t count = 0;
  std::vector<StoredMessage> messages;
};
[[nodiscard]] Result<WithAttachments> with_attachments(Store& store, const std::optional<std::string>& sender,
                                                       const std::optional<Window>& window, std::uint64_t limit);

// The history with one address over every account: messages it sent (the
// stored sender equal to the address, case included) or that list it among
// their recipients or copies (any ASCII case), newest first, at most `limit`.
// The address comes from a model's tool call, which mail text can steer, so
// it is matched literally: its '%', '_' and '\' are not wildcards. Messages
// of one instant come in no particular order.
[[nodiscard]] Result<std::vector<StoredMessage>> messages_with(Store& store, std::string_view address,
                                                               std::uint64_t limit);

}  // namespace ovel::store
