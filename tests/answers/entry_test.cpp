// The front of the local answers: one telemetry fact per question, the
// executor's failures passed on, and the answer that asks which person was
// meant.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "answers_fixture.h"
#include "store/assistant/facts.h"
#include "store/maintenance/stats.h"

namespace ovel::answers::testing {
namespace {

// Checks what happens around a question: the telemetry it leaves, how a store error travels out,
// and what is asked back when a name fits several senders. Questions go in through the fixture's
// `ask` and `answer`, and `last_fact` then reads the newest fact as one line of text. It compares
// the number of facts with the number at its previous call, kept in `seen_`, so it must be called
// once after each question. The duration is reduced to yes or no because it differs from run to
// run.
class EntryTest : public AnswersTest {
 protected:
  // The one fact recorded since the last call, as "event/name n ms?".
  std::string last_fact() {
    auto facts = store::facts(store(), 100);
    EXPECT_TRUE(facts) << facts.error();
    if (!facts) return "";
    const std::size_t count = facts->size();
    EXPECT_EQ(count, seen_ + 1) << "expected one new fact";
    seen_ = count;
    if (facts->empty()) return "none";
    const store::RecordedFact& f = facts->front();
    return fmt::format("{}/{} n={} ms={}", f.event, f.name.value_or(""), f.n ? std::to_string(*f.n) : "-",
                       f.ms ? "yes" : "-");
  }
  std::size_t seen_ = 0;
};

TEST_F(EntryTest, EachQuestionRecordsOneFact) {
  mailbox("acct-a", "me@founder.test", std::string(kNow));
  put({{.id = "m1", .from = "sam.lee@northwind.test", .name = "Sam Lee", .read = false},
       {.id = "m2", .from = "sortiz@acme.test", .name = "Sam Ortiz"}});

  // The first three questions are turned down without a duration. The one about quentin has one,
  // as its pattern was recognised but no such sender exists. `n` is not the figure in the answer:
  // one message is unread, yet `unread_count` records 0.
  struct Case {
    std::string_view question;
    bool answered;
    std::string fact;
  } cases[] = {
      {"   ", false, "unanswered/no_pattern n=1 ms=-"},
      {"schedule a call with sam", false, "unanswered/act_verb n=1 ms=-"},
      {"draft a reply to sam", false, "unanswered/act_verb n=1 ms=-"},
      {"how many emails from quentin", false, "unanswered/count_from n=1 ms=yes"},
      {"how many unread", true, "answered/unread_count n=0 ms=yes"},
      {"show me my unread mail", true, "answered/unread_list n=1 ms=yes"},
      {"how many emails from sam", true, "answered/person_ambiguous n=2 ms=yes"},
  };
  for (const Case& c : cases) {
    auto a = ask(c.question);
    ASSERT_TRUE(a) << c.question << ": " << a.error();
    EXPECT_EQ(a->has_value(), c.answered) << c.question;
    EXPECT_EQ(last_fact(), c.fact) << c.question;
  }
}

TEST_F(EntryTest, AStoreFailureIsTheAnswerAndRecordsNothing) {
  mailbox("acct-a", "me@founder.test", std::string(kNow));
  put({{.id = "m1"}});
  // This comes after `put`, which rebuilds the chains and needs the table.
  testkit::writer_exec(store(), "DROP TABLE chains");
  // Fails on the same missing table, so its error serves as the expected text and no database
  // wording is written into the test.
  const auto why = store::stats(store());
  ASSERT_FALSE(why);
  auto a = ask("how big is my inbox");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), why.error());
  auto facts = store::facts(store(), 10);
  ASSERT_TRUE(facts) << facts.error();
  EXPECT_TRUE(facts->empty());
}

TEST_F(EntryTest, SeveralPeopleForOnePhraseAskWhichOne) {
  mailbox("acct-a", "me@founder.test", std::string(kNow));
  std::vector<Mail> mails;
  // Sender `i` gets 9 - i messages on consecutive days from 1 March: sam0 has nine, the last on
  // the 9th, and sam7 has two. The differing counts fix the order of the list.
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k <= 8 - i; ++k)
      mails.push_back({.id = fmt::format("m{}-{}", i, k), .from = fmt::format("sam{}@team{}.test", i, i),
                       .name = fmt::format("Sam {}", char('A' + i)), .at = fmt::format("2025-03-0{}T08:00:00.000Z", 1 + k),
                       .subject = fmt::format("From {}", i)});
  put(mails);

  LocalAnswer a = answer("how many emails from sam");
  EXPECT_EQ(a.kind, "person_ambiguous");
  EXPECT_EQ(a.summary, "\"sam\" is ambiguous: 8 senders match");
  EXPECT_EQ(a.exactness, "exact");
  EXPECT_EQ(a.text,
            "8 people in your mail answer to \"sam\":\n\n"
            "- **Sam A** — sam0@team0.test, 9 messages, last 9 Mar\n"
            "- **Sam B** — sam1@team1.test, 8 messages, last 8 Mar\n"
            "- **Sam C** — sam2@team2.test, 7 messages, last 7 Mar\n"
            "- **Sam D** — sam3@team3.test, 6 messages, last 6 Mar\n"
            "- **Sam E** — sam4@team4.test, 5 messages, last 5 Mar\n"
            "- **Sam F** — sam5@team5.test, 4 messages, last 4 Mar\n\n"
            "Which one? Ask again with the address and I'll answer from the index.");
  // Eight senders match but six are listed, each with their newest message as the source: m0-8 for
  // the first, and m5-3 for the sixth, who has four.
  ASSERT_EQ(a.sources.size(), 6u);
  EXPECT_EQ(a.sources[0], (Source{"message", "m0-8", "From 0", std::string("2025-03-09T08:00:00.000Z")}));
  EXPECT_EQ(a.sources[5].id, "m5-3");
}

}  // namespace
}  // namespace ovel::answers::testing
