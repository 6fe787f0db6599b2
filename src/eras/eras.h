// Eras: the phases of the founder's work (one project, person or theme over
// a span of time) as the founder and other prompts see them.
//
// Nothing here is stored as the founder sees it. Era rows are written once by
// the eras pass; every ruling of the founder is a row of the append-only
// decision log; truth, title, dates and status are folded together at every
// read. Every read and write is confined to one mailbox, named by its
// namespace (the text `Store::mail_account` gives).
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/json.h"
#include "text/result.h"
#include "text/time.h"

namespace ovel::eras {

enum class Truth { inferred, confirmed, rejected };
enum class Status { current, historical, unknown };

std::string_view name(Truth t);
std::string_view name(Status s);

// One era as read: JSON with 13 camelCase keys in declaration order, absent
// values as null.
struct EraView {
  std::string id;
  std::string kind;
  std::string subject;
  std::string title;
  std::optional<std::string> summary;
  std::optional<std::string> started_at;
  std::optional<std::string> latest_at;
  std::optional<std::string> ended_at;
  Status status = Status::unknown;
  Truth truth = Truth::inferred;
  std::int64_t conversations = 0;
  std::optional<std::string> follows_id;
  std::string why;

  friend bool operator==(const EraView&, const EraView&) = default;
};
void to_json(text::Json& j, const EraView& v);

// One conversation behind an era.
struct EraSource {
  std::string chain_id;
  std::optional<std::string> title;
  std::optional<std::string> first_message_at;
  std::optional<std::string> last_message_at;
  std::int64_t message_count = 0;

  friend bool operator==(const EraSource&, const EraSource&) = default;
};
void to_json(text::Json& j, const EraSource& s);

// The eras in force at an instant, and those that may have been.
struct AsOf {
  std::vector<EraView> applied;
  std::vector<EraView> uncertain;
};
void to_json(text::Json& j, const AsOf& a);

// Every era of the mailbox, rejected ones included, in the grouping query's
// order.
[[nodiscard]] Result<std::vector<EraView>> all(store::Store& store, std::string_view account, text::Instant now);

// `all` without rejected eras: current, then historical, then unknown; within
// a status the newest latest message first (undated last); ties keep order.
[[nodiscard]] Result<std::vector<EraView>> list(store::Store& store, std::string_view account, text::Instant now);

// The listed eras whose span holds `at` (both bounds included) and those that
// may have held it (no start, or a start but no usable end). A never-ended
// era ends at its latest message here. "not a time: {}" when `at` is no
// RFC 3339 date-time.
[[nodiscard]] Result<AsOf> as_of(store::Store& store, std::string_view account, std::string_view at,
                                 text::Instant now);

// The conversations linked to an era of this mailbox, newest last message
// first; another mailbox's era, or none, gives an empty list.
[[nodiscard]] Result<std::vector<EraSource>> sources(store::Store& store, std::string_view account,
                                                     std::string_view era_id);

// Records one ruling of the founder: "confirm", "reject", "reopen",
// "rename" (note = the new title) or "end" (note = a date or date-time, or
// none for the era's latest message). A failed ruling writes nothing.
[[nodiscard]] ovel::Status rule(store::Store& store, std::string_view account, std::string_view era_id,
                          std::string_view action, std::optional<std::string_view> note, text::Instant now);

// At most 8 lines for current eras, then at most 4 for historical ones
// marked " [past]"; unknown eras are never quoted.
[[nodiscard]] Result<std::vector<std::string>> for_prompt(store::Store& store, std::string_view account,
                                                          text::Instant now);

// Pure pieces, also used by the eras pass.
// Trimmed, then the first 120 characters.
std::string clip(std::string_view text);
// Words joined by one space, lower-cased: the key two subjects share.
std::string norm(std::string_view text);

// The fold of one era's decision log, and the view it makes (exposed for the
// pass and for tests).
struct Decision {
  std::string verdict;
  std::string source;
  std::optional<std::string> note;
};
struct Standing {
  Truth truth = Truth::inferred;
  std::optional<std::string> title;
  std::optional<std::string> end;
};
Standing fold(const std::vector<Decision>& log);

}  // namespace ovel::eras
