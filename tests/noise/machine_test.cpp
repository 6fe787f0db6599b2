#include "noise/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovel::noise {
namespace {

TEST(MachineSender, Table) {
  struct Case {
    std::string address;
    bool machine;
  };
  const std::vector<Case> cases = {
      {"ann@acme.io", false},
      {"", false},
      // Plus-tagged: a role base takes any tag; a personal base needs a machine tag.
      {"support+anything@acme.io", true},
      {"Support+x@acme.io", true},
      {"failed-payments+q3@acme.io", true},
      {"ann+20240601@gmail.com", true},
      {"ann+deadbeefcafe@gmail.com", true},
      {"ann+inv_77@gmail.com", true},
      {"ann+CUS-12@gmail.com", true},
      {"ann+inv77@gmail.com", false},
      {"ann+myinv_77@gmail.com", false},
      {"ann+news@gmail.com", false},
      {"ann+123@gmail.com", false},
      // No-reply anywhere in the address.
      {"noreply@acme.io", true},
      {"Do-Not-Reply@acme.io", true},
      {"ann@noreply.acme.io", true},
      // Role prefixes are recognised in lower case only.
      {"billing@acme.io", true},
      {"Billing@acme.io", false},
      {"eu-billing@acme.io", true},
      {"mailer-daemon@acme.io", true},
      {"teamwork@acme.io", false},
      // Mailing hosts, by their first label.
      {"Billing@mail.acme.io", true},
      {"ann@EM.acme.io", true},
      {"ann@acme.mail.io", false},
      // A separated role word, in any case.
      {"acmecorp.alerts@x.io", true},
      {"ACMECORP.ALERTS@x.io", true},
      {"acmecorp.alertsystem@x.io", false},
      {"acmecorpalerts@x.io", false},
      // Without an at sign there is no host to judge.
      {"mail.acme.io", false},
      {"billing", true},
      // The marketplaces and their subdomains, and nothing that only ends alike.
      {"jane@fiverr.com", true},
      {"jane@FIVERR.COM", true},
      {"jane@eu.upwork.com", true},
      {"jane@notfiverr.com", false},
      {"jane@fiverr.com.evil.io", false},
  };
  for (const Case& c : cases) EXPECT_EQ(machine_sender(c.address), c.machine) << c.address;
}

TEST(PlusTaggedRole, OnlyTheTagOrTheBaseDecides) {
  EXPECT_FALSE(plus_tagged_role("support"));  // no tag at all
  EXPECT_TRUE(plus_tagged_role("Billing+x"));
  EXPECT_TRUE(plus_tagged_role("ann+ref-9"));
  EXPECT_TRUE(plus_tagged_role("ann+a+9999"));  // split at the first plus sign
  EXPECT_FALSE(plus_tagged_role("ann+"));
  EXPECT_FALSE(plus_tagged_role("+tag"));
  EXPECT_FALSE(plus_tagged_role("supporter+x"));  // a base is a whole role name
}

TEST(DeclaresNoReply, SenderOrOwnProse) {
  struct Case {
    const char* why;
    std::string from;
    std::optional<std::string> text;
    bool says;
  };
  const std::vector<Case> cases = {
      {"no-reply sender without a text", "noreply@acme.io", std::nullopt, true},
      {"ordinary sender without a text", "ann@acme.io", std::nullopt, false},
      {"ordinary sender with an empty text", "ann@acme.io", "", false},
      {"typewriter apostrophe", "ann@acme.io", "Please don't reply to this email.", true},
      {"curly apostrophe", "ann@acme.io", "Please don\u2019t reply to this email.", true},
      {"kindly, at the very end", "ann@acme.io", "Thanks.\nKindly do not respond", true},
      {"generated message", "ann@acme.io", "This is an automatically generated message.", true},
      {"unmonitored mailbox", "ann@acme.io", "This mailbox is not monitored.", true},
      {"a polite request to reply", "ann@acme.io", "Please reply by Friday.", false},
      {"only in quoted history", "ann@acme.io",
       "Happy to help.\n> Please do not reply to this email.", false},
      {"only in a forwarded part", "ann@acme.io",
       "FYI\n---------- Forwarded message ---------\nPlease do not reply to this email.", false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> text =
        c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    EXPECT_EQ(declares_no_reply(c.from, text), c.says) << c.why;
  }
}

}  // namespace
}  // namespace ovel::noise
