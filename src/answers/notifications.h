// The notifications the founder was shown, as the local answers read them.
//
// The notification log belongs to the notification module; the answers only
// read its newest entries. That module installs its reader here at set-up.
// Until a reader is installed the notifications question is not answered on
// this computer, and the chat goes on to a model.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "text/result.h"

namespace ovel::answers {

// One notification shown to the founder, with the fields the answer reads.
struct Logged {
  std::string at;      // RFC 3339
  std::string kind;
  std::string title;
  std::string target;  // "message:{id}", "thread:{id}", ...
  std::optional<std::string> opened_at;
};

// The newest `limit` notifications, newest first, or the sentence of the
// failed read.
using NotificationHistory = std::function<Result<std::vector<Logged>>(std::size_t limit)>;

// Installs the reader (an empty function removes it). Not synchronised:
// call at set-up, before questions are asked.
void set_notification_history(NotificationHistory history);
const NotificationHistory& notification_history();

}  // namespace ovel::answers
