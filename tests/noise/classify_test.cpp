/*
 * Feeds sample mails to classify and checks the class that comes back. The rows live in one table,
 * and view() turns a row into the Mail that classify takes. Many rows carry two signals that pull
 * different ways, so the table pins the order in which the rules apply as well as the rules
 * themselves. The sequential test and the threaded one walk the same table, the latter comparing
 * threads with a later sequential run. A separate test pins the text and the number that stand for
 * a class.
 */
#include "noise/classify.h"

#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace ovel::noise {
namespace {

// One mail and the class it must get. Subject, text and intent are optional because an absent part
// and an empty one are different inputs: the first row leaves them absent, the second passes empty
// strings, and both must come out Human.
struct Case {
  // Printed when the row fails, so it should name the property the row is there for.
  const char* why;
  std::string from;
  std::optional<std::string> subject;
  std::optional<std::string> text;
  std::optional<std::string> intent;
  Class expected;
};

// Builds the Mail without copying the optional parts: the lambda makes views into the strings of
// c. The row must therefore outlive any use of those views, which holds for rows of the static
// table in cases().
Mail view(const Case& c) {
  // The return type is spelled out because the two returns have different types, nullopt and
  // string_view, and a lambda cannot deduce one type from both.
  auto opt = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
    // An absent part stays absent instead of turning into an empty view, so rules see the
    // difference that the row describes.
    if (!s) return std::nullopt;
    return std::string_view(*s);
  };
  return Mail{
      .from = c.from, .subject = opt(c.subject), .text = opt(c.text), .intent = opt(c.intent)};
}

