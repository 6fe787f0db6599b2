// The screening cascade over one small conversation: each guard withholds
// the claim it is meant for, in the cascade's order, and what passes comes
// out corrected (evidence message, debtor, due date, addressing).
#include "triage/screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "triage/text_forms.h"

namespace ovel::triage {
namespace {

using obligations::Addressed;
using obligations::Claim;
using obligations::DueSource;
using obligations::Verdict;
using store::TriageMessage;

// Kept as a view, so each place that fills a std::string field converts it explicitly.
constexpr std::string_view kFounder = "founder@me.com";

// The defaults describe a human mail sent to the founder. A call spells out only what makes its
// message special, such as the noise class or the subject.
TriageMessage message(std::string id, std::string from, std::string received_at, std::string body,
                      std::string noise_class = "human", std::vector<std::string> to = {std::string(kFounder)},
                      std::optional<std::string> subject = "Board pack") {
  return TriageMessage{.id = std::move(id),
                       .from_email = std::move(from),
                       .subject = std::move(subject),
                       .body = std::move(body),
                       .received_at = std::move(received_at),
                       .noise_class = std::move(noise_class),
                       .to_emails = std::move(to)};
}

// Oldest first.
std::vector<TriageMessage> conversation() {
  // The order matters: the list runs from oldest to newest, as the existing note says, and m2
  // exists only to be newer than m1 without holding its quote. m1 carries one line for several
  // rows of the table below, so changing its wording changes which guard those rows meet. m0 and
  // m3 are machine mail, m4 has the [Sandbox] subject, and m5 is the only mail the founder wrote.
  return {
      message("m0", "news@vendor.com", "2026-08-01T08:00:00.000Z", "Could you review our new pricing page today?",
              "marketing"),
      message("m1", "dana@client.com", "2026-08-03T09:00:00.000Z",
              "Hi,\nCould you send the board deck to Dana before the meeting?\n2) Upload the file to the shared drive\n"
              "Your verification code is 482913 for the portal.\nThe quarterly numbers looked strong this time around.\n"
              "Priya will draft the press release by Thursday.\nThanks"),
      message("m2", "dana@client.com", "2026-08-04T09:00:00.000Z", "Any news on the deck?"),
      message("m3", "billing@service.com", "2026-08-04T10:00:00.000Z",
              "Please review your weekly usage summary in the dashboard.", "transactional", {std::string(kFounder)},
              "Your weekly summary"),
      message("m4", "dana@client.com", "2026-08-05T09:00:00.000Z", "Please pay the invoice for the trial account.",
              "human", {std::string(kFounder)}, "Re: [Sandbox] Invoice due"),
      message("m5", std::string(kFounder), "2026-08-05T11:00:00.000Z", "Attached is the deck for the board.", "human",
              {"dana@client.com"}),
  };
}

// A claim that passes every test against the conversation; rows change one thing.
Claim good() {
  // The quote is a full line of m1, the action shares its words, and the debtor is the founder. A
  // row that changes one field can then be withheld only because of that change.
  return Claim{.action = "Send the board deck to Dana",
               .quote = "Could you send the board deck to Dana before the meeting?",
               .message_id = "m1",
               .owed_by = std::string(kFounder),
               .confidence = 0.9};
}

// The expected guard is optional, so kept and withheld claims can share one table in input order.
struct Row {
  std::string name;
  Claim claim;
  std::optional<Guard> guard;  // none: kept
};

// Takes a fresh copy for each row, so a change made for one row never reaches another. The auto
// parameter makes this a template that accepts any of the lambdas.
Claim with(auto change) {
  Claim c = good();
  change(c);
  return c;
}

// Sends all rows through one call of screen() and checks the guard that caught each. Several rows
// break more than one rule on purpose, so the result also fixes which guard is tried first.
TEST(Screen, EachGuardWithholdsItsClaim) {
  const std::vector<TriageMessage> messages = conversation();
  const noise::Owner owner{kFounder};
  // The first rows fix the anchor's length limit. " Send  the BO" folds to "send the bo", 11
  // bytes, and is withheld, while one more letter gives 12 bytes and passes. Both also show that a
  // quote is matched after folding case and spaces.
  const std::vector<Row> rows = {
      {"kept as is", good(), std::nullopt},
      {"quote of 11 folded bytes", with([](Claim& c) { c.quote = " Send  the BO"; }), Guard::Anchor},
      {"quote of 12 folded bytes", with([](Claim& c) { c.quote = " Send  the BOA"; }), std::nullopt},
      {"quote found nowhere", with([](Claim& c) { c.quote = "Could you send the slides to Dana?"; }), Guard::Anchor},
      {"quote only in a marketing mail",
       with([](Claim& c) {
         // The words do stand in m0, but a marketing mail is not accepted as evidence. The action
         // "Sort it out" would also fail as standalone, as a later row shows, so this row proves
         // that the anchor comes first.
         c.quote = "Could you review our new pricing page today?";
         c.action = "Sort it out";
         c.message_id = "m0";
       }),
       Guard::Anchor},
      {"secret in the quote",
       with([](Claim& c) {
         // The message id names no mail of the conversation, yet the outcome is Secret. A secret
         // is caught before the claim is tied to a message.
         c.quote = "Your verification code is 482913 for the portal.";
         c.message_id = "m-elsewhere";
       }),
       Guard::Secret},
      {"secret in the action", with([](Claim& c) { c.action = "Enter the code 482913 on the portal"; }), Guard::Secret},
      {"boilerplate", with([](Claim& c) { c.quote = "Please do not hesitate to reach out if anything is unclear."; }),
       Guard::Boilerplate},
      {"offer", with([](Claim& c) { c.quote = "If you're interested, join the beta next week."; }), Guard::Offer},
      {"already reported done",
       with([](Claim& c) {
         // No mail contains this sentence, and neither do the quotes of the boilerplate and offer
         // rows above. All three still get their own guard, so those tests must run before the
         // anchor would reject them.
         c.quote = "I have already sent the board deck.";
         c.action = "Send the board deck";
       }),
       Guard::Report},
      {"sandbox mail",
       with([](Claim& c) {
         // The quote is real and the action matches it. What sets this mail apart from m1 is its
         // subject, tagged [Sandbox].
         c.quote = "Please pay the invoice for the trial account.";
         c.action = "Pay the trial invoice";
         c.message_id = "m4";
       }),
       Guard::Simulation},
      {"machine mail with nothing at stake",
       with([](Claim& c) {
         // m3 is transactional and its text only suggests looking at a summary. The anchor accepts
         // such mail, unlike marketing, so the claim gets as far as the stake test.
         c.quote = "Please review your weekly usage summary in the dashboard.";
         c.action = "Review the weekly usage summary";
         c.message_id = "m3";
       }),
       Guard::Stake},
      {"quote does not support the action",
       with([](Claim& c) {
         // The quote is a true line of m1, but it shares no content word with the action. The
         // common word "the" is dropped before the comparison.
         c.quote = "The quarterly numbers looked strong this time around.";
         c.action = "Book the venue for the offsite";
       }),
       Guard::Supports},
      {"only attending", with([](Claim& c) { c.action = "Attend the board meeting, then relax"; }), Guard::Attendance},
      {"attending and delivering", with([](Claim& c) { c.action = "Attend the board meeting, then circulate the minutes"; }),
       std::nullopt},
      {"contact verb and a team", with([](Claim& c) { c.action = "Reply to Legal Team"; }), Guard::Standalone},
      {"no act", with([](Claim& c) { c.action = "Sort it out"; }), Guard::Standalone},
      {"contact verb with an object", with([](Claim& c) { c.action = "Reply to Finance with the signed contract"; }),
       std::nullopt},
      {"one step of a list",
       with([](Claim& c) {
         // The leading "2)" marks the quote as one item of a list, although the action alone would
         // read as a complete task.
         c.quote = "2) Upload the file to the shared drive";
         c.action = "Upload the file to the shared drive";
       }),
       Guard::Step},
      {"sliver", with([](Claim& c) { c.action = "Send it now"; }), Guard::Sliver},
      {"stranger",
       with([](Claim& c) {
         // The address neither sent nor received any mail here and is not the founder's, so it
         // belongs to no participant.
         c.quote = "Priya will draft the press release by Thursday.";
         c.action = "Draft the press release";
         c.owed_by = "someone@elsewhere.com";
       }),
       Guard::Stranger},
      {"stranger, but the founder wrote it in the first person",
       with([](Claim& c) {
         // Uses the same outside address as the row above, but the evidence is the founder's own
         // mail m5, and the claim is kept.
         c.quote = "Attached is the deck for the board.";
         c.action = "Share the board deck with Dana";
         c.owed_by = "someone@elsewhere.com";
         c.message_id = "m5";
       }),
       std::nullopt},
      {"machine debtor",
       with([](Claim& c) {
         // This address is no participant either, yet it is reported as Machine. The status here
         // is done, unlike in the stranger row.
         c.quote = "Priya will draft the press release by Thursday.";
         c.action = "Draft the press release";
         c.owed_by = "noreply@vendor.com";
         c.status = Verdict::done;
       }),
       Guard::Machine},
      {"no debtor",
       with([](Claim& c) {
         // A bare name with no address behind it. Nobody in the conversation can be matched to it,
         // although the quote itself mentions Priya.
         c.quote = "Priya will draft the press release by Thursday.";
         c.action = "Draft the press release";
         c.owed_by = "Priya";
       }),
       Guard::Debtor},
      {"confidence 0.35", with([](Claim& c) { c.confidence = 0.35; }), std::nullopt},
      {"confidence 0.3499", with([](Claim& c) { c.confidence = 0.3499; }), Guard::Confidence},
  };
  // Claims go in by row order, which the check below depends on. Several rows carry the very same
  // action and all must come back, so screening does not merge duplicates.
  std::vector<Claim> claims;
  for (const Row& r : rows) claims.push_back(r.claim);
  const Screened out = screen(claims, messages, source_text(messages), owner);

  // Kept and withheld keep the input order, so walk both lists alongside the rows.
  std::size_t kept = 0;
  // Each row moves forward only the counter of the list it should be in. With the rows kept,
  // withheld, kept, the second kept row is compared with out.kept[1]. A claim that lands in the
  // wrong list shows up at that row or in the final counts.
  std::size_t withheld = 0;
  for (const Row& r : rows) {
    if (!r.guard) {
      // Checked before indexing, because a list that is too short would otherwise be read past its
      // end.
      ASSERT_LT(kept, out.kept.size()) << r.name;
      // Only the action is compared, since screening may rewrite the message id, the debtor and
      // the due date of a kept claim.
      EXPECT_EQ(out.kept[kept++].action, r.claim.action) << r.name;
      continue;
    }
    ASSERT_LT(withheld, out.withheld.size()) << r.name;
    const Withheld& w = out.withheld[withheld++];
    EXPECT_EQ(w.claim.action, r.claim.action) << r.name;
    // Compared as words, so a failure prints the guard's name and not a number.
    EXPECT_EQ(as_str(w.guard), as_str(*r.guard)) << r.name;
  }
  // The loop would miss extra results at the end of either list. These two checks catch them.
  EXPECT_EQ(kept, out.kept.size());
  EXPECT_EQ(withheld, out.withheld.size());
}

// A withheld claim keeps the corrections made up to the guard that stopped it. What is filled in
// on such a claim therefore shows how far it got.
TEST(Screen, CorrectionsMadeBeforeAClaimIsWithheld) {
  const std::vector<TriageMessage> messages = conversation();
  const noise::Owner owner{kFounder};
  Claim secret = good();
  secret.quote = "Your verification code is 482913 for the portal.";
  secret.message_id = "m-elsewhere";
  Claim moved = good();
  moved.message_id = "m2";  // names a newer message; the quote is in m1
  Claim unsure = good();
  // Fails only the confidence test, which must come after the due date and the addressing are
  // worked out, because both are checked on the withheld claim.
  unsure.confidence = 0.3;
  unsure.due = "Friday";
  const Screened out = screen({secret, moved, unsure}, messages, source_text(messages), owner);

  ASSERT_EQ(out.withheld.size(), 2u);
  EXPECT_EQ(out.withheld[0].guard, Guard::Secret);
  EXPECT_EQ(out.withheld[0].claim.message_id, "m-elsewhere");  // withheld before the anchor step
  EXPECT_EQ(out.withheld[1].guard, Guard::Confidence);
  EXPECT_EQ(out.withheld[1].claim.due_at, "2026-08-07T23:59:59.000Z");  // the Friday after Monday's mail
  EXPECT_EQ(out.withheld[1].claim.due_source, DueSource::Weekday);
  EXPECT_EQ(out.withheld[1].claim.addressed, Addressed::directly);
  ASSERT_EQ(out.kept.size(), 1u);
  // The claim named m2, but its quote stands in m1, so the evidence is moved there. The date and
  // the addressing then depend on the right mail.
  EXPECT_EQ(out.kept[0].message_id, "m1");
  EXPECT_EQ(out.kept[0].addressed, Addressed::directly);
}

// Checks that the debtor follows from who wrote the quote and whether it is a promise or a
// request. A promise binds the writer, and a request binds the founder who received it.
TEST(Screen, DebtorsArePointedAtWhoReallyOwes) {
  // Both addresses belong to the founder. When a debtor is changed to the founder, the first one
  // is written.
  const noise::Owner owner{kFounder, "alias@me.com"};
  struct Case {
    std::string name;
    TriageMessage evidence;
    std::string quote;
    std::string action;
    std::string owed_by;
    std::string debtor;  // after screening
    std::size_t repointed;
  };
  const std::vector<Case> cases = {
      {"the founder promises; the model names the recipient",
       message("f1", "Founder@Me.com", "2026-08-03T09:00:00.000Z", "Thanks. I'll send the deck Friday.", "human",
               {"dana@client.com"}),
       "I'll send the deck Friday", "Send the deck", "dana@client.com", std::string(kFounder), 1},
      {"the founder promises and the model names the founder",
       message("f1", "founder@me.com", "2026-08-03T09:00:00.000Z", "Thanks. I'll send the deck Friday.", "human",
               {"dana@client.com"}),
       "I'll send the deck Friday", "Send the deck", "alias@me.com", "alias@me.com", 0},
      {"a colleague asks; the model names the colleague",
       message("c1", "sam.lee@me-co.com", "2026-08-03T09:00:00.000Z", "Please review the draft", "human",
               {std::string(kFounder)}),
       "Please review the draft", "Review the draft", "Sam Lee <sam.lee@me-co.com>", std::string(kFounder), 1},
      {"someone else promises; the model names the founder",
       message("d1", " Dana@Client.com ", "2026-08-03T09:00:00.000Z", "I will send the contract tomorrow.", "human",
               {std::string(kFounder)}),
       "I will send the contract tomorrow", "Send the contract", std::string(kFounder), "Dana@Client.com", 1},
      {"a polite note asks nothing of the reader",
       message("n1", "sam.lee@me-co.com", "2026-08-03T09:00:00.000Z", "Please find attached the signed contract.",
               "human", {std::string(kFounder)}),
       "Please find attached the signed contract", "Review the signed contract", "sam.lee@me-co.com",
       "sam.lee@me-co.com", 0},
  };
  for (const Case& c : cases) {
    // Each case is a conversation of one message, so the debtor can depend on that message alone.
    const std::vector<TriageMessage> messages = {c.evidence};
    Claim claim{.action = c.action, .quote = c.quote, .message_id = c.evidence.id, .owed_by = c.owed_by, .confidence = 0.9};
    const Screened out = screen({claim}, messages, source_text(messages), owner);
    // If a claim is withheld by mistake, the message names the guard responsible.
    ASSERT_EQ(out.kept.size(), 1u) << c.name << ": " << (out.withheld.empty() ? "" : as_str(out.withheld[0].guard));
    EXPECT_EQ(out.kept[0].owed_by, c.debtor) << c.name;
    EXPECT_EQ(out.repointed, c.repointed) << c.name;
  }
}

// The model may name a day that the mail never mentions. Such words are removed from the claim,
// but the claim itself is kept.
TEST(Screen, DueWordsAreResolvedOnlyWhereTheMailNamesTheDay) {
  const noise::Owner owner{kFounder};
  struct Case {
    std::string body;
    std::optional<std::string> due;
    std::optional<std::string> due_at;
    DueSource source;
  };
  // Every claim says "by 14 August". The first mail names no day, so words and date are both
  // dropped. The other two write the day as "August 14" and "14 Aug", and either form is enough to
  // keep the words and give the end of 14 August 2026, the year of the mail.
  const std::vector<Case> cases = {
      {"Can you send the signed contract?", std::nullopt, std::nullopt, DueSource::None},
      {"Can you send the signed contract? The deadline is August 14.", "by 14 August", "2026-08-14T23:59:59.000Z",
       DueSource::Explicit},
      {"Can you send the signed contract? We need it by 14 Aug.", "by 14 August", "2026-08-14T23:59:59.000Z",
       DueSource::Explicit},
  };
  for (const Case& c : cases) {
    const std::vector<TriageMessage> messages = {message("m1", "dana@client.com", "2026-08-03T09:00:00.000Z", c.body)};
    // Identical in all cases, so a different result can come only from the body. The quote is the
    // first sentence of each body and always finds its anchor.
    Claim claim{.action = "Send the signed contract",
                .quote = "Can you send the signed contract?",
                .message_id = "m1",
                .owed_by = std::string(kFounder),
                .due = "by 14 August",
                .confidence = 0.9};
    const Screened out = screen({claim}, messages, source_text(messages), owner);
    ASSERT_EQ(out.kept.size(), 1u) << c.body;
    EXPECT_EQ(out.kept[0].due, c.due) << c.body;
    EXPECT_EQ(out.kept[0].due_at, c.due_at) << c.body;
    EXPECT_EQ(out.kept[0].due_source, c.source) << c.body;
  }
}

// Ties each numeric code to its word, so reordering the enum or renaming a word fails here. These
// codes are not the order of the cascade: secret is 11 and anchor is 0, yet a secret is caught
// first.
TEST(Screen, GuardWordsInCodeOrder) {
  std::vector<std::string_view> words;
  // The bound covers codes 0 to 18. A guard added after report is not checked until this number
  // and the list below grow.
  for (std::uint8_t i = 0; i < 19; ++i) words.push_back(as_str(static_cast<Guard>(i)));
  EXPECT_EQ(words, (std::vector<std::string_view>{"anchor", "verbatim", "supports", "attendance", "standalone", "date",
                                                  "confidence", "shape", "step", "sliver", "simulation", "secret",
                                                  "stake", "machine", "boilerplate", "debtor", "offer", "stranger",
                                                  "report"}));
}

// Addresses are trimmed and lower-cased before they are collected. The founder is included even
// though neither message names that address.
TEST(Participants, EveryoneInTheConversationAndTheFounder) {
  const std::vector<TriageMessage> messages = {
      message("m1", " Dana@Client.COM", "2026-08-03T09:00:00.000Z", "x", "human", {"Sam@X.com "}),
  };
  // A copy of the first message with one Cc added. The same sender and recipient occur twice, but
  // the expected result names each once.
  TriageMessage cc = messages[0];
  cc.cc_emails = {"lee@y.com"};
  const std::vector<TriageMessage> both = {messages[0], cc};
  EXPECT_EQ(participants(both, noise::Owner{kFounder}),
            (obligations::Participants{"founder@me.com", "dana@client.com", "sam@x.com", "lee@y.com"}));
}

}  // namespace
}  // namespace ovel::triage
