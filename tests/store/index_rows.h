// Rows put straight into an index with plain SQL, the way the store's writers
// leave them, so that each test shows exactly the rows it needs without going
// through writers of other parts of the store. This is the one way the store's
// tests put a message, a chain or a spam-folder message in an index:
//
//     insert(db(), MessageRow{.id = "m1", .subject = "Lunch", .is_read = 1});
//
// The fields are the table's columns in the table's order, so designated
// initialisers list them in that order.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "store/sqlite.h"

namespace ovel::store::testing {

// One column of a MessageRow: left unset, set to NULL, or set to a value.
// Unset takes the column's default when the row is stored (NULL for a
// nullable column, the value MessageRow names for the others). Unset and NULL
// differ only for a preset such as partner_note() or lunch_note(), which fills
// the columns the test left unset and keeps those it set, NULL included.
// `= {}` leaves a column unset; `= std::nullopt` makes it NULL.
template <class T>
class Cell {
 public:
  Cell() = default;
  Cell(std::nullopt_t) : set_(true) {}
  template <class U>
    requires std::convertible_to<U, T>
  Cell(U&& value) : set_(true), value_(T(std::forward<U>(value))) {}
  template <class U>
    requires std::convertible_to<const U&, T>
  Cell(const std::optional<U>& value) : set_(true) {
    if (value) value_ = T(*value);
  }

  bool unset() const { return !set_; }
  // What the column holds: the value, nullopt for NULL, `otherwise` when unset.
  std::optional<T> or_else(std::optional<T> otherwise = std::nullopt) const {
    return set_ ? value_ : std::move(otherwise);
  }
  // Sets the column when the row left it unset.
  void fill(T value) {
    if (!set_) *this = Cell(std::move(value));
  }

 private:
  bool set_ = false;
  std::optional<T> value_;
};

// One row of `messages`: every column, in the table's order.
struct MessageRow {
  std::string id;
  Cell<std::string> account;      // "acct" when unset
  Cell<std::string> thread_id;    // the id when unset
  Cell<std::string> chain_id;
  Cell<std::string> subject;
  Cell<std::string> from_email;   // "sender@example.com" when unset
  Cell<std::string> from_name;
  Cell<std::string> to_emails;
  Cell<std::string> cc_emails;
  Cell<std::string> received_at;  // 2026-03-01T09:00:00.000Z, minute(0), when unset
  Cell<std::string> snippet;
  Cell<std::string> body;
  Cell<std::string> body_stored_at;
  Cell<std::string> server_body_state;
  Cell<std::string> body_purged_at;
  Cell<std::string> detail_fetched_at;
  Cell<std::int64_t> is_read;          // 0 when unset
  Cell<std::int64_t> is_starred;       // 0 when unset
  Cell<std::int64_t> has_attachments;  // 0 when unset
  Cell<double> importance;
  Cell<std::string> intent;
  Cell<std::string> urgency;
  Cell<std::int64_t> needs_reply;
  Cell<std::string> analysis_summary;
  Cell<std::string> first_seen_at;  // the received_at when unset
  Cell<std::string> direction;
  Cell<std::string> noise_class;
  Cell<std::string> body_html;
  Cell<std::int64_t> bulk;
  Cell<std::string> gmail_category;
};
// Stores the row; throws (failing the test) when SQLite refuses it.
void insert(Conn& conn, const MessageRow& row);

// One row of `chains`: every column, in the table's order; unset optional
// columns are NULL.
struct ChainRow {
  std::string id;
  std::string account = "acct";
  std::string key;  // the id when empty
  std::optional<std::string> title;
  std::int64_t message_count = 0;
  std::optional<std::string> first_message_at;
  std::optional<std::string> last_message_at;
  std::optional<std::string> summary;
  std::optional<std::string> summary_through_at;
  std::optional<std::string> summary_model;
  std::optional<std::string> summary_updated_at;
  std::optional<std::int64_t> summarised_count;
  std::optional<std::string> extracted_through_at;
  std::optional<std::string> extracted_at;
  std::optional<std::string> extracted_model;
};
void insert(Conn& conn, const ChainRow& row);

// One row of `spam_messages`: every column, in the table's order; unset
// optional columns are NULL.
struct SpamRow {
  std::string id;
  std::string account = "acct";
  std::optional<std::string> thread_id;
  std::optional<std::string> subject;
  std::string from_email = "spammer@example.com";
  std::optional<std::string> from_name;
  std::string received_at = "2026-03-01T09:00:00.000Z";
  std::optional<std::string> snippet;
  std::int64_t is_read = 0;
  std::int64_t has_attachments = 0;
};
void insert(Conn& conn, const SpamRow& row);

// Instants a minute apart from 2026-03-01T09:00:00.000Z, in the stored form.
std::string minute(int n);

}  // namespace ovel::store::testing
