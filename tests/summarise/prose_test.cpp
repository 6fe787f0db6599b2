/*
 * Checks the filters that cut a mail down to what its sender wrote and that pick out sentences
 * with no message of their own. One table of whole mails drives prose() twice, first with LF line
 * ends and then with the same texts turned to CRLF, against the same expected output. Sentence
 * tables and single checks then exercise is_boilerplate() and social_or_legal(), setting texts
 * that must match beside near misses that must not. The last test feeds in invalid UTF-8 and one
 * line of about 256 KiB.
 */
#include "summarise/prose.h"

#include <gtest/gtest.h>

#include <string>

namespace ovel::summarise {
namespace {

// Puts a carriage return before each line feed and leaves other bytes alone, so "a\nb" becomes
// "a\r\nb". A text that already holds CRLF gets a second carriage return: the white-space-only row
// then ends in "\r\r\n" and must still give nothing.
std::string crlf(std::string_view lf) {
  std::string out;
  for (const char c : lf) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// The views point at string literals, which live as long as the program, so a row owns nothing and
// needs no copy.
struct ProseCase {
  std::string_view name;
  bool strip_footers;
  std::string_view text;
  std::string_view prose;
};

// The rows show three outcomes for a line. Some lines end the reading, such as a reply header or
// 32 underscores, and nothing after them is kept. Some are dropped alone, such as quoted lines,
// and reading goes on. The rest stay, trimmed. The flag decides about disclaimer headings and
// footer lines. Letter case counts for quoted header lines ("From:" goes, "FROM:" stays) but not
// for reply headers.
const ProseCase kProseCases[] = {
    {"reply header first", true, "On Monday, someone wrote:\n> hi\nThanks", ""},
    {"reply header in capitals", false, "Fine by me.\nON TUE, ANN WROTE:\nold", "Fine by me."},
    {"reply header with non-ASCII", true, "Ja.\nOn 3 März, Jörg wrote:\nalt", "Ja."},
    {"not a reply header", true, "Once upon a time\nOn the plan she wrote: yes", "Once upon a time\nOn the plan she wrote: yes"},
    {"signature delimiter", true, "Sounds good.\n-- \nAnn\nCEO", "Sounds good."},
    {"bare signature delimiter", false, "Sounds good.\n--\nAnn", "Sounds good."},
    {"longer dash run is prose", false, "a\n---\nb", "a\n---\nb"},
    {"quoted lines dropped, reading goes on", true, "Hi,\n> earlier text\n>> older\nSee below.",
     "Hi,\nSee below."},
    {"quoted header lines by capitalisation", false,
     "From: someone\nFROM: someone\nfrom: someone\nSent: now\nTo: x\nCc: y\nSubject: z\nDate: d\n"
     "Dates: fine",
     "FROM: someone\nfrom: someone\nDates: fine"},
    {"quoted header lines with footers stripped", true, "From: someone\nok", "ok"},
    {"31 underscores stay", true, "a\n_______________________________\nb",
     "a\n_______________________________\nb"},
    {"32 underscores stop", true, "a\n________________________________\nb", "a"},
    {"40 underscores stop", false, "a\n________________________________________ x\nb", "a"},
    {"original message", false, "a\n-----Original Message-----\nb", "a"},
    {"original message in capitals", false, "a\n  -----ORIGINAL MESSAGE-----  \nb", "a"},
    {"original message in lower case", false, "a\n-----original message-----\nb", "a"},
    {"begin forwarded message", false, "FYI\nBegin forwarded message:\nFrom: x\nbody", "FYI"},
    {"forwarded message rule", false, "FYI\n---------- Forwarded message ---------\nbody", "FYI"},
    {"nine hyphens are not the forwarded rule", false, "a\n--------- Forwarded message\nb",
     "a\n--------- Forwarded message\nb"},
    {"disclaimer heading stops with the flag", true, "Thanks.\nConfidentiality Notice:\nsecret",
     "Thanks."},
    {"disclaimer heading stays without the flag", false,
     "Thanks.\nConfidentiality Notice:\nsecret", "Thanks.\nConfidentiality Notice:\nsecret"},
    {"heading spellings", true, "a\nPrivileged & Confidential\nb", "a"},
    {"heading in capitals", true, "a\n*** LEGAL NOTICE ***\nb", "a"},
    {"hyphenated heading is not one", true, "a\nE-mail disclaimer\nb", "a\nE-mail disclaimer\nb"},
    {"heading with text is not one", true, "a\nDisclaimer: this message is private\nb",
     "a\nDisclaimer: this message is private\nb"},
    {"footer line dropped with the flag", true,
     "Thanks.\nClick here to unsubscribe\nIf you are not the intended recipient, tell us.\nBye",
     "Thanks.\nBye"},
    {"footer line kept without the flag", false, "Thanks.\nClick here to unsubscribe\nBye",
     "Thanks.\nClick here to unsubscribe\nBye"},
    {"blank lines collapse", true, "Para one\n\n\n\nPara two", "Para one\nPara two"},
    {"lines trimmed", true, "  a  \n\t b\u00a0\n\u3000c", "a\nb\nc"},
    {"white space only", true, " \n\t\n  \r\n", ""},
    {"empty", false, "", ""},
    {"last line without a line feed", false, "a\nb", "a\nb"},
    {"trailing line feed", false, "a\nb\n", "a\nb"},
};

TEST(Prose, KeepsWhatTheSenderWrote) {
  for (const auto& c : kProseCases) {
    // EXPECT lets the loop go on after a mismatch, and the name tells which row failed.
    EXPECT_EQ(prose(c.text, c.strip_footers), c.prose) << c.name;
  }
}

TEST(Prose, CrlfGivesTheSameAsLf) {
  for (const auto& c : kProseCases) {
    // The expected text is still the LF one, so no carriage return may survive into the output.
    EXPECT_EQ(prose(crlf(c.text), c.strip_footers), c.prose) << c.name;
  }
}

// What follows a phrase can decide the result: "Reply to this email" counts when only punctuation
// or an offer of help comes after it, but not when it asks for the signed contract. Position
// matters too, as "feel free" counts at the start and not in mid-sentence.
TEST(IsBoilerplate, EachRuleAndItsNearMisses) {
  struct Case {
    std::string_view sentence;
    bool boilerplate;
  };
  const Case cases[] = {
      // Legal and unsubscribe footers.
      {"If you are not the intended recipient, please delete it.", true},
      {"This email and any attachments are confidential.", true},
      {"If you didn’t request this, you can ignore it.", true},  // U+2019 apostrophe
      {"If you didnt request this, you can ignore it.", true},
      {"You are receiving this because you signed up.", true},
      {"Manage your email preferences", true},
      // Offers of further help, only at the start.
      {"Should you require any further information, let me know.", true},
      {"— Feel free to reach out.", true},
      {"Don’t hesitate to call.", true},
      {"We can meet, feel free to pick a time", false},
      // Machine-sent notices.
      {"Please do not reply to this email.", true},
      {"This mailbox is not monitored.", true},
      {"This is an auto-generated message.", true},
      // Help desk: a desk or a ticket.
      {"Contact our support team for help.", true},
      {"Please open a support ticket.", true},
      {"Contact our sales people.", false},
      // Help desk: reply invitations with nothing after them.
      {"Just hit reply.", true},
      {"Hit reply", true},
      {"Reply to this email — , -", true},
      // Help desk: reply invitations that go on as an offer.
      {"Reply to this email — and let us know how it went", true},
      {"You can just reply to this email and someone will help", true},
      {"Reply to this email if you need anything", true},
      // Help desk: reply invitations that ask for something.
      {"Reply to this email with the signed contract", false},
      {"Please reply to this email with the form", false},
      // Links with little else.
      {"https://example.com/x here", true},
      {"www.example.com", true},
      {"mailto:ann@example.com or call", true},
      {"https://example.com/x see our plan", false},
      {"Details at example.com please", false},
      // Follow-us, terms and terms-apply lines.
      {"Follow us on Instagram", true},
      {"Connect with Acme on LinkedIn", true},
      {"Read our privacy policy", true},
      {"T&Cs apply.", true},
      {"Terms and conditions apply", true},
      {"We met on Twitter", false},
      // Ordinary requests.
      {"Can you send the contract by Friday?", false},
      {"", false},
      {"   Please do not reply to this email.   \n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_boilerplate(c.sentence), c.boilerplate) << c.sentence;
  }
}

TEST(SocialOrLegal, LooksAtTheTextAsGiven) {
  EXPECT_TRUE(social_or_legal("  Find us on TikTok!"));
  EXPECT_TRUE(social_or_legal("Review the full terms before buying"));
  EXPECT_FALSE(social_or_legal("Read the terms"));  // "the" needs "full"
  EXPECT_FALSE(social_or_legal("Follow up on Monday"));
}

TEST(Filters, HostileTextNeverThrows) {
  // Invalid UTF-8 is matched as no match, never as an error.
  const std::string invalid = "Keep \xc3 me\nClick here to unsubscribe \xff\n> quoted\nend";
  // Dropping quoted lines does not depend on the flag, so "> quoted" goes even here, while the
  // stray bytes of the kept lines come through unchanged.
  EXPECT_EQ(prose(invalid, false), "Keep \xc3 me\nClick here to unsubscribe \xff\nend");
  EXPECT_NO_THROW((void)prose(invalid, true));
  EXPECT_NO_THROW((void)is_boilerplate("\xff\xfe https://x.example \xc3"));

  // One enormous line full of near-misses of the bounded footer clauses.
  std::string huge;
  while (huge.size() < (1u << 18)) huge += "disclosure of this message, copying or use is not ";
  // The phrase is 50 bytes, so 5243 repeats make 262150. Ending on a word matters: a trailing
  // space would be trimmed and the comparison below would fail.
  huge += "allowed";
  // Comparing inside EXPECT_TRUE keeps a failure from printing both huge strings.
  EXPECT_TRUE(prose(huge, true) == huge);
  EXPECT_FALSE(is_boilerplate(huge));
  // A real clause at the very end must still be found, so a long text cannot simply be passed
  // over.
  EXPECT_TRUE(is_boilerplate(huge + ", and copying is strictly prohibited"));
}

}  // namespace
}  // namespace ovel::summarise
