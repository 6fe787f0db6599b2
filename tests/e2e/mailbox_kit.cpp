/*
 * Fills a mail index for tests through the store's own write functions. One function opens the
 * index from a path and stamps the account and its message with a single clock reading; the other
 * writes to a store the caller already holds and returns the time it gave the message. In both,
 * the account goes in before the mail.
 */
#include "mailbox_kit.h"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "rt/clock.h"
#include "store/mail/accounts.h"
#include "store/mail/upsert.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/index/conversations.h"
#include "text/time.h"

namespace ovel::e2e {

// An ASSERT that fails leaves only this function, so the caller's test runs on unless it checks
// for a fatal failure itself.
void seed_one_message(const std::filesystem::path& file) {
  auto s = store::Store::open(file);
  ASSERT_TRUE(s) << s.error();
  const text::Instant now = rt::clock().now();
  ASSERT_TRUE(store::add_mail_account(*s, {.id = "acct-1", .provider = "imap", .address = "me@founder.test",
                                           .auth_ref = "mail.acct-1", .created_at = text::iso_millis(now),
                                           .last_sync_at = text::iso_millis(now)}));
  // `account` repeats the id written just above; the two must change together.
  std::vector<store::NewMessage> mail{{.id = "m1", .account = "acct-1", .thread_id = "t1", .subject = "Hi",
                                       .from_email = "sam@northwind.test", .received_at = store::ReceivedAt(now),
                                       .direction = "in"}};
  auto stored = store::upsert_messages(*s, mail);
  ASSERT_TRUE(stored) << stored.error();
}

// Checks with EXPECT, since gtest's ASSERT macros need a function that returns void.
std::string seed_contract_ask(store::Store& index) {
  EXPECT_TRUE(store::add_mail_account(index, {.id = "acct",
                                              .provider = "imap",
                                              .address = "me@founder.example",
                                              .display_name = "Founder",
                                              .auth_ref = "mail.acct",
                                              .created_at = "2026-01-01T00:00:00.000Z"}));
  EXPECT_TRUE(store::sync_set(index, "owner.emails", "me@founder.example"));
  // An hour ago, so that no upkeep of the round takes the ask for silent.
  const std::string at = text::iso_millis(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - std::chrono::hours(1)));
  testkit::put_mail(index, {.id = "m1",
                            .chain_id = "chain-1",
                            .subject = "Contract",
                            .body = "Hi,\nCould you send me the signed\ncontract today?\nAnn",
                            .received_at = at});
  return at;
}

}  // namespace ovel::e2e
