// Answers about threads and replies: who waits on whom, what was chased
// twice, the threads with a person, the first message from them, and the
// conversations active in a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "answers_fixture.h"

namespace ovel::answers::testing {
namespace {

// Builds threads step by step, then asks who wrote last in them and what follows from that. The
// thread helper turns a list of steps into stored mail with ids such as "l3-1", and check runs a
// table of questions against that one mailbox, so the rows of a table share all the threads a test
// has added. Adding a thread can therefore change the counts of several rows. Ages are measured
// from the fixed clock on 12 Mar 2025.
constexpr std::string_view kNote =
    "_Read off the threads — sent mail in this index carries no recipients, so \"to\" means \"in a thread they wrote "
    "in\"._";

// One message of a thread: who sent it and when; the founder's own mail is
// sent mail.
struct Step {
  std::string from;
  // UTC, in the ISO form with milliseconds; the expected texts show it one hour later.
  std::string at;
  // Left empty, the message carries no mark either way, which is not the same as a mark of false.
  std::optional<bool> needs_reply = std::nullopt;
};

// One question and what its answer must hold. The text is matched by fragments, while summary,
// source ids and exactness must be equal.
struct Row {
  std::string_view question;
  std::vector<std::string> fragments;  // each must be in the text
  std::string summary;
  std::vector<std::string> sources;  // ids, in order
  // Rows whose answer rests on a rule of thumb, such as a waiting time, set this to "approximate".
  std::string exactness = "exact";
};

class ThreadAnswersTest : public AnswersTest {
 protected:
  void SetUp() override {
    AnswersTest::SetUp();
    mailbox("acct-a", "me@founder.test", std::string(kNow));
  }

  // A thread `id` with subject `subject`; message ids are "{id}-{n}".
  void thread(const std::string& id, const std::string& subject, const std::vector<Step>& steps,
              std::optional<std::string> noise = std::nullopt) {
    std::vector<Mail> mails;
    int n = 0;
    for (const Step& s : steps) {
      const bool mine = s.from == "me@founder.test";
      // Braced initializers run left to right, so n++ in the id has already happened when the
      // subject reads n: the first message has n == 1 and keeps the plain subject, and later ones
      // get "Re: ". Moving .subject before .id would break this. A sender missing from names_
      // makes at() throw.
      mails.push_back({.id = fmt::format("{}-{}", id, n++), .from = s.from,
                       .name = mine ? std::optional<std::string>() : names_.at(s.from), .at = s.at,
                       .subject = n == 1 ? subject : "Re: " + subject, .thread = id,
                       .direction = mine ? "out" : "in", .noise = noise, .needs_reply = s.needs_reply});
    }
    put(mails);
  }

  void check(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      LocalAnswer a = answer(r.question);
      // Fragments may stand anywhere in the text and in any order, so a row that must fix the
      // order of lines puts them in one fragment.
      for (const std::string& f : r.fragments) EXPECT_NE(a.text.find(f), std::string::npos) << r.question << "\n" << a.text << "\nwants: " << f;
      EXPECT_EQ(a.summary, r.summary) << r.question;
      std::vector<std::string> ids;
      for (const Source& s : a.sources) ids.push_back(s.id);
      // Compares the whole list, so a source too many or in the wrong place fails the row.
      EXPECT_EQ(ids, r.sources) << r.question;
      EXPECT_EQ(a.exactness, r.exactness) << r.question;
    }
  }

