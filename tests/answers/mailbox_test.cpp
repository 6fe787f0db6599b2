// Answers about the mailbox as a whole, in the exact Markdown the chat shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "answers_fixture.h"

namespace ovel::answers::testing {
namespace {

// The 10:00 is the test clock, 09:00 UTC, in local time. It matches because SetUp() syncs the
// mailbox at that same moment; change one and the other must follow.
constexpr std::string_view kCounted = "_Counted over {} in your mailbox, last synced today 10:00._";

class MailboxAnswersTest : public AnswersTest {
 protected:
  void SetUp() override {
    AnswersTest::SetUp();
    mailbox("acct-a", "me@founder.test", std::string(kNow));
  }
  // Takes the worded count, such as "1 message", so each test spells out the singular or plural it
  // expects instead of computing it the way the code under test does.
  static std::string counted(std::string_view messages) { return fmt::format(kCounted, messages); }
};

// Built on the base fixture on purpose for its state: MailboxAnswersTest would add a synced
// mailbox, and the sentence that none has synced would not fit. The three questions share text and
// summary and differ in their kind, and no counting line is added.
TEST_F(AnswersTest, AnEmptyIndexSaysSoForSizeSpanAndNewest) {
  struct Case {
    std::string_view question, kind;
  } cases[] = {
      {"how big is my inbox", "mailbox_size"},
      {"how far back does my mail go", "mailbox_span"},
      {"what was the latest email i got", "newest"},
  };
  for (const auto& c : cases) {
    LocalAnswer a = answer(c.question);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.text, "Nothing is indexed yet — no mailbox has synced on this device.");
    EXPECT_EQ(a.summary, "mailbox: empty");
    EXPECT_TRUE(a.sources.empty());
  }
}

TEST_F(MailboxAnswersTest, OneMessageIsOneMessageInOneConversation) {
  // 08:00 UTC is 09:00 in Berlin. As the sole message it is both the oldest and the newest, so
  // both ends of each range show the same time.
  put({{.id = "m1", .name = "Sam Lee", .at = "2025-03-12T08:00:00.000Z", .subject = "Hi"}});
  LocalAnswer size = answer("how big is my inbox");
  EXPECT_EQ(size.text, "**1 message** in your index, from today 09:00 to today 09:00, in 1 conversation.\n\n" +
                           counted("1 message"));
  // The summary keeps the plural word even for 1, unlike the text shown to the founder.
  EXPECT_EQ(size.summary, "mailbox: 1 messages, 1 chains");
  LocalAnswer span = answer("how far back does my mail go");
  // The span is the distance between the first and last message, so a single message gives 0 days
  // and not 1.
  EXPECT_EQ(span.text, "Your mail goes back to **today 09:00**; the newest message is from today 09:00. That is 1 "
                       "message across 0 days.\n\n" +
                           counted("1 message"));
  EXPECT_EQ(span.summary, "mail spans 2025-03-12 to 2025-03-12");
  LocalAnswer newest = answer("what was the latest email i got");
  EXPECT_EQ(newest.text, "The newest message is **Hi** from Sam Lee, today 09:00.\n\nBefore it:\n\n\n" +
                             counted("1 message"));
  // The summary keeps the sender's address and the stored UTC time, where the text uses the name
  // and the local time.
  EXPECT_EQ(newest.summary, "newest: \"Hi\" from sam@northwind.test at 2025-03-12T08:00:00.000Z");
}

TEST_F(MailboxAnswersTest, ReceivedListsTenAndCountsTheRest) {
  // The index grows with time: i / 6 gives the hour and (i % 6) * 10 the minutes, so in11 arrives
  // at 01:50 UTC and is the newest.
  put_many(12, [](int i) {
    return Mail{.id = fmt::format("in{:02}", i), .from = fmt::format("p{}@example.test", i),
                .at = fmt::format("2025-03-12T0{}:{:02}:00.000Z", i / 6, (i % 6) * 10),
                .subject = fmt::format("Note {}", i)};
  });
  // A sent message, a draft and one from 1 March must not count as received today. They do belong
  // to the index, which is why the counting line says 12 + 3 = 15.
  put({{.id = "out", .from = "me@founder.test", .direction = "out"},
       {.id = "draft", .from = "me@founder.test", .direction = "draft"},
       {.id = "old", .at = "2025-03-01T08:00:00.000Z"}});
  LocalAnswer a = answer("how many emails did i get today");
  std::string expected = "**12 messages** came in today.\n\n";
  // Newest first, ten lines from 11 down to 2. The added 1 in the hour is Berlin's winter offset,
  // so Note 11 shows 02:50. The last line has no line break of its own because the remainder
  // begins with two.
  for (int i = 11; i >= 2; --i)
    expected += fmt::format("- **Note {}** — p{}@example.test, today {:02}:{:02}{}", i, i, 1 + i / 6, (i % 6) * 10,
                            i == 2 ? "" : "\n");
  expected += "\n\n…and 2 more.\n\n" + counted("15 messages");
  EXPECT_EQ(a.text, expected);
  EXPECT_EQ(a.summary, "received today: 12");
  ASSERT_EQ(a.sources.size(), 10u);
  EXPECT_EQ(a.sources.front().id, "in11");

  LocalAnswer none = answer("how many emails did i get on monday");
  // The clock is at Wednesday the 12th, so a bare "monday" means the one just past, the 10th.
  EXPECT_EQ(none.text, "No mail came in on Monday 10 March.\n\n" + counted("15 messages"));
  // Last week is the full Monday to Sunday before the current week. The message of 1 March is
  // older than that and does not count.
  EXPECT_EQ(answer("how many emails did i get last week").summary, "received from 3 Mar to 9 Mar: none");
}

TEST_F(MailboxAnswersTest, DistinctAndTopSendersLeaveTheFounderOut) {
  // Each row tests one rule: Ana's address in two spellings, Bo writing before this week, a
  // newsletter, and the founder's own address in capitals without an outgoing direction, so that
  // the address alone has to rule it out.
  put({{.id = "a1", .from = "Ana@Example.test", .name = "Ana", .at = "2025-03-11T08:00:00.000Z"},
       {.id = "a2", .from = "ana@example.test", .name = "Ana", .at = "2025-03-10T08:00:00.000Z"},
       {.id = "b1", .from = "bo@example.test", .at = "2025-03-04T08:00:00.000Z", .noise = "human"},
       {.id = "n1", .from = "news@shop.test", .at = "2025-03-11T09:00:00.000Z", .noise = "marketing"},
       {.id = "me", .from = "ME@founder.test", .at = "2025-03-11T10:00:00.000Z"}});
  LocalAnswer distinct = answer("how many people emailed me this week");
  // This week runs from Monday to the coming Sunday, past the present day. The two senders are
  // Ana, merged across spellings, and the newsletter, which this count does not filter out.
  EXPECT_EQ(distinct.text, "**2 different people** wrote to you from 10 Mar to 16 Mar.\n\n" + counted("5 messages"));
  EXPECT_EQ(distinct.summary, "distinct senders from 10 Mar to 16 Mar: 2");

  LocalAnswer top = answer("who emails me most");
  // The ranking, unlike the count of distinct senders, drops the newsletter. Ana's messages have
  // no class yet and still count as a person's. Her last one, 08:00 UTC on the 11th, reads as
  // yesterday 09:00.
  EXPECT_EQ(top.text, "**Ana** writes to you most, with 2 messages.\n\n"
                      "- **Ana** — 2 messages, last yesterday 09:00\n"
                      "- **bo@example.test** — 1 message, last 4 Mar\n\n"
                      "_People only — newsletters, notifications and receipts are left out._\n\n" +
                          counted("5 messages"));
  EXPECT_EQ(top.summary, "top sender: ana@example.test (2)");
  LocalAnswer last_week = answer("who emailed me most last week");
  // Bo's message of 4 March is the one person's mail inside 3 to 9 March, so the window changes
  // the winner and not just the numbers.
  EXPECT_TRUE(last_week.text.starts_with("**bo@example.test** writes to you most from 3 Mar to 9 Mar, with 1 message."))
      << last_week.text;
  EXPECT_EQ(last_week.summary, "top sender from 3 Mar to 9 Mar: bo@example.test (1)");
  // A month covers its whole calendar range, up to the 31st, although the clock is at the 12th.
  EXPECT_EQ(answer("who emails me the most this month").summary, "top sender from 1 Mar to 31 Mar: ana@example.test (2)");
}

TEST_F(MailboxAnswersTest, AttachmentsForEveryoneAndForOnePerson) {
  // Odd files come from one address and even ones from another, with the same name and domain, so
  // they must be taken as a single person. The day is 1 + i / 2 and the hour 8 + i, which makes
  // File 12, on 7 March, the newest.
  put_many(13, [](int i) {
    return Mail{.id = fmt::format("x{:02}", i), .from = i % 2 ? "sam@northwind.test" : "s.lee@northwind.test",
                .name = "Sam Lee", .at = fmt::format("2025-03-0{}T{:02}:00:00.000Z", 1 + i / 2, 8 + i),
                .subject = fmt::format("File {}", i), .attachments = true};
  });
  // One row from Sam carries no attachment and one attachment comes from someone else. The first
  // must stay out of both answers, the second out of Sam's.
  put({{.id = "plain", .from = "sam@northwind.test", .name = "Sam Lee"},
       {.id = "other", .from = "ann@else.test", .at = "2025-02-01T08:00:00.000Z", .attachments = true}});

  LocalAnswer all = answer("how many emails have attachments");
  // 13 from Sam and 1 from Ann make 14. With ten listed, 4 remain.
  EXPECT_TRUE(all.text.starts_with("**14 messages** with attachments.\n\n- **File 12** — Sam Lee, 7 Mar\n")) << all.text;
  EXPECT_NE(all.text.find("\n\n…and 4 more.\n\n_Filenames are not indexed, so this is the messages that carry "
                          "them; open one to see the files._\n\n"),
            std::string::npos)
      << all.text;
  EXPECT_EQ(all.summary, "attachments: 14");

  LocalAnswer from = answer("files sam lee sent me");
  EXPECT_EQ(from.kind, "attachments_from");
  // Both of Sam's addresses feed this answer. Had the name resolved to one of them alone, the
  // total would be 6 or 7 instead of 13.
  EXPECT_TRUE(from.text.starts_with("**13 messages** with attachments from Sam Lee.\n\n")) << from.text;
  EXPECT_NE(from.text.find("…and 3 more."), std::string::npos);
  EXPECT_EQ(from.summary, "attachments from Sam Lee: 13");
  ASSERT_EQ(from.sources.size(), 10u);
  std::vector<std::string> ids;
  for (const Source& s : from.sources) ids.push_back(s.id);
  // Ids in falling order show that mail from the two addresses is merged by time and not listed
  // address by address.
  EXPECT_EQ(ids, (std::vector<std::string>{"x12", "x11", "x10", "x09", "x08", "x07", "x06", "x05", "x04", "x03"}));

  // A question about PDFs is answered for attachments of any sort, since file names are not
  // indexed. The newest file is from 7 March, before this week began.
  EXPECT_EQ(answer("what pdfs did i get this week").text,
            "No messages with attachments from 10 Mar to 16 Mar in the index.\n\n" + counted("15 messages"));
}

TEST_F(MailboxAnswersTest, UnreadCountsAndTheUnflaggedImapNote) {
  // Three unread rows have ids in the IMAP form and two do not; h3 relies on the default, which is
  // read.
  put({{.id = "imap:acct-a:INBOX:1:1", .read = false},
       {.id = "imap:acct-a:INBOX:1:2", .read = false},
       {.id = "imap:acct-a:INBOX:1:3", .read = false},
       {.id = "h1", .subject = std::nullopt, .read = false},
       {.id = "h2", .read = false},
       {.id = "h3"}});
  LocalAnswer a = answer("how many unread");
  // The headline keeps all 5 unread rows. The note then takes out the IMAP ones, 5 - 3 = 2,
  // because an unset flag there can't be told from a message that was never opened.
  EXPECT_EQ(a.text, "**5** unread.\n\n" + counted("6 messages") +
                        "\n\nNote: 3 of these are IMAP rows that never carried a read flag, so they read as unread "
                        "whether or not you opened them. Without those: **2**.");
  EXPECT_EQ(a.summary, "unread: 5");
  // A "how many" question gets a number and no list, so there is nothing to cite. Asking to be
  // shown the mail, as in the next test, brings the sources.
  EXPECT_TRUE(a.sources.empty());
}

TEST_F(MailboxAnswersTest, NothingUnreadAndALongUnreadList) {
  put({{.id = "r1"}, {.id = "r2"}});
  // Zero unread is worded with the size of the index, so it can't be confused with an index that
  // holds nothing.
  EXPECT_EQ(answer("how many unread").text, "Nothing unread — all 2 messages in the index are read.\n\n" +
                                                counted("2 messages"));
  // Five messages a day from 1 to 5 March, with the minute rising with i, so the newest are on the
  // 5th.
  put_many(25, [](int i) {
    return Mail{.id = fmt::format("u{:02}", i), .at = fmt::format("2025-03-0{}T08:{:02}:00.000Z", 1 + i / 5, i),
                .read = false};
  });
  LocalAnswer list = answer("show me my unread mail");
  EXPECT_TRUE(list.text.starts_with("**25** unread.\n\n- **Hello** — sam@northwind.test, 5 Mar\n")) << list.text;
  // 25 in total less the ten listed leaves 15, and the sources stop at the same ten.
  EXPECT_NE(list.text.find("\n\n…and 15 more.\n\n"), std::string::npos) << list.text;
  EXPECT_EQ(list.sources.size(), 10u);
}

TEST_F(MailboxAnswersTest, StarredListsTenWithoutARemainder) {
  // The newest of the fourteen, i = 13, falls on day 1 + 13 / 5 = 3 and has no subject. It
  // therefore heads the list and tests the placeholder there.
  put_many(14, [](int i) {
    return Mail{.id = fmt::format("s{:02}", i), .at = fmt::format("2025-03-0{}T08:{:02}:00.000Z", 1 + i / 5, i),
                .subject = i == 13 ? std::optional<std::string>() : fmt::format("Star {}", i), .starred = true};
  });
  put({{.id = "plain"}});
  LocalAnswer a = answer("which emails have i starred");
  EXPECT_TRUE(a.text.starts_with("**14** starred.\n\n- **(no subject)** — sam@northwind.test, 3 Mar\n- **Star 12**"))
      << a.text;
  // The total in the first line is the sole hint that four more exist: this answer, unlike the
  // others that list ten, adds no remainder.
  EXPECT_EQ(a.text.find("more."), std::string::npos);
  EXPECT_EQ(a.summary, "starred: 14");
  ASSERT_EQ(a.sources.size(), 10u);
  // The placeholder serves as the label of the source too, so a link to a message without a
  // subject still has words to show.
  EXPECT_EQ(a.sources.front(), (Source{"message", "s13", "(no subject)", std::string("2025-03-03T08:13:00.000Z")}));
}

TEST_F(MailboxAnswersTest, TheClassSplitInWholePercentages) {
  std::vector<Mail> mails;
  // An empty class name is turned into an unset one, which stands for mail the classifier has not
  // reached. Those rows get ids beginning with "none" so that they stay unique.
  const auto add = [&](std::string_view noise, int n) {
    for (int i = 0; i < n; ++i)
      mails.push_back({.id = fmt::format("{}{}", noise.empty() ? "none" : noise, i),
                       .noise = noise.empty() ? std::optional<std::string>() : std::string(noise)});
  };
  // Added out of size order, so that the expected 60, 30, 10 proves the answer sorts by count and
  // does not follow the order of storage.
  add("notification", 10);
  add("human", 60);
  add("marketing", 30);
  add("", 20);
  put(mails);
  LocalAnswer all = answer("what kind of mail do i get");
  // Percentages are taken of the 100 classified messages, not of all 120: people are 60%, where
  // the full index would give 50%. The 20 left out are named, and the counting line still covers
  // the whole index.
  EXPECT_EQ(all.text, "Of 100 classified messages:\n\n"
                      "- from people — 60 messages (60%)\n"
                      "- newsletters and marketing — 30 messages (30%)\n"
                      "- notifications — 10 messages (10%)\n\n"
                      "_20 messages are not yet classified and not counted in the percentages._\n\n" +
                          counted("120 messages"));
  EXPECT_EQ(all.summary, "class breakdown: human 60, marketing 30, notification 10");
  // Asking for a class that no message has gives a plain 0%, not a refusal, as long as some mail
  // has been classified.
  LocalAnswer calendar = run(intent::ClassBreakdown{"calendar"});
  EXPECT_TRUE(calendar.text.starts_with("**0%** of your classified mail is calendar — 0 messages of 100.")) << calendar.text;
  EXPECT_EQ(calendar.summary, "class calendar: 0 of 100");
}

TEST_F(MailboxAnswersTest, SharesRoundDownAndNoClassesMeanNoBreakdown) {
  put({{.id = "u1"}});
  // With nothing classified there is no total to divide by, so the answer says so instead of
  // showing zeros.
  EXPECT_EQ(run(intent::ClassBreakdown{}).text,
            "The classifier has not reached any rows yet, so there is no breakdown to give.\n\n" + counted("1 message"));
  EXPECT_EQ(run(intent::ClassBreakdown{}).summary, "class breakdown: unclassified");
  // These join u1 from above: 4 messages in the index, 3 of them classified. One from a person out
  // of 3 is 33.3%, written as 33%.
  put({{.id = "h1", .noise = "human"}, {.id = "t1", .noise = "transactional"}, {.id = "t2", .noise = "transactional"}});
  EXPECT_EQ(answer("how many of my emails are from real people").text,
            "**33%** of your classified mail is from people — 1 message of 3.\n\n_1 message is not yet classified and "
            "not counted in the percentages._\n\n" +
                counted("4 messages"));
}

}  // namespace
}  // namespace ovel::answers::testing
