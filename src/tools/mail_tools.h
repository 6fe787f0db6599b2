// The mail and index tools, and the clock: six tools that read the local
// index and never write, and `now`.
//
// Each turns the rows it reads into plain text for the model, a one-line
// summary for the interface and its sources. A store failure is the failure
// outcome of the store's own text; an empty result is a success with a
// sentence saying nothing was found. Bodies are passed whole: the chat turn
// shortens long results, the MCP reply carries them as they are.
#pragma once

#include "store/mail/message.h"
#include "store/store.h"
#include "text/json.h"
#include "tools/outcome.h"

namespace ovel::tools {

// What a model reads of a message: its body, else its snippet, else a
// sentence saying why there is no text (by the server body state).
std::string readable_text(const store::StoredMessage& message);
// The readable text as one line of single-spaced words, at most 220
// characters (code points), no ellipsis.
std::string preview(const store::StoredMessage& message);

// list_mail: limit (10), unread_only, preview. Newest first within the
// account scope of index reads.
Outcome index_list_mail(store::Store& store, const text::Json& arguments);
// read_mail: id. The whole message.
Outcome index_read_mail(store::Store& store, const text::Json& arguments);
// search_mail: query, passed to the store untrimmed; 25 hits at most.
Outcome index_search_mail(store::Store& store, const text::Json& arguments);
// list_chains: limit (15). Most recently active first, with summaries.
Outcome list_chains(store::Store& store, const text::Json& arguments);
// read_chain: id. The summary and the oldest 60 messages.
Outcome read_chain(store::Store& store, const text::Json& arguments);
// history_with: email, limit (15). Every account's mail to or from it.
Outcome history_with(store::Store& store, const text::Json& arguments);
// now: the local and UTC time of rt::clock() and the local weekday, in
// English whatever the locale.
Outcome now();

}  // namespace ovel::tools
