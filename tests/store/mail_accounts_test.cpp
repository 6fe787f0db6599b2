// Mail accounts, the account scope and integrations.
#include "store/mail/accounts.h"

#include <gtest/gtest.h>

#include "mail_write_fixture.h"
#include "store/mail/detail.h"
#include "store/settings.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::exec;
using testing::listing;

// Adds, lists and removes mail accounts in the index, switches integrations on and off, and checks
// both the store's answers and the rows that remain. Accounts come from account(), which derives
// the auth_ref and, unless one is given, the address from the id; it builds the address before id
// is moved from and reads a.id afterwards. Mail goes in through put() and listing(), and ids()
// shows what is left of a table. Creation stamps are passed in explicitly because the oldest
// account decides the scope.
MailAccount account(std::string id, std::string created_at, std::string address = "") {
  MailAccount a;
  a.address = address.empty() ? id + "@example.com" : std::move(address);
  a.id = std::move(id);
  a.provider = "imap";
  a.auth_ref = "ovel.mail." + a.id;
  a.created_at = std::move(created_at);
  return a;
}

class MailAccountsTest : public testing::MailWriteTest {};

TEST_F(MailAccountsTest, ScopeFallsBackFromOldestAccountToSignedInAccountToNewestMessage) {
  struct Case {
    const char* name;
    std::vector<MailAccount> accounts;
    std::optional<std::string> account_id;     // the account.id setting
    std::vector<std::string> message_accounts;  // in insert order
    std::optional<std::string> scope;
  };
  // In the oldest account case z wins over a, although a sorts first by id, and also over the
  // signed-in cloud-1 and the message's acct-m. The id matters only on a tie: with equal stamps a
  // wins, although b was added first.
  const Case cases[] = {
      {"nothing at all", {}, std::nullopt, {}, std::nullopt},
      {"signed in with an empty id", {}, "", {"acct-m"}, ""},
      {"signed in", {}, "cloud-1", {"acct-m"}, "cloud-1"},
      {"newest message with an account", {}, std::nullopt, {"acct-a", "acct-b", ""}, "acct-b"},
      {"oldest account", {account("z", "2026-01-01T00:00:00.000Z"), account("a", "2026-02-01T00:00:00.000Z")},
       "cloud-1", {"acct-m"}, "z"},
      {"equal stamps go to the first id",
       {account("b", "2026-01-01T00:00:00.000Z"), account("a", "2026-01-01T00:00:00.000Z")}, std::nullopt, {}, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one index, so each must start without the last one's rows. A leftover
    // account.id would answer for the cases that expect none, and account ids such as a are used
    // twice but must be unique.
    exec(db(), "DELETE FROM mail_accounts; DELETE FROM messages; DELETE FROM sync_state WHERE key = 'account.id'");
    for (const auto& a : c.accounts) ASSERT_TRUE(add_mail_account(store(), a));
    // No value means the setting is not written at all, which is what lets the scope fall through
    // to the messages.
    if (c.account_id) {
      ASSERT_TRUE(sync_set(store(), "account.id", *c.account_id));
    }
    int n = 0;
    // One put per message keeps the insert order of the list, and the ids start again from m1 in
    // each case.
    for (const auto& acct : c.message_accounts) put({listing("m" + std::to_string(++n), acct)});
    auto scope = mail_account(store());
    // The result has two layers: a failed read is an error, while having no scope is a success
    // holding nullopt.
    ASSERT_TRUE(scope) << scope.error();
    EXPECT_EQ(*scope, c.scope);
  }
}

TEST_F(MailAccountsTest, OnlyRemovingTheFirstAccountMovesTheScope) {
  ASSERT_TRUE(add_mail_account(store(), account("first", "2026-01-01T00:00:00.000Z")));
  ASSERT_TRUE(add_mail_account(store(), account("second", "2026-01-02T00:00:00.000Z")));
  EXPECT_EQ(mail_account(store()).value(), "first");
  // Added last but stamped a day before first, so it is the creation time that decides and not the
  // order of adding.
  ASSERT_TRUE(add_mail_account(store(), account("third", "2025-12-31T00:00:00.000Z", "t@example.com")));
  EXPECT_EQ(mail_account(store()).value(), "third") << "an account created earlier is the oldest";
  ASSERT_TRUE(remove_mail_account(store(), "third", false));
  ASSERT_TRUE(remove_mail_account(store(), "first", false));
  EXPECT_EQ(mail_account(store()).value(), "second");
}

TEST_F(MailAccountsTest, AccountsRoundTripUnchangedAndTheirIdIsUnique) {
  // The spaces and capitals are deliberate: the address must come back exactly as given, neither
  // trimmed nor lowercased.
  MailAccount full = account("acct-1", "2026-01-05T08:00:00.000Z", " Ana.Lima@Example.COM ");
  full.provider = "graph";
  full.display_name = "Ana";
  full.cursor = R"({"delta":"https://graph.example/delta?token=1"})";
  full.last_sync_at = "2026-01-05T08:10:00.000Z";
  full.imap_server = R"({"host":"imap.example.com","port":993})";
  const MailAccount bare = account("acct-0", "2026-01-01T00:00:00.000Z");
  ASSERT_TRUE(add_mail_account(store(), full));
  ASSERT_TRUE(add_mail_account(store(), bare));
  // bare was added second but is listed first, so the list does not follow the order of adding.
  // The checks on listed[0] and listed[1] below rely on this.
  EXPECT_EQ(list_mail_accounts(store()).value(), (std::vector<MailAccount>{bare, full}));

  MailAccount again = bare;
  // The address differs, so only the repeated id can cause the refusal. The error names the
  // address of the refused account, not the stored one.
  again.address = "other@example.com";
  auto twice = add_mail_account(store(), again);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "cannot store mail account other@example.com: UNIQUE constraint failed: mail_accounts.id");

  ASSERT_TRUE(set_mail_cursor(store(), "acct-0", R"({"INBOX":[7,42]})"));
  ASSERT_TRUE(touch_mail_sync(store(), "acct-0", "2026-03-01T09:00:00.000Z"));
  ASSERT_TRUE(set_mail_cursor(store(), "gone", "{}")) << "an id without a row changes nothing";
  ASSERT_TRUE(touch_mail_sync(store(), "gone", "2026-03-01T09:00:00.000Z"));
  auto listed = list_mail_accounts(store()).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].cursor, R"({"INBOX":[7,42]})");
  EXPECT_EQ(listed[0].last_sync_at, "2026-03-01T09:00:00.000Z");
  // Moving acct-0's cursor and sync time must leave the other account's row as it was.
  EXPECT_EQ(listed[1], full);

  EXPECT_TRUE(mail_account_connected(store(), "acct-1").value());
  // Ids are matched with case, so another spelling counts as not connected.
  EXPECT_FALSE(mail_account_connected(store(), "ACCT-1").value());
}

