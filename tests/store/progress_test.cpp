// Mail progress: the stages over one account's messages and chains, the
// hour window, the keyring flag and the JSON the front end reads.
#include <array>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chain_testing.h"
#include "index_fixture.h"
#include "store/mail/accounts.h"
#include "store/mail/chains.h"
#include "store/mail/progress.h"
#include "store/mail/work_queues.h"
#include "text/json.h"

namespace ovel::store {
namespace {

using testing::ChainRow;
using testing::MessageRow;

// 10:30 at +02:00 is 08:30Z, so the hour window opens at 07:30:00.000Z.
constexpr const char* kMeasuredAt = "2026-03-01T10:30:00+02:00";

std::string json(const MailProgress& p) {
  text::Json j;
  to_json(j, p);
  return text::dump_json(j);
}

class ProgressTest : public testing::IndexTest {
 protected:
  void connect(const std::string& id, const std::string& address) {
    ASSERT_TRUE(add_mail_account(store(), MailAccount{.id = id,
                                                      .provider = "imap",
                                                      .address = address,
                                                      .auth_ref = "ref-" + id,
                                                      .created_at = "2026-01-01T00:00:00.000Z"}));
  }
  MailProgress measure(const std::string& at = kMeasuredAt) {
    auto p = mail_progress(store(), at);
    EXPECT_TRUE(p) << p.error();
    return p.value_or(MailProgress{});
  }

