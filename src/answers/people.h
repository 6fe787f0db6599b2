// Who a person phrase of a question means: the sender addresses of one
// person, several different people, or nobody.
//
// Only senders of indexed mail are candidates, never recipients, contacts or
// memory, and never the founder's own addresses. A name is matched against
// the senders' display names and the part of their address before the "@";
// one name at several addresses of one domain is one person, while the same
// name at two domains, or two different names, asks which one was meant.
#pragma once

#include <variant>
#include <vector>

#include "answers/execute.h"
#include "intent/intent.h"
#include "store/mail/senders.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::answers::people {

struct One {
  execute::Resolved person;
  friend bool operator==(const One&, const One&) = default;
};
struct Ambiguous {
  std::vector<store::SenderCount> candidates;  // never empty, in decision order
  friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
};
struct Nobody {
  friend bool operator==(const Nobody&, const Nobody&) = default;
};

using Resolution = std::variant<One, Ambiguous, Nobody>;

// One pass's candidates, in order: none is undecided (the next pass is
// tried); one, or several with one name and one mail domain, are One;
// anything else is Ambiguous.
std::optional<Resolution> settle(const std::vector<store::SenderCount>& candidates);

// The person the phrase means. A failure to read the founder's addresses is
// passed over (resolution goes on without them); a failed candidate read is
// the error.
[[nodiscard]] Result<Resolution> resolve(store::Store& store, const intent::Who& who);

}  // namespace ovel::answers::people
