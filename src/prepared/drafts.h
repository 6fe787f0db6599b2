// Prepared reply drafts: one row of `prepared_drafts` per obligation that
// waits on the founder, holding either a draft in the founder's voice or why
// there is none. Nothing here sends mail.
//
// The life cycle lives in the statements themselves: every write is one
// statement whose conditions (an upsert with a WHERE on its DO UPDATE, an
// UPDATE with a WHERE on state and edited mark) decide whether the row
// changes, so a founder's edit or dismissal made while the prepare pass is
// drafting is never lost to the pass's later write:
//
//   - an edited row (edited_at set) ignores all three puts; its text is the
//     founder's until the founder dismisses it;
//   - a dismissed row ignores put_declined and put_failed, and only
//     put_prepared (the conversation moved on) brings it back;
//   - invalidate touches prepared and failed rows, edited or not; retire the
//     unedited ones only;
//   - edit works on prepared and invalidated rows, dismiss on any row.
//
// Every value is bound, every instant is store::now_iso(), and each call
// holds the store (its lock for a write, a reader for a read) for its one
// statement.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "store/ledger/entries.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/id.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::prepared {

using text::ObligationId;

// The stored state texts (carried as text in PreparedDraft).
inline constexpr std::string_view kPrepared = "prepared";
inline constexpr std::string_view kDeclined = "declined";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kInvalidated = "invalidated";
inline constexpr std::string_view kDismissed = "dismissed";

// One row, fields in column order.
struct PreparedDraft {
  std::string obligation_id;
  std::string account;
  std::string chain_id;
  std::string evidence_message_id;
  std::string revision;
  std::string state;
  std::optional<std::string> to_email;
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::optional<std::string> review_note;
  std::optional<std::string> reason;
  std::optional<std::string> edited_at;
  std::optional<std::string> dismissed_revision;
  std::int64_t attempts = 0;
  std::optional<std::string> model;
  std::optional<std::string> verified_at;
  std::string created_at;
  std::string updated_at;

  bool edited() const { return edited_at.has_value(); }

  friend bool operator==(const PreparedDraft&, const PreparedDraft&) = default;
};

// The front end's form: 18 camelCase keys in field order, none as null.
constexpr auto json_shape(text::Tag<PreparedDraft>) {
  using D = PreparedDraft;
  return text::shape<D>(
      "PreparedDraft", text::member("obligationId", &D::obligation_id), text::member("account", &D::account),
      text::member("chainId", &D::chain_id), text::member("evidenceMessageId", &D::evidence_message_id),
      text::member("revision", &D::revision), text::member("state", &D::state),
      text::member("toEmail", &D::to_email), text::member("subject", &D::subject), text::member("body", &D::body),
      text::member("reviewNote", &D::review_note), text::member("reason", &D::reason),
      text::member("editedAt", &D::edited_at), text::member("dismissedRevision", &D::dismissed_revision),
      text::member("attempts", &D::attempts), text::member("model", &D::model),
      text::member("verifiedAt", &D::verified_at), text::member("createdAt", &D::created_at),
      text::member("updatedAt", &D::updated_at));
}

// The eighteen columns in the order row() reads them.
inline constexpr std::string_view kColumns =
    "obligation_id, account, chain_id, evidence_message_id, revision, state, to_email, subject, body, "
    "review_note, reason, edited_at, dismissed_revision, attempts, model, verified_at, created_at, updated_at";

// One row selected with kColumns, read by position. A NULL in a column the
// schema keeps NOT NULL fails with the column's name.
[[nodiscard]] Result<PreparedDraft> row(const store::Stmt& st);

// ---- writes of the prepare pass ---------------------------------------------

// A usable draft: a new row, or an unedited row of any state replaced
// (created_at kept, reason and dismissed_revision cleared, attempts 0).
[[nodiscard]] Status put_prepared(store::Store& store, const store::LedgerEntry& entry, std::string_view account,
                                  std::string_view revision, std::string_view to_email, std::string_view subject,
                                  std::string_view body, const std::optional<std::string>& review_note,
                                  std::string_view model, std::stop_token stop = {});

// The model judged no reply is needed (`why` in its words). An existing
// unedited, undismissed row keeps its routing, subject, model and attempts and
// loses its body and review note.
[[nodiscard]] Status put_declined(store::Store& store, const store::LedgerEntry& entry, std::string_view account,
                                  std::string_view revision, std::string_view why, std::stop_token stop = {});

// The attempt produced no draft. An existing unedited, undismissed row keeps
// its draft text; attempts counts on at the same revision, else restarts at 1.
[[nodiscard]] Status put_failed(store::Store& store, const store::LedgerEntry& entry, std::string_view account,
                                std::string_view revision, std::string_view reason, std::stop_token stop = {});

// A prepared or failed row, edited or not, becomes invalidated with `reason`.
// True when a row changed.
[[nodiscard]] Result<bool> invalidate(store::Store& store, const ObligationId& id, std::string_view reason,
                                      std::stop_token stop = {});
// As invalidate, for unedited rows only.
[[nodiscard]] Result<bool> retire(store::Store& store, const ObligationId& id, std::string_view reason,
                                  std::stop_token stop = {});

// ---- reads -------------------------------------------------------------------

// The obligation's row, none when it has none.
[[nodiscard]] Result<std::optional<PreparedDraft>> get(store::Store& store, const ObligationId& id,
                                                       std::stop_token stop = {});
// Every prepared or failed row of every account, in no set order.
[[nodiscard]] Result<std::vector<PreparedDraft>> live(store::Store& store, std::stop_token stop = {});

// At most this many drafts are shown.
inline constexpr std::int64_t kReadyLimit = 5;
// The drafts to show for one mailbox: its prepared rows and its edited
// invalidated ones, newest updated_at first, ties by obligation id; at most
// kReadyLimit.
[[nodiscard]] Result<std::vector<PreparedDraft>> ready(store::Store& store, std::string_view account);

// For each draft, the name its recipient goes by in the draft's conversation:
// the display name of their newest message there (their address compared in
// any case) that has one; none when they wrote there under no name, or the
// draft has no recipient. A reply is named by the person, as mail shows them.
[[nodiscard]] Result<std::vector<std::optional<std::string>>> recipient_names(store::Store& store,
                                                                              std::span<const PreparedDraft> drafts);

// ---- the founder's actions -------------------------------------------------

// Replaces subject and body of a prepared or invalidated row and marks it
// edited; the state stays. Any other row, or none: kNoLongerHere.
[[nodiscard]] Status edit(store::Store& store, const ObligationId& id, std::string_view subject,
                          std::string_view body);
// Puts the row away at its current revision, whatever its state; no row is
// no failure.
[[nodiscard]] Status dismiss(store::Store& store, const ObligationId& id);

}  // namespace ovel::prepared
