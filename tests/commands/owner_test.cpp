// The founder's addresses and forgetting, as the page calls them.
#include <gtest/gtest.h>

#include "index_harness.h"
#include "store/assistant/agents.h"
#include "store/settings.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// An obligation row, as triage leaves one, owed by `owed_by` with `ball`.
void obligation(store::Conn& db, std::string_view id, std::string_view owed_by, std::string_view ball) {
  // The three parameters are the parts the tests vary; the other columns hold fixed values. An
  // owner may be a bare address, a name with an address, or a name alone.
  auto r = db.run(
      "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by, "
      "ball_in_court, confidence, first_seen_at, last_seen_at) VALUES (?1, 'acct-1', 'acct-1|c', 'Send it', "
      "'please send it', 'imap:acct-1:INBOX:7:1', ?2, ?3, 0.9, '2026-02-01T10:00:00.000Z', "
      "'2026-02-01T10:00:00.000Z')",
      id, owed_by, ball);
  ASSERT_TRUE(r) << r.error();
}

// A failed query and a missing row both give an empty string, which matches none of the expected
// values, so either one fails the comparison.
std::string ball_of(store::Conn& db, std::string_view id) {
  auto b = db.scalar<std::string>("SELECT ball_in_court FROM obligations WHERE id = ?1", id);
  return b && *b ? **b : "";
}

TEST(OwnerAliases, AddedTrimmedAndLowerCasedOnce) {
  IndexCommands c;
  c.seed();
  EXPECT_EQ(text::dump_json(c.ok("owner_addresses")),
            R"({"signedIn":[],"connected":["founder@example.com"],"aliases":[]})");
  const Json added = c.ok("owner_alias_add", R"({"address":" Bob@Example.COM "})");
  EXPECT_EQ(text::dump_json(added), R"({"signedIn":[],"connected":["founder@example.com"],"aliases":["bob@example.com"]})");
  // The same address in other letter case is not added again, and the answer is identical to the
  // first.
  EXPECT_EQ(c.ok("owner_alias_add", R"({"address":"BOB@example.com"})"), added);
  EXPECT_EQ(c.ok("owner_addresses"), added);
  // The alias is one of the founder's addresses from now on.
  EXPECT_EQ(c.ok("index_identity")["ownerEmails"], (Json{"founder@example.com", "bob@example.com"}));
}

TEST(OwnerAliases, WhatIsNotAnAddressIsRefusedAsTyped) {
  IndexCommands c;
  // 243 letters and the 12 bytes of "@example.com" make 255, which is already too long to be
  // accepted.
  const std::string long_one = std::string(243, 'a') + "@example.com";  // 255 bytes
  ASSERT_EQ(long_one.size(), 255u);
  // The address as JSON text, and as the sentence shows it: trimmed, in the
  // letter case it was typed.
  struct Case {
    // The two differ where JSON needs an escape, as in a\"b for a"b, or where trimming removes
    // outer spaces. Spaces inside the address stay in the sentence.
    std::string json, shown;
  } cases[] = {
      {"@a.b", "@a.b"},          {"a@b", "a@b"},         {"a@.b", "a@.b"},       {"a@b.", "a@b."},
      {"a@b..c", "a@b..c"},      {"a@b@c.d", "a@b@c.d"}, {"a b@c.d", "a b@c.d"}, {"a,b@c.d", "a,b@c.d"},
      {"<a@b.c>", "<a@b.c>"},    {R"(a\"b@c.d)", R"(a"b@c.d)"},                 {"  ", ""},
      {"", ""},                  {" Mixed@Case  x.IO ", "Mixed@Case  x.IO"},     {long_one, long_one},
  };
  for (const auto& k : cases)
    EXPECT_EQ(c.err("owner_alias_add", R"({"address":")" + k.json + R"("})"),
              "\u201c" + k.shown + "\u201d is not an email address.")
        << k.json;
  // None of the refused inputs left anything behind.
  EXPECT_EQ(c.ok("owner_addresses")["aliases"], Json::array());
}

TEST(OwnerAliases, AtMostTwentyAndConcurrentAddsKeepBoth) {
  IndexCommands c;
  std::vector<int> calls;
  // Sent without waiting for the answers, so the adds can overlap. If reading the list and writing
  // it back were not one step, some of them would be lost.
  for (int i = 0; i < 20; ++i) calls.push_back(c.send("owner_alias_add", fmt::format(R"({{"address":"a{}@x.io"}})", i)));
  for (int id : calls) ASSERT_TRUE(c.answer(id).contains("ok")) << c.answer(id).dump();
  // Twenty calls at once on the pool: none lost another's alias.
  EXPECT_EQ(c.ok("owner_addresses")["aliases"].size(), 20u);
  // The twenty-first address is refused, and the sentence names the limit.
  EXPECT_EQ(c.err("owner_alias_add", R"({"address":"a20@x.io"})"), "Ovel keeps at most 20 extra addresses.");
  EXPECT_EQ(c.ok("owner_alias_add", R"({"address":"A7@x.io"})")["aliases"].size(), 20u);

  for (int i = 0; i < 20; ++i) c.ok("owner_alias_remove", fmt::format(R"({{"address":" A{}@X.io"}})", i));
  EXPECT_EQ(c.ok("owner_addresses")["aliases"], Json::array());
  auto setting = store::sync_get(c.store(), "owner.aliases");
  ASSERT_TRUE(setting);
  // Removing the last alias deletes the setting instead of leaving an empty list in it.
  EXPECT_EQ(*setting, std::nullopt);
  // Removing what is not an alias changes nothing and is no failure.
  EXPECT_EQ(c.ok("owner_alias_remove", R"({"address":"not an address"})")["aliases"], Json::array());
}

