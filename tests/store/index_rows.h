// Rows put straight into an index for the tests of the statistics, the
// sender and per-sender reads, mail progress, the WhatsApp copy and
// forgetting: what those operations read, without going through the writers
// of other parts of the store, so each test shows exactly the rows it needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "store/store.h"
#include "store_testing.h"
#include "support/temp_home.h"

namespace ovel::store::testing {

// One row of `messages`; fields left alone take the defaults below. Build it
// with designated initialisers in this order.
struct MessageRow {
  std::string id;
  std::string account = "acct";
  std::optional<std::string> chain_id;
  std::optional<std::string> subject;
  std::string from_email = "ana@example.com";
  std::optional<std::string> from_name;
  std::optional<std::string> to_emails;
  std::optional<std::string> cc_emails;
  std::string received_at = "2026-03-01T09:00:00.000Z";
  std::optional<std::string> snippet;
  std::optional<std::string> body;
  std::optional<std::string> server_body_state;
  std::optional<std::string> detail_fetched_at;
  std::optional<std::string> direction;
  std::optional<std::string> noise_class;
  bool is_read = false;
  bool has_attachments = false;
};

inline void insert(Conn& conn, const MessageRow& m) {
  auto n = conn.run(
      "INSERT INTO messages (id, account, thread_id, chain_id, subject, from_email, from_name, to_emails, "
      "cc_emails, received_at, snippet, body, server_body_state, detail_fetched_at, direction, noise_class, "
      "is_read, has_attachments, first_seen_at) "
      "VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?9)",
      m.id, m.account, m.chain_id, m.subject, m.from_email, m.from_name, m.to_emails, m.cc_emails, m.received_at,
      m.snippet, m.body, m.server_body_state, m.detail_fetched_at, m.direction, m.noise_class, m.is_read,
      m.has_attachments);
  ASSERT_TRUE(n) << m.id << ": " << n.error();
}

// One row of `chains`.
struct ChainRow {
  std::string id;
  std::string account = "acct";
  std::optional<std::string> summary;
  std::optional<std::string> summary_through_at;
  std::optional<std::string> summary_updated_at;
  std::optional<std::string> extracted_through_at;
  std::optional<std::string> extracted_at;
};

inline void insert(Conn& conn, const ChainRow& c) {
  auto n = conn.run(
      "INSERT INTO chains (id, account, key, summary, summary_through_at, summary_updated_at, "
      "extracted_through_at, extracted_at) VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6, ?7)",
      c.id, c.account, c.summary, c.summary_through_at, c.summary_updated_at, c.extracted_through_at,
      c.extracted_at);
  ASSERT_TRUE(n) << c.id << ": " << n.error();
}

inline void put_setting(Conn& conn, const std::string& key, const std::string& value) {
  auto n = conn.run(
      "INSERT INTO sync_state (key, value, updated_at) VALUES (?1, ?2, '2026-03-01T09:00:00.000Z') "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      key, value);
  ASSERT_TRUE(n) << key << ": " << n.error();
}

// An index opened in a fresh folder, with a connection of the test's own
// beside the Store's for putting rows in and looking at them.
class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  void open() {
    auto s = Store::open(path());
    ASSERT_TRUE(s) << s.error();
    store_.emplace(std::move(*s));
  }
  std::filesystem::path path() const { return dir_ / "index.sqlite3"; }
  std::filesystem::path wal_path() const { return dir_ / "index.sqlite3-wal"; }
  Store& store() { return *store_; }
  Conn& db() {
    if (!db_) db_.emplace(raw(path()));
    return *db_;
  }

  testkit::TempDir dir_;
  std::optional<Store> store_;
  std::optional<Conn> db_;
};

}  // namespace ovel::store::testing
