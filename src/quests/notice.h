// The notice a quest raises when it is done or needs the founder: emitted to
// the window as ovel://quest-notice and handed to the notification log.
#pragma once

#include <optional>
#include <string>

#include "quests/quest.h"
#include "text/json_record.h"

namespace ovel::quests {

struct Notice {
  std::string kind;  // always "quest"
  std::string title;
  std::string body;  // at most 240 characters
  bool urgent = false;
  std::string target;  // "quest:{id}"
  std::string why;

  friend bool operator==(const Notice&, const Notice&) = default;
};

constexpr auto json_shape(text::Tag<Notice>) {
  using text::member;
  return text::shape<Notice>("Notice", member("kind", &Notice::kind), member("title", &Notice::title),
                             member("body", &Notice::body), member("urgent", &Notice::urgent),
                             member("target", &Notice::target), member("why", &Notice::why));
}

// The body's cap, in characters.
inline constexpr std::size_t kNoticeBody = 240;

// Stuck: "Quest needs you: {title}", urgent, the reason as body. Done:
// "Quest done: {title}", the baton's `did` as body. Any other status: none.
std::optional<Notice> notice_for(const Quest& quest);

}  // namespace ovel::quests
