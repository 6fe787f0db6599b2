// The index browsing commands: statistics, whose index it is, conversation
// chains and their messages, mailbox pages with their counts and facets,
// mail progress, and the quick local answer to a chat question. None of them
// writes to the index.
#pragma once

#include "app/dispatch.h"
#include "store/mail/mailbox.h"

namespace ovel::commands::index {

void bind(app::Dispatcher& dispatcher, app::Application& app);

// One row of a mailbox page as the front end gets it: lower snake case keys
// in alphabetical order, nested objects too ("analysis", "from",
// "has_attachments", "id", "importance_score", "is_read", "is_starred",
// "received_at", "snippet", "subject", "thread_id"); the noise class is not
// sent. `analysis` is null when the message carries no intent, urgency or
// needs-reply flag.
app::Json mailbox_row(const store::MailboxRow& row);

}  // namespace ovel::commands::index
