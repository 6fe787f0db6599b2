// The fixture of the mail store's write tests (see mail_write_fixture.h).
#include "mail_write_fixture.h"

#include <fmt/format.h>

#include "text/time.h"

namespace ovel::store::testing {

NewMessage listing(std::string id, std::string account, std::string_view received_at) {
  NewMessage m{.received_at = ReceivedAt::parse(received_at).value()};
  m.thread_id = "thread-" + id;
  m.subject = "Subject of " + id;
  m.from_email = "ana@example.com";
  m.from_name = "Ana Lima";
  m.id = std::move(id);
  m.account = std::move(account);
  return m;
}

MailWriteTest::MailWriteTest() : clock_(*text::parse_rfc3339(kFixtureNow)), pin_(clock_) {}

void MailWriteTest::put(const std::vector<NewMessage>& page) {
  auto stored = upsert_messages(store(), page);
  ASSERT_TRUE(stored) << stored.error();
}

std::string MailWriteTest::cell(std::string_view id, std::string_view column) {
  auto st = db().prepare(fmt::format("SELECT quote({}) FROM messages WHERE id = ?1", column));
  if (!st) return st.error();
  st->bind(1, id);
  auto row = st->step();
  if (!row) return row.error();
  return *row ? st->text(0).value_or("") : "<none>";
}

std::string MailWriteTest::ids(std::string_view table, std::string_view where) {
  return text(db(), fmt::format("SELECT coalesce(group_concat(id, ' '), '') FROM (SELECT id FROM {} WHERE {} "
                                "ORDER BY id)",
                                table, where));
}

std::string MailWriteTest::fts() { return fts_integrity(db()); }

}  // namespace ovel::store::testing
