// The notice of a finished or stuck quest (see notice.h).
#include "quests/notice.h"

#include <fmt/format.h>

#include "quests/sentences.h"
#include "text/unicode.h"

namespace ovel::quests {

// Fills one notice from the quest's status: the stuck and done branches set the title, the why and
// the body text, then share one cut to kNoticeBody code points, and any other status leaves before
// that.
std::optional<Notice> notice_for(const Quest& quest) {
  Notice n{.kind = "quest", .target = fmt::format("quest:{}", quest.id)};
  std::string body;
  if (quest.status == Status::stuck) {
    n.title = fmt::format(fmt::runtime(sentence::kNeedsYouTitle), quest.title);
    n.why = sentence::kNeedsYouWhy;
    n.urgent = true;
    body = quest.reason.value_or("");
  } else if (quest.status == Status::done) {
    n.title = fmt::format(fmt::runtime(sentence::kDoneTitle), quest.title);
    n.why = sentence::kDoneWhy;
    // A done quest without a baton still raises its notice, with an empty body.
    body = quest.baton ? quest.baton->did : std::string();
  } else {
    return std::nullopt;
  }
  n.body = std::string(text::take_code_points(body, kNoticeBody));
  return n;
}

}  // namespace ovel::quests
