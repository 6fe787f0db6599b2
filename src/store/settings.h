// The settings table `sync_state` (key, value, updated_at) and the
// bookkeeping of the background passes kept in it.
//
// A key is absent (never set, or deleted) or present with a text value; the
// empty text is a present value. Writing replaces the value and stamps
// updated_at with now_iso(). Each Store& operation holds the lock (a read, a
// reader) for its own duration only; the Conn& forms are for operations that
// already hold one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// ---- forms over a connection the caller holds ------------------------------

// The value of `key`, or nullopt when absent. A NULL value (which the schema
// rules out) is a failure, not an absence.
[[nodiscard]] Result<std::optional<std::string>> read_state(Conn& conn, std::string_view key);
// Upserts `key` = `value`, stamping `updated_at`; no read before the write.
[[nodiscard]] Status write_state(Conn& conn, std::string_view key, std::string_view value,
                                 std::string_view updated_at);
// Deletes `key`; deleting an absent key succeeds.
[[nodiscard]] Status delete_state(Conn& conn, std::string_view key);

// ---- operations that take the lock ---------------------------------------

[[nodiscard]] Result<std::optional<std::string>> sync_get(Store& store, std::string_view key);
[[nodiscard]] Status sync_set(Store& store, std::string_view key, std::string_view value, std::stop_token stop = {});
[[nodiscard]] Status sync_delete(Store& store, std::string_view key);

// Records the end of one run of a pass, all or nothing, in one transaction:
// pass.{name}.at = at (the caller's instant), .said = said, .ok and .more as
// "1" or "0", .mail_seen = `mail_seen` (the mailboxes' change mark the run
// started from; deleted without one), for a run that succeeded .mail_read
// the same (a failed run keeps the mark of the last one that succeeded),
// and deletes pass.{name}.began. The
// rows share one updated_at, stamped once. The scheduler sets
// pass.{name}.began with sync_set before the run and calls this after it,
// whatever its outcome.
[[nodiscard]] Status pass_ran(Store& store, std::string_view name, std::string_view at, std::string_view said,
                              bool ok, bool more, std::optional<std::string_view> mail_seen = std::nullopt);

struct PassSaid {
  std::string said;
  bool ok = true;
};
// What the last run of the pass reported: none when it never reported; ok is
// false only when pass.{name}.ok is exactly "0" (absent or any other text
// reads as true). The two keys are read in two holds of the lock.
[[nodiscard]] Result<std::optional<PassSaid>> pass_last_said(Store& store, std::string_view name);
// True exactly when pass.{name}.more is the text "1".
[[nodiscard]] Result<bool> pass_wants_another(Store& store, std::string_view name);

// The Claude command-line tool's path and the default model of its route:
// a value is stored unchanged; none deletes the key (the default again).
[[nodiscard]] Status set_claude_bin_setting(Store& store, const std::optional<std::string>& path);
[[nodiscard]] Status set_global_claude_model(Store& store, const std::optional<std::string>& model);

}  // namespace ovel::store
