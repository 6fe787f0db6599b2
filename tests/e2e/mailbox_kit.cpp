#include "mailbox_kit.h"

#include <vector>

#include <gtest/gtest.h>

#include "rt/clock.h"
#include "store/mail/accounts.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "text/time.h"

namespace ovel::e2e {

void seed_one_message(const std::filesystem::path& file) {
  auto s = store::Store::open(file);
  ASSERT_TRUE(s) << s.error();
  const text::Instant now = rt::clock().now();
  ASSERT_TRUE(store::add_mail_account(*s, {.id = "acct-1", .provider = "imap", .address = "me@founder.test",
                                           .auth_ref = "mail.acct-1", .created_at = text::iso_millis(now),
                                           .last_sync_at = text::iso_millis(now)}));
  std::vector<store::NewMessage> mail{{.id = "m1", .account = "acct-1", .thread_id = "t1", .subject = "Hi",
                                       .from_email = "sam@northwind.test", .received_at = store::ReceivedAt(now),
                                       .direction = "in"}};
  auto stored = store::upsert_messages(*s, mail);
  ASSERT_TRUE(stored) << stored.error();
}

}  // namespace ovel::e2e
