// One UID FETCH command read to its completion, FETCH response by FETCH
// response: the loop the listing's envelope fetch, the flag sweep and the
// list-mark walk share. Each names its own sentences for the four ways the
// exchange can fail.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "ingest/imap/io.h"
#include "ingest/imap/reader.h"
#include "ingest/imap/session.h"
#include "text/result.h"

namespace ovel::ingest::imap {

struct FetchSentences {
  std::string_view cannot_ask;  // the command could not be sent: the protocol layer's description
  std::string_view closed;      // the stream ended before the completion
  std::string_view lost;        // a read failed: the protocol layer's description
  std::string_view refused;     // completed with another status than OK: the status word (No, Bad, …)
};

// Sends `command` and hands the items of every FETCH response, in the order
// received, to `on_fetch`; a FETCH response that does not parse goes to
// `on_unreadable` with the reader's description when there is one, and is
// passed over otherwise, as is every other untagged response and the
// completion of another tag. Succeeds at this command's OK.
[[nodiscard]] Status run_fetch(Session& session, const Command& command, const FetchSentences& sentences,
                               const Io& io, const std::function<void(std::vector<FetchItem>&)>& on_fetch,
                               const std::function<void(const Response&, std::string)>& on_unreadable = {});

}  // namespace ovel::ingest::imap
