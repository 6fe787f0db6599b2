// Clause and completion rules: which sentence and clauses of a quote carry
// the action, offers and gated asks, reports of work already done, and
// machine-written time stamps.
#include "obligations/clauses.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ovel::obligations {
namespace {

using Clauses = std::vector<std::string_view>;

TEST(WordsOf, LowerCasesCutsAtNonAlphanumericsAndKeepsThreeCharacters) {
  EXPECT_EQ(words_of("Can't re-send the Q3 deck_v2, OK? Straße ÉTÉ ok"),
            (WordSet{"can", "send", "the", "deck", "straße", "été"}));
  // Characters, not bytes: a two-letter Greek word is too short, a
  // three-letter one is long enough.
  EXPECT_EQ(words_of("τα και"), (WordSet{"και"}));
  EXPECT_TRUE(words_of("").empty());
}

TEST(SentenceFor, PicksTheFirstSentenceSharingTheMostWords) {
  struct Case {
    std::string_view quote, action, sentence;
  } cases[] = {
      // Separators belong to no sentence; pieces are trimmed.
      {"Thanks. Can you send the deck by Friday? I will review it.", "send the deck",
       "Can you send the deck by Friday"},
      // Nothing shared: the first non-empty sentence.
      {"  ...  Hello there!\nSee you soon.", "book flights", "Hello there"},
      // A tie goes to the first.
      {"Send the deck. Send the deck now.", "send the deck", "Send the deck"},
      // No non-empty piece: the whole quote, untrimmed.
      {" ?! ", "anything", " ?! "},
      {"", "send the deck", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sentence_for(c.quote, c.action), c.sentence) << c.quote;
}

TEST(ClausesFor, KeepsLeadingConditionsThenTheBestClause) {
  struct Case {
    std::string_view quote, action;
    Clauses clauses;
  } cases[] = {
      // "thanks" follows the best clause and is dropped.
      {"If you want, send me the deck, thanks", "send the deck", {"If you want", "send me the deck"}},
      // A clause before the best one that opens no condition is dropped.
      {"Hi Dana; once the board signs - please send the deck", "send the deck",
       {"once the board signs", "please send the deck"}},
      {"and when you can: feel free to share the deck", "share the deck",
       {"and when you can", "feel free to share the deck"}},
      // "then" cuts, but only as a word.
      {"Review the contract then send the deck to Athens", "send the deck",
       {"send the deck to Athens"}},
      // A hyphen inside a word does not cut; em dash with spaces does.
      {"Re-send the deck \u2014 thanks", "re-send the deck", {"Re-send the deck"}},
      // Nothing shared: the first clause is the best one.
      {"Morning, all good here", "book flights", {"Morning"}},
      // Empty quote: one empty clause.
      {"", "send the deck", {""}},
      // Only separators: the sentence alone.
      {",;:", "send the deck", {",;:"}},
  };
  for (const Case& c : cases) EXPECT_EQ(clauses_for(c.quote, c.action), c.clauses) << c.quote;
}

TEST(Conditional, TheStrongestClassOfActionAndClausesWins) {
  struct Case {
    std::string_view quote, action;
    Condition condition;
  } cases[] = {
      {"Feel free to book a time on my calendar", "Book a call", Condition::Offer},
      {"If you need anything, let me know", "let them know", Condition::Gated},
      {"Please send the deck by Friday", "send the deck", Condition::Unconditional},
      // The action alone can make it an offer, whatever the quote says.
      {"Please send it", "Grab some time with Dana", Condition::Offer},
      // A gated clause and an offering clause: the offer wins.
      {"If you want, I'd be happy to review the deck", "review the deck", Condition::Offer},
      // A condition in a sentence other than the one chosen does not count.
      {"If you want, call me. Send the deck by Friday.", "send the deck", Condition::Unconditional},
      // Curly apostrophes read as straight ones.
      {"If you\u2019re interested, join the beta", "join the beta", Condition::Offer},
      // Empty quote: the action decides.
      {"", "send the deck", Condition::Unconditional},
      {"", "feel free to send the deck", Condition::Gated},
  };
  for (const Case& c : cases) EXPECT_EQ(conditional(c.quote, c.action), c.condition) << c.quote;
}

TEST(CompletedForms, IrregularTableThenRegularGuesses) {
  using Forms = std::vector<std::string>;
  EXPECT_EQ(completed_forms("send"), (Forms{"sent"}));
  EXPECT_EQ(completed_forms("launch"), (Forms{"launched", "live"}));
  EXPECT_EQ(completed_forms("complete"), (Forms{"completed", "complete", "done"}));
  EXPECT_EQ(completed_forms("run"), (Forms{"ran", "run"}));
  EXPECT_EQ(completed_forms("stop"), (Forms{"stoped", "stopd", "stopped"}));
  EXPECT_EQ(completed_forms("reply"), (Forms{"replyed", "replyd", "replied", "replyyed"}));
  // The doubled last letter is a whole character.
  EXPECT_EQ(completed_forms("réglé"), (Forms{"régléed", "régléd", "réglééed"}));
}

TEST(ReportsDone, CompletionNoticeAndState) {
  struct Case {
    std::string_view quote, action;
    bool done;
  } cases[] = {
      {"I have already sent the deck.", "please send the deck", true},
      {"The new version is now live.", "launch the new version", true},
      {"Could you send the deck?", "send the deck", false},
      // Forms are whole words; adverbs may stand between the auxiliary and the form.
      {"We've just finally signed the contract", "sign the contract", true},
      {"They have now been successfully uploaded", "upload the files", true},
      {"I sent the deck", "send the deck", true},
      {"I have already sentinel the deck", "send the deck", false},
      // A hedge, a condition or a request reports nothing.
      {"I think I have sent the deck", "send the deck", false},
      {"Once we have sent the deck we can talk", "send the deck", false},
      {"Not yet: we have sent half of it", "send the deck", false},
      // "to" is skipped once; a second leading word is the verb.
      {"We have paid the invoice", "to pay the invoice", true},
      {"We have paid the invoice", "to to pay the invoice", false},
      // Regular forms, the doubled last letter and the y to ied among them.
      {"We have zapped it", "zap it", true},
      {"I have replied to Dana", "reply to Dana", true},
      // The thing now rests with someone else.
      {"The host needs to approve your request", "join the meetup", true},
      {"Your request is pending admin approval", "join the workspace", true},
      // A state of being done, in the best clause only.
      {"Thanks, the login fix is done", "fix the login", true},
      {"It's done, thanks but check the deck", "check the deck", false},
      // A one-letter first word skips the verb test; the state still counts.
      {"e-mailed yesterday", "e-mail the file", false},
      {"That's sorted", "e-mail the file", true},
      {"", "send the deck", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reports_done(c.quote, c.action), c.done) << c.quote;
}

TEST(IsMachineWritten, SecondsOrDateAndTime) {
  for (std::string_view s : {"Sent 2024-05-01T09:30", "at 09:30:15", "2024-05-01 9:30", "2024-05-01t09:30"}) {
    EXPECT_TRUE(is_machine_written(s)) << s;
  }
  for (std::string_view s : {"by 9:30", "2024-05-01", "09:30:1", "at 109:30:15", ""}) {
    EXPECT_FALSE(is_machine_written(s)) << s;
  }
}

}  // namespace
}  // namespace ovel::obligations
