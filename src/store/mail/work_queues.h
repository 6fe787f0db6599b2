// The work queues of the two passes that read conversations: the summary
// pass and the triage pass (obligation extraction), and the reads and the
// watermark write the triage pass works with.
//
// Each pass remembers how far it has read a chain by a watermark on the
// chain row: summary_through_at (chains.h) and extracted_through_at. A chain
// is queued while it holds mail that bears text ("COALESCE(body, snippet) IS
// NOT NULL", an empty text included) received strictly after the watermark.
// The rebuild moves both watermarks back when the grouping changes, so new
// mail puts its chain back into the queues at the next rebuild. WhatsApp
// messages have no chain rows and are in neither queue.
//
// Both queues are scoped to the account scope (mail_account), read first in
// its own hold of the lock, and come newest first by last_message_at, chains
// with equal times in no set order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/mail/chains.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// One message as the triage pass reads it. Body and snippet stay apart:
// choosing between them, and cleaning the text, is the reader's business.
struct TriageMessage {
  std::string id;
  std::string from_email;  // as stored
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::optional<std::string> snippet;
  std::string received_at;
  std::optional<std::string> noise_class;
  std::optional<std::string> direction;  // as stored
  std::vector<std::string> to_emails;    // split(); NULL gives none
  std::vector<std::string> cc_emails;

  // The stored class in the classifier's numbering: human 0, transactional 1,
  // calendar 2, notification 3, marketing 4. The text must match exactly;
  // none for NULL, another case or surrounding blanks.
  std::optional<std::uint8_t> class_rank() const;

  friend bool operator==(const TriageMessage&, const TriageMessage&) = default;
};

// Chains with a text-bearing message (of any class) after the summary
// watermark, whose newest message is newer than the watermark; a chain whose
// last_message_at equals the watermark does not qualify.
[[nodiscard]] Result<std::vector<StoredChain>> chains_needing_summary(Store& store, std::uint64_t limit);

// Chains with a text-bearing human or transactional message after the
// extraction watermark (any such message without one). Unclassified,
// calendar, notification and marketing mail never queue a chain here.
[[nodiscard]] Result<std::vector<StoredChain>> chains_needing_triage(Store& store, std::uint64_t limit);

// Every message of the chain received strictly after `after` (all without
// it), machine mail included, oldest first, at most `limit`. No scope.
[[nodiscard]] Result<std::vector<TriageMessage>> chain_messages_for_triage(Store& store, std::string_view chain_id,
                                                                          const std::optional<std::string>& after,
                                                                          std::uint64_t limit);

// Moves the extraction watermark to `through` and stamps the time and the
// model ("(starved)" for a chain the triage pass gave up on). A chain id
// without a row changes nothing and is no failure.
[[nodiscard]] Status set_triage_watermark(Store& store, std::string_view chain_id, std::string_view through,
                                          std::string_view model);

}  // namespace ovel::store
