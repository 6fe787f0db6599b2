// The age pass's body over a real index: its sentences by what ageing found,
// the human sweep that asks for another run, and its failures.
#include "scheduler/age.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "store/mail/owner.h"
#include "support/index/conversations.h"

namespace ovel::scheduler {
namespace {

using testing::Harness;

// Keeps the human sweep unfinished whatever the sweep writes (the writer's
// connection is the one the sweep writes through).
void hold_sweep_pending(store::Store& s) {
  // A marker may be written as a fresh row or over an existing one, so each kind of write gets its
  // own trigger. Right after either, the value goes back to '0:0', so a sweep that has just stored
  // its progress still reads as unfinished. TEMP triggers live only on the connection that made
  // them.
  for (const char* on : {"INSERT", "UPDATE"})
    testkit::writer_exec(s, fmt::format("CREATE TEMP TRIGGER hold_{0} AFTER {0} ON sync_state "
                                        "WHEN NEW.key = 'noise.human_swept' BEGIN "
                                        "UPDATE sync_state SET value = '0:0' WHERE key = NEW.key; END",
                                        on));
}

// An open obligation of `account`, owed by the founder and silent since 2020.
void obligation(store::Store& s, const std::string& id, const std::string& account) {
  testkit::put_mail(s, {.id = "m-" + id, .chain_id = "c-" + id, .account = account,
                        .from_email = id + "@partner.example", .subject = "Contract",
                        .received_at = "2020-01-01T00:00:00.000Z"});
  // The row points at the mail put in above by the ids built from `id`: "o1" gives chain c-o1 and
  // evidence message m-o1. With due_at_source 'none' there is no deadline, so only the 2020 dates
  // speak for its age.
  testkit::writer_exec(s, fmt::format("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, "
                                      "evidence_message_id, owed_by, ball_in_court, due_at_source, confidence, first_seen_at, "
                                      "last_seen_at, addressed) VALUES ('{0}', '{1}', 'c-{0}', 'Send the contract', "
                                      "'Could you send the contract?', 'm-{0}', 'me@founder.example', 'me', 'none', "
                                      "0.9, '2020-01-01T00:00:00.000Z', '2020-01-01T00:00:00.000Z', 'directly')",
                                      id, account));
}

TEST(AgePass, SaysWhatItRetiredByHowManyMailboxesItAged) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> obligations;
    bool swept;
    PassOutcome want;
  };
  // The mailbox count is of distinct accounts, not obligations: o1 and o2 share "a" and o3 is in
  // "b", so three retired make "across 2 mailboxes". With a single account the sentence leaves
  // that part out.
  const Case cases[] = {
      {"sweep pending, nothing to age", {}, false, {"0 retired, 0 re-filed, more to re-read", true, true}},
      {"no namespace: a fresh home is not a failure", {}, true, did("no obligations indexed yet")},
      {"one namespace", {{"o1", "a"}}, true, did("1 retired")},
      {"two namespaces", {{"o1", "a"}, {"o2", "a"}, {"o3", "b"}}, true, did("3 retired across 2 mailboxes")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    // This is the address in `owed_by` on the obligations, so it has to be known as the owner's
    // before ageing runs.
    ASSERT_TRUE(store::add_owner_alias(h.store(), "me@founder.example"));
    for (const auto& [id, account] : c.obligations) obligation(h.store(), id, account);
    if (c.swept) h.set("noise.human_swept", "1:done");
    else hold_sweep_pending(h.store());
    // The whole outcome is compared, so each row also pins whether another run is asked for, not
    // just the sentence.
    EXPECT_EQ(age(h.app(), {}, {}), c.want);
  }
}

TEST(AgePass, DeclinesWithoutAnIndexOrWhenAgeingFails) {
  Harness closed(false);
  EXPECT_EQ(age(closed.app(), {}, {}), declined("no index"));

  Harness h;
  // The index stays open and only the table is missing, which takes the run past the "no index"
  // answer and into a failure of the ageing itself.
  testkit::writer_exec(h.store(), "ALTER TABLE obligations RENAME TO gone");
  const PassOutcome out = age(h.app(), {}, {});
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(out.more);
  EXPECT_TRUE(out.said.starts_with("could not age: ")) << out.said;
}

}  // namespace
}  // namespace ovel::scheduler
