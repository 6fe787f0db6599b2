// Answers about what one person, or anyone at one domain, sent, and the
// founder's latest message in a thread with a person.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "answers_fixture.h"

namespace ovel::answers::testing {
namespace {

// Fills a small mailbox, asks a question in plain words and compares the answer's text, summary
// and sources, often character for character. SetUp registers the founder's mailbox as synced at
// the fixed clock, and a test then adds mail with put or from_sam before it calls answer. Mail
// times are stored in UTC while the expected texts show local time one hour ahead, so 08:00Z reads
// as 09:00. After fresh_store a test registers the mailbox again, because the expected footers
// name its sync time.
constexpr std::string_view kNote =
    "_Read off the threads — sent mail in this index carries no recipients, so \"to\" means \"in a thread they wrote "
    "in\"._";

class SenderAnswersTest : public AnswersTest {
 protected:
  void SetUp() override {
    AnswersTest::SetUp();
    // Syncing at kNow is what makes the "last synced today 10:00" in counted() come true.
    mailbox("acct-a", "me@founder.test", std::string(kNow));
  }
  // Takes the number with its noun, such as "1 message", so the caller picks singular or plural.
  // The number is the whole mailbox, not the matches: the domain test has 7 matches over 8
  // messages.
  static std::string counted(std::string_view messages) {
    return fmt::format("_Counted over {} in your mailbox, last synced today 10:00._", messages);
  }
  // `n` messages from `from` as Sam Lee, one an hour back from today 08:00 UTC.
  void from_sam(int n, std::string from = "sam@northwind.test", bool read = true, int first = 0) {
    put_many(n, [&](int i) {
      // `first` shifts the hour as well as the number in id and subject, so a second call can
      // carry on from the first: 7 messages, then 5 with first = 7, give k from 0 to 11 with no
      // hour used twice.
      const int k = first + i;
      return Mail{.id = fmt::format("{}-{:02}", from, k), .from = from, .name = "Sam Lee",
                  .at = text::iso_millis(at("2025-03-12T08:00:00.000Z") - std::chrono::hours(k)),
                  .subject = fmt::format("Update {}", k), .read = read};
    });
  }
};

TEST_F(SenderAnswersTest, TwoAddressesOfOnePersonAreCountedTogether) {
  from_sam(7, "sam@northwind.test", true, 0);
  from_sam(5, "s.lee@northwind.test", true, 7);
  LocalAnswer a = answer("how many emails from sam lee");
  EXPECT_EQ(a.kind, "count_from");
  std::string expected = "**12 messages** from **Sam Lee** (sam@northwind.test, s.lee@northwind.test).\n\n";
  // k = 0 is 08:00Z, shown as 09:00; k = 9 is 23:00Z the day before, shown as 00:00 and so still
  // "today". The tenth line gets no newline because the text after the list brings its own.
  for (int k = 0; k < 10; ++k)
    expected += fmt::format("- **Update {}** — Sam Lee, today {:02}:00{}", k, 9 - k, k == 9 ? "" : "\n");
  expected += "\n\n…and 2 more.\n\n" + counted("12 messages");
  EXPECT_EQ(a.text, expected);
  EXPECT_EQ(a.summary, "from sam@northwind.test, s.lee@northwind.test: 12");
  ASSERT_EQ(a.sources.size(), 10u);
  // Index 7 is the newest message from the second address, so the list is merged by time and the
  // ids show which address wrote.
  EXPECT_EQ(a.sources[7].id, "s.lee@northwind.test-07");
}

TEST_F(SenderAnswersTest, ManyMessagesShowOnlyTheMostRecentUnlessUnread) {
  from_sam(31);
  LocalAnswer a = answer("how many emails from sam");
  // With 31 matches a plain count names just the newest one, where 12 matches were listed. The
  // sources still carry ten.
  EXPECT_EQ(a.text, "**31 messages** from **Sam Lee** (sam@northwind.test).\n\n"
                    "Most recent: **Update 0** — Sam Lee, today 09:00\n\n" +
                        counted("31 messages"));
  EXPECT_EQ(a.sources.size(), 10u);

  fresh_store("unread");
  mailbox("acct-a", "me@founder.test", std::string(kNow));
  from_sam(31, "sam@northwind.test", false);
  // The same 31 messages are listed when the question is about unread mail: ten lines, then 31 -
  // 10 = 21 more.
  LocalAnswer unread = answer("unread emails from sam");
  EXPECT_EQ(unread.kind, "unread_from");
  EXPECT_TRUE(unread.text.starts_with("**31 messages** unread from **Sam Lee** (sam@northwind.test).\n\n- **Update 0**"))
      << unread.text;
  EXPECT_NE(unread.text.find("\n\n…and 21 more.\n\n"), std::string::npos) << unread.text;
  EXPECT_EQ(unread.summary, "unread from sam@northwind.test: 31");
}

TEST_F(SenderAnswersTest, NoMailFromAKnownPersonSaysSinceWhen) {
  put({{.id = "old", .name = "Sam Lee", .at = "2025-03-01T08:00:00.000Z"},
       {.id = "imap:acct-a:INBOX:7:1", .from = "ann@else.test", .read = false}});
  // The clock stands at Wednesday 12 Mar, so "this week" runs Monday to Sunday and includes days
  // still to come.
  LocalAnswer week = answer("how many emails from sam this week");
  EXPECT_EQ(week.text, "No mail from **Sam Lee** (sam@northwind.test) from 10 Mar to 16 Mar in the index since 1 Mar.\n\n" +
                           counted("2 messages"));
  EXPECT_EQ(week.summary, "from sam@northwind.test from 10 Mar to 16 Mar: none");
  EXPECT_EQ(answer("has sam emailed me this week").text, week.text);

  // The IMAP note appears although the unread IMAP row is Ann's: it depends on what the index
  // holds, not on the person asked about.
  LocalAnswer unread = answer("unread emails from sam");
  EXPECT_EQ(unread.text, "No unread mail from **Sam Lee** (sam@northwind.test) in the index since 1 Mar.\n\n" +
                             counted("2 messages") +
                             "\n\nNote: IMAP rows without a read flag are counted as unread, so a real unread count "
                             "can only be lower.");
  EXPECT_EQ(unread.summary, "unread from sam@northwind.test: none");
}

TEST_F(SenderAnswersTest, TheLastMessageIsQuotedAndDated) {
  std::string snippet;
  // Each "é" takes two bytes in UTF-8, so a cut made by bytes would give a shorter quote than the
  // one expected below.
  for (int i = 0; i < 300; ++i) snippet += "é";
  put({{.id = "new", .name = "Sam Lee", .at = "2025-03-12T08:00:00.000Z", .subject = "Plans",
        .snippet = "  " + snippet},
       {.id = "older", .name = "Sam Lee", .at = "2025-03-11T08:00:00.000Z"}});
  LocalAnswer a = answer("when did sam last email me");
  std::string quoted;
  // The two leading spaces are trimmed before the cut, and 220 of the 300 characters remain, with
  // no ellipsis.
  for (int i = 0; i < 220; ++i) quoted += "é";
  EXPECT_EQ(a.text, "**Sam Lee** last emailed you **today 09:00** — \"Plans\" (0 days ago).\n\n> " + quoted +
                        "\n\n2 messages from them in total.\n\n" + counted("2 messages"));
  EXPECT_EQ(a.summary, "last from sam@northwind.test: 2025-03-12T08:00:00.000Z \"Plans\"");
  EXPECT_EQ(a.sources, (std::vector<Source>{{"message", "new", "Plans", std::string("2025-03-12T08:00:00.000Z")}}));

  fresh_store("yesterday");
  mailbox("acct-a", "me@founder.test", std::string(kNow));
  // A subject of blanks reads as "(no subject)", and a snippet of blanks leaves out the quote
  // block altogether.
  put({{.id = "older", .name = "Sam Lee", .at = "2025-03-11T08:00:00.000Z", .subject = " ", .snippet = "   "}});
  EXPECT_EQ(answer("when did sam last email me").text,
            "**Sam Lee** last emailed you **yesterday 09:00** — \"(no subject)\" (1 day ago).\n\n1 message from them "
            "in total.\n\n" +
                counted("1 message"));
}

TEST_F(SenderAnswersTest, ADomainIsListedUpToTenMessagesAndCountedBeyond) {
  const auto at_acme = [](int n) {
    std::vector<Mail> mails;
    // Senders rotate through p0 to p2 and days through 1 to 9 Mar, so A6 is from p0 on 7 Mar. From
    // i = 9 the days start again at 1 Mar.
    for (int i = 0; i < n; ++i)
      mails.push_back({.id = fmt::format("acme{:02}", i), .from = fmt::format("p{}@acme.test", i % 3),
                       .at = fmt::format("2025-03-0{}T08:00:00.000Z", 1 + i % 9), .subject = fmt::format("A{}", i)});
    // A subdomain is not the domain: this message raises the mailbox total to 8 but not the 7
    // matches.
    mails.push_back({.id = "sub", .from = "x@mail.acme.test"});
    return mails;
  };
  put(at_acme(7));
  LocalAnswer seven = answer("how many emails from anyone at acme.test");
  EXPECT_EQ(seven.kind, "count_from_domain");
  EXPECT_TRUE(seven.text.starts_with("**7 messages** from people at **acme.test**.\n\n- **A6** — p0@acme.test, 7 Mar\n"))
      << seven.text;
  EXPECT_NE(seven.text.find("- **A0** — p0@acme.test, 1 Mar\n\n_Counted over 8 messages"), std::string::npos)
      << seven.text;
  EXPECT_EQ(seven.summary, "from @acme.test: 7");

  // An Overdue range adds its word to the text and summary but drops no message here: all 7 still
  // count.
  LocalAnswer overdue = run(intent::FromDomain{"acme.test", intent::DayRange(when::Overdue{})});
  EXPECT_TRUE(overdue.text.starts_with("**7 messages** from people at **acme.test** overdue.\n\n- **A6**")) << overdue.text;
  EXPECT_EQ(overdue.summary, "from @acme.test overdue: 7");
  auto none = execute::execute(store(), intent::CountFrom{{intent::Who::Form::Name, "p0"}, intent::DayRange(when::Overdue{})}, at(kNow),
                               zone());
  // Two layers are checked: execution did not fail, yet it holds no answer. The first must be
  // asserted before the second is read.
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);