// Whose move every obligation is follows the founder's addresses; the
// outcome goes to standard error only, and never fails the alias change.
TEST(OwnerAliases, AnAliasChangeReDerivesWhoseMove) {
  IndexCommands c;
  c.seed();
  store::Conn db = c.raw();
  // The first two owners hold the alias, once behind a display name and once bare. The third is
  // someone else's address and the fourth a name with no address, so adding the alias must move
  // exactly two rows.
  obligation(db, "ob-1", "Alias <alias@me.io>", "them");
  obligation(db, "ob-2", "alias@me.io", "shared");
  obligation(db, "ob-3", "dana@client.example", "them");
  obligation(db, "ob-4", "Dana", "shared");

  ::testing::internal::CaptureStderr();
  c.ok("owner_alias_add", R"({"address":"alias@me.io"})");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "re-derived whose move for 2 obligation(s) after an address change\n");
  // Both a "them" and a "shared" row turn to "me" once the owner is one of the founder's
  // addresses.
  EXPECT_EQ(ball_of(db, "ob-1"), "me");
  EXPECT_EQ(ball_of(db, "ob-2"), "me");
  EXPECT_EQ(ball_of(db, "ob-3"), "them");
  // A name alone matches no address, so the row keeps the value it had.
  EXPECT_EQ(ball_of(db, "ob-4"), "shared");

  // Nothing changed: nothing said.
  ::testing::internal::CaptureStderr();
  // No obligation is owed by this address, so no row changes and nothing is written to standard
  // error.
  c.ok("owner_alias_add", R"({"address":"other@me.io"})");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  c.ok("owner_alias_remove", R"({"address":"alias@me.io"})");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "re-derived whose move for 2 obligation(s) after an address change\n");
  // Removing the alias works in reverse: the owner is no longer the founder, so the move passes to
  // the other side.
  EXPECT_EQ(ball_of(db, "ob-1"), "them");

  // A re-derivation that fails is reported, and the lists still answered.
  ASSERT_TRUE(db.exec("ALTER TABLE obligations RENAME TO obligations_elsewhere"));
  ::testing::internal::CaptureStderr();
  const Json after = c.ok("owner_alias_add", R"({"address":"third@me.io"})");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "could not re-derive whose move: no such table: obligations\n");
  // The new alias was saved even though the re-derivation failed, so a failure there does not undo
  // the change.
  EXPECT_EQ(after["aliases"], (Json{"other@me.io", "third@me.io"}));
}

TEST(IndexForget, ScopesAndTheirSentences) {
  IndexCommands c;
  c.seed();
  c.ok("owner_alias_add", R"({"address":"bob@example.com"})");
  ASSERT_TRUE(store::sync_set(c.store(), "telemetry.install_id", "install-1"));
  store::Conn db = c.raw();
  obligation(db, "ob-1", "bob@example.com", "me");

  // Scopes are matched exactly. Another letter case or a leading space makes them unknown, and the
  // sentence repeats what was sent.
  EXPECT_EQ(c.err("index_forget", R"({"scope":"All"})"), "unknown scope `All`");
  EXPECT_EQ(c.err("index_forget", R"({"scope":" all"})"), "unknown scope ` all`");
  EXPECT_EQ(c.err("index_forget", R"({"scope":"chain"})"), "which chain?");
  // An id sent as null is treated like one left out.
  EXPECT_EQ(c.err("index_forget", R"({"scope":"account","id":null})"), "which account?");
  // Checked after the four refusals to show that none of them removed a message.
  EXPECT_EQ(c.ok("index_stats")["messages"], Json(testkit::kSeedMessages));

  // An id that matches nothing is no failure; the answer is a count of zero.
  EXPECT_EQ(c.ok("index_forget", R"({"scope":"chain","id":"acct-1|no-such-chain"})"), Json(0));
  // The chain's id is asked for through one of its messages, so the test does not depend on how
  // such ids are built.
  const Json lunch = c.ok("index_chain_of", R"({"messageId":"imap:acct-1:INBOX:7:1"})");
  EXPECT_EQ(c.ok("index_forget", R"({"scope":"chain","id":")" + lunch["id"].get<std::string>() + R"("})"), Json(2));
  EXPECT_EQ(c.ok("index_forget", R"({"scope":"account","id":"acct-9"})"), Json(0));

  // The scope "all" needs no id and disregards the one given. The answer covers what the chain
  // call above had left.
  EXPECT_EQ(c.ok("index_forget", R"({"scope":"all","id":"ignored"})"), Json(2));
  EXPECT_EQ(c.ok("index_stats")["messages"], Json(0));
  // The mailbox, the ledger and the kept settings stay; the aliases go.
  EXPECT_EQ(c.ok("index_identity")["mailbox"]["address"], Json("Founder@Example.com"));
  // The row still says "me" although the alias it rested on is gone, so forgetting does not
  // re-derive the ledger.
  EXPECT_EQ(ball_of(db, "ob-1"), "me");
  EXPECT_EQ(*store::sync_get(c.store(), "telemetry.install_id"), std::optional<std::string>("install-1"));
  EXPECT_EQ(c.ok("owner_addresses")["aliases"], Json::array());
}

}  // namespace
}  // namespace ovel::commands
