// Task titles and the texts they rest on, with the five patterns
// cross-checked against a second engine.
#include "filing/title.h"

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/regex_differential.h"
#include "text/unicode.h"

namespace ovel::filing {
namespace {

// Checks the title helpers on fixed strings, from the parts to the whole: topic words, clipping, a
// display name, the counterparty, and then the title, which is handed its name and subject ready
// made. The owner here serves the counterparty cases, which must tell the founder's address from
// everyone else's. The last test runs the patterns over a fixture file and compares the spans they
// find with ripgrep's.
const noise::Owner kOwner{"me@founder.example"};

TEST(Title, TopicWords) {
  // Words come back in lower case and once each, without numbers, "Re", "for", "please" or
  // "review". A hyphen separates words, so "board-deck," gives two, while the é in "café" does not
  // break the word.
  EXPECT_EQ(topic_words("Re: Invoice #2041 for ACME renewal please review"),
            (std::set<std::string>{"invoice", "acme", "renewal"}));
  EXPECT_EQ(topic_words("Q3 board-deck, Board DECK 2026 café"), (std::set<std::string>{"board", "deck", "café"}));
  EXPECT_TRUE(topic_words("").empty());
}

TEST(Title, ClipWords) {
  // With a limit of 40 there is room for 39 characters and the ellipsis. The space at 30 is late
  // enough to cut back to, leaving the a's alone; the one at 10 is too early, so the cut falls
  // inside the b's: 10 + 1 + 28 + 1 = 40. A comma left at the cut is dropped as well.
  const std::string a30(30, 'a'), a10(10, 'a'), b19(19, 'b'), b39(39, 'b'), b28(28, 'b');
  const std::string late = fmt::format("{} {}", a30, b19);   // space at 30, 50 characters
  const std::string early = fmt::format("{} {}", a10, b39);  // space at 10
  EXPECT_EQ(clip_words(late, 40), fmt::format("{}…", a30));
  EXPECT_EQ(clip_words(early, 40), fmt::format("{} {}…", a10, b28));
  EXPECT_EQ(clip_words("abcdefghijklmnopqrstuvwxyz abcdefghij, klmnop", 40), "abcdefghijklmnopqrstuvwxyz abcdefghij…");
  EXPECT_EQ(clip_words("short", 40), "short");
  // The é takes two bytes but counts as one character: é, 18 x's and the ellipsis make 20.
  // Counting bytes would give a different length.
  const std::string accented = fmt::format("é{}", std::string(50, 'x'));
  EXPECT_EQ(text::code_points(clip_words(accented, 20)), 20u);
}

TEST(Title, DisplayNames) {
  // The name is tried first, without quotes, brackets, "Dr." or "via ..."; after a comma the
  // second part is the first name. A name that is itself an address, or only "The Team", gives way
  // to the address. There the last part of "j.smith" is used, but a shared mailbox such as billing
  // or noreply takes the domain's own word, so mail.acme.co.uk gives Acme. A mailbox of digits
  // gives no name at all.
  struct Case {
    std::optional<std::string_view> name;
    std::string_view address;
    std::optional<std::string> want;
  } cases[] = {
      {"Smith, John", "js@x.com", "John"},
      {"Dr. Jane Doe", "jd@x.com", "Jane"},
      {"Ann via Acme", "ann@acme.com", "Ann"},
      {"\"'ann lee'\"", "x@y.com", "Ann"},
      {"Mary Ng (Acme)", "x@y.com", "Mary"},
      {"ann@acme.com", "j.smith@x.com", "Smith"},
      {std::nullopt, "j.smith@x.com", "Smith"},
      {std::nullopt, " <Billing@Mail.Acme.Co.UK> ", "Acme"},
      {"The Team", "noreply@news.example.org", "Example"},
      {std::nullopt, "support@acme.com", "Acme"},
      {std::nullopt, "42@x.com", std::nullopt},
      {std::nullopt, "not an address", std::nullopt},
      {"émile zola", "x@y.com", "Émile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.value_or("-")) + " / " + std::string(c.address));
    EXPECT_EQ(display_name(c.name, c.address), c.want);
  }
}

TEST(Title, Counterparty) {
  const SenderFacts inbound{.from_email = "ann@partner.example", .from_name = "Ann Lee"};
  // The recipients are one to a line, and the blank lines before Bob must be passed over to reach
  // the first real one.
  const SenderFacts outbound{.from_email = "me@founder.example",
                             .direction = "outbound",
                             .to_emails = "\n  \nBob Stone <bob@client.example>\ncat@z.example"};
  // The founder's address has a leading space and capitals here, and the recipient is no address,
  // so neither side may yield a name.
  const SenderFacts mine{.from_email = " ME@founder.example", .direction = "in", .to_emails = "undisclosed"};
  EXPECT_EQ(counterparty("me", "me@founder.example", inbound, kOwner), "Ann");
  EXPECT_EQ(counterparty("me", "me@founder.example", outbound, kOwner), "Bob");
  EXPECT_EQ(counterparty("them", "Dana <dana.k@client.example>", outbound, kOwner), "Dana");
  EXPECT_EQ(counterparty("them", "me@founder.example", mine, kOwner), std::nullopt);
  EXPECT_EQ(counterparty("me", "x", std::nullopt, kOwner), std::nullopt);
  // The first rule that applies decides, even with no name to give.
  EXPECT_EQ(counterparty("me", "x", SenderFacts{.from_email = "42@x.com", .to_emails = "bob@y.com"}, kOwner),
            std::nullopt);
}

TEST(Title, Titles) {
  // A reply with no recipient, or one to "this email" or "them", takes the name into the sentence;
  // "the lawyer" is already a recipient, so the name goes in brackets. A subject is added only
  // when it brings something new: "Q3 board deck" shares "deck" with the action and is left out,
  // "offsite planning" is kept once its prefixes and extra spaces are gone. A name already in the
  // action is not repeated, and is cut from the front of the subject too.
  struct Case {
    std::string_view action;
    std::optional<std::string_view> name;
    std::optional<std::string_view> subject;
    std::string want;
  } cases[] = {
      {"reply to this email about the invoice.", "Dana", std::nullopt, "Reply to Dana about the invoice"},
      {"reply with the signed form", "Dana", std::nullopt, "Reply to Dana with the signed form"},
      {"reply to the lawyer", "Dana", std::nullopt, "Reply to the lawyer (Dana)"},
      {"get back to them on pricing", "Dana", std::nullopt, "Get back to Dana on pricing"},
      {"read the attached message;", "Dana", std::nullopt, "Read Dana's email"},
      {"send the deck", "Dana", "Re: [EXTERNAL] Fwd: Q3 board deck", "Send the deck (Dana)"},
      {"send the deck", "Dana", "RE:  Fwd[2]: offsite   planning", "Send the deck (Dana: offsite planning)"},
      {"send the deck", "Dana", "Thanks!", "Send the deck (Dana)"},
      {"ask Dana for the deck", "Dana", "Dana: offsite planning -", "Ask Dana for the deck (offsite planning)"},
      {"send the deck", std::nullopt, "Offsite", "Send the deck (Offsite)"},
      {"  ", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(title(c.action, c.name, c.subject), c.want);
  }
}

TEST(Title, LongActionsAreClippedToEighty) {
  // 78 characters and " (Dana)" would make 85. The name keeps its 7, which leaves 73 for the
  // action: "Prepare ", 64 x's and the ellipsis.
  const std::string action = fmt::format("Prepare {}", std::string(70, 'x'));  // 78 characters
  const std::string t = title(action, "Dana", std::nullopt);
  EXPECT_EQ(t, fmt::format("Prepare {}… (Dana)", std::string(64, 'x')));
  EXPECT_EQ(text::code_points(t), 80u);
  // Room for a clipped subject.
  const std::string mid = "Prepare the quarterly numbers for the board";
  // The action has 43 characters and the brackets with their space take 3, so 34 remain for the
  // subject. It is cut after "venue", 32 with the ellipsis, for a title of 78.
  EXPECT_EQ(title(mid, std::nullopt, "Offsite logistics and the venue shortlist for April"),
            "Prepare the quarterly numbers for the board (Offsite logistics and the venue…)");
  EXPECT_LE(text::code_points(title(std::string(100, 'y'), std::nullopt, std::nullopt)), 80u);
}

TEST(Title, PatternsMatchTheSpansOfASecondEngine) {
  const std::optional<std::string> rg = testkit::ripgrep();
  // A machine without ripgrep skips the comparison, unless the environment is one that requires
  // it; there a silent skip would hide that the patterns went unchecked.
  if (!rg) {
    if (testkit::ripgrep_required()) FAIL() << "ripgrep is missing: scripts/setup installs it";
    GTEST_SKIP() << "ripgrep is not installed (scripts/setup installs it)";
  }
  const testkit::NamedPattern patterns[] = {{"reply_to_message", reply_to_message_pattern()},
                                            {"reply_to_them", reply_to_them_pattern()},
                                            {"the_message", the_message_pattern()},
                                            {"bare_reply", bare_reply_pattern()},
                                            {"subject_prefix", subject_prefix_pattern()}};
  // The path starts at the source folder given at build time, so the test does not depend on the
  // directory it is started from.
  testkit::expect_same_spans_as_ripgrep(*rg, patterns,
                                        std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "fixtures/titles.txt", {});
}

}  // namespace
}  // namespace ovel::filing
