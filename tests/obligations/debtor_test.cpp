// Debtor, speaker and machine rules: who owes by the addresses of an owed-by
// text, whether the writer commits or asks, and which machine asks carry
// nothing at stake.
#include "obligations/debtor.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "noise/owner.h"

namespace ovel::obligations {
namespace {

// A founder with two webmail addresses and one at their own company.
const noise::Owner kFounder{"founder@me.com", "Dana.Boss@Acme.io", "dboss@gmail.com"};

TEST(DebtorAddresses, TokensAreAddressesTrimmedAndAsciiLowerCased) {
  using A = std::vector<std::string>;
  EXPECT_EQ(debtor_addresses("Dana <Dana@X.com>, (ops@y.io); \"Émile\" <ÉMILE@café.fr>."),
            (A{"dana@x.com", "ops@y.io", "Émile@café.fr"}));
  EXPECT_EQ(debtor_addresses("+tag@me.com 'quoted@q.org' [b@c.de]"), (A{"+tag@me.com", "quoted@q.org", "b@c.de"}));
  // No "@", "@" first, or no "." after the "@": no address.
  EXPECT_EQ(debtor_addresses("@x.com a@b Dana x.y@z"), A{});
  // Cut at Unicode white space too.
  EXPECT_EQ(debtor_addresses("a@b.co\u2003c@d.co"), (A{"a@b.co", "c@d.co"}));
}

TEST(OwesFrom, FounderAnywhereWinsNamesAloneHaveNoSide) {
  struct Case {
    std::string_view owed_by;
    std::optional<Side> side;
  } cases[] = {
      {"Dana <dana@x.com>, founder@me.com", Side::Me},
      {"Dana <dana@x.com>", Side::Them},
      {"FOUNDER@ME.COM", Side::Me},
      {"dana.boss+ovel@acme.io", Side::Me},     // a plus tag on the founder's address
      {"founder+a+b@me.com", Side::Me},          // the first "+" after the first character
      {"+x@me.com", Side::Them},                 // a leading "+" is not a tag
      {"founder+x@other.com", Side::Them},
      {"Dana and the founder", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(owes_from(c.owed_by, kFounder), c.side) << c.owed_by;
}

TEST(NamesNoDebtor, TrueOnlyWhenNothingPlacesTheDebtor) {
  struct Case {
    std::string_view owed_by;
    bool no_debtor;
  } cases[] = {
      {"Dana", true},
      {"Dana from Initech", true},
      {"you", false},
      {"Me", false},
      {"the founder", false},
      {"dana@x.com", false},                 // an address places someone
      {"Dana at ACME.IO", false},            // the founder's own organisation
      {"Dana at gmail.com", true},           // a webmail domain names no organisation
      {"Dana, yours truly", true},           // "you" only as a word
  };
  for (const Case& c : cases) EXPECT_EQ(names_no_debtor(c.owed_by, kFounder), c.no_debtor) << c.owed_by;
  // A founder address without a domain part never matches every text.
  EXPECT_TRUE(names_no_debtor("Dana", noise::Owner{"founder@"}));
}

TEST(OwedByAMachine, OnlyWhenSomeoneElseOwesFromAMachineAddress) {
  EXPECT_TRUE(owed_by_a_machine("Billing <noreply@vendor.io>", kFounder));
  EXPECT_FALSE(owed_by_a_machine("noreply@vendor.io, founder@me.com", kFounder));
  EXPECT_FALSE(owed_by_a_machine("dana@x.com", kFounder));
  EXPECT_FALSE(owed_by_a_machine("the billing robot", kFounder));
}

TEST(OwedByAStranger, OutsideDebtorsNotInTheConversation) {
  const Participants none;
  const Participants chain{"dana@x.com", "ops@y.io"};
  EXPECT_TRUE(owed_by_a_stranger("eve@z.com", none, kFounder));
  EXPECT_TRUE(owed_by_a_stranger("eve@z.com", chain, kFounder));
  EXPECT_FALSE(owed_by_a_stranger("Dana <DANA@x.com>", chain, kFounder));
  EXPECT_FALSE(owed_by_a_stranger("eve@z.com, ops@y.io", chain, kFounder));
  EXPECT_FALSE(owed_by_a_stranger("eve@z.com, founder@me.com", none, kFounder));
  EXPECT_FALSE(owed_by_a_stranger("Eve", none, kFounder));
}

TEST(SpeakerCommits, CommitmentInTheBestClauseCarryingTheAction) {
  struct Case {
    std::string_view quote, action;
    bool commits;
  } cases[] = {
      {"thanks, I will send the deck tomorrow", "send the deck", true},
      {"I will need you to send the deck", "send the deck", false},
      {"Let me check the numbers", "check the numbers", true},
      {"I'm going to review the contract tonight", "review the contract", true},
      {"I can have the draft ready by Monday", "send the draft", true},
      // Waiting on the reader in any chosen clause is no commitment.
      {"I'll send the deck once you confirm", "send the deck", false},
      {"If you need it, I\u2019ll send the deck", "send the deck", false},
      // The action's words stand before the commitment, not after it.
      {"The deck and the budget I'll do later", "send the deck and the budget", false},
      // A commitment that shares no word with the action.
      {"I will call you", "send the deck", false},
      {"Please send the deck", "send the deck", false},
  };
  for (const Case& c : cases) EXPECT_EQ(speaker_commits(c.quote, c.action), c.commits) << c.quote;
}

TEST(AsksTheReader, AQuestionWithNoOfferToDo) {
  struct Case {
    std::string_view quote, action;
    bool asks;
  } cases[] = {
      {"Could you send the deck by Friday", "send the deck", true},
      {"Let me know if the deck works", "review the deck", true},
      {"Does Tuesday at noon work for you", "confirm the meeting", true},
      {"Would you like me to send the deck", "send the deck", false},
      // The question and the offer may stand in different chosen clauses.
      {"When can you meet, send the deck first", "send the deck", true},
      {"When can you meet, I can send the deck first", "send the deck", false},
      {"Send the deck by Friday", "send the deck", false},
  };
  for (const Case& c : cases) EXPECT_EQ(asks_the_reader(c.quote, c.action), c.asks) << c.quote;
}

TEST(MachineAskWithoutStake, SecurityAdviceAndStake) {
  struct Case {
    std::string_view quote;
    std::optional<std::string_view> subject;
    bool without_stake;
  } cases[] = {
      {"Your invoice is overdue, please pay now", "Invoice #42", false},
      {"You may want to upgrade your plan", "Your plan", true},
      {"Please review this sign-in", "Security alert for your account", true},
      {"Reset it if this was not you: your password was changed", std::nullopt, true},
      // Advice wins over a stake word in the same quote.
      {"We recommend renewing before it expires", std::nullopt, true},
      // A stake in the subject alone still counts.
      {"Please update your card", "Payment failed", false},
      {"Please update your card", std::nullopt, true},
      {"Please confirm your order", "Your card expires soon", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(machine_ask_without_stake(c.quote, c.subject), c.without_stake) << c.quote;
  }
}

TEST(FromOvelsOwnReport, TheDomainOrASubdomain) {
  constexpr std::string_view kDomain = "reports.example.org";
  struct Case {
    std::string_view sender;
    bool own;
  } cases[] = {
      {"digest@reports.example.org", true},
      {"  Digest@Mail.REPORTS.example.org ", true},
      {"reports.example.org", true},                 // no "@": the whole text
      {"a@b@reports.example.org", true},             // after the last "@"
      {"x@notreports.example.org", false},
      {"x@reports.example.org.evil.io", false},
      {"x@", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(from_ovels_own_report(c.sender, kDomain), c.own) << c.sender;
  EXPECT_FALSE(from_ovels_own_report("x@anything.io", ""));
  // The build's setting is a domain, compared the same way.
  EXPECT_TRUE(from_ovels_own_report(std::string("news@") + std::string(update_mail_domain())));
}

TEST(Side, StoredWords) {
  EXPECT_EQ(as_str(Side::Me), "me");
  EXPECT_EQ(as_str(Side::Them), "them");
}

}  // namespace
}  // namespace ovel::obligations