TEST_F(MailAccountsTest, RemovingAnAccountAlwaysDropsItsRowAndSpamMirrorAndItsMailOnlyWhenAsked) {
  // Both accounts get the same kinds of rows, so whatever a removal takes from one can be compared
  // with what the other keeps.
  for (const char* id : {"gone", "kept"}) {
    ASSERT_TRUE(add_mail_account(store(), account(id, "2026-01-01T00:00:00.000Z")));
    put({listing(std::string(id) + "-1", id), listing(std::string(id) + "-2", id)});
    const SpamRow spam{.id = std::string(id) + "-spam", .account = id, .from_email = "x@spam.example",
                       .received_at = "2026-02-01T00:00:00.000Z"};
    ASSERT_TRUE(replace_spam(store(), id, std::span(&spam, 1)));
  }

  exec(db(), "INSERT INTO chains (id, account, key, title, message_count) VALUES "
             "('gone|t', 'gone', 't', 'Gone', 2), ('kept|t', 'kept', 't', 'Kept', 2)");
  // The returned number counts deleted messages only. It is 0 here although the account's row and
  // its spam row are gone.
  EXPECT_EQ(remove_mail_account(store(), "gone", false).value(), 0u);
  EXPECT_EQ(ids(), "gone-1 gone-2 kept-1 kept-2");
  EXPECT_EQ(ids("chains"), "gone|t kept|t");  // the mail stays, and so do its chains
  EXPECT_EQ(ids("spam_messages"), "kept-spam");
  EXPECT_EQ(ids("mail_accounts"), "kept");

  // The 2 stands for kept-1 and kept-2; the spam row is deleted as well but not counted.
  EXPECT_EQ(remove_mail_account(store(), "kept", true).value(), 2u);
  EXPECT_EQ(ids(), "gone-1 gone-2");
  EXPECT_EQ(ids("chains"), "gone|t");
  EXPECT_EQ(ids("spam_messages"), "");
  EXPECT_EQ(ids("mail_accounts"), "");
  EXPECT_EQ(fts(), "");
  // Removing an id that has no account is a success that deletes nothing.
  EXPECT_EQ(remove_mail_account(store(), "never", true).value(), 0u);
}

