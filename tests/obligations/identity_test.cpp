// Obligation fingerprints: which spellings of an action are one obligation,
// and the exact digest the ledger stores as the id.
#include "obligations/identity.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace ovel::obligations {
namespace {

constexpr std::string_view kChain = "acct|topic:deck@example.com";

// Digests computed independently: SHA-256 of "<chain>:<normalised action>".
TEST(Fingerprint, IsTheDigestOfChainColonAndNormalisedAction) {
  EXPECT_EQ(fingerprint(kChain, "Send the deck to Finance."),
            "ad17f89f11b6f971a602955a7e55241427679d008ce58ef66e38b62271939fa8");
  EXPECT_EQ(fingerprint("wa:4915112345678@s.whatsapp.net", "  Reply to ΌΣΟΣ?! "),
            "8bdd0d565d6cc4fce96f287820fc61d08cb41c6e288cca0debc5d9a7d77dd5f3");
  EXPECT_EQ(fingerprint("", " .!? "), "e7ac0786668e0ff0f02b62bd04f45ff636fd82db63b1104601c975dc005f3a67");
}

TEST(Fingerprint, SpellingsOfOneActionAgree) {
  const std::string base = fingerprint(kChain, "send the deck to finance");
  for (std::string_view spelling : {
           "Send the deck to Finance.",
           "send  the deck to finance",
           "SEND THE DECK TO FINANCE!!",
           "\tsend the\ndeck to finance ;:,",
           "send the deck to finance . . .",
           "send\u00a0the\u2003deck to finance",  // no-break and em spaces are white space too
       }) {
    EXPECT_EQ(fingerprint(kChain, spelling), base) << spelling;
  }
}

TEST(Fingerprint, WordsChainAndInnerPunctuationMakeAnotherObligation) {
  const std::string base = fingerprint(kChain, "Send the deck to Finance");
  for (auto [chain, action] : {
           std::pair<std::string_view, std::string_view>{kChain, "Send the deck to Finance by Friday"},
           {"acct|topic:deck", "Send the deck to Finance"},
           {kChain, "Send the deck, to Finance"},
           {kChain, "Send the deck to Finance)"},
           {kChain, "Send thedeck to Finance"},
       }) {
    EXPECT_NE(fingerprint(chain, action), base) << chain << " / " << action;
  }
}

// Full lower-casing: a capital sigma at the end of a word becomes the final
// form, so an action written in capitals matches its lower-case spelling.
TEST(Fingerprint, LowerCasesInFullWithFinalSigma) {
  EXPECT_EQ(fingerprint(kChain, "ΣΤΕΙΛΕ ΤΟ ΈΓΓΡΑΦΟ ΣΤΟΝ ΚΎΡΙΟ ΠΑΠΑΔΌΠΟΥΛΟΣ."),
            fingerprint(kChain, "στειλε το έγγραφο στον κύριο παπαδόπουλος"));
  EXPECT_NE(fingerprint(kChain, "ΠΑΠΑΔΌΠΟΥΛΟΣ"), fingerprint(kChain, "παπαδόπουλοσ"));
  EXPECT_EQ(fingerprint(kChain, "İstanbul"), fingerprint(kChain, "i\u0307stanbul"));
}

}  // namespace
}  // namespace ovel::obligations