  // One mailbox with ten messages in four chains, and a second account whose
  // mail must not count:
  //   c1  human mail with text, read and summarised through its newest text;
  //       a later message without text does not make it wait
  //   c2  marketing mail with text only: summarised counts it, read does not
  //   c3  human and transactional text, read only up to the older message
  //   c4  no text at all: in neither total, but its times still count
  void fill() {
    connect("acct", "me@example.com");
    Conn& c = db();
    const auto m = [&](MessageRow r) { insert(c, r); };
    m({.id = "m1", .chain_id = "c1", .received_at = "2026-02-27T10:00:00.000Z", .body = "a",
       .detail_fetched_at = "2026-03-01T06:00:00.000Z", .noise_class = "human"});
    m({.id = "m2", .chain_id = "c1", .received_at = "2026-02-28T10:00:00.000Z", .snippet = "b",
       .detail_fetched_at = "2026-03-01T07:00:00.000Z", .noise_class = "human"});
    m({.id = "m3", .chain_id = "c2", .received_at = "2026-02-28T11:00:00.000Z", .snippet = "c",
       .detail_fetched_at = "2026-03-01T07:29:59.999Z", .noise_class = "marketing"});
    m({.id = "m4", .chain_id = "c3", .received_at = "2026-02-28T12:00:00.000Z", .body = "d",
       .detail_fetched_at = "2026-03-01T07:30:00.000Z", .noise_class = "human"});
    m({.id = "m5", .chain_id = "c3", .received_at = "2026-02-28T13:00:00.000Z", .body = "e",
       .noise_class = "transactional"});
    m({.id = "m6", .chain_id = "c4", .received_at = "2026-02-28T14:00:00.000Z", .noise_class = "human"});
    m({.id = "m7", .chain_id = "c4", .received_at = "2026-02-28T15:00:00.000Z", .noise_class = "human"});
    m({.id = "m8", .snippet = "h"});
    m({.id = "m9"});
    m({.id = "m10", .chain_id = "c1", .received_at = "2026-03-01T00:00:00.000Z", .noise_class = "human"});
    m({.id = "o1", .account = "other", .chain_id = "x1", .body = "o",
       .detail_fetched_at = "2026-03-01T07:45:00.000Z", .noise_class = "human"});

    insert(c, ChainRow{.id = "c1", .summary = "s", .summary_through_at = "2026-02-28T10:00:00.000Z",
                       .summary_updated_at = "2026-03-01T07:30:00.000Z",
                       .extracted_through_at = "2026-02-28T10:00:00.000Z",
                       .extracted_at = "2026-03-01T07:29:59.999Z"});
    insert(c, ChainRow{.id = "c2"});
    insert(c, ChainRow{.id = "c3", .summary = "s", .summary_through_at = "2026-02-28T13:00:00.000Z",
                       .summary_updated_at = "2026-02-28T13:05:00.000Z",
                       .extracted_through_at = "2026-02-28T12:00:00.000Z"});
    insert(c, ChainRow{.id = "c4", .extracted_at = "2026-03-01T08:00:00.000Z"});
    insert(c, ChainRow{.id = "x1", .account = "other", .summary = "s",
                       .summary_updated_at = "2026-03-01T08:00:00.000Z",
                       .extracted_at = "2026-03-01T08:00:00.000Z"});
  }
};

TEST_F(ProgressTest, NothingInScopeMeasuresNothing) {
  EXPECT_EQ(json(measure()),
            R"({"account":null,"address":null,)"
            R"("downloaded":{"done":0,"total":0,"waiting":0,"lastHour":0,"lastAt":null},"withText":0,)"
            R"("read":{"done":0,"total":0,"waiting":0,"lastHour":0,"lastAt":null},)"
            R"("summarised":{"done":0,"total":0,"waiting":0,"lastHour":0,"lastAt":null},"withSummary":0,)"
            R"("waitingForUnlock":false,"lastAttemptAt":null,"lastTrouble":null,"lastPartial":null,"textWaits":false,)"
            R"("measuredAt":"2026-03-01T10:30:00+02:00"})");
}

// c3 was read, though its newest mail came after: done and waiting both.
TEST_F(ProgressTest, StagesOfOneMailboxAsTheFrontEndReadsThem) {
  fill();
  testing::set_state(db(), "mailboxes.last_attempt_at", "2026-03-01T08:29:00.000Z");
  testing::set_state(db(), "mailboxes.last_trouble", "could not reach imap.example.com's mail server: refused");
  EXPECT_EQ(json(measure()),
            R"({"account":"acct","address":"me@example.com",)"
            R"("downloaded":{"done":4,"total":10,"waiting":6,"lastHour":1,"lastAt":"2026-03-01T07:30:00.000Z"},)"
            R"("withText":6,)"
            R"("read":{"done":2,"total":2,"waiting":1,"lastHour":1,"lastAt":"2026-03-01T08:00:00.000Z"},)"
            R"("summarised":{"done":2,"total":3,"waiting":1,"lastHour":1,"lastAt":"2026-03-01T07:30:00.000Z"},)"
            R"("withSummary":2,"waitingForUnlock":false,"lastAttemptAt":"2026-03-01T08:29:00.000Z",)"
            R"("lastTrouble":"could not reach imap.example.com's mail server: refused",)"
            R"("lastPartial":null,"textWaits":false,)"
            R"("measuredAt":"2026-03-01T10:30:00+02:00"})");
  // A clean read leaves an empty trouble, which is none.
  testing::set_state(db(), "mailboxes.last_trouble", "");
  EXPECT_EQ(measure().last_trouble, std::nullopt);
}

// A read that went through but left something waiting is told apart from
// one that failed: its troubles are the partial ones, and whether message
// text is among what waits. A read by an earlier program, which kept only
// the whole trouble, counts as failed.
TEST_F(ProgressTest, APartialReadIsToldApartFromAFailedOne) {
  fill();
  const std::string text_stopped = "some message text could not be downloaded and is tried again on a later read (x)";
  const std::string flags = "which messages you have opened was not re-read (y)";
  struct Case {
    const char* name;
    std::optional<std::string> failure, partial, steps;
    std::string trouble;  // mailboxes.last_trouble, all of it
    std::optional<std::string> last_trouble, last_partial;
    bool text_waits;
  };
  const Case cases[] = {
      {"clean", "", "", "", "", std::nullopt, std::nullopt, false},
      {"text waits", "", text_stopped, "body", text_stopped, std::nullopt, text_stopped, true},
      {"flags wait", "", flags, "flags", flags, std::nullopt, flags, false},
      {"both", "", text_stopped + " · " + flags, "body,flags", text_stopped + " · " + flags, std::nullopt,
       text_stopped + " · " + flags, true},
      {"one read failed, one partial", "refused", flags, "flags", "refused · " + flags, "refused", flags, false},
      {"an earlier program", std::nullopt, std::nullopt, std::nullopt, "refused", "refused", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::exec(db(), "DELETE FROM sync_state WHERE key LIKE 'mailboxes.last_%'");
    testing::set_state(db(), "mailboxes.last_trouble", c.trouble);
    if (c.failure) testing::set_state(db(), "mailboxes.last_failure", *c.failure);
    if (c.partial) testing::set_state(db(), "mailboxes.last_partial", *c.partial);
    if (c.steps) testing::set_state(db(), "mailboxes.last_partial_steps", *c.steps);
    const MailProgress p = measure();
    EXPECT_EQ(p.last_trouble, c.last_trouble);
    EXPECT_EQ(p.last_partial, c.last_partial);
    EXPECT_EQ(p.text_waits, c.text_waits);
  }
}

TEST_F(ProgressTest, TheHourWindowOpensAnHourBeforeTheInstantInUtc) {
  fill();
  // The same instant written in UTC and in another offset measures alike;
  // only measuredAt keeps the caller's text.
  for (const char* at : {"2026-03-01T08:30:00Z", "2026-03-01T03:30:00.000-05:00", kMeasuredAt}) {
    const MailProgress p = measure(at);
    EXPECT_EQ(p.downloaded.last_hour, 1) << at << ": 07:30:00.000Z counts, 07:29:59.999Z does not";
    EXPECT_EQ(p.read.last_hour, 1) << at;
    EXPECT_EQ(p.summarised.last_hour, 1) << at;
    EXPECT_EQ(p.measured_at, at);
  }
  // A millisecond later the fetch at 07:30:00.000Z and the summary written
  // then fall out of the window.
  const MailProgress later = measure("2026-03-01T08:30:00.001Z");
  EXPECT_EQ(later.downloaded.last_hour, 0);
  EXPECT_EQ(later.summarised.last_hour, 0);
}

// Three conversations read for obligations and summarised through their
// newest mail, then mail arrives and the chains are rebuilt as a mail pass
// does: what was done stays done, and what must be read again waits.
class ProgressAsMailArrivesTest : public testing::ChainTest {};

TEST_F(ProgressAsMailArrivesTest, ADoneCountNeverFallsWhenMailArrives) {
  struct Counts {
    std::int64_t done, total, waiting;
  };
  struct Case {
    const char* what;
    std::vector<std::string> threads;  // a new message in each, after the reading
    Counts read, summarised;
  };
  const Case cases[] = {
      {"nothing new", {}, {3, 3, 0}, {3, 3, 0}},
      {"a reply in a conversation read before", {"t1"}, {3, 3, 1}, {3, 3, 1}},
      {"a new conversation", {"t9"}, {3, 4, 1}, {3, 4, 1}},
      {"replies in two, and two new conversations", {"t1", "t2", "t8", "t9"}, {3, 5, 4}, {3, 5, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::exec(db(), "DELETE FROM messages; DELETE FROM chains; DELETE FROM mail_accounts");
    ASSERT_TRUE(add_mail_account(store(), MailAccount{.id = "acct", .provider = "imap", .address = "me@founder.example",
                                                      .auth_ref = "ref", .created_at = "2026-01-01T00:00:00.000Z"}));
    for (const char* t : {"t1", "t2", "t3"})
      insert(db(), testing::partner_note({.id = std::string(t) + "-1", .thread_id = t, .received_at = testing::at(1)}));
    rebuild();
    for (const char* t : {"t1", "t2", "t3"}) {
      const std::string chain = std::string("acct|thread:") + t;
      ASSERT_TRUE(set_triage_watermark(store(), chain, testing::at(1), "llama3.1:8b"));
      ASSERT_TRUE(set_summary(store(), chain, "They wrote.", testing::at(1), "llama3.1:8b"));
    }
    for (const std::string& t : c.threads)
      insert(db(), testing::partner_note({.id = t + "-2", .thread_id = t, .received_at = testing::at(5)}));
    rebuild();

    auto p = mail_progress(store(), "2026-02-01T11:00:00.000Z");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->read.done, c.read.done);
    EXPECT_EQ(p->read.total, c.read.total);
    EXPECT_EQ(p->read.waiting, c.read.waiting);
    EXPECT_EQ(p->summarised.done, c.summarised.done);
    EXPECT_EQ(p->summarised.total, c.summarised.total);
    EXPECT_EQ(p->summarised.waiting, c.summarised.waiting);
  }
}

// A conversation read for obligations, then sorted as list mail once its
// text came (the noise rules read bodies too), stays read: the done count
// does not fall, and the total keeps it.
TEST_F(ProgressAsMailArrivesTest, AConversationReadThenSortedOtherwiseStaysRead) {
  ASSERT_TRUE(add_mail_account(store(), MailAccount{.id = "acct", .provider = "imap", .address = "me@founder.example",
                                                    .auth_ref = "ref", .created_at = "2026-01-01T00:00:00.000Z"}));
  for (const char* t : {"t1", "t2", "t3"})
    insert(db(), testing::partner_note({.id = std::string(t) + "-1", .thread_id = t, .received_at = testing::at(1)}));
  rebuild();
  for (const char* t : {"t1", "t2"})
    ASSERT_TRUE(set_triage_watermark(store(), std::string("acct|thread:") + t, testing::at(1), "llama3.1:8b"));
  const auto read = [&] {
    auto p = mail_progress(store(), "2026-02-01T11:00:00.000Z");
    EXPECT_TRUE(p) << p.error();
    return p ? std::array<std::int64_t, 3>{p->read.done, p->read.total, p->read.waiting} : std::array<std::int64_t, 3>{};
  };
  EXPECT_EQ(read(), (std::array<std::int64_t, 3>{2, 3, 1}));
  testing::exec(db(), "UPDATE messages SET noise_class = 'bulk' WHERE thread_id IN ('t1', 't3')");
  // t1 read stays read; t3, never read and now list mail, is nothing to read.
  EXPECT_EQ(read(), (std::array<std::int64_t, 3>{2, 2, 0}));
}

TEST_F(ProgressTest, AnInstantThatDoesNotParseIsRefused) {
  for (const char* bad : {"yesterday", "", "2026-02-30T10:00:00Z", "2026-03-01 25:00"}) {
    auto p = mail_progress(store(), bad);
    ASSERT_FALSE(p) << bad;
    const std::string prefix = fmt::format("not an instant: {}: ", bad);
    EXPECT_TRUE(p.error().starts_with(prefix)) << p.error();
    EXPECT_GT(p.error().size(), prefix.size()) << "the parser's reason follows";
  }
}

TEST_F(ProgressTest, TheKeyringFlagFollowsTheLastTroubleOfAConnectedMailbox) {
  fill();
  const std::string refusal = fmt::format(
      "{}. If a keychain prompt appeared, allow it; otherwise unlock this computer and try again.",
      kCredentialNotReleased);
  struct Case {
    std::optional<std::string> trouble;
    bool waiting;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {"imap.example.com did not answer", false},
      {refusal, true},
      {fmt::format("acct: imap.example.com did not answer · acct: {}", refusal), true},
      {"The System Keyring Did Not Release The Credential", false},
  };
  for (const Case& c : cases) {
    testing::exec(db(), "DELETE FROM sync_state WHERE key = 'mailboxes.last_trouble'");
    if (c.trouble) testing::set_state(db(), "mailboxes.last_trouble", *c.trouble);
    EXPECT_EQ(measure().waiting_for_unlock, c.waiting) << c.trouble.value_or("(absent)");
  }
}

TEST_F(ProgressTest, TheHostedMailboxHasNoAddressAndNeverWaitsForTheKeyring) {
  testing::set_state(db(), "account.id", "cloud-1");
  testing::set_state(db(), "mailboxes.last_trouble", std::string(kCredentialNotReleased));
  insert(db(), MessageRow{.id = "h1", .account = "cloud-1", .snippet = "hi"});
  const MailProgress p = measure();
  EXPECT_EQ(p.account, "cloud-1");
  EXPECT_EQ(p.address, std::nullopt);
  EXPECT_EQ(p.downloaded.total, 1);
  EXPECT_EQ(p.with_text, 1);
  EXPECT_FALSE(p.waiting_for_unlock);
}

}  // namespace
}  // namespace ovel::store