// The order of the rows has no effect on the result, but the groups follow the precedence of the
// rules. "Declined: Payment failed review" holds an alert word and still expects Calendar, while
// "Your payment failed" from the same sender expects Transactional. To pin a precedence, add a row
// in which both rules could fire.
const std::vector<Case>& cases() {
  using enum Class;
  // Built once, on the first call, and kept until the program ends. The returned reference and the
  // views made by view() stay valid for that reason; a plain local would leave them dangling.
  static const std::vector<Case> table = {
      {"nothing but a personal sender", "ann@acme.io", std::nullopt, std::nullopt, std::nullopt,
       Human},
      {"empty everything", "", "", "", "", Human},
      {"plain conversation", "ann@acme.io", "Lunch on Friday?", "Are you free?", std::nullopt,
       Human},

      // Calendar answers and automatic replies come before everything, alerts and
      // no-reply senders included.
      {"accepted invitation from a no-reply sender", "noreply@x.io", "Accepted: Sync", std::nullopt,
       std::nullopt, Calendar},
      {"declined, with an alert word", "ann@acme.io", "Declined: Payment failed review",
       std::nullopt, std::nullopt, Calendar},
      {"indented calendar answer", "ann@acme.io", "  Proposed new time : Sync", std::nullopt,
       std::nullopt, Calendar},
      {"calendar word not at the start", "ann@acme.io", "Re: Accepted: Sync", std::nullopt,
       std::nullopt, Human},
      {"auto-reply that quotes a payment failure", "ann@acme.io", "Automatic reply: payment failed",
       std::nullopt, std::nullopt, Notification},
      {"out of office", "ann@acme.io", "OUT OF OFFICE: back Monday", std::nullopt, std::nullopt,
       Notification},

      // Machine mail that needs the founder.
      {"failed payment alert", "ann@acme.io", "Your payment failed", std::nullopt, std::nullopt,
       Transactional},
      {"failed build alert under an emoji", "ci@acme.io", "🚨 Build failed on main", std::nullopt,
       std::nullopt, Transactional},
      {"needs action without an alert", "billing@stripe.com",
       "Action required: verify your identity", std::nullopt, std::nullopt, Transactional},
      {"quota", "ann@acme.io", "Storage quota exceeded", std::nullopt, std::nullopt, Transactional},
      {"delivery failure intent", "ann@acme.io", "Hello", std::nullopt, "delivery_failure",
       Transactional},
      {"security intent", "ann@acme.io", "Hello", std::nullopt, "security_alert", Transactional},
      {"expiry intent", "ann@acme.io", "Hello", std::nullopt, "service_expiry", Transactional},
      {"intent with a capital", "ann@acme.io", "Hello", std::nullopt, "Delivery_failure", Human},

      // Marketing: promotional subjects, pictographs, list footers.
      {"promotion", "ann@acme.io", "Last chance: 30% off everything", std::nullopt, std::nullopt,
       Marketing},
      {"a subject of only an emoji", "ann@acme.io", "🎉", std::nullopt, std::nullopt, Marketing},
      {"a dingbat", "ann@acme.io", "Big news ✨", std::nullopt, std::nullopt, Marketing},
      {"list footer in the text", "ann@acme.io", "Hello", "Thanks!\nManage your email preferences",
       std::nullopt, Marketing},
      {"list footer even in quoted history", "ann@acme.io", "Hello",
       "Sure.\n> You are receiving this email because you signed up", std::nullopt, Marketing},

      // Notification subjects and statements; a statement in a thread is conversation.
      {"shared document", "ann@acme.io", "Ann shared \"Q3 plan\" with you", std::nullopt,
       std::nullopt, Notification},
      {"digit count", "ann@acme.io", "3 items need your attention", std::nullopt, std::nullopt,
       Notification},
      {"account statement", "ann@acme.io", "Your account statement is ready", std::nullopt,
       std::nullopt, Notification},
      {"a person's reply about a statement", "ann@acme.io", "Re: Your account statement is ready",
       std::nullopt, std::nullopt, Human},
      {"reply behind a list tag", "ann@acme.io", "[finance] RE: Your account statement is ready",
       std::nullopt, std::nullopt, Human},
      {"bank layout with a bar", "ann@bank.example", "eAlert | Transfer to J. Doe", std::nullopt,
       std::nullopt, Notification},
      {"a forwarded statement from a role sender", "statements@bank.example",
       "Fwd: Your account statement is ready", std::nullopt, std::nullopt, Notification},

      // No-reply senders, and no-reply wording in the sender's own prose only.
      {"no-reply sender", "no-reply@acme.io", "Hello", std::nullopt, std::nullopt, Notification},
      {"no-reply sender beats an ask", "noreply@x.io", "Hello", std::nullopt, "ask", Notification},
      {"no-reply line in the sender's own prose", "ann@acme.io", "Hello",
       "Hi,\nPlease do not reply to this email.\nThanks", std::nullopt, Notification},
      {"no-reply line only in quoted history", "ann@acme.io", "Hello",
       "Thanks for the note.\n> Please do not reply to this email.", std::nullopt, Human},
      {"no-reply line below a reply header", "ann@acme.io", "Hello",
       "Sounds good.\nOn Mon, 3 Jun 2024, Bob wrote:\nPlease do not reply to this email.",
       std::nullopt, Human},
      {"no-reply line below the signature", "ann@acme.io", "Hello",
       "Sounds good.\n--\nPlease do not reply to this email.", std::nullopt, Human},

      // A separated role word decides before the intent; a role prefix only after it.
      {"company dot alerts", "acmecorp.alerts@x.io", "Hello", std::nullopt, std::nullopt,
       Notification},
      {"separated role word in any case, even for an ask", "Acme.Billing@x.io", "Hello",
       std::nullopt, "ask", Notification},
      {"ask shields from the role prefix", "notifications@x.io", "Hello", std::nullopt, "ask",
       Human},
      {"an intent with a capital shields nothing", "notifications@x.io", "Hello", std::nullopt,
       "Ask", Notification},
      {"intro", "team@acme.io", "Hello", std::nullopt, "intro", Human},
      {"noise intent", "ann@acme.io", "Hello", std::nullopt, "noise", Notification},
      {"automated intent", "ann@acme.io", "Hello", std::nullopt, "automated", Notification},
      {"lower-case role local part", "billing@acme.io", "Hello", std::nullopt, std::nullopt,
       Notification},
      {"role local part with a capital", "Billing@acme.io", "Hello", std::nullopt, std::nullopt,
       Human},
      {"short prefix before the role", "eu-billing@acme.io", "Hello", std::nullopt, std::nullopt,
       Notification},

      // Mailing hosts, by their first label, also only after the intent.
      {"mailing host", "ann@em.acme.io", "Hello", std::nullopt, std::nullopt, Notification},
      {"meeting shields from the mailing host", "ann@em.acme.io", "Hello", std::nullopt, "meeting",
       Human},
      {"mailing word not as the first label", "ann@acme.mail.io", "Hello", std::nullopt,
       std::nullopt, Human},

      // Bytes that are not UTF-8 do not switch the rules off.
      {"stray byte in the subject", "ann@acme.io", "Your payment failed \xff", std::nullopt,
       std::nullopt, Transactional},
      {"stray byte in the text", "ann@acme.io", "Hello",
       "caf\xe9\nPlease do not reply to this email.", std::nullopt, Notification},
  };
  return table;
}

