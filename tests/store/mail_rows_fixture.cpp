// The fixture of the stored-class tests (see mail_rows_fixture.h).
#include "mail_rows_fixture.h"

#include <stdexcept>

#include <fmt/format.h>

#include "store/keys.h"
#include "store/settings.h"

namespace ovel::store::testing {

MessageRow lunch_note(MessageRow row) {
  row.thread_id.fill("thread-" + row.id);
  row.subject.fill("Lunch on Thursday?");
  row.from_email.fill("ana@example.com");
  row.received_at.fill("2026-02-01T10:00:00.000Z");
  row.snippet.fill("Are you free for lunch on Thursday? Ana");
  return row;
}

MessageRow sent_to(std::string id, std::string to, std::string at) {
  return lunch_note({.id = std::move(id), .from_email = std::string(kMe), .to_emails = std::move(to),
                     .received_at = std::move(at), .direction = "out", .noise_class = "human"});
}

void MailRowsTest::own() { set_state(db(), key::kOwnerEmails, kMe); }

std::optional<std::string> MailRowsTest::value(std::string_view id, std::string_view column) {
  auto v = db().scalar<std::string>(fmt::format("SELECT {} FROM messages WHERE id = ?1", column), id);
  if (!v) throw std::runtime_error(v.error());
  return *v;
}

std::optional<std::string> MailRowsTest::setting(std::string_view key) {
  auto v = read_state(db(), key);
  if (!v) throw std::runtime_error(v.error());
  return *v;
}

}  // namespace ovel::store::testing
