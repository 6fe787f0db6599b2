// Choosing what to file: the gates in order, the thresholds and the age
// limit, and one filing per conversation, ask and machine sender.
#include "filing/choose.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/time.h"

namespace ovel::filing {
namespace {

// Ages are measured from this fixed instant, passed to choose in place of the clock, so the 14-day
// limit falls exactly on 2026-02-15T09:00:00.000Z.
const text::Instant kNow = *text::parse_rfc3339("2026-03-01T09:00:00.000Z");
const noise::Owner kOwner{"me@founder.example"};

// An ask of a correspondent that every gate lets through.
Candidate ask(std::string id) {
  // The conversation comes from the id, so asks with different ids start on separate
  // conversations. Their action text and quote are identical, though, so a test with several asks
  // must vary both unless it wants them taken as the same ask.
  Candidate c;
  c.id = id;
  c.chain_id = "c-" + id;
  c.action_text = "Send the signed contract";
  c.owed_by = "me@founder.example";
  c.ball_in_court = "me";
  c.addressed = "directly";
  c.from_email = "ann@partner.example";
  c.from_name = "Ann Lee";
  c.received_at = "2026-02-28T09:00:00.000Z";
  c.evidence_quote = "Please send me the signed contract by Friday.";
  c.noise_class = "human";
  c.direction = "inbound";
  c.subject = "Contract";
  // Just above the 0.9 that a person's ask needs.
  c.confidence = 0.95;
  c.correspondent = true;
  return c;
}

// A money ask from a machine sender.
Candidate bill(std::string id, std::string sender) {
  // Starts from ask and overrides what makes it a machine's. The confidence of 0.5 would be too
  // low for a person but is just enough here.
  Candidate c = ask(std::move(id));
  c.from_email = std::move(sender);
  c.from_name.reset();
  c.noise_class = "transactional";
  c.correspondent = false;
  c.action_text = "Pay the overdue invoice";
  c.evidence_quote = "Your invoice 2041 is overdue. Please pay the balance of $40 today.";
  c.subject = "Invoice overdue";
  c.confidence = 0.5;
  return c;
}

// Gives the reason word for a held id, "filed" for a chosen one, and "missing" if choose returned
// it in neither list. Chosen is read through pointers, so the tests keep the candidate vector in a
// named local while they use the result.
std::string held_of(const Chosen& chosen, std::string_view id) {
  for (const auto& [c, why] : chosen.held)
    if (c->id == id) return std::string(word(why));
  for (const Candidate* c : chosen.to_file)
    if (c->id == id) return "filed";
  return "missing";
}

// Keeps the order of to_file, so a test can check the ranking as well as the selection.
std::vector<std::string> filed(const Chosen& chosen) {
  std::vector<std::string> out;
  for (const Candidate* c : chosen.to_file) out.push_back(c->id);
  return out;
}

TEST(Choose, EachGateHoldsWithItsReasonInOrder) {
  Choices hide_correspondents;
  hide_correspondents.set(Kind::correspondent, Choice::hide);
  // Rows that break two rules pin the order of the gates: person_ruled beats refused, closed beats
  // refused, refused beats not_your_move, and a listed conversation beats a listed ask. The age
  // limit includes exactly 14 days and excludes one millisecond more; a future time passes and an
  // unreadable one counts as too old.
  struct Case {
    std::string_view name;
    // A plain function pointer, so the row lambdas can't capture anything. What a row needs beyond
    // the candidate goes in its own field, as choices does.
    void (*change)(Candidate&);
    std::string_view want;
    // Rows that leave this out run with no explicit choices, so the defaults apply: a
    // correspondent is filed and a new person only suggested.
    Choices choices = {};
  } cases[] = {
      {"passes", [](Candidate&) {}, "filed"},
      {"ruled, closed and refused", [](Candidate& c) { c.person_ruled = true; c.refused = true; }, "person_ruled"},
      {"closed", [](Candidate& c) { c.standing = obligations::Standing{.verdict = obligations::Verdict::done}; c.refused = true; }, "closed"},
      {"still open", [](Candidate& c) { c.standing = obligations::Standing{}; }, "filed"},
      {"refused", [](Candidate& c) { c.refused = true; c.ball_in_court = "them"; }, "refused"},
      {"their move", [](Candidate& c) { c.ball_in_court = "them"; }, "not_your_move"},
      {"owed by another", [](Candidate& c) { c.owed_by = "bob@else.example"; }, "not_owed_by_you"},
      {"owed by names only", [](Candidate& c) { c.owed_by = "the founder"; }, "not_owed_by_you"},
      {"outbound mail", [](Candidate& c) { c.direction = "outbound"; }, "unplaced"},
      {"new person suggests", [](Candidate& c) { c.correspondent = false; }, "suggest_by_choice"},
      {"hidden kind", [](Candidate&) {}, "hidden_by_choice", hide_correspondents},
      {"an offer", [](Candidate& c) { c.evidence_quote = "If you like, feel free to send me the signed contract."; }, "conditional"},
      {"in copy", [](Candidate& c) { c.addressed = "cc"; }, "not_asked_directly"},
      {"unknown address", [](Candidate& c) { c.addressed = "unknown"; }, "not_asked_directly"},
      {"0.9 passes", [](Candidate& c) { c.confidence = 0.9; }, "filed"},
      {"0.89", [](Candidate& c) { c.confidence = 0.89; }, "unsure"},
      {"not a number", [](Candidate& c) { c.confidence = std::nan(""); }, "unsure"},
      {"unreadable time", [](Candidate& c) { c.received_at = "yesterday"; }, "too_old"},
      {"exactly 14 days", [](Candidate& c) { c.received_at = "2026-02-15T09:00:00.000Z"; }, "filed"},
      {"14 days and a millisecond", [](Candidate& c) { c.received_at = "2026-02-15T08:59:59.999Z"; }, "too_old"},
      {"in the future", [](Candidate& c) { c.received_at = "2026-03-09T09:00:00.000Z"; }, "filed"},
      {"conversation listed", [](Candidate& c) { c.conversation_has_task = true; c.same_ask_has_task = true; }, "conversation_has_task"},
      {"a person's sender listed", [](Candidate& c) { c.sender_has_task = true; }, "filed"},
      {"same ask listed", [](Candidate& c) { c.same_ask_has_task = true; }, "same_ask_has_task"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh candidate for each row, so one row's change can't leak into the next.
    std::vector<Candidate> one = {ask("x")};
    c.change(one[0]);
    const Chosen chosen = choose(one, kOwner, c.choices, kNow);
    EXPECT_EQ(held_of(chosen, "x"), c.want);
    // The candidate must land in exactly one list, neither dropped nor reported twice.
    EXPECT_EQ(chosen.to_file.size() + chosen.held.size(), 1u);
  }
}

TEST(Choose, MachineAsksHaveTheLowerThresholdAndOnePerSender) {
  // The first two addresses differ only in case and a leading space, and they count as one sender.
  std::vector<Candidate> all = {bill("old", " billing@x.com"), bill("new", "BILLING@X.COM"), bill("listed", "a@y.com"),
                                bill("low", "b@y.com")};
  // A day older than "new", so "new" takes the sender's single place and "old" is held.
  all[0].received_at = "2026-02-27T09:00:00.000Z";
  // Different wording, so the repeat-ask rule can't be what holds "old".
  all[0].action_text = "Renew the domain";
  all[0].evidence_quote = "Your domain expires on 3 March. Renew it to keep your site online.";
  // A task the sender already has blocks in the same way as one chosen in this run.
  all[2].sender_has_task = true;
  // One hundredth under the machine threshold; "new" passes at exactly 0.5.
  all[3].confidence = 0.49;
  const Chosen chosen = choose(all, kOwner, {}, kNow);
  EXPECT_EQ(filed(chosen), std::vector<std::string>{"new"});
  EXPECT_EQ(held_of(chosen, "old"), "sender_has_task");
  EXPECT_EQ(held_of(chosen, "listed"), "sender_has_task");
  EXPECT_EQ(held_of(chosen, "low"), "unsure");
}

TEST(Choose, OnePerConversationNewestThenMostConfidentAndPersonsNotLimitedPerSender) {
  std::vector<Candidate> all = {ask("b"), ask("a"), ask("c"), ask("d")};
  // a and b on one conversation at one instant: the more confident wins.
  all[0].chain_id = all[1].chain_id = "shared";
  // Beats the 0.95 of "b" at the same instant, though "b" comes first in the input.
  all[1].confidence = 0.97;
  all[1].action_text = "Book the venue";
  all[1].evidence_quote = "Could you book the venue for the offsite?";
  // c and d from the same person on other conversations, other asks.
  all[2].action_text = "Approve the budget";
  all[2].evidence_quote = "Please approve the budget for April.";
  all[3].action_text = "Review the lease";
  all[3].evidence_quote = "Can you review the lease before Monday?";
  // An hour later than the rest, which puts "d" first. "a" and "c" then tie on time, and 0.97
  // against 0.95 puts "a" ahead.
  all[3].received_at = "2026-02-28T10:00:00.000Z";
  const Chosen chosen = choose(all, kOwner, {}, kNow);
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(filed(chosen), (std::vector<std::string>{"d", "a", "c"}));
  EXPECT_EQ(held_of(chosen, "b"), "conversation_has_task");
}

TEST(Choose, ARepeatedAskIsHeldButStillClaimsItsConversation) {
  std::vector<Candidate> all = {ask("first"), ask("again"), ask("same-chain")};
  // The newest of the three, so it is filed and "again" becomes the repeat.
  all[0].received_at = "2026-02-28T10:00:00.000Z";
  all[1].chain_id = "c-other";  // the same ask on another conversation
  all[1].evidence_quote = all[0].evidence_quote = "Please send me the signed contract for the Q3 deal by Friday.";
  all[2].chain_id = "c-other";
  // A day older than "again", so its turn comes after "again" has claimed c-other. The ask itself
  // is new, which leaves the conversation as the only ground for holding it.
  all[2].received_at = "2026-02-27T09:00:00.000Z";
  all[2].action_text = "Book the venue";
  all[2].evidence_quote = "Could you book the venue for the offsite?";
  const Chosen chosen = choose(all, kOwner, {}, kNow);
  EXPECT_EQ(filed(chosen), std::vector<std::string>{"first"});
  EXPECT_EQ(held_of(chosen, "again"), "same_ask_has_task");
  EXPECT_EQ(held_of(chosen, "same-chain"), "conversation_has_task");
}

TEST(Held, WordsInCodeOrder) {
  EXPECT_EQ(word(Held::person_ruled), "person_ruled");
  EXPECT_EQ(word(Held::same_ask_has_task), "same_ask_has_task");
  EXPECT_EQ(word(Held::capped), "capped");
  // Pins the number as well as the word, so a renumbering that moves capped fails here even if the
  // words are unchanged.
  EXPECT_EQ(static_cast<int>(Held::capped), 16);
}

}  // namespace
}  // namespace ovel::filing
