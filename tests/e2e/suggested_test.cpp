// The day page, Suggested, an obligation's evidence and a prepared reply in
// the real program, over asks the test wrote into the index before the
// program started: two conversations, three open asks (two the founder's
// move, one whose quote runs over a line break of its message) and a reply
// drafted for one of them.
#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "mailbox_kit.h"
#include "screen.h"
#include "store/store.h"
#include "support/index/conversations.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kReply = "Hi Bo, the venue is booked for Friday. I will send the details tomorrow.";

void seed(store::Store& index) {
  const std::string at = seed_contract_ask(index);
  testkit::put_mail(index, {.id = "m2",
                            .chain_id = "chain-2",
                            .from_email = "bo@client.example",
                            .subject = "Venue",
                            .body = "Can you book the venue for Friday? I will send the floor plan tomorrow.",
                            .received_at = at});
  // Both already read for asks, so the triage pass leaves the ledger alone.
  testkit::writer_exec(index, fmt::format("UPDATE chains SET extracted_through_at = '{0}', extracted_at = '{0}'", at));
  testkit::writer_exec(
      index,
      fmt::format("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, "
                  "owed_by, ball_in_court, confidence, first_seen_at, last_seen_at, addressed) VALUES "
                  "('o1', 'acct', 'chain-1', 'Send the signed contract', 'send me the signed contract', 'm1', "
                  "'me@founder.example', 'me', 0.9, '{0}', '{0}', 'directly'), "
                  "('o2', 'acct', 'chain-2', 'Book the venue', 'book the venue for Friday', 'm2', "
                  "'me@founder.example', 'me', 0.9, '{0}', '{0}', 'directly'), "
                  "('o3', 'acct', 'chain-2', 'Send the floor plan', 'I will send the floor plan tomorrow', 'm2', "
                  "'bo@client.example', 'them', 0.9, '{0}', '{0}', 'directly')",
                  at));
  // The draft's revision is the one the prepare pass computes for this thread
  // (no later message), so the round leaves it as it is.
  testkit::writer_exec(
      index, fmt::format("INSERT INTO prepared_drafts (obligation_id, account, chain_id, evidence_message_id, revision, "
                         "state, to_email, subject, body, created_at, updated_at) VALUES ('o2', 'acct', 'chain-2', "
                         "'m2', 'chain-2|m2|0', 'prepared', 'bo@client.example', 'Re: Venue', '{1}', '{0}', '{0}')",
                         at, kReply));
}

Json texts(Session& s, const std::string& selector) {
  return s.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", Json::array({selector}));
}

// Clicks the first button under `scope` whose text starts with `label`.
void click(Session& s, const std::string& scope, const std::string& label) {
  const Json found = s.execute(
      "const b = [...document.querySelectorAll(arguments[0] + ' button')].find((e) => e.textContent.startsWith(arguments[1]));"
      "if (b) b.click(); return !!b;",
      Json::array({scope, label}));
  ASSERT_EQ(found, Json(true)) << "no button " << label << " under " << scope << ": "
                               << s.execute("return document.body.innerText").dump();
}

std::string view_is(const std::string& view) {
  return "return document.querySelector('.colscroll')?.dataset.view === '" + view + "'";
}

TEST(SuggestedPage, TheDayTheAsksTheirEvidenceAndAPreparedReply) {
  Desktop desktop;
  {
    auto index = store::Store::open(desktop.index_file());
    ASSERT_TRUE(index) << index.error();
    seed(*index);
    if (HasFatalFailure()) return;
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-local-session"));

  // A fresh home has no folder, so the set-up page opens by itself once,
  // over the day, when it has heard from each of its steps; the day is a
  // click away in the rail then, and Set up does not come back over it. Had
  // the test read the day before, Set up could take the column under it.
  ASSERT_TRUE(s->wait_until(view_is("setup"))) << s->execute("return document.body.innerText").dump();
  click(*s, ".rail", "The day");

  // The day: the local sentence from the ledger's counts, and the spine's rows.
  ASSERT_TRUE(s->wait_until("return document.querySelector('.day-sentence')?.textContent === "
                            "'3 asks from your mail are open. 2 are your move.'"))
      << s->execute("return document.body.innerText").dump();
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.spine-row').length >= 3"))
      << texts(*s, ".spine-row").dump();
  // The drafted ask shows as its reply, the other as asked, then the two
  // conversations by their (local) time.
  const Json rows = texts(*s, ".spine-row");
  ASSERT_EQ(rows.size(), 4u) << rows.dump();
  EXPECT_EQ(rows[0], Json("readyReply to bo@client.exampleRe: VenueOvel drafted the reply. Read it before it goes.Review"));
  EXPECT_EQ(rows[1], Json("askedSend the signed contract“send me the signed contract”your moveOpen"));
  EXPECT_TRUE(rows[2].get<std::string>().ends_with("Contract1 messageRead")) << rows.dump();
  EXPECT_TRUE(rows[3].get<std::string>().ends_with("Venue1 messageRead")) << rows.dump();

  click(*s, ".day-acts", "See suggestions");
  ASSERT_TRUE(s->wait_until(view_is("suggested")));
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.entry').length === 2"))
      << s->execute("return document.body.innerText").dump();

  // The evidence of the contract ask finds its quote across the line break.
  s->execute("[...document.querySelectorAll('.entry')].find((e) => e.textContent.includes('contract'))"
             ".querySelector('.entry-open').click(); return true;");
  ASSERT_TRUE(s->wait_until("return !!document.querySelector('.evidence-source .evidence-found')"))
      << s->execute("return document.body.innerText").dump();
  EXPECT_EQ(texts(*s, ".evidence-source .evidence-found"), Json::array({"send me the signed\ncontract"}));
  s->execute("document.querySelector('.evidence-back').click(); return true;");
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.entry').length === 2"));

  // The prepared reply goes onto the display's clipboard, unsent.
  ASSERT_TRUE(s->wait_until("return !!document.querySelector('.prepared .reply')"))
      << s->execute("return document.body.innerText").dump();
  // Clicked through the driver, as a person's click: the page may write the
  // clipboard only while handling one.
  const Json copy = s->post("/element", {{"using", "xpath"},
                                         {"value", "//div[@class='reply-acts']/button[text()='Copy the reply']"}});
  s->post("/element/" + copy.begin()->get<std::string>() + "/click", Json::object());
  ASSERT_TRUE(s->wait_until("return document.querySelector('.prepared')?.textContent.includes('Copied. Paste it into your reply.')"))
      << s->execute("return document.querySelector('.prepared').textContent").dump();
  EXPECT_EQ(clipboard_text(display_of(desktop.env())), std::optional<std::string>(kReply));

  // "Done" settles the contract ask; it is then under "Decided".
  s->execute("[...[...document.querySelectorAll('.entry')].find((e) => e.textContent.includes('contract'))"
             ".querySelectorAll('.entry-acts button')].find((b) => b.querySelector('.act-swap').textContent === 'Done')"
             ".click(); return true;");
  ASSERT_TRUE(s->wait_until("return document.querySelector('.suggested-note')?.textContent === 'Marked done.'"))
      << s->execute("return document.body.innerText").dump();
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.entry').length === 1"));
  click(*s, ".suggested-lenses", "Decided");
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.entry').length === 1 && "
                            "document.querySelector('.entry-action')?.textContent === 'Send the signed contract'"))
      << s->execute("return document.body.innerText").dump();
}

}  // namespace
}  // namespace ovel::e2e
