// Ask identity: normalised quotes, specific words, when two asks are the same
// ask, and which of several ranks first.
#include "obligations/ask.h"

#include <algorithm>
#include <compare>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ovel::obligations {
namespace {

// The shared default time, so that two asks differ only in what a test passes in.
constexpr std::string_view kAt = "2026-03-01T09:00:00.000Z";

// Puts the quote first and the sender last, unlike AskShape::of, so that a test names only what it
// varies. All are string views, so swapped arguments would compile unnoticed.
AskShape ask(std::string_view quote, std::string_view chain = "chain-1", std::string_view action = "Send the deck",
             std::string_view received_at = kAt, std::string_view sender = "dana@x.com") {
  return AskShape::of(sender, chain, quote, action, received_at);
}

TEST(NormaliseQuote, CaseApostrophesEdgePunctuationAndSpacing) {
  // The no-break space counts as a space, and the dash standing alone vanishes together with the
  // space around it.
  EXPECT_EQ(normalise_quote("  \u201CPlease\u00A0SEND the deck,\u201D  she said \u2014 \u2018today\u2019! "),
            "please send the deck she said today");
  // The curly apostrophe becomes a straight one and stays, because it is inside the word; the
  // brackets and the ellipsis sit at word edges and go.
  EXPECT_EQ(normalise_quote("Don\u2019t  (forget) the Q3 deck\u2026"), "don't forget the q3 deck");
  // Text that is already normalised comes out unchanged.
  EXPECT_EQ(normalise_quote("don't forget the q3 deck"), "don't forget the q3 deck");
  EXPECT_EQ(normalise_quote(" -- ... \u2022 "), "");
}

TEST(EdgeTrimmed, BothEndsOnly) {
  // The outer guillemets stop the trimming, so the brackets inside them stay too.
  EXPECT_EQ(edge_trimmed("\u00AB(deck.pdf)\u00BB"), "\u00AB(deck.pdf)\u00BB");  // guillemets are not edge characters
  // Edge characters are taken off layer by layer, while the dot inside the name is kept.
  EXPECT_EQ(edge_trimmed("\u201C[deck.pdf]\u201D,"), "deck.pdf");
  EXPECT_EQ(edge_trimmed("'re-send'"), "re-send");
  EXPECT_EQ(edge_trimmed("\\_{|}_/"), "");
  EXPECT_EQ(edge_trimmed(""), "");
}

TEST(Specifics, ParticularWordsOnly) {
  using S = std::set<std::string>;
  EXPECT_EQ(specifics("Send the deck"), S{});
  // "Send" has its capital only from opening the sentence and does not count. "Q3" and "Friday"
  // do, and both are returned in lower case.
  EXPECT_EQ(specifics("Send the Q3 deck by Friday"), (S{"q3", "friday"}));
  // "Then" follows a full stop and opens a sentence; "Acme" stands inside one.
  EXPECT_EQ(specifics("Call back. Then email Acme"), S{"acme"});
  EXPECT_EQ(specifics("Please ask Acme, I'll wait"), S{"acme"});
  EXPECT_EQ(specifics("Pay $40 to ann@x.io for deck.pdf via acme.io or v2"),
            (S{"$40", "ann@x.io", "deck.pdf", "acme.io", "v2"}));
  // Currency signs and capitals beyond ASCII are recognised, and Ü is folded to ü.
  EXPECT_EQ(specifics("Wire €40 or ₹500 to Ünal"), (S{"€40", "₹500", "ünal"}));
  // A word that trims to nothing leaves the sentence start as it was.
  EXPECT_EQ(specifics("Done: \u2014 Review budget"), S{});
  // "Review" has used up the sentence start, and the lone dash does not bring it back, so "Budget"
  // counts.
  EXPECT_EQ(specifics("Review \u2014 Budget"), S{"budget"});
  // "I" and "I'…" are never specific; a colon starts a sentence too.
  EXPECT_EQ(specifics("Tell them I said I'm in"), S{});
  EXPECT_EQ(specifics("Note: Review"), S{});
}

TEST(SameAsk, EmptySenderOrQuoteIsNeverTheSameAsk) {
  const AskShape no_sender = ask("please send the deck", "chain-1", "Send the deck", kAt, "  ");
  const AskShape no_quote = ask(" ... ");
  // Not even the same as itself: two blanks are no evidence of one ask.
  EXPECT_FALSE(same_ask(no_sender, no_sender));
  EXPECT_FALSE(same_ask(no_quote, no_quote));
}

TEST(SameAsk, SenderAndQuoteCompareNormalised) {
  const AskShape a = AskShape::of(" Dana@X.com ", "chain-1", "Please send the deck.", "Send the deck", kAt);
  const AskShape b = AskShape::of("dana@x.com", "chain-1", "  \u201Cplease  SEND the deck\u201D", "send the deck", kAt);
  EXPECT_EQ(a.sender, "dana@x.com");
  EXPECT_EQ(a.quote, b.quote);
  EXPECT_TRUE(same_ask(a, b));
  // Quotes must be equal after normalising; one that merely begins with the other is not enough.
  EXPECT_FALSE(same_ask(a, ask("please send the deck now")));
  EXPECT_FALSE(same_ask(a, ask("please send the deck", "chain-1", "Send the deck", kAt, "eve@x.com")));
}

TEST(SameAsk, ShortQuotesMatchOnOneChainOnly) {
  EXPECT_TRUE(same_ask(ask("please send the deck"), ask("please send the deck")));
  EXPECT_FALSE(same_ask(ask("please send the deck"), ask("please send the deck", "chain-2")));
  // The four-word quote above needs a shared chain, while this longer one is particular enough to
  // match across two.
  const std::string_view six = "please send the deck to me";
  EXPECT_TRUE(same_ask(ask(six), ask(six, "chain-2")));
}

TEST(SameAsk, SpecificWordsMustNest) {
  const std::string_view q = "please send the deck";
  // No specific words nest in any set, and {q3} nests in {q3, friday} whichever side it is on.
  // {q3} and {q4} do not nest either way.
  EXPECT_TRUE(same_ask(ask(q, "c", "Send the deck"), ask(q, "c", "Send the Q3 deck by Friday")));
  EXPECT_TRUE(same_ask(ask(q, "c", "Send the Q3 deck by Friday"), ask(q, "c", "Send the Q3 deck")));
  EXPECT_FALSE(same_ask(ask(q, "c", "Send the Q3 deck"), ask(q, "c", "Send the Q4 deck")));
}

TEST(SameAsk, EvidenceAtMost28DaysApart) {
  const std::string_view q = "please send the deck";
  // 28 days on is 29 March at 09:00Z and 28 days back is 1 February, the two edges tried below.
  // 10:00 at +01:00 is the first edge again.
  const AskShape base = ask(q, "c", "Send the deck", "2026-03-01T09:00:00.000Z");
  struct Case {
    std::string_view at;
    bool same;
  } cases[] = {
      {"2026-03-29T09:00:00.000Z", true},
      {"2026-03-29T09:00:00.999Z", true},  // whole seconds, truncated
      {"2026-03-29T09:00:01.000Z", false},
      {"2026-02-01T09:00:00.000Z", true},  // either way
      {"2026-02-01T08:59:59.000Z", false},
      {"2026-03-29T10:00:00+01:00", true},  // offsets applied
      {"not a time", false},
  };
  for (const Case& c : cases) {
    const AskShape other = ask(q, "c", "Send the deck", c.at);
    // Asked both ways round, since the answer must not depend on which ask comes first.
    EXPECT_EQ(same_ask(base, other), c.same) << c.at;
    EXPECT_EQ(same_ask(other, base), c.same) << c.at;
  }
}

TEST(AskRankOrder, PromotedThenRuledThenLaterEvidenceThenFirstSeenThenId) {
  const AskRank plain{"2026-03-05T00:00:00.000Z", "2026-03-05T01:00:00.000Z", "b", false, false};
  // The copies change as little as they can. This one is years older as well, to show that
  // promotion outweighs the date.
  AskRank promoted_old = plain;
  promoted_old.received_at = "2020-01-01T00:00:00.000Z";
  promoted_old.promoted = true;
  AskRank ruled_old = plain;
  ruled_old.received_at = "2020-01-01T00:00:00.000Z";
  ruled_old.settled_by_person = true;
  AskRank later = plain;
  later.received_at = "2026-03-06T00:00:00.000Z";
  AskRank seen_earlier = plain;
  seen_earlier.first_seen_at = "2026-03-05T00:30:00.000Z";
  AskRank smaller_id = plain;
  smaller_id.id = "a";

  // In each pair the first must win, and each pair settles one step of the order.
  const std::vector<std::pair<AskRank, AskRank>> first_wins = {
      {promoted_old, later}, {promoted_old, ruled_old}, {ruled_old, later},
      {later, plain},        {seen_earlier, plain},     {smaller_id, plain},
  };
  for (const auto& [a, b] : first_wins) {
    EXPECT_EQ(AskRank::order(a, b), std::strong_ordering::less) << a.id << " / " << b.id;
    // The reverse is checked too, so that a sort can rely on the order.
    EXPECT_EQ(AskRank::order(b, a), std::strong_ordering::greater) << a.id << " / " << b.id;
  }
  EXPECT_EQ(AskRank::order(plain, plain), std::strong_ordering::equal);

  // As the collapse uses it: the minimum of a group is the ask to keep.
  std::vector<AskRank> group = {plain, later, promoted_old, ruled_old};
  // "Less" means ranks first, so the ask to keep is the minimum and not the maximum.
  const auto keep = std::ranges::min_element(group, [](const AskRank& a, const AskRank& b) {
    return AskRank::order(a, b) == std::strong_ordering::less;
  });
  // The promoted ask wins although its evidence is from 2020 and a later one is in the group.
  EXPECT_TRUE(keep->promoted);
}

}  // namespace
}  // namespace ovel::obligations
