// Answers about the obligation ledger: what is open and whose move it is,
// what is due, what came on or was settled in a window, and what is open
// with one person.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "answers_fixture.h"
#include "store/mail/progress.h"

namespace ovel::answers::testing {
namespace {

// One obligation as the test writes it. Unset optional fields stay NULL.
struct Owed {
  // The id has no default and each test must give its own, since settle() refers to an obligation
  // by it.
  std::string id;
  std::string action = "Send the deck";
  // Whose move it is: the tests use "me", "them" and "shared". It is stored apart from owed_by, so
  // a test that changes one usually has to change the other to stay coherent.
  std::string ball = "me";
  std::string owed_by = "me@founder.test";
  // The resolved date and the wording it came from are independent. A row with due_raw alone
  // counts as undated, but its wording is still quoted in the list.
  std::optional<std::string> due_at;
  std::optional<std::string> due_raw;
  std::string first_seen = "2025-03-01T09:00:00.000Z";
  std::string chain = "chain-x";
  // This id comes back as the id of the answer's source, which is how a listed obligation points
  // to its message.
  std::string evidence = "ev-x";
};

// The quotes are added here and not in the INSERT, because NULL must appear bare: inside quotes it
// would be stored as a four-letter text.
std::string sql_text(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "NULL"; }

class LedgerAnswersTest : public AnswersTest {
 protected:
  // The mailbox is synced at the very moment the test clock shows, so no note about a stale sync
  // joins the expected texts.
  void SetUp() override {
    AnswersTest::SetUp();
    mailbox("acct-a", "me@founder.test", std::string(kNow));
  }

  // Each row goes under acct-a with the same confidence, and first_seen fills both the first and
  // last seen times. The two due columns have no quotes in the format string because sql_text()
  // supplies them.
  void owe(const std::vector<Owed>& list) {
    for (const Owed& o : list)
      testkit::writer_exec(
          store(), fmt::format("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, "
                               "evidence_message_id, owed_by, ball_in_court, due_raw, due_at, due_at_source, "
                               "confidence, first_seen_at, last_seen_at) VALUES ('{}', 'acct-a', '{}', '{}', 'q', "
                               "'{}', '{}', '{}', {}, {}, 'explicit', 0.9, '{}', '{}')",
                               o.id, o.chain, o.action, o.evidence, o.owed_by, o.ball, sql_text(o.due_raw),
                               sql_text(o.due_at), o.first_seen, o.first_seen));
  }

  // Settling leaves the obligation's own row untouched and adds a decision with the verdict
  // "done". Its source decides who gets the credit in the answer, and its time decides the window
  // it falls in.
  void settle(const std::string& id, std::string_view source, std::string_view at) {
    testkit::writer_exec(store(), fmt::format("INSERT INTO obligation_decisions (obligation_id, verdict, source, "
                                              "housekeeping, at) VALUES ('{}', 'done', '{}', 0, '{}')",
                                              id, source, at));
  }

