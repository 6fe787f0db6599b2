/*
 * Opens a new index for each test and writes rows into it by plain SQL. SetUp must have filled
 * store_ before any helper runs, since each one reaches the index through it. The SQL helpers hold
 * the store's lock only for their own call, and set_state hands the store to sync_set instead.
 */
#include "mail_read_fixture.h"

#include <fmt/format.h>

#include "store/settings.h"

namespace ovel::store::testing {

void MailReadTest::SetUp() {
  auto s = Store::open(dir_ / "index.sqlite3");
  ASSERT_TRUE(s) << s.error();
  // store_ is declared after dir_, so it is destroyed first, while the folder still exists.
  store_.emplace(std::move(*s));
}

void MailReadTest::insert(const Row& r) {
  with_conn([&](Conn& conn) {
    // ?10 is bound once and used twice, so first_seen_at equals received_at, and the values after
    // analysis_summary start at ?24.
    auto st = conn.prepare(
        "INSERT INTO messages (id, account, thread_id, chain_id, subject, from_email, from_name, to_emails, "
        "cc_emails, received_at, snippet, body, server_body_state, body_purged_at, detail_fetched_at, is_read, "
        "is_starred, has_attachments, importance, intent, urgency, needs_reply, analysis_summary, first_seen_at, "
        "direction, noise_class, body_html, gmail_category) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?10, ?24, ?25, ?26, ?27)");
    // Inside the lambda a failed ASSERT leaves only the lambda; the test is marked failed but goes
    // on.
    ASSERT_TRUE(st) << st.error();
    st->bind_all(r.id, r.account, r.thread_id.empty() ? r.id : r.thread_id, r.chain_id, r.subject, r.from_email,
                 r.from_name, r.to_emails, r.cc_emails, r.received_at, r.snippet, r.body, r.server_body_state,
                 r.body_purged_at, r.detail_fetched_at, r.is_read, r.is_starred, r.has_attachments, r.importance,
                 r.intent, r.urgency, r.needs_reply, r.analysis_summary, r.direction, r.noise_class, r.body_html,
                 r.gmail_category);
    auto done = st->run();
    ASSERT_TRUE(done) << done.error();
  });
}

void MailReadTest::insert_spam(const SpamRow& r) {
  with_conn([&](Conn& conn) {
    auto n = conn.run(
        "INSERT INTO spam_messages (id, account, thread_id, subject, from_email, from_name, received_at, snippet, "
        "is_read, has_attachments) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        r.id, r.account, r.thread_id, r.subject, r.from_email, r.from_name, r.received_at, r.snippet, r.is_read,
        r.has_attachments);
    ASSERT_TRUE(n) << n.error();
  });
}

void MailReadTest::exec(const std::string& sql) {
  with_conn([&](Conn& conn) {
    auto s = conn.exec(sql);
    ASSERT_TRUE(s) << s.error();
  });
}

void MailReadTest::set_state(const std::string& key, const std::string& value) {
  auto s = sync_set(store(), key, value);
  ASSERT_TRUE(s) << s.error();
}

// minute(75) gives 10:15. From 0 to 899 the text stays within the day at a fixed width, so text
// order is time order.
std::string minute(int n) { return fmt::format("2026-03-01T{:02}:{:02}:00.000Z", 9 + n / 60, n % 60); }

}  // namespace ovel::store::testing
