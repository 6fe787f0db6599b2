// The notification log: one row of `notifications` per notice, whatever
// became of it (shown, held, switched off, failed, ...), and the newest rows
// as the history view and the local answers read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::notify {

// One row to write. `at` is RFC 3339 UTC with milliseconds; `delivery` one
// of "shown", "held", "coalesced", "off", "failed", "expired", "resolved".
struct Row {
  std::optional<std::string> message_id;
  std::string at;
  std::string kind;
  std::string title;
  std::string body;
  std::string why;
  std::string target;
  std::string delivery;
  bool urgent = false;
};

// One row as the history shows it.
struct Logged {
  std::int64_t id = 0;
  std::string at;
  std::string kind;
  std::string title;
  std::string body;
  std::string why;
  bool urgent = false;
  std::string delivery;
  std::string target;
  std::optional<std::string> opened_at;

  friend bool operator==(const Logged&, const Logged&) = default;
};
// id, at, kind, title, body, why, urgent, delivery, target, opened_at.
void to_json(text::Json& j, const Logged& l);

// Inserts the row (INSERT OR IGNORE): the new id, or none when its message
// already has a row.
[[nodiscard]] Result<std::optional<std::int64_t>> log(store::Store& store, const Row& row);
// Marks the row's delivery "failed"; nothing else.
[[nodiscard]] Status set_delivery(store::Store& store, std::int64_t id);
// Stamps opened_at with `at` when it is still empty; true when it did.
[[nodiscard]] Result<bool> mark_opened(store::Store& store, std::int64_t id, std::string_view at);
// The newest `limit` rows, newest first. A row that cannot be read fails the
// whole read.
[[nodiscard]] Result<std::vector<Logged>> history(store::Store& store, std::size_t limit);

}  // namespace ovel::notify
