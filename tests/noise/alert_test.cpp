/*
 * Runs sample mails through alert() and compares the kind of alert, or none, with the expected
 * one. The first test varies sender, subject and intent. The second holds those still and varies
 * the body text to show it has no influence. Each failure prints the row's reason or the text
 * used.
 */
#include "noise/alert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovel::noise {
namespace {

TEST(Alert, Table) {
  struct Case {
    const char* why;
    std::string from;
    // A missing subject and one of only whitespace are separate rows, and both must give no alert.
    std::optional<std::string> subject;
    std::optional<std::string> intent;
    std::optional<Alert> expected;
  };
  using enum Alert;
  constexpr std::nullopt_t none = std::nullopt;
  // Many rows come in near pairs that differ in one detail, so a changed rule shows up as one
  // named row. Reply and forward prefixes cancel a payment subject even from a billing address. An
  // intent of ask cancels it for ann but not for billing, and the capitalised Ask cancels nothing,
  // so that match is case sensitive. A new order with a discount is no alert. Marketplace senders
  // match on the domain or a subdomain: mail.upwork.com counts, notfiverr.com does not.
  const std::vector<Case> cases = {
      {"no subject", "billing@stripe.com", none, none, none},
      {"blank subject", "billing@stripe.com", " \t\n", none, none},
      {"calendar answer", "ann@acme.io", "Invitation: Payment failed review", none, none},
      {"automatic reply", "ann@acme.io", "Out of office: payment failed", none, none},
      {"reply", "billing@stripe.com", "Re: Your payment failed", none, none},
      {"forward without a space", "billing@stripe.com", "FWD:Your payment failed", none, none},
      {"German reply", "billing@stripe.com", "AW: Your payment failed", none, none},
      {"an ask from a person", "ann@acme.io", "Your payment failed", "ask", none},
      {"an ask from a machine", "billing@stripe.com", "Your payment failed", "ask", Payment},
      {"an ask label with a capital", "ann@acme.io", "Your payment failed", "Ask", Payment},
      {"failed payment", "ann@acme.io", "Your payment could not be processed", none, Payment},
      {"suspended account", "ann@acme.io", "Your account has been suspended", none, Payment},
      {"declined card", "ann@acme.io", "Card ending 4242 was declined", none, Payment},
      {"domain expiring", "ann@acme.io", "Your domain acme.io expires in 5 days", none, Expiry},
      {"certificate expiry", "ann@acme.io", "Expiration notice: SSL certificate", none, Expiry},
      {"domain renewed", "ann@acme.io", "Your domain acme.io has been renewed", none, none},
      {"build failed", "ci@acme.io", "Build failed for acme-web", none, FailedRun},
      {"bracketed project tag and Failed", "ci@acme.io", "[acme-web] Failed: nightly", none,
       FailedRun},
      {"failed deployment", "ci@acme.io", "Failed production deployment on main", none, FailedRun},
      {"new order with a number", "shop@acme.io", "Order #A-1042 was received", none, NewOrder},
      {"you got a sale", "shop@acme.io", "You've got a new sale!", none, NewOrder},
      {"shipping notice", "shop@acme.io", "Order #A-1042 has been shipped", none, none},
      {"the founder's own new order", "shop@acme.io", "Your new order has been placed", none, none},
      {"thank-you for an order", "shop@acme.io", "Thank you for your order: new order #88", none,
       none},
      {"promotional new order", "shop@acme.io", "New order? Save 20% today", none, none},
      {"new lead", "forms@acme.io", "New lead: Jane from Initech", none, Lead},
      {"quote request", "forms@acme.io", "Request for a quote from Initech", none, Lead},
      {"lead with a webinar", "forms@acme.io", "New lead webinar: grow your pipeline", none, none},
      {"marketplace message", "noreply@fiverr.com", "You have a new message from jane_d", none,
       Lead},
      {"marketplace subdomain", "noreply@mail.upwork.com", "Invitation to interview: Logo", none,
       Lead},
      {"same notice from elsewhere", "noreply@notfiverr.com", "You have a new message from jane",
       none, none},
      {"marketplace, ordinary notice", "noreply@fiverr.com", "Your weekly earnings", none, none},
      {"nothing actionable", "news@acme.io", "Our spring collection", none, none},
  };
  for (const Case& c : cases) {
    // The subject and intent are views into the strings held by the row, which outlives the mail.
    // The explicit optional type is needed because a string view and nullopt have no common type
    // in a conditional.
    const Mail mail{
        .from = c.from,
        .subject = c.subject ? std::optional<std::string_view>(*c.subject) : std::nullopt,
        .text = std::nullopt,
        .intent = c.intent ? std::optional<std::string_view>(*c.intent) : std::nullopt};
    EXPECT_EQ(alert(mail), c.expected) << c.why;
  }
}

TEST(Alert, NeverReadsTheText) {
  const std::string subject = "Weekly update";
  // Each text here would raise an alert as a subject, for example Build failed, yet the neutral
  // subject must still give none.
  for (std::string text : {"", "Your payment failed", "Build failed", "New lead: Jane"}) {
    EXPECT_EQ(alert(Mail{.from = "billing@stripe.com", .subject = subject, .text = text}),
              std::nullopt)
        << text;
  }
  const std::string failing = "Your payment failed";
  // The reverse direction: a reply prefix blocks an alert in the subject, but in the text it must
  // not cancel the payment alert.
  for (std::string text : {"", "Re: thanks", "Please ignore"}) {
    EXPECT_EQ(alert(Mail{.from = "billing@stripe.com", .subject = failing, .text = text}),
              Alert::Payment)
        << text;
  }
}

}  // namespace
}  // namespace ovel::noise
