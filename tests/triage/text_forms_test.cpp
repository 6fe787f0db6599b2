// The text forms screening reads claims and messages in, and the two small
// person rules beside them.
#include "triage/text_forms.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "obligations/claim.h"
#include "triage/screen.h"

namespace ovel::triage {
namespace {

using obligations::Addressed;
using obligations::ContentWords;
using store::TriageMessage;

// Folding turns the no-break space and the tab into plain spaces, trims the ends and lower-cases.
// The later comparisons of quotes rely on this form.
TEST(TextForms, FoldStemAndContentWords) {
  EXPECT_EQ(fold(" Send\u00A0the\tDECK "), "send the deck");
  struct Stem {
    std::string word;
    std::string stem;
  };
  // An ending is cut only where a usable word remains. "sending" becomes "send", but "sing" and
  // "bed" stay whole, because cutting them would leave a single letter. "boxes" loses two letters
  // and "uses" only one.
  for (const Stem& s : std::vector<Stem>{{"sending", "send"},
                                         {"reviewed", "review"},
                                         {"boxes", "box"},
                                         {"uses", "use"},
                                         {"bus", "bus"},
                                         {"sing", "sing"},
                                         {"being", "being"},
                                         {"bed", "bed"}}) {
    EXPECT_EQ(stem(s.word), s.stem) << s.word;
  }
  // Screening's stop list has "can", "could" and "would" beyond the merge rules' list.
  EXPECT_EQ(content_words("Could you send the Reports, would you? Can do"), (ContentWords{"send", "report"}));
  // The same sentence keeps five words here and two above, so the two functions of this name are
  // not interchangeable.
  EXPECT_EQ(obligations::content_words("Could you send the Reports, would you? Can do"),
            (ContentWords{"could", "send", "report", "would", "can"}));
  // Lower-casing also works outside ASCII, as the Ü shows. German articles stay in, because the
  // stop list does not hold them.
  EXPECT_EQ(content_words("Überprüfen Sie die Verträge"), (ContentWords{"überprüfen", "sie", "die", "verträge"}));
}

TEST(TextForms, MessageAndSourceText) {
  TriageMessage m{.id = "m1",
                  .subject = "Deck",
                  .body = "Please send the deck.\n\nOn Mon, Dana wrote:\n> old text",
                  .snippet = "snippet text",
                  .received_at = "2026-08-03T09:00:00.000Z"};
  // Subject and body are joined by a line holding the byte 0x1F. Everything from "On Mon, Dana
  // wrote:" is cut, so quoted history does not count as the sender's words.
  EXPECT_EQ(message_text(m), "Deck\n\x1F\nPlease send the deck.");
  TriageMessage no_body = m;
  no_body.subject.reset();
  no_body.body.reset();
  // Without a body the snippet stands in, and without a subject the separator line is left out as
  // well.
  EXPECT_EQ(message_text(no_body), "snippet text");
  const std::vector<TriageMessage> both = {m, no_body};
  // Each message is preceded by its time of arrival. That line is why a due date equal to the day
  // of arrival counts as named in the source.
  EXPECT_EQ(source_text(both),
            "2026-08-03T09:00:00.000Z\nDeck\n\x1F\nPlease send the deck.\n2026-08-03T09:00:00.000Z\nsnippet text\n");

  // The quote must be the sender's own words, at least 12 bytes once folded.
  EXPECT_TRUE(quoted_in("please  SEND the deck", m));
  EXPECT_FALSE(quoted_in("old text from the history", m));
  // "send the dec" has exactly 12 bytes and passes. The next line is one byte shorter and fails,
  // although it also occurs in the text.
  EXPECT_TRUE(is_verbatim("send the dec", "please send the deck."));
  EXPECT_FALSE(is_verbatim("send the de", "please send the deck."));
  EXPECT_FALSE(is_verbatim("send the deck", "please send the dec"));
}

TEST(TextForms, ListedStepsAndSlivers) {
  struct Step {
    std::string quote;
    bool step;
  };
  // A marker is a bullet, a dash, or a number of one or two digits followed by a dot or bracket.
  // It must open the quote and be followed by a space, so "2)Upload" and a dash in mid-sentence do
  // not count.
  for (const Step& s : std::vector<Step>{{"2) Upload the file", true},
                                         {"  12. Sign the form", true},
                                         {"- Sign the form", true},
                                         {"\u2022 Sign the form", true},
                                         {"\u25E6 Sign the form", true},
                                         {"123. Sign the form", false},
                                         {"2)Upload the file", false},
                                         {"Sign the form - today", false}}) {
    EXPECT_EQ(is_a_listed_step(s.quote), s.step) << s.quote;
  }
  struct Sliver {
    std::string action;
    bool sliver;
  };
  // An action is a sliver when only a verb and filler such as "it", "now" or "tomorrow" remain.
  // "Follow up on the invoice" passes because it names a thing.
  for (const Sliver& s : std::vector<Sliver>{{"Send it now", true},
                                             {"Reply asap", true},
                                             {"Follow up again tomorrow", true},
                                             {"Follow up on the invoice", false},
                                             {"Send the deck", false},
                                             {"Pay immediately, urgently", true}}) {
    EXPECT_EQ(names_no_object(s.action), s.sliver) << s.action;
  }
}

TEST(TextForms, DueWordsMustNameADayTheSourceNames) {
  // These texts copy the layout of source_text(), with the arrival time on the first line.
  const std::string august = "2026-08-03T09:00:00.000Z\nDeck\n\x1F\nThe deadline is August 14.\n";
  const std::string day_first = "2026-08-03T09:00:00.000Z\nThe deadline is 14 Aug.\n";
  const std::string none = "2026-08-03T09:00:00.000Z\nPlease send the deck.\n";
  struct Case {
    std::string due;
    std::string source;
    bool grounded;
  };
  // A calendar day must match the source in both day and month, so 15 August fails against August
  // 14. "Friday" needs no mention, as it is resolved from the mail's date, and blank words are
  // never grounded.
  const std::vector<Case> cases = {
      {"by 14 August", none, false},
      {"by 14 August", august, true},
      {"by 14 August", day_first, true},
      // The summary guard reads no day-first mention in the source, and
      // grounding only adds to that guard.
      {"August 14", day_first, false},
      {"by 15 August", august, false},
      {"by August 20", august, false},
      {"2026-08-03", none, true},  // the day the message arrived
      {"Friday", none, true},
      {"   ", none, false},
  };
  for (const Case& c : cases) EXPECT_EQ(date_is_grounded(c.due, c.source), c.grounded) << c.due << " | " << c.source;
}

TEST(SamePerson, ANameHoldsAWordOfTheAddress) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  // One shared word is enough: "Smith" matches smith.j, and "Finance" matches ap_finance because
  // the underscore splits words. "Al" is too short to count even though it equals the address
  // name. An empty side matches nobody.
  const std::vector<Case> cases = {
      {"Jo Smith", "smith.j@x.com", true},
      {"Al", "al@x.com", false},
      {" Dana@X.com ", "dana@x.com", true},
      {"Dana Reyes <dana.reyes@x.com>", "dana.reyes@x.com", true},
      {"Finance team", "ap_finance@x.com", true},
      {"Sam", "dana@x.com", false},
      {"", "dana@x.com", false},
      {"dana", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_person(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(AddressedOf, ToThenCcThenNo) {
  const noise::Owner owner{"founder@me.com", "alias@me.com"};
  using List = std::vector<std::string>;
  struct Case {
    List to;
    List cc;
    Addressed addressed;
  };
  // To is tried before Cc, so an owner with one address in each is addressed directly. Two empty
  // lists mean unknown, while a list without the owner means no.
  const std::vector<Case> cases = {
      {{}, {}, Addressed::unknown},
      {{"dana@x.com", " Founder@Me.com "}, {}, Addressed::directly},
      {{"dana@x.com"}, {"alias@me.com"}, Addressed::copied},
      {{"alias@me.com"}, {"founder@me.com"}, Addressed::directly},
      {{"dana@x.com"}, {"sam@x.com"}, Addressed::no},
      {{}, {"sam@x.com"}, Addressed::no},
      {{"Founder <founder@me.com>"}, {}, Addressed::no},  // compared as written, trimmed and lower-cased
  };
  for (const Case& c : cases) EXPECT_EQ(Addressed::of(c.to, c.cc, owner), c.addressed) << c.addressed.name();
  const List founder_cc = {"founder@me.com"};
  // An owner with no addresses matches nothing, but a filled Cc list still gives no and not
  // unknown.
  EXPECT_EQ(Addressed::of({}, founder_cc, noise::Owner{}), Addressed::no);
  EXPECT_EQ(Addressed(Addressed::copied).name(), "copied");
}

}  // namespace
}  // namespace ovel::triage
