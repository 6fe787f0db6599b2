// Which bodies to fetch next, the two questions the hosted-mailbox pass asks
// to rescue bodies before the cloud service drops them (it keeps a body for
// 30 days; past that the index holds the only copy), and the removal of a
// stale generation of IMAP messages.
//
// A message needs a body while both body and detail_fetched_at are NULL: a
// detail stored in either form, "not_found" included, takes it off every
// queue for good. The queues reserve nothing; each call reads the table as
// it stands, one statement under one lock hold.
//
// The hosted-mailbox forms look at every hosted message in the index (ids
// that start neither "imap:" nor "graph:"), not at the account scope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// Hosted messages without a body: human and transactional mail first,
// unclassified next, every other class last; newest first within each.
[[nodiscard]] Result<std::vector<std::string>> messages_needing_body(Store& store, std::uint64_t limit);
// One account's messages without a body, newest first, whatever their class
// or id.
[[nodiscard]] Result<std::vector<std::string>> messages_needing_body_for(Store& store, std::string_view account,
                                                                         std::uint64_t limit);
// Some of the account's messages whose text the index holds: of its 20
// newest such, the `limit` shortest, shortest first, so that asking its
// server for one again is cheap (a check that the server still serves
// texts, when the texts it was asked for failed); empty when it has none.
[[nodiscard]] Result<std::vector<std::string>> messages_with_body(Store& store, std::string_view account,
                                                                  std::uint64_t limit);
// Hosted messages without a body received in [from, to) (compared as text),
// in the class order above and oldest first within each: the oldest are the
// closest to being dropped.
[[nodiscard]] Result<std::vector<std::string>> bodies_at_risk(Store& store, std::string_view from,
                                                              std::string_view to, std::uint64_t limit);
// The newest received_at among messages whose body the service reports
// "purged"; none when there is none.
[[nodiscard]] Result<std::optional<std::string>> purge_horizon(Store& store);
// Deletes the account's messages whose id starts with `prefix` (exact and
// case-sensitive; "%" and "_" are plain characters) and answers how many went;
// the full-text index follows. The mail pass hands in the prefix of a folder
// generation the server replaced ("imap:{account}:{folder}:{uidvalidity}:").
// An empty prefix deletes nothing: it would match every message of the account.
[[nodiscard]] Result<std::uint64_t> delete_messages_with_prefix(Store& store, std::string_view account,
                                                                std::string_view prefix, std::stop_token stop = {});
// Deletes the account's IMAP messages of `folder` stored under any
// UIDVALIDITY but `uidvalidity` (ids "imap:{account}:{folder}:{v}:{uid}",
// the folder matched exactly, colons and all) and answers their ids. The mail
// pass hands in each folder it read afresh: a pass that stopped after
// storing a listing and before writing its cursor leaves rows no cursor
// entry tells of, which a later change of UIDVALIDITY would otherwise leave
// behind beside the new generation.
[[nodiscard]] Result<std::vector<std::string>> delete_other_generations(Store& store, std::string_view account,
                                                                        std::string_view folder,
                                                                        std::uint32_t uidvalidity,
                                                                        std::stop_token stop = {});

}  // namespace ovel::store
