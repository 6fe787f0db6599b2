// The pattern engine as the noise rules rely on it: Unicode word boundaries,
// case folding and classes, U+2019 apostrophes, "." stopping at a line feed,
// and "$" only at the very end. Each property is checked on the engine and
// through a rule that depends on it.
#include <gtest/gtest.h>

#include <string>

#include "noise/alert.h"
#include "noise/classify.h"
#include "noise/machine.h"
#include "text/regex.h"

namespace ovel::noise {
namespace {

Class subject_class(std::string subject) {
  return classify(Mail{.from = "ann@acme.io", .subject = subject});
}

std::optional<Alert> subject_alert(std::string subject) {
  return alert(Mail{.from = "ann@acme.io", .subject = subject});
}

TEST(Engine, WordBoundariesSeeNonAsciiLettersAsWordCharacters) {
  const text::Regex word(R"((?i)\b(alerts?|billing)\b)");
  EXPECT_TRUE(word.search("alerts é"));
  EXPECT_FALSE(word.search("alertsé"));
  EXPECT_FALSE(word.search("ébilling"));
  EXPECT_TRUE(word.search("é-billing"));
  // A role word glued to an accented letter is no role word.
  EXPECT_TRUE(machine_sender("acmecorp.alerts@x.io"));
  EXPECT_TRUE(machine_sender("acmecorp.alerts-é@x.io"));
  EXPECT_FALSE(machine_sender("acmecorp.alertsé@x.io"));
  EXPECT_FALSE(machine_sender("acmecorp.übilling@x.io"));
}

TEST(Engine, CaseFoldingCoversNonAsciiText) {
  EXPECT_TRUE(text::Regex("(?i)é").search("É"));
  EXPECT_TRUE(text::Regex("(?i)σ").search("Σ"));
  EXPECT_TRUE(text::Regex("(?i)σ").search("ς"));
  EXPECT_FALSE(text::Regex("é").search("É"));
  // The Kelvin sign folds to k and the long s to s, as in Unicode's case folding.
  EXPECT_TRUE(declares_no_reply("ann@acme.io", "\u212Aindly do not reply to this email."));
  EXPECT_EQ(subject_class("How to un\u017Fubscribe"), Class::Marketing);
  // Folding never makes a different letter match.
  EXPECT_FALSE(declares_no_reply("ann@acme.io", "\u0138indly do not reply to this email."));
}

TEST(Engine, ClassesAreUnicode) {
  // \d takes digits of any script, \s any White_Space.
  EXPECT_EQ(subject_class("Save \u0663\u0660% today"), Class::Marketing);
  EXPECT_EQ(subject_class("Out of office\u00A0: back Monday"), Class::Notification);
  EXPECT_EQ(subject_class("Accepted\u2003: Sync"), Class::Calendar);
}

TEST(Engine, ApostrophesTypewriterAndCurly) {
  for (const char* text : {"Please don't reply.", "Please don\u2019t reply.", "Please dont reply.",
                           "Please do not reply."}) {
    EXPECT_TRUE(declares_no_reply("ann@acme.io", std::string(text))) << text;
  }
  // A left quotation mark is not an apostrophe.
  EXPECT_FALSE(declares_no_reply("ann@acme.io", "Please don\u2018t reply."));
  EXPECT_EQ(subject_class("Don\u2019t miss our launch"), Class::Human);
  EXPECT_EQ(subject_class("Don't miss our launch"), Class::Marketing);
}

TEST(Engine, DotStopsAtALineFeed) {
  EXPECT_FALSE(text::Regex("a.b").search("a\nb"));
  EXPECT_TRUE(text::Regex("a.b").search("a\rb"));
  EXPECT_EQ(subject_alert("Payment for May failed"), Alert::Payment);
  EXPECT_EQ(subject_alert("Payment for May\nfailed"), std::nullopt);
  EXPECT_EQ(subject_alert("Build #12 has failed"), Alert::FailedRun);
  EXPECT_EQ(subject_alert("Build #12\nhas failed"), std::nullopt);
}

TEST(Engine, DollarOnlyAtTheEndOfTheText) {
  EXPECT_TRUE(text::Regex("reply$").search("please reply"));
  EXPECT_FALSE(text::Regex("reply$").search("please reply\n"));
  EXPECT_FALSE(text::Regex("reply$").search("please reply\nthanks"));
  // "Please do not reply" ends the no-reply wording only at the end of the
  // prose, not at the end of any line.
  EXPECT_TRUE(declares_no_reply("ann@acme.io", "Thanks.\nPlease do not reply"));
  EXPECT_FALSE(declares_no_reply("ann@acme.io", "Please do not reply\nuntil you hear from me"));
}

}  // namespace
}  // namespace ovel::noise
