// The founder's cloud account as the window reads and changes it: the hosted
// assistant's chat, the task list (a page, one task, a change, a new task)
// and where a task came from, which cloud the program talks to, the hosted
// mailbox (with mail this computer indexed opened through the same record),
// the calendar, contacts and the morning brief.
//
// Each handler makes at most one cloud request through the cloud calls and
// answers the cloud's record in its own keys and order, or the CloudError as
// {"kind","message"}; task_origin alone answers plain sentences. Only
// environment and task_origin ask whether local-only mode is on; in that
// mode the cloud calls of the others fail as not signed in, unsent.
#pragma once

#include <string_view>

#include "app/dispatch.h"
#include "cloud/records/mail.h"
#include "store/mail/message.h"

namespace ovel::commands::cloud_data {

void bind(app::Dispatcher& dispatcher, app::Application& app);

// The address as a recipient: `email` set, no name, no contact.
::ovel::cloud::Sender sender_of(std::string_view address);

// One indexed message as the e-mail view's record: the body made readable
// when the index holds one that is not blank, its state otherwise from what
// the server said of it ("never_stored" when nothing or "available" was
// said); the analysis only when the message was judged for a reply.
::ovel::cloud::EmailDetail from_index(store::IndexedMessage message);

}  // namespace ovel::commands::cloud_data