  // Senders other than the founder's exact address need an entry here. Two addresses share the
  // name Pia Lund, which is how the tests get one person with two addresses.
  std::map<std::string, std::string> names_ = {
      {"lena@park.test", "Lena Park"}, {"omar@diaz.test", "Omar Diaz"}, {"yuki@sato.test", "Yuki Sato"},
      {"tom@lane.test", "Tom Lane"},   {"zed@else.test", "Zed Else"},   {"ann@a.test", "Ann A"},
      {"bob@b.test", "Bob B"},         {"cat@c.test", "Cat C"},         {"dan@shop.test", "Dan Shop"},
      {"ME@Founder.test", "Me Again"}, {"eve@e.test", "Eve E"},         {"fay@f.test", "Fay F"},
      {"gus@g.test", "Gus G"},         {"hal@h.test", "Hal H"},         {"nina@roe.test", "Nina Roe"},
      {"pia@lund.test", "Pia Lund"},   {"p.lund@lund.test", "Pia Lund"},
  };
};

TEST_F(ThreadAnswersTest, WhetherEitherSideReplied) {
  const std::string me = "me@founder.test";
  thread("l1", "L1", {{"lena@park.test", "2025-03-05T09:00:00.000Z"}});
  thread("l2", "L2", {{"lena@park.test", "2025-03-08T09:00:00.000Z"}});
  // Ends on the founder's message, so it is not waiting on him, but it is the "1 other thread"
  // when the question is whether Lena replied.
  thread("l3", "L3", {{"lena@park.test", "2025-03-01T09:00:00.000Z"}, {me, "2025-03-02T09:00:00.000Z"}});
  thread("o1", "O1", {{"omar@diaz.test", "2025-03-10T09:00:00.000Z"}});
  thread("y1", "Y1", {{"yuki@sato.test", "2025-02-20T09:00:00.000Z"}, {me, "2025-02-21T09:00:00.000Z"}});
  thread("y2", "Y2", {{"yuki@sato.test", "2025-03-01T09:00:00.000Z"}, {me, "2025-03-03T09:00:00.000Z"}});
  // The latest of three threads that end on the founder's message, so it is the one quoted and
  // cited; 9 Mar to 12 Mar gives "3 days ago".
  thread("y3", "Y3", {{"yuki@sato.test", "2025-03-05T09:00:00.000Z"}, {me, "2025-03-09T09:00:00.000Z"}});
  // Tom wrote but Zed had the last word. For "have i replied to tom" nothing waits, as the last
  // message is not Tom's; for "has tom replied" the answer is yes and names Zed, as the last
  // message is not the founder's.
  thread("t1", "T1", {{"tom@lane.test", "2025-03-05T09:00:00.000Z"}, {"zed@else.test", "2025-03-06T09:00:00.000Z"}});
  check({
      {"have i replied to lena yet",
       {"**Not yet** — 2 threads with **Lena Park** are waiting on you:\n\n"
        "- **L2** — Lena Park wrote last, 8 Mar (4 days ago)\n"
        "- **L1** — Lena Park wrote last, 5 Mar (7 days ago)\n\n" +
        std::string(kNote)},
       "replied to lena@park.test: 2 threads waiting on me",
       {"l2-0", "l1-0"}},
      {"have i replied to omar yet", {"**Not yet** — 1 thread with **Omar Diaz** is waiting on you:"},
       "replied to omar@diaz.test: 1 threads waiting on me", {"o1-0"}},
      {"have i replied to yuki yet",
       {"**Yes.** The last word in every thread with **Yuki Sato** is yours — most recently \"Re: Y3\", 9 Mar.\n\n" +
        std::string(kNote)},
       "replied to yuki@sato.test: 0 threads waiting on me",
       {}},
      {"have i replied to tom yet", {"**Yes.**"}, "replied to tom@lane.test: 0 threads waiting on me", {}},
      {"has yuki replied yet",
       {"**Not yet.** Your message in \"Re: Y3\" on 9 Mar has no reply from **Yuki Sato** (3 days ago). 3 threads "
        "with them end on your message.\n\n" +
        std::string(kNote)},
       "reply from yuki@sato.test: last word mine on 2025-03-09T09:00:00.000Z",
       {"y3-1"}},
      {"has lena replied yet",
       {"**Yes** — Lena Park wrote last, in \"L2\" 8 Mar. 1 other thread still end on your message."},
       "reply from lena@park.test: last word theirs on 2025-03-08T09:00:00.000Z",
       {"l2-0"}},
      {"has tom replied yet", {"**Yes** — Zed Else wrote last, in \"Re: T1\" 6 Mar.\n\n"},
       "reply from tom@lane.test: last word theirs on 2025-03-06T09:00:00.000Z", {"t1-1"}},
  });
}

TEST_F(ThreadAnswersTest, WhatWaitsOnWhomAndWhatWasChased) {
  const std::string me = "me@founder.test";
  thread("a1", "A1", {{"ann@a.test", "2025-03-11T08:00:00.000Z"}});  // a day old, neither replied in nor marked
  // Only 23 hours old at the clock, yet shown as "1 day ago": ages go by calendar day. The mark
  // for a reply brings it in before it is 2 days old.
  thread("a2", "A2", {{"ann@a.test", "2025-03-11T10:00:00.000Z", true}});
  // Neither marked nor replied in, so its age of 7 days alone brings it in. It is also the one
  // thread left at "more than 5 days".
  thread("a3", "A3", {{"bob@b.test", "2025-03-05T09:00:00.000Z"}});
  // This is the founder under other capitals. At 11 days old it would be listed as waiting if the
  // address were compared case by case.
  thread("a4", "A4", {{"ME@Founder.test", "2025-03-01T09:00:00.000Z"}});
  // The founder wrote earlier in the thread, so Cat's message counts at once, without the 2-day
  // wait.
  thread("a5", "A5", {{me, "2025-03-10T09:00:00.000Z"}, {"cat@c.test", "2025-03-11T12:00:00.000Z"}});
  // Old enough to be listed, but its noise label keeps it out.
  thread("a6", "A6", {{"dan@shop.test", "2025-03-01T09:00:00.000Z"}}, "marketing");
  thread("b1", "B1", {{"eve@e.test", "2025-02-25T09:00:00.000Z"}, {me, "2025-02-26T09:00:00.000Z"}});
  // One day without an answer is under the 2-day wait, so it is missing from "who owes me a
  // reply". The question about this week has its own range in place of the wait and finds it.
  thread("b2", "B2", {{"fay@f.test", "2025-03-10T09:00:00.000Z"}, {me, "2025-03-11T09:00:00.000Z"}});
  // Nobody else has written in this thread, so it does not count as unanswered, however old it is.
  thread("b3", "B3", {{me, "2025-03-01T09:00:00.000Z"}});
  // Two founder messages in a row after Gus wrote: the one thread that counts as chased twice.
  thread("c1", "C1", {{"gus@g.test", "2025-02-20T09:00:00.000Z"}, {me, "2025-02-22T09:00:00.000Z"},
                      {me, "2025-02-25T09:00:00.000Z"}});
  // Also two in a row, but with no message from anyone else, so it is not reported as chased.
  thread("c2", "C2", {{me, "2025-02-20T09:00:00.000Z"}, {me, "2025-02-22T09:00:00.000Z"}});
  // Hal answered between the two founder messages, so the closing run is one message long and the
  // thread is unanswered but not chased.
  thread("c3", "C3", {{"hal@h.test", "2025-02-20T09:00:00.000Z"}, {me, "2025-02-21T09:00:00.000Z"},
                      {"hal@h.test", "2025-02-22T09:00:00.000Z"}, {me, "2025-02-23T09:00:00.000Z"}});
  const std::string header =
      "_Threads from the last 30 days where a person wrote last: ones you had already replied in, ones triage "
      "marked as wanting a reply, and anything older than 2 days._";
  check({
      {"who's waiting on me",
       {"**3 threads** waiting on you, oldest first:\n\n- **A3** — Bob B wrote last, 5 Mar (7 days ago)\n- **A2** — "
        "Ann A wrote last, yesterday 11:00 (1 day ago)\n- **Re: A5** — Cat C wrote last, yesterday 13:00 (1 day "
        "ago)\n\n" +
        header},
       "awaiting my reply: 3",
       {"a3-0", "a2-0", "a5-1"},
       "approximate"},
      {"what have i ignored for more than 5 days", {"narrowed to older than 5 days", "- **A3**"},
       "awaiting my reply: 1", {"a3-0"}, "approximate"},
      {"who owes me a reply",
       {"**3 threads** still unanswered, oldest first:\n\n- **Re: C3** — you wrote last, 23 Feb (17 days ago)\n- "
        "**Re: C1** — you wrote last, 25 Feb (15 days ago)\n- **Re: B1** — you wrote last, 26 Feb (14 days ago)\n\n"
        "_Threads where you wrote last and someone else had written before, unanswered for 2+ days, from the last 30 "
        "days — a message to a new address with no reply yet is not in the index as a thread with them._\n\n" +
        std::string(kNote)},
       "awaiting their reply: 3",
       {"c3-3", "c1-2", "b1-1"},
       "approximate"},
      {"what did i send this week that is still unanswered",
       {"**1 thread** sent from 10 Mar to 16 Mar still unanswered"},
       "awaiting their reply sent from 10 Mar to 16 Mar: 1",
       {"b2-1"},
       "approximate"},
      {"who have i emailed twice with no reply",
       {"**1 thread** you have chased twice with nothing back:\n\n- **Re: C1** — you wrote last, 25 Feb (15 days "
        "ago)\n\n_Threads from the last 90 days"},
       "chased twice: 1",
       {"c1-2"},
       "approximate"},
  });
  // A range given in the question replaces the 2-day wait, so B2 joins B1, C1 and C3 to make 4,
  // and the footnote must not mention "2+ days".
  LocalAnswer overdue = run(intent::AwaitingTheirReply{intent::DayRange(when::Overdue{})});
  EXPECT_EQ(overdue.summary, "awaiting their reply sent overdue: 4");
  EXPECT_EQ(overdue.text.find("2+ days"), std::string::npos) << overdue.text;
}

TEST_F(ThreadAnswersTest, TheThreadsWithAPersonAndTheirFirstMessage) {
  const std::string me = "me@founder.test";
  for (int i = 0; i < 12; ++i) {
    std::vector<Step> steps = {{"nina@roe.test", fmt::format("2025-02-{:02}T09:00:00.000Z", 1 + i)}};
    // The founder answers from i = 7 on, so threads 0 to 6 end on Nina's message and 7 to 11 on
    // his, giving the 7 and 5 expected below.
    if (i >= 7) steps.push_back({me, fmt::format("2025-02-{:02}T10:00:00.000Z", 1 + i)});
    thread(fmt::format("n{:02}", i), fmt::format("N{}", i), steps);
  }
  thread("p1", "P1", {{"pia@lund.test", "2025-01-10T09:00:00.000Z"}, {"pia@lund.test", "2025-01-11T09:00:00.000Z"}});
  // The earliest message comes from Pia's second address and is added after the later ones, so the
  // answer must look across both addresses and go by date.
  thread("p0", "P0", {{"p.lund@lund.test", "2024-12-01T09:00:00.000Z"}});
  LocalAnswer with = answer("what threads do i have with nina");
  EXPECT_TRUE(with.text.starts_with("**12 threads** with **Nina Roe**; 7 end on their message, 5 on yours.\n\n- **Re: "
                                    "N11** — you wrote last, 12 Feb"))
      << with.text;
  EXPECT_NE(with.text.find("\n\n…and 2 more.\n\n_Counted over"), std::string::npos) << with.text;
  EXPECT_EQ(with.summary, "threads with nina@roe.test: 12");
  EXPECT_EQ(with.sources.size(), 10u);

  LocalAnswer first = answer("when did i first email pia lund");
  // 1 Dec to 12 Mar is 31 + 31 + 28 + 11 = 101 days. The 20 messages are 12 from Nina, 5 replies
  // and 3 from Pia.
  EXPECT_EQ(first.text, "The first message from **Pia Lund** in your index is **1 Dec 2024** — \"P0\", 101 days ago. 3 "
                        "messages from them since.\n\n_Counted over 20 messages in your mailbox, last synced today "
                        "10:00._");
  EXPECT_EQ(first.summary, "first from pia@lund.test, p.lund@lund.test: 2024-12-01T09:00:00.000Z");
  EXPECT_EQ(first.sources.size(), 1u);
}

// A person with two addresses whose threads end at one instant: their threads
// come newest first and, at one instant, by thread id, whichever address wrote.
TEST_F(ThreadAnswersTest, ThreadsEndingTogetherComeByThreadId) {
  const std::string me = "me@founder.test";
  // Added before q1 although it sorts after it, so falling back on the order of insertion would
  // fail.
  thread("q2", "Q2", {{"pia@lund.test", "2025-03-03T09:00:00.000Z"}});
  thread("q1", "Q1", {{"p.lund@lund.test", "2025-03-03T09:00:00.000Z"}});
  // Ends at the same instant as q1 and q2 but on the founder's message: it takes its place by id
  // in the list of threads and is left out of those waiting on him.
  thread("q3", "Q3", {{"pia@lund.test", "2025-03-01T09:00:00.000Z"}, {me, "2025-03-03T09:00:00.000Z"}});
  thread("q0", "Q0", {{"p.lund@lund.test", "2025-03-04T09:00:00.000Z"}});
  // Shares the instant but not the person, so it must not appear in either answer.
  thread("z1", "Z1", {{"zed@else.test", "2025-03-03T09:00:00.000Z"}});
  check({
      {"what threads do i have with pia lund",
       {"**4 threads** with **Pia Lund**; 3 end on their message, 1 on yours.\n\n- **Q0** — Pia Lund wrote last, 4 "
        "Mar (8 days ago)\n- **Q1** — Pia Lund wrote last, 3 Mar (9 days ago)\n- **Q2** — Pia Lund wrote last, 3 Mar "
        "(9 days ago)\n- **Re: Q3** — you wrote last, 3 Mar (9 days ago)\n\n"},
       "threads with p.lund@lund.test, pia@lund.test: 4",
       {"q0-0", "q1-0", "q2-0", "q3-1"}},
      {"have i replied to pia lund yet", {"**Not yet** — 3 threads with **Pia Lund** are waiting on you:"},
       "replied to p.lund@lund.test, pia@lund.test: 3 threads waiting on me", {"q0-0", "q1-0", "q2-0"}},
  });
}

TEST_F(ThreadAnswersTest, ConversationsActiveInAWindow) {
  thread("x1", "Launch", {{"ann@a.test", "2025-03-11T09:00:00.000Z"}, {"ann@a.test", "2025-03-11T10:00:00.000Z"}});
  // Well outside the 7-day window, so two conversations are counted, not three.
  thread("x2", "Old", {{"bob@b.test", "2025-02-01T09:00:00.000Z"}});
  thread("x3", "Nameless", {{"cat@c.test", "2025-03-06T09:00:00.000Z"}});
  // The title is cleared directly in the database after the thread is stored, to reach the case of
  // a conversation with no title.
  testkit::writer_exec(store(), "UPDATE chains SET title = NULL WHERE title = 'Nameless'");
  LocalAnswer a = answer("which threads are active right now");
  EXPECT_TRUE(a.text.starts_with("**2 conversations** had a message in the last 7 days:\n\n- **Re: Launch** — 2 messages, "
                                 "last yesterday 11:00\n- **(untitled)** — 1 message, last 6 Mar\n\n_\"Live\" here "
                                 "means a message in that window — nothing more._"))
      << a.text;
  EXPECT_EQ(a.summary, "active chains in the last 7 days: 2");
  ASSERT_EQ(a.sources.size(), 2u);
  EXPECT_EQ(a.sources[1].kind, "chain");
  EXPECT_EQ(a.sources[1].label, "(untitled)");
  EXPECT_EQ(a.exactness, "approximate");
}

}  // namespace
}  // namespace ovel::answers::testing