TEST(Classify, FirstRuleThatFiresDecides) {
  // EXPECT lets the loop go on after a mismatch, so one run reports each row that a rule change
  // has moved.
  for (const Case& c : cases()) EXPECT_EQ(classify(view(c)), c.expected) << c.why;
}

// Pins the text and the number of the five classes listed here, so renaming or reordering the
// enumerators shows up as a failure.
TEST(Classify, ClassTextForms) {
  struct Form {
    Class c;
    std::string text;
    int number;
  };
  // The numbers are written out instead of being taken from the position in the list. A new
  // enumerator placed between Human and Transactional, for example, would push Transactional from
  // 1 to 2 and fail here.
  const std::vector<Form> forms = {{Class::Human, "human", 0},
                                   {Class::Transactional, "transactional", 1},
                                   {Class::Calendar, "calendar", 2},
                                   {Class::Notification, "notification", 3},
                                   {Class::Marketing, "marketing", 4}};
  for (const Form& f : forms) {
    EXPECT_EQ(as_str(f.c), f.text);
    EXPECT_EQ(static_cast<int>(f.c), f.number);
    // Closes the round trip: the text that as_str gives must parse back to the same class. A
    // nullopt would not equal the class, so a failed parse is caught too.
    EXPECT_EQ(parse_class(f.text), f.c);
  }
  // Parsing neither folds case nor trims, and the empty text has no default class: these inputs
  // give nullopt.
  EXPECT_EQ(parse_class("Human"), std::nullopt);
  EXPECT_EQ(parse_class(" human"), std::nullopt);
  EXPECT_EQ(parse_class(""), std::nullopt);
}

// Many threads classify at once, the first of them while the patterns are
// still being compiled; every thread must see what one thread sees alone.
TEST(Classify, ConcurrentFirstUseGivesTheSameClasses) {
  constexpr int kThreads = 8;
  const auto& table = cases();
  // One inner vector per thread, all created before the threads start. A thread appends to its own
  // element only and the outer vector never grows, so no lock is needed.
  std::vector<std::vector<Class>> seen(kThreads);
  // Holds the threads back until all eight have arrived, so that their first calls overlap. The
  // count must equal the number of threads started; with fewer, arrive_and_wait would block for
  // good.
  std::barrier start(kThreads);
  {
    // A jthread joins in its destructor, so the end of this block waits for the threads. Reading
    // seen is free of races only after that point.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop goes on changing it while the threads run. The
      // rest is captured by reference and outlives the block.
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int round = 0; round < 20; ++round) {
          // Appends round by round and in table order, the same order as the sequential run below,
          // so the two vectors can be compared element by element.
          for (const Case& c : table) seen[t].push_back(classify(view(c)));
        }
      });
    }
  }
  // Computed after the threads have joined, so that within this test the first calls to classify
  // come from the threads. Moving it up would warm up classify on a single thread first.
  std::vector<Class> alone;
  for (int round = 0; round < 20; ++round) {
    for (const Case& c : table) alone.push_back(classify(view(c)));
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], alone) << "thread " << t;
}

}  // namespace
}  // namespace ovel::noise
