// The detail record the store keeps for a queued body: built from what the
// server delivered, or from its word that the message is gone.
#pragma once

#include <string>

#include "ingest/source.h"
#include "store/mail/detail.h"

namespace ovel::ingest {

// A delivered body: its To and Cc, the state "available", the plain text
// when there is one (an empty text counts), else the readable text of the
// HTML (mailtext::readable), else no text; the HTML kept as it came; the
// attachment flag as the body told it; no purge time. A body with neither
// part is still "available".
store::MessageDetail detail_of(std::string id, const FetchedBody& body);
// The same, taking the body's texts rather than copying them.
store::MessageDetail detail_of(std::string id, FetchedBody&& body);

// A message the server no longer has: the state "not_found" and nothing
// else. Empty address lists keep the recipients already stored.
store::MessageDetail gone_detail(std::string id);

}  // namespace ovel::ingest