  // The closing line shared by the ledger answers. Tests that store no mail expect 0 of 0, because
  // obligations alone add no conversations to the count.
  static std::string extractor(int read, int of) {
    return fmt::format("_The extractor has read {} of {} conversations; what it has not read is not on the ledger._",
                       read, of);
  }
};

// One question asks for the founder's own court and the other for all of them. When the ledger
// holds nothing, both give the same sentence instead of a claim about one side.
TEST_F(LedgerAnswersTest, AnEmptyLedgerSaysSoForEveryCourt) {
  for (std::string_view q : {"what do i owe", "what is owed"}) {
    LocalAnswer a = answer(q);
    EXPECT_EQ(a.text, "Nothing is on the ledger yet.\n\n" + extractor(0, 0)) << q;
    EXPECT_TRUE(a.sources.empty());
  }
}

// The closing line counts what the Mail page's "Read by Ovel" counts: the
// conversations the passes read, not list mail or mail without text.
TEST_F(LedgerAnswersTest, TheExtractorLineCountsWhatReadByOvelCounts) {
  // No subject: each its thread's own chain.
  put({{.id = "read", .subject = std::nullopt, .snippet = "words", .noise = "human"},
       {.id = "read-then-more", .subject = std::nullopt, .snippet = "words", .noise = "human"},
       {.id = "unread", .subject = std::nullopt, .snippet = "words", .noise = "human"},
       {.id = "alert", .subject = std::nullopt, .snippet = "words", .noise = "transactional"},
       {.id = "list", .subject = std::nullopt, .snippet = "words", .noise = "marketing"},
       {.id = "no-text", .subject = std::nullopt, .noise = "human"}});
  // Without a subject, a message's chain is named after its thread, which here equals the message
  // id; that is how these two chains can be addressed directly. The update plays the part of an
  // extraction pass that read them up to 08:00.
  testkit::writer_exec(store(), "UPDATE chains SET extracted_through_at = '2025-03-12T08:00:00.000Z', "
                                "extracted_at = '2025-03-12T08:30:00.000Z' WHERE id IN ('acct-a|thread:read', "
                                "'acct-a|thread:read-then-more')");
  // This message arrives at 08:45, after the point the pass had reached. Its conversation still
  // counts as read, so the tally stays at 2.
  put({{.id = "more", .at = "2025-03-12T08:45:00.000Z", .subject = std::nullopt, .snippet = "words",
        .thread = "read-then-more", .noise = "human"}});
  auto progress = store::mail_progress(store(), kNow);
  ASSERT_TRUE(progress) << progress.error();
  EXPECT_EQ(progress->read.done, 2);
  // The four are read, read-then-more, unread and alert. Marketing mail and the message without
  // text fall outside the total, while transactional mail stays in.
  EXPECT_EQ(progress->read.total, 4);
  EXPECT_EQ(answer("what do i owe").text, "Nothing is on the ledger yet.\n\n" + extractor(2, 4));
}

TEST_F(LedgerAnswersTest, WhoseMoveItIsAndHowDueItIs) {
  owe({{.id = "t1", .action = "Reply on pricing", .ball = "them", .owed_by = "sam@northwind.test"},
       {.id = "t2", .action = "Sign the NDA", .ball = "them", .owed_by = "ann@a.test"},
       {.id = "s1", .action = "  Agree the agenda ", .ball = "shared", .owed_by = "bob@b.test"}});
  // The shared item counts as someone else's move here, which makes it 3 and not 2. An empty own
  // list still reports what is open, so it can't be mistaken for an empty ledger.
  EXPECT_EQ(answer("what do i owe").text,
            "Nothing is waiting on you. 3 open on the ledger, all someone else's move.\n\n" + extractor(0, 0));

  std::vector<Owed> mine;
  // The twelve are first seen on 1 to 12 February, one per day, which gives the undated ones a
  // clear age order.
  for (int i = 0; i < 12; ++i)
    mine.push_back({.id = fmt::format("m{:02}", i), .action = fmt::format("Task {}", i),
                    .first_seen = fmt::format("2025-02-{:02}T09:00:00.000Z", 1 + i)});
  mine[0].due_at = "2025-03-11T16:00:00.000Z";  // passed yesterday, 17:00 in Berlin
  mine[1].due_at = "2024-10-01T09:00:00.000Z";  // too far back to trust
  mine[2].due_at = "2025-03-14T09:00:00.000Z";
  // There is wording but no resolved date, so the list quotes it in place of a due date.
  mine[3].due_raw = "end of month";
  owe(mine);
  LocalAnswer list = answer("what do i owe");
  // Dated items lead, earliest first, even the one whose date is not trusted: October 2024, 11
  // March, 14 March. Undated ones follow. Task 0 passed at 17:00 local time yesterday, which is
  // one day overdue.
  EXPECT_TRUE(list.text.starts_with("**12 things are** your move:\n\n"
                                    "- **Task 1** (your move) — dated, but too far back to trust — \n"
                                    "- **Task 0** (your move) — due yesterday 17:00, **1 day overdue** — \n"
                                    "- **Task 2** (your move) — due 14 Mar — \n"
                                    "- **Task 3** (your move) — \"end of month\" — \n"))
      << list.text;
  EXPECT_TRUE(list.text.ends_with("\n\n…and 2 more.\n\n" + extractor(0, 0))) << list.text;
  // The summary counts the whole ledger, 3 + 12 = 15, though the list covers 12 and shows ten.
  EXPECT_EQ(list.summary, "obligations (Mine): 15 open, 12 mine, 0 settled");
  ASSERT_EQ(list.sources.size(), 10u);
  // A source takes the evidence message's id, the action as its label and the due time as its
  // date. Task 0 is second because the older Task 1 sorts ahead of it.
  EXPECT_EQ(list.sources[1], (Source{"message", "ev-x", "Task 0", std::string("2025-03-11T16:00:00.000Z")}));

  LocalAnswer all = answer("what is owed");
  // The 3 under "theirs" are the two items with others plus the shared one.
  EXPECT_NE(all.text.find("**15 obligations** open — 12 your move, 3 theirs:"), std::string::npos) << all.text;
  EXPECT_EQ(answer("what do i owe").text.find("(shared)"), std::string::npos);
  LocalAnswer shared = run(intent::Obligations{intent::Court::All});
  EXPECT_EQ(shared.text.find("(shared)"), std::string::npos);  // the shared one is past the first ten
  LocalAnswer theirs = run(intent::Obligations{intent::Court::Theirs});
  EXPECT_NE(theirs.text.find("- **Reply on pricing** (sam@northwind.test's move) — "), std::string::npos)
      << theirs.text;

  LocalAnswer overdue = answer("what's overdue");
  // Of 15 open items three have a date: Task 0 is overdue, Task 1 is too old to trust and Task 2
  // is not due until the 14th. The other 12 are undated, including Task 3, whose wording was never
  // resolved. Both groups left out are counted aloud so that the 1 is not read as the whole
  // picture.
  EXPECT_EQ(overdue.text, "**1 thing is** due overdue:\n\n- **Task 0** (your move) — due yesterday 17:00, **1 day "
                          "overdue** — \n\n_12 open obligations have no resolved date and are not counted here._\n\n"
                          "_1 carry a date too far back to trust — not called overdue._\n\n" +
                              extractor(0, 0));
  EXPECT_EQ(overdue.summary, "due overdue: 1 (12 undated, 1 too old to trust)");
  // The lead-in "just tell me" must not keep the question from being recognised. Yesterday's and
  // Friday's items both stay out of today.
  EXPECT_TRUE(answer("just tell me what's due today").text.starts_with("Nothing on the ledger is due today.\n\n"));
}

TEST_F(LedgerAnswersTest, SharedMovesNothingOverdueAndRangesWithoutAnOverdue) {
  owe({{.id = "s1", .action = "Agree the agenda", .ball = "shared", .owed_by = "bob@b.test"}});
  EXPECT_NE(answer("what is owed").text.find("- **Agree the agenda** (shared) — "), std::string::npos);
  // A find() that returns 0 means the text begins with the sentence. The shared item has no date,
  // so it can't be overdue.
  EXPECT_EQ(answer("what's overdue").text.find("Nothing on the ledger is due overdue."), 0u);
  // Overdue describes a due date, not a stretch of time in which things came on or were settled.
  // For these two intents the executor therefore succeeds but returns no answer, which is
  // different from an error.
  for (const intent::Intent& i : {intent::Intent(intent::ObligationsSince{when::Overdue{}, intent::Court::All}),
                                  intent::Intent(intent::SettledSince{when::Overdue{}})}) {
    auto a = execute::execute(store(), i, at(kNow), zone());
    ASSERT_TRUE(a) << a.error();
    EXPECT_FALSE(*a) << intent::debug_form(i);
  }
}

TEST_F(LedgerAnswersTest, WhatWasSettledAndByWhom) {
  // The third obligation gets no decision and must stay out of the count of settled ones.
  owe({{.id = "d1", .action = "Send the contract"}, {.id = "d2", .action = "Book the room"}, {.id = "o1"}});
  settle("d1", "person", "2025-03-11T10:00:00.000Z");
  settle("d2", "ovel", "2025-03-11T12:00:00.000Z");
  LocalAnswer a = answer("what got done yesterday");
  // The source "person" reads as "by you" and "ovel" as "by Ovel". The latest decision comes
  // first: the room at 12:00 UTC, then the contract at 10:00.
  EXPECT_TRUE(a.text.starts_with("**2 obligations** settled yesterday — 1 by you, 1 by Ovel:\n\n- **Book the room**"))
      << a.text;
  EXPECT_EQ(a.summary, "settled yesterday: 2");
  std::vector<std::string> ids;
  for (const Source& s : a.sources) ids.push_back(s.label);
  EXPECT_EQ(ids, (std::vector<std::string>{"Book the room", "Send the contract"}));
}

TEST_F(LedgerAnswersTest, WhatIsOpenWithOnePerson) {
  // The ledger row holds just an address. This message supplies the name, so that "sam" can be
  // resolved and the answer can say Sam Lee.
  put({{.id = "m1", .from = "sam@northwind.test", .name = "Sam Lee"}});
  owe({{.id = "t1", .action = "Reply on pricing", .ball = "them", .owed_by = "SAM@northwind.test"}});
  // Sam's one obligation lies in the other court, so the list is empty, but the total still tells
  // the reader that something is open.
  LocalAnswer mine = run(intent::ObligationsWith{{intent::Who::Form::Name, "sam"}, intent::Court::Mine});
  EXPECT_TRUE(mine.text.starts_with("Nothing open that you owe **Sam Lee** (sam@northwind.test). 1 open on the ledger "
                                    "in total."))
      << mine.text;
  // The row was stored with "SAM" in capitals and the person resolves to the lower-case address;
  // the match has to ignore case for this item to be found.
  LocalAnswer theirs = run(intent::ObligationsWith{{intent::Who::Form::Name, "sam"}, intent::Court::Theirs});
  EXPECT_TRUE(theirs.text.starts_with("**1 thing** **Sam Lee** owes you:\n\n- **Reply on pricing**")) << theirs.text;
  EXPECT_EQ(theirs.summary, "obligations with sam@northwind.test (Theirs): 1");
}

}  // namespace
}  // namespace ovel::answers::testing