  fresh_store("eleven");
  mailbox("acct-a", "me@founder.test", std::string(kNow));
  put(at_acme(11));
  LocalAnswer eleven = answer("how many emails from people at acme.test");
  // Eleven matches pass the limit, so the count stands without a list, though ten sources are
  // kept. A request to show them, below, does list ten and reports one more.
  EXPECT_EQ(eleven.text, "**11 messages** from people at **acme.test**.\n\n" + counted("12 messages"));
  EXPECT_EQ(eleven.sources.size(), 10u);
  LocalAnswer listed = answer("show me anything from anyone at acme.test");
  EXPECT_EQ(listed.kind, "from_domain");
  EXPECT_NE(listed.text.find("…and 1 more."), std::string::npos) << listed.text;
  EXPECT_EQ(answer("how many emails from people at nowhere.test").text,
            "Nothing from anyone at **nowhere.test** in the index.\n\n" + counted("12 messages"));
}

TEST_F(SenderAnswersTest, TheFoundersLastMessageInAThreadWithThem) {
  // r1 is put before the older r0, so picking the last row added instead of the latest date would
  // give 9 Mar.
  put({{.id = "s1", .name = "Sam Lee", .at = "2025-03-09T08:00:00.000Z", .subject = "Plans", .thread = "t1"},
       {.id = "r1", .from = "me@founder.test", .at = "2025-03-10T08:00:00.000Z", .subject = "Re: Plans",
        .thread = "t1", .direction = "out"},
       {.id = "r0", .from = "me@founder.test", .at = "2025-03-09T09:00:00.000Z", .subject = "Re: Plans",
        .thread = "t1", .direction = "out"},
       {.id = "a1", .from = "ann@else.test", .name = "Ann", .thread = "t2"}});
  LocalAnswer sam = answer("when did i last email sam");
  EXPECT_EQ(sam.kind, "last_to");
  EXPECT_EQ(sam.text, "You last wrote in a thread with **Sam Lee** on **10 Mar** — \"Re: Plans\" (2 days ago).\n\n" +
                          std::string(kNote) + "\n\n" + counted("4 messages"));
  EXPECT_EQ(sam.summary, "last to sam@northwind.test: 2025-03-10T08:00:00.000Z \"Re: Plans\"");
  EXPECT_EQ(sam.sources.size(), 1u);
  LocalAnswer ann = answer("when did i last email ann");
  // Ann's thread has no message from the founder, so there is nothing to cite and the sources stay
  // empty.
  EXPECT_EQ(ann.text, "No message from you in any thread with **Ann** (ann@else.test).\n\n" + std::string(kNote) +
                          "\n\n" + counted("4 messages"));
  EXPECT_EQ(ann.summary, "last to ann@else.test: none");
  EXPECT_TRUE(ann.sources.empty());
}

}  // namespace
}  // namespace ovel::answers::testing
