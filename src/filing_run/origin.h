// Where a task of the founder's list came from, tried from the most certain
// explanation to the least: the ledger's record of the obligation promoted
// to it (with who filed it), the message its history names, the list's mark
// of a task typed by hand, up to three messages of the 14 days before it was
// made that hold all of its title's telling words, or unknown.
//
// Only store failures are errors; every other miss falls through to the next
// explanation. Each store read takes its own hold, so the answer is not one
// snapshot.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/mail/message.h"
#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::origin {

// A message that may have led to the task: a search hit without its snippet.
// JSON keys "id", "chainId", "subject", "fromEmail", "fromName", "receivedAt";
// null for none.
struct Candidate {
  std::string id;
  std::optional<std::string> chain_id;
  std::optional<std::string> subject;
  std::string from_email;
  std::optional<std::string> from_name;
  std::string received_at;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};
void to_json(text::Json& j, const Candidate& c);

namespace basis {
struct Recorded {
  std::string obligation_id;
  std::string by;  // "person", "ovel" or "ovel_link"
  friend bool operator==(const Recorded&, const Recorded&) = default;
};
struct Promoted {
  store::StoredMessage message;
  friend bool operator==(const Promoted&, const Promoted&) = default;
};
struct Possible {
  std::vector<Candidate> candidates;  // 1 to 3, best match first
  friend bool operator==(const Possible&, const Possible&) = default;
};
struct Manual {
  friend bool operator==(const Manual&, const Manual&) = default;
};
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
}  // namespace basis

// One object tagged by "basis": {"basis":"recorded","obligation_id","by"},
// {"basis":"promoted","message"}, {"basis":"possible","candidates"},
// {"basis":"manual"}, {"basis":"unknown"}.
using TaskOrigin = std::variant<basis::Recorded, basis::Promoted, basis::Possible, basis::Manual, basis::Unknown>;
text::Json to_json(const TaskOrigin& origin);

// The message id a history event's metadata names: the first of "email_id",
// "emailId", "source_email_id", "sourceEmailId", "message_id", "messageId",
// "evidence_message_id" whose value is text not blank once trimmed, trimmed.
// None for anything but a JSON object.
std::optional<std::string> named_email(std::string_view metadata);

// The full-text query of a title's telling words: the five longest (ties in
// byte order), each quoted, joined by " AND "; none under two words.
std::optional<std::string> title_query(std::string_view title);

// The task's origin. `created_at` is RFC 3339; `named_message` is the first
// message id the task's history names.
[[nodiscard]] Result<TaskOrigin> of(store::Store& store, std::string_view task_id, std::string_view title,
                                    std::string_view created_at, const std::optional<std::string>& source,
                                    const std::optional<std::string>& named_message);

}  // namespace ovel::origin
