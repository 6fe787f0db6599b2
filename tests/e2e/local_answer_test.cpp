// The chat's local answer in the real program: a question about the mailbox
// answered from an index the test seeded before the program started, a
// request to act declined, and one telemetry fact for each.
#include <gtest/gtest.h>

#include <chrono>

#include "harness.h"
#include "rt/clock.h"
#include "store/mail/accounts.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "support/index/conversations.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::e2e {
namespace {

// The founder's mailbox, synced just now.
void connect(store::Store& s, text::Instant now) {
  // gtest's ASSERT macros need a function that returns void, and a failure here ends this helper,
  // not the test that called it.
  ASSERT_TRUE(store::add_mail_account(s, {.id = "acct-1", .provider = "imap", .address = "me@founder.test",
                                          .auth_ref = "mail.acct-1", .created_at = text::iso_millis(now),
                                          .last_sync_at = text::iso_millis(now)}));
}

TEST(LocalAnswer, TheChatAsksTheIndexBeforeAModel) {
  Desktop desktop;
  {
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    // One reading of the clock serves the account's sync time and the messages' arrival times, so
    // they cannot drift apart while the seed is written.
    const text::Instant now = rt::clock().now();
    connect(*seeded, now);
    std::vector<store::NewMessage> mail;
    // m0, m1 and m2 arrive 0, 1 and 2 seconds before now, each in a thread of its own.
    for (int i = 0; i < 3; ++i)
      mail.push_back({.id = "m" + std::to_string(i), .account = "acct-1", .thread_id = "t" + std::to_string(i),
                      .subject = "Hello " + std::to_string(i), .from_email = "sam@northwind.test",
                      .received_at = store::ReceivedAt(now - std::chrono::seconds(i)), .direction = "in"});
    auto stored = store::upsert_messages(*seeded, mail);
    ASSERT_TRUE(stored) << stored.error();
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));

  // The answer and its keys as the page read them, in the order the program
  // wrote them.
  Json got = s->execute_async(R"(
    const [done] = arguments;
    const id = "e2e-" + Math.random().toString(36).slice(2);
    const take = (e) => {
      if (!e.detail || e.detail.id !== id) return;
      window.removeEventListener("ovel:unclaimed-answer", take);
      done(e.detail.ok ? { keys: Object.keys(e.detail.ok), ok: e.detail.ok } : e.detail);
    };
    window.addEventListener("ovel:unclaimed-answer", take);
    window.webkit.messageHandlers.ovel.postMessage(JSON.stringify({
      id, cmd: "chat_local_answer", args: { text: "how many emails did I get today?" } }));
  )");
  // "keys" is added by the script only when the answer succeeded. On a failure the event's detail
  // comes back as it was, so this check stops the test and prints it.
  ASSERT_TRUE(got.contains("keys")) << got.dump();
  // The script sends the key names as an array because an array keeps its order on the way back
  // through WebDriver, while an object's keys may not.
  EXPECT_EQ(got["keys"], Json::parse(R"(["kind","text","summary","sources","exactness"])"));
  const Json& answered = got;
  EXPECT_EQ(answered["ok"]["kind"], Json("received"));
  // The number is the three seeded messages, and each of them is also cited as a source.
  EXPECT_EQ(answered["ok"]["summary"], Json("received today: 3"));
  EXPECT_EQ(answered["ok"]["sources"].size(), 3u);
  EXPECT_EQ(answered["ok"]["exactness"], Json("exact"));

  Json declined = s->invoke("chat_local_answer", {{"text", "draft a reply to sam"}});
  ASSERT_TRUE(declined.contains("ok")) << declined.dump();
  // Declining is not an error: the reply is "ok" with null, which differs from the object an
  // answered question gets.
  EXPECT_EQ(declined["ok"], Json(nullptr));

  Json facts = s->invoke("facts");
  ASSERT_TRUE(facts.contains("ok")) << facts.dump();
  std::vector<std::string> events;
  // The program may report other facts too, so only these two events are kept, each joined with
  // its name as "event/name".
  for (const auto& f : facts["ok"])
    if (f["event"] == Json("answered") || f["event"] == Json("unanswered"))
      events.push_back(f["event"].get<std::string>() + "/" + f["name"].get<std::string>());
  // The facts come newest first: the declined request was made second and stands first. Comparing
  // the whole list also proves that each question left exactly one such fact.
  EXPECT_EQ(events, (std::vector<std::string>{"unanswered/act_verb", "answered/received"}));
}

// The ledger answers through the program: what is overdue cites the message
// the obligation was read from, and who owes the founder reads their court.
TEST(LocalAnswer, TheLedgerIsAnsweredFromTheIndex) {
  Desktop desktop;
  {
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    const text::Instant now = rt::clock().now();
    connect(*seeded, now);
    // Due 72 hours ago, so o1 is three days late, and it was first seen ten days ago, before it
    // fell due. o2 gets no due date at all and so cannot be overdue.
    const std::string due = text::iso_millis(now - std::chrono::hours(72));
    const std::string seen = text::iso_millis(now - std::chrono::hours(24 * 10));
    testkit::writer_exec(*seeded,
                         "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, "
                         "evidence_message_id, owed_by, ball_in_court, due_at, due_at_source, confidence, "
                         "first_seen_at, last_seen_at) VALUES "
                         "('o1', 'acct-1', 'c1', 'Send the deck', 'q', 'ev-1', 'me@founder.test', 'me', '" + due +
                             "', 'explicit', 0.9, '" + seen + "', '" + seen + "'), "
                         "('o2', 'acct-1', 'c2', 'Sign the NDA', 'q', 'ev-2', 'sam@northwind.test', 'them', NULL, "
                         "NULL, 0.9, '" + seen + "', '" + seen + "')");
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));

  Json overdue = s->invoke("chat_local_answer", {{"text", "what is overdue"}});
  ASSERT_TRUE(overdue.contains("ok")) << overdue.dump();
  EXPECT_EQ(overdue["ok"]["kind"], Json("obligations_due"));
  ASSERT_EQ(overdue["ok"]["sources"].size(), 1u);
  // The source is the row's evidence_message_id, not the obligation's own id. This test writes no
  // message called ev-1, so the citation comes from the obligation alone.
  EXPECT_EQ(overdue["ok"]["sources"][0]["id"], Json("ev-1"));

  Json theirs = s->invoke("chat_local_answer", {{"text", "who owes me"}});
  ASSERT_TRUE(theirs.contains("ok")) << theirs.dump();
  EXPECT_EQ(theirs["ok"]["kind"], Json("obligations"));
  // The counts cover the whole ledger while the sources follow the question: o1 and o2 are both
  // open and o1 is the one that is mine, yet only o2, whose ball is in the other court, is cited
  // below through ev-2.
  EXPECT_EQ(theirs["ok"]["summary"], Json("obligations (Theirs): 2 open, 1 mine, 0 settled"));
  ASSERT_EQ(theirs["ok"]["sources"].size(), 1u);
  EXPECT_EQ(theirs["ok"]["sources"][0]["id"], Json("ev-2"));
}

}  // namespace
}  // namespace ovel::e2e
