// A fresh index in a temp folder and rows written straight into it with
// SQL, for the tests of the mail reads: the rows look as the upsert and the
// detail step leave them, without depending on those writers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/sqlite.h"
#include "store/store.h"
#include "support/temp_home.h"

namespace ovel::store::testing {

// One row of `messages`; unset optional columns are NULL.
struct Row {
  std::string id;
  std::string account = "acct";
  std::string thread_id;  // the id when empty
  std::optional<std::string> chain_id;
  std::optional<std::string> subject = "Subject";
  std::string from_email = "sender@example.com";
  std::optional<std::string> from_name;
  std::optional<std::string> to_emails;
  std::optional<std::string> cc_emails;
  std::string received_at = "2026-03-01T09:00:00.000Z";
  std::optional<std::string> snippet;
  std::optional<std::string> body;
  std::optional<std::string> server_body_state;
  std::optional<std::string> body_purged_at;
  std::optional<std::string> detail_fetched_at;
  std::int64_t is_read = 0;
  std::int64_t is_starred = 0;
  std::int64_t has_attachments = 0;
  std::optional<double> importance;
  std::optional<std::string> intent;
  std::optional<std::string> urgency;
  std::optional<std::int64_t> needs_reply;
  std::optional<std::string> analysis_summary;
  std::optional<std::string> direction;
  std::optional<std::string> noise_class;
  std::optional<std::string> body_html;
  std::optional<std::string> gmail_category;
};

// One row of `spam_messages`.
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

class MailReadTest : public ::testing::Test {
 protected:
  void SetUp() override;

  Store& store() { return *store_; }
  // Runs fn(Conn&) under the store's lock.
  template <class F>
  auto with_conn(F&& fn) {
    auto guard = store_->lock();
    if (!guard) throw std::runtime_error(guard.error());
    return fn(guard->conn());
  }

  void insert(const Row& row);
  void insert_spam(const SpamRow& row);
  // Runs SQL that must succeed.
  void exec(const std::string& sql);
  void set_state(const std::string& key, const std::string& value);

  testkit::TempDir dir_;
  std::optional<Store> store_;
};

// Instants a minute apart from 2026-03-01T09:00:00.000Z, in the stored form.
std::string minute(int n);

}  // namespace ovel::store::testing