// A removal that fails half-way leaves the account whole: its mail, its
// chains (whose titles are its subjects), its spam mirror and its lists.
// The failure here is the index refusing the last delete.
TEST_F(MailAccountsTest, ARemovalThatFailsPartWayLeavesEverythingAsItWas) {
  ASSERT_TRUE(add_mail_account(store(), account("acct", "2026-01-01T00:00:00.000Z")));
  put({listing("m1", "acct"), listing("m2", "acct")});
  const SpamRow spam{.id = "acct-spam", .account = "acct", .from_email = "x@spam.example",
                     .received_at = "2026-02-01T00:00:00.000Z"};
  ASSERT_TRUE(replace_spam(store(), "acct", std::span(&spam, 1)));
  exec(db(), "INSERT INTO chains (id, account, key, title, message_count) VALUES ('acct|t', 'acct', 't', 'Title', 2)");
  ASSERT_TRUE(sync_set(store(), "mail.skipped.acct", "[]"));
  // RAISE(ABORT) undoes only the statement that failed. The mail, chains and spam deleted before
  // it come back only if the whole removal is one transaction that rolls back, which is what the
  // checks below establish.
  exec(db(), "CREATE TRIGGER refuse BEFORE DELETE ON mail_accounts BEGIN SELECT RAISE(ABORT, 'refused'); END");

  auto removed = remove_mail_account(store(), "acct", true);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "refused");
  EXPECT_EQ(ids(), "m1 m2");
  EXPECT_EQ(ids("chains"), "acct|t");
  EXPECT_EQ(ids("spam_messages"), "acct-spam");
  EXPECT_EQ(ids("mail_accounts"), "acct");
  EXPECT_EQ(sync_get(store(), "mail.skipped.acct").value(), "[]");

  // With the trigger gone the same call succeeds and still finds both messages to delete, so the
  // failed attempt left nothing in the way of a retry.
  exec(db(), "DROP TRIGGER refuse");
  EXPECT_EQ(remove_mail_account(store(), "acct", true).value(), 2u);
  EXPECT_EQ(ids(), "");
  EXPECT_EQ(ids("chains"), "");
}

TEST_F(MailAccountsTest, IntegrationsKeepTheFirstOptInAndTheLastRevoke) {
  // A source that has no row yet reads as off and without an opt-in, not as an error.
  EXPECT_FALSE(integration_enabled(store(), "whatsapp").value());
  EXPECT_EQ(integration_opted_in_at(store(), "whatsapp").value(), std::nullopt);

  struct Step {
    bool enable;
    const char* at;
    bool enabled;
    std::optional<std::string> opted_in_at, revoked_at;
  };
  // The steps act on one row and build on each other. Turning the source on again on 3 March keeps
  // the opt-in of 1 March and also leaves the revoke stamp of 2 March, so a revoked_at value alone
  // does not mean the source is off. The next revoke replaces that stamp with 4 March.
  const Step steps[] = {
      {true, "2026-03-01T09:00:00.000Z", true, "2026-03-01T09:00:00.000Z", std::nullopt},
      {false, "2026-03-02T09:00:00.000Z", false, "2026-03-01T09:00:00.000Z", "2026-03-02T09:00:00.000Z"},
      {true, "2026-03-03T09:00:00.000Z", true, "2026-03-01T09:00:00.000Z", "2026-03-02T09:00:00.000Z"},
      {false, "2026-03-04T09:00:00.000Z", false, "2026-03-01T09:00:00.000Z", "2026-03-04T09:00:00.000Z"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at);
    // The stamps are taken from the clock, so it must be moved before set_integration is called.
    clock().set(*text::parse_rfc3339(s.at));
    ASSERT_TRUE(set_integration(store(), "whatsapp", s.enable));
    EXPECT_EQ(integration_enabled(store(), "whatsapp").value(), s.enabled);
    EXPECT_EQ(integration_opted_in_at(store(), "whatsapp").value(), s.opted_in_at);
    Conn conn = testing::raw(path());
    EXPECT_EQ(conn.scalar<std::string>("SELECT revoked_at FROM integrations WHERE id = 'whatsapp'").value(),
              s.revoked_at);
  }

  // A source first turned off has no opt-in until it is turned on.
  ASSERT_TRUE(set_integration(store(), "other", false));
  EXPECT_EQ(integration_opted_in_at(store(), "other").value(), std::nullopt);
  ASSERT_TRUE(set_integration(store(), "other", true));
  // The clock still stands where the last step left it, hence 4 March as this source's first
  // opt-in.
  EXPECT_EQ(integration_opted_in_at(store(), "other").value(), "2026-03-04T09:00:00.000Z");
}

}  // namespace
}  // namespace ovel::store
