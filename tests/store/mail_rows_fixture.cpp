// The fixture of the stored-class tests (see mail_rows_fixture.h).
#include "mail_rows_fixture.h"

#include <fmt/format.h>

#include "store/keys.h"
#include "store/settings.h"

namespace ovel::store::testing {

MailRow sent_to(std::string id, std::string to, std::string at) {
  MailRow m;
  m.id = std::move(id);
  m.from = std::string(kMe);
  m.to = std::move(to);
  m.received_at = std::move(at);
  m.direction = "out";
  m.noise_class = "human";
  return m;
}

void MailRowsTest::insert(const MailRow& r) {
  Conn conn = raw(path());
  auto st = conn.prepare(
      "INSERT INTO messages (id, account, thread_id, chain_id, subject, from_email, to_emails, cc_emails, "
      "received_at, snippet, body, intent, direction, noise_class, bulk, detail_fetched_at, first_seen_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?9)");
  ASSERT_TRUE(st) << st.error();
  st->bind_all(r.id, r.account, "thread-" + r.id, r.chain_id, r.subject, r.from, r.to, r.cc, r.received_at,
               r.snippet, r.body, r.intent, r.direction, r.noise_class, r.bulk, r.detail_fetched_at);
  auto done = st->run();
  ASSERT_TRUE(done) << done.error();
}

void MailRowsTest::own() { ASSERT_TRUE(sync_set(store(), key::kOwnerEmails, kMe)); }

std::optional<std::string> MailRowsTest::value(std::string_view id, std::string_view column) {
  Conn conn = raw(path());
  auto v = conn.scalar<std::string>(fmt::format("SELECT {} FROM messages WHERE id = ?1", column), id);
  if (!v) throw std::runtime_error(v.error());
  return *v;
}

std::optional<std::string> MailRowsTest::setting(std::string_view key) {
  Conn conn = raw(path());
  auto v = read_state(conn, key);
  if (!v) throw std::runtime_error(v.error());
  return *v;
}

}  // namespace ovel::store::testing
