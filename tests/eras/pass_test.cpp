// The eras pass over a real index and the fake local model server: which
// conversations are offered, the prompt, the reading of raw answers, the
// one-transaction write and the run's endings.
#include "eras/pass.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/unicode.h"

namespace ovel::eras {
namespace {

// Conversations with summaries are followed through the pass: pending picks a batch, build_prompt
// labels it, reconcile turns the model's labels back into ids, apply stores the plan, and run
// joins these steps around one model call. The order of the batch matters throughout, because C1
// means the first conversation offered and E1 the first era listed. Two tables are the pass's
// memory: era_evidence holds links to eras and era_considered how far a conversation was judged,
// and pending reads both to decide what to offer next.
class ErasPassTest : public ::testing::Test {
 protected:
  // If the index can't be opened, the fatal failure skips the test body, which would otherwise use
  // an empty store_.
  void SetUp() override {
    auto opened = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }
  store::Store& store() { return *store_; }
  void sql(const std::string& s) { testkit::writer_exec(store(), s); }
  std::string one(const std::string& s) { return testkit::read_text(store(), s); }
  // A conversation of mailbox "acct" with one message at minute `minute` and,
  // unless `summary` is empty, a summary through that message.
  void conversation(std::string_view id, int minute, std::string_view summary = "About: the deal.",
                    std::string_view subject = "Supply") {
    // Padded to two digits so that times sort as text; the minute must stay within 0 to 59.
    const std::string at = fmt::format("2026-08-13T09:{:02}:00.000Z", minute);
    // This comes before the summary is set: the UPDATE below needs the conversation's row to exist
    // and would otherwise change nothing without an error.
    testkit::put_mail(store(), {.id = fmt::format("m-{}", id),
                                .chain_id = std::string(id),
                                .subject = std::string(subject),
                                .body = "Body",
                                .received_at = at});
    if (!summary.empty()) {
      sql(fmt::format("UPDATE chains SET summary = '{}', summary_through_at = '{}' WHERE id = '{}'", summary, at, id));
    }
  }
  // Not a plain read: pending also records test mail as judged, so a call here can change what
  // later queries find.
  std::vector<std::string> offered_ids(std::size_t limit = kOffered) {
    auto got = pending(store(), "acct", limit);
    EXPECT_TRUE(got) << got.error();
    std::vector<std::string> out;
    if (got)
      for (const auto& o : *got) out.push_back(o.id);
    return out;
  }

  // Declared before the store, so the directory outlives the open database.
  testkit::TempDir dir_;
  std::optional<store::Store> store_;
};

using Ids = std::vector<std::string>;

TEST_F(ErasPassTest, PendingOffersSummarisedUnjudgedConversationsNewestFirst) {
  conversation("old", 1);
  conversation("new", 5);
  conversation("bare", 6, "");
  // A summary of nothing but whitespace counts as no summary.
  sql("UPDATE chains SET summary = ' \n ' WHERE id = 'bare'");
  conversation("linked", 7);
  // The link alone keeps a conversation out, even though no era "gone" exists.
  sql("INSERT INTO era_evidence (chain_id, era_id, linked_at) VALUES ('linked', 'gone', 'x')");
  conversation("judged", 8);
  // Judged through 09:08, just as far as its summary reaches, so there is nothing new to judge.
  // "moved" below was judged through 09:00 while its summary reaches 09:09, and so it is offered
  // again.
  sql("INSERT INTO era_considered (chain_id, through, at) VALUES ('judged', '2026-08-13T09:08:00.000Z', 'x')");
  conversation("moved", 9);
  sql("INSERT INTO era_considered (chain_id, through, at) VALUES ('moved', '2026-08-13T09:00:00.000Z', 'x')");
  testkit::put_mail(store(), {.id = "m-other", .chain_id = "other", .account = "elsewhere", .body = "Body"});
  sql("UPDATE chains SET summary = 'About: x.' WHERE id = 'other'");

  EXPECT_EQ(offered_ids(), (Ids{"moved", "new", "old"}));
  EXPECT_EQ(offered_ids(2), (Ids{"moved", "new"}));
  auto got = pending(store(), "acct", kOffered);
  ASSERT_TRUE(got);
  // Being the oldest, "old" comes last. The whole struct is compared, so each of its fields is
  // checked.
  EXPECT_EQ(got->back(), (Offered{.id = "old",
                                  .title = "Supply",
                                  .first_message_at = "2026-08-13T09:01:00.000Z",
                                  .last_message_at = "2026-08-13T09:01:00.000Z",
                                  .summary = "About: the deal.",
                                  .summary_through_at = "2026-08-13T09:01:00.000Z"}));
  sql("UPDATE chains SET title = NULL WHERE id = 'old'");
  EXPECT_EQ(pending(store(), "acct", kOffered)->back().title, "(no subject)");
}

TEST_F(ErasPassTest, TestMailIsJudgedWithoutBeingOffered) {
  conversation("real", 1);
  conversation("sandbox", 2, "About: a test payment.", "[TEST] Payment received");
  EXPECT_EQ(offered_ids(), (Ids{"real"}));
  // The mark holds the time the summary reaches, not the time of judging.
  EXPECT_EQ(one("SELECT through FROM era_considered WHERE chain_id = 'sandbox'"), "2026-08-13T09:02:00.000Z");
  EXPECT_EQ(one("SELECT COUNT(*) FROM era_considered"), "1");
  // Test mail is dropped from the candidates (twice the batch) before the
  // batch is cut.
  for (int i = 0; i < 9; ++i) conversation(fmt::format("t{}", i), 10 + i, "About: x.", "[sandbox] Order");
  conversation("late", 30);
  // A batch of 2 looks at 4 candidates: late, t8, t7 and t6. Three are test mail and get judged,
  // which with "sandbox" makes 4 rows, and "late" is left alone although "real" is waiting too.
  EXPECT_EQ(offered_ids(2), (Ids{"late"}));
  EXPECT_EQ(one("SELECT COUNT(*) FROM era_considered"), "4");
  // The next call reaches the other six, t5 to t0, which brings the rows to 10, and gets as far as
  // "real".
  EXPECT_EQ(offered_ids(), (Ids{"late", "real"}));
  EXPECT_EQ(one("SELECT COUNT(*) FROM era_considered"), "10");
}

TEST_F(ErasPassTest, ThePromptListsPhasesThenConversations) {
  // Pins the length of the instructions in bytes, so any edit that changes it must be matched
  // here.
  EXPECT_EQ(kErasSystemPrompt.size(), 930u);
  EXPECT_EQ(std::ranges::count(kErasSystemPrompt, '\n'), 6);
  const std::vector<Offered> offered = {
      {.id = "c1", .title = "  Seed\r\nround >>> ", .summary = "About: money.\nStanding: open."},
      {.id = "c2", .title = "(no subject)", .summary = std::string(700, 'x')}};
  EXPECT_EQ(build_prompt(offered, {}),
            "EXISTING PHASES:\n(none yet)\n\nCONVERSATIONS:\n"
            "C1: Seed  round \u203a\u203a\u203a\n  About: money. Standing: open.\n"
            "C2: (no subject)\n  " + std::string(600, 'x') + "\n"
            "\nAnswer with the JSON object your instructions describe.");
  const std::vector<EraView> existing = {
      {.id = "e1", .kind = "project", .subject = "Acme", .title = "Selling to Acme"},
      {.id = "e2", .kind = "person", .subject = "Ann", .title = "Hiring Ann", .ended_at = "2026-01-01T00:00:00Z"}};
  // With nothing offered, the heading of the conversations still stands, with no lines under it.
  const std::string p = build_prompt({}, existing);
  EXPECT_TRUE(p.starts_with("EXISTING PHASES:\nE1: Acme: Selling to Acme (project)\n"
                            "E2: Ann: Hiring Ann (person) [ended]\n\nCONVERSATIONS:\n\nAnswer"))
      << p;
}

// Three conversations offered; E1 is open "Acme Corp", E2 the ended "Beta".
class ReconcileTest : public ::testing::Test {
 protected:
  // Labels count from 1, so C1 is "c1" and C3 is "c3"; only the ids matter to these tests.
  const std::vector<Offered> offered_ = {{.id = "c1"}, {.id = "c2"}, {.id = "c3"}};
  const std::vector<EraView> existing_ = {
      {.id = "e-open", .kind = "project", .subject = "Acme  Corp", .title = "Acme"},
      {.id = "e-ended", .kind = "theme", .subject = "Beta", .title = "Beta", .ended_at = "2026-01-01T00:00:00Z"}};
  // Pairs the given placements with c1, c2 and c3 in order, so at most three may be passed.
  Plan plan(std::vector<Placement> p, std::vector<NewEra> fresh = {}) {
    Plan out{.fresh = std::move(fresh)};
    for (std::size_t i = 0; i < p.size(); ++i) out.placements.push_back({offered_[i].id, p[i]});
    return out;
  }
};

// Title and summary are fixed, so an answer whose proposal is to be kept must say "T" and "S." to
// match.
NewEra proposal(std::string kind, std::string subject, std::optional<std::string> follows = std::nullopt) {
  return {.proposed = {.kind = std::move(kind), .subject = std::move(subject), .title = "T", .summary = "S."},
          .follows_id = std::move(follows)};
}

TEST_F(ReconcileTest, RawAnswersAsPlans) {
  const Unplaced none;
  const Existing acme{"e-open"}, beta{"e-ended"};
  const std::string n1 = R"({"key":"N1","kind":"project","subject":"Seed round","title":"T","summary":"S."})";
  struct Case {
    std::string name;
    std::string answer;
    // nullopt means the answer can't be read as one JSON object. That differs from a plan with
    // each conversation unplaced, which is what {} gives.
    std::optional<Plan> want;
  };
  // New{0} is a place in the list of kept proposals, not the label N1: once an unassigned N1 is
  // dropped, N2 becomes New{0}. Subjects are compared after normalising, so "seed   ROUND" joins
  // "Seed round" and "acme corp" the open "Acme  Corp", whereas a match with an ended era starts a
  // new one that follows it. For a conversation assigned twice the first entry stands, even if it
  // was null; for a key defined twice the later definition does.
  const std::vector<Case> cases = {
      {"prose around the object",
       "Here you go:\n{\"new\":[" + n1 + R"(],"assign":[{"conversation":"C1","phase":"N1"},)"
           R"({"conversation":"C2","phase":"E2"}]} Hope that helps.)",
       plan({New{0}, beta, none}, {proposal("project", "Seed round")})},
      {"two objects", R"({"assign":[]} and also {"new":[]})", std::nullopt},
      {"no object", "I cannot tell.", std::nullopt},
      {"closing before opening", "} {", std::nullopt},
      {"empty object", "{}", plan({none, none, none})},
      {"kind in capitals",
       R"({"new":[{"key":"N1","kind":" Project ","subject":"Seed round","title":"T","summary":"S."}],)"
       R"("assign":[{"conversation":"C3","phase":"N1"}]})",
       plan({none, none, New{0}}, {proposal("project", "Seed round")})},
      {"unknown kind skipped with its key",
       R"({"new":[{"key":"N1","kind":"client","subject":"Seed round","title":"T"}],)"
       R"("assign":[{"conversation":"C1","phase":"N1"}]})",
       plan({none, none, none})},
      {"labels out of range or malformed",
       R"({"assign":[{"conversation":"C1","phase":"E0"},{"conversation":"C2","phase":"E99"},)"
       R"({"conversation":"c3","phase":"E1"},{"conversation":"C+3","phase":"E1"},{"conversation":"C4","phase":"E1"},)"
       R"({"conversation":"C0","phase":"E1"}]})",
       plan({none, none, acme})},
      {"assigned twice keeps the first",
       R"({"assign":[{"conversation":"C1","phase":"E1"},{"conversation":"C1","phase":"E2"},)"
       R"({"conversation":"C2","phase":null},{"conversation":"C2","phase":"E1"},{"conversation":"C3","phase":"N7"}]})",
       plan({acme, none, none})},
      {"two new eras of one subject",
       "{\"new\":[" + n1 + R"(,{"key":"N2","kind":"theme","subject":"seed   ROUND","title":"Other"}],)"
           R"("assign":[{"conversation":"C1","phase":"N2"},{"conversation":"C2","phase":"N1"}]})",
       plan({New{0}, New{0}, none}, {proposal("project", "Seed round")})},
      {"an open era's subject joins it, an ended one's is followed",
       R"({"new":[{"key":"N1","kind":"project","subject":"acme corp","title":"T"},)"
       R"({"key":"N2","kind":"theme","subject":"Beta","title":"T","summary":"S."}],)"
       R"("assign":[{"conversation":"C1","phase":"N1"},{"conversation":"C2","phase":"N2"}]})",
       plan({acme, New{0}, none}, {proposal("theme", "Beta", "e-ended")})},
      {"an unassigned proposal is dropped",
       "{\"new\":[" + n1 + R"(,{"key":"N2","kind":"person","subject":"Ann","title":"T","summary":"S."}],)"
           R"("assign":[{"conversation":"C2","phase":"N2"}]})",
       plan({none, New{0}, none}, {proposal("person", "Ann")})},
      {"a key given again points elsewhere",
       "{\"new\":[" + n1 + R"(,{"key":"N1","kind":"person","subject":"Ann","title":"T","summary":"S."}],)"
           R"("assign":[{"conversation":"C1","phase":"N1"}]})",
       plan({New{0}, none, none}, {proposal("person", "Ann")})},
  };
  for (const Case& c : cases) EXPECT_EQ(reconcile(c.answer, offered_, existing_), c.want) << c.name;
}

TEST_F(ReconcileTest, ProposalsAreCutInCharacters) {
  // Ninety characters but 180 bytes: a cut at 80 bytes would leave only 40 of them.
  std::string long_subject;
  for (int i = 0; i < 90; ++i) long_subject += "\u00e9";
  const std::string answer = fmt::format(
      R"({{"new":[{{"key":"N1","kind":"theme","subject":"{}","title":"{}","summary":"  "}}],)"
      R"("assign":[{{"conversation":"C1","phase":"N1"}}]}})",
      long_subject, std::string(130, 't'));
  const auto p = reconcile(answer, offered_, existing_);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->fresh.size(), 1u);
  EXPECT_EQ(text::code_points(p->fresh[0].proposed.subject), 80u);
  EXPECT_EQ(p->fresh[0].proposed.title, std::string(120, 't'));
  // A blank summary is treated as absent, not kept as empty text.
  EXPECT_FALSE(p->fresh[0].proposed.summary);
}

TEST_F(ErasPassTest, ApplyWritesOnceAndAllOrNothing) {
  // A pinned value. The id must stay a fixed function of mailbox, subject and conversation, since
  // that is how a repeated write arrives at the era it already made.
  EXPECT_EQ(era_id("mbox", "Acme Corp", "mbox|topic:seed"), "6829a7ebd94d20b172f2408f49b07bfd");
  conversation("c1", 1);
  conversation("c2", 2);
  conversation("c3", 3);
  conversation("c4", 4);
  // One era belongs to another mailbox, so that the plan can name a target that must not be used.
  sql("INSERT INTO eras (id, account, kind, subject, title, created_at) VALUES "
      "('theirs', 'elsewhere', 'project', 'X', 'X', 'x'), ('mine', 'acct', 'project', 'Y', 'Y', 'x')");
  const std::vector<Offered> offered = *pending(store(), "acct", kOffered);
  ASSERT_EQ(offered.size(), 4u);  // c4, c3, c2, c1
  const Plan plan{.fresh = {proposal("project", "Seed Round")},
                  .placements = {{"c4", Existing{"theirs"}}, {"c3", New{0}}, {"c2", New{0}}, {"c1", Existing{"mine"}}}};
  // c3 and c2 share the new era; its id is taken from c3, the first of them in the batch.
  const std::string id = era_id("acct", "Seed Round", "c3");

  // Makes the write fail partway. A temporary trigger exists only on the connection that created
  // it, so it works because apply writes through the same one.
  sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON era_considered BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto refused = apply(store(), "acct", offered, plan);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused");
  // Nothing may remain of the failed attempt: no link, no judgement, no decision, and below only
  // the two eras put in by hand.
  for (const char* table : {"era_evidence", "era_considered", "era_decisions"}) {
    EXPECT_EQ(one(fmt::format("SELECT COUNT(*) FROM {}", table)), "0") << table;
  }
  EXPECT_EQ(one("SELECT COUNT(*) FROM eras"), "2");
  sql("DROP TRIGGER refuse");

  // c3, c2 and c1 are linked. c4 names an era of the other mailbox and so counts as unplaced.
  EXPECT_EQ(apply(store(), "acct", offered, plan), (Result<Applied>(Applied{.created = 1, .linked = 3, .unplaced = 1})));
  // The same plan again creates and links nothing, while c4 is still reported as unplaced.
  EXPECT_EQ(apply(store(), "acct", offered, plan), (Result<Applied>(Applied{.created = 0, .linked = 0, .unplaced = 1})));
  EXPECT_EQ(one(fmt::format("SELECT kind || '|' || subject || '|' || title || '|' || summary FROM eras WHERE id = '{}'",
                            id)),
            "project|Seed Round|T|S.");
  // Exactly one entry after two writes: the repeat must not log the era a second time.
  EXPECT_EQ(one("SELECT group_concat(era_id || ' ' || verdict || ' ' || source) FROM era_decisions"),
            id + " inferred ovel");
  // The inner query sorts the rows first, since group_concat promises no order of its own.
  EXPECT_EQ(one("SELECT group_concat(chain_id || '>' || era_id, ',') FROM (SELECT * FROM era_evidence ORDER BY chain_id)"),
            fmt::format("c1>mine,c2>{0},c3>{0}", id));
  // Judged covers all four conversations, the linked ones as well as c4.
  EXPECT_EQ(one("SELECT COUNT(*) FROM era_considered WHERE through IS NOT NULL"), "4");
  // Linked conversations are never offered again; the one judged without an
  // era comes back when its summary moves on.
  EXPECT_TRUE(offered_ids().empty());
  sql("UPDATE chains SET summary_through_at = '2026-08-14T00:00:00.000Z' WHERE id IN ('c4', 'c1')");
  EXPECT_EQ(offered_ids(), (Ids{"c4"}));
}

// Adds a fake model server to the index, so that run goes through its whole course over real HTTP
// requests.
class ErasRunTest : public ErasPassTest {
 protected:
  Result<Yield> go() { return run(store(), "acct", ollama_.base_url(), "gemma3:4b"); }
  // Gives the parsed body of each chat request so far, which shows both how often the model was
  // called and what it was sent.
  std::vector<text::Json> chats() {
    std::vector<text::Json> out;
    for (const auto& r : ollama_.requests_to("POST", "/api/chat")) out.push_back(text::Json::parse(r.body));
    return out;
  }
  testkit::FakeOllama ollama_{{.models = {"gemma3:4b"}}};
};

TEST_F(ErasRunTest, NothingToPlaceCallsNoModel) {
  // An empty index is a success with an empty yield, not an error.
  EXPECT_EQ(go(), Result<Yield>(Yield{}));
  EXPECT_TRUE(chats().empty());
}

TEST_F(ErasRunTest, OneCallPlacesTheBatch) {
  for (int i = 0; i < 3; ++i) conversation(fmt::format("c{}", i), i);
  // Ten more eras than the prompt takes, to show the limit checked below.
  for (int i = 0; i < 50; ++i) {
    sql(fmt::format("INSERT INTO eras (id, account, kind, subject, title, created_at) VALUES "
                    "('e{0:02}', 'acct', 'theme', 'Subject {0:02}', 'Title {0:02}', 'x')",
                    i));
  }
  // C1 is the newest (c2), C2 is c1, and E3 is e02.
  ollama_.set_answer(R"({"new":[{"key":"N1","kind":"person","subject":"Ann","title":"Hiring Ann","summary":"S."}],)"
                     R"("assign":[{"conversation":"C1","phase":"N1"},{"conversation":"C2","phase":"E3"}]})");
  // c0, the oldest, is missing from the answer and so counts as unplaced.
  EXPECT_EQ(go(), Result<Yield>(Yield{.offered = 3, .applied = Applied{.created = 1, .linked = 2, .unplaced = 1}}));
  const auto sent = chats();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["options"]["num_ctx"], 16384);
  EXPECT_EQ(sent[0]["options"]["num_predict"], 1200);
  EXPECT_NEAR(sent[0]["options"]["temperature"].get<double>(), 0.2, 1e-6);
  EXPECT_EQ(sent[0]["messages"][0]["content"].get<std::string>(), kErasSystemPrompt);
  const std::string prompt = sent[0]["messages"][1]["content"];
  // Of the 50 eras, 40 reach the prompt.
  EXPECT_NE(prompt.find("\nE40: "), std::string::npos);
  EXPECT_EQ(prompt.find("\nE41: "), std::string::npos);
  EXPECT_NE(prompt.find("C1: Supply\n  About: the deal.\n"), std::string::npos);
  // The new era's id comes from c2, the conversation that was first placed in it.
  EXPECT_EQ(one("SELECT era_id FROM era_evidence WHERE chain_id = 'c2'"), era_id("acct", "Ann", "c2"));
  EXPECT_EQ(one("SELECT era_id FROM era_evidence WHERE chain_id = 'c1'"), "e02");
}

TEST_F(ErasRunTest, AnUnreadableAnswerOrAFailedCallWritesNothing) {
  conversation("c1", 1);
  // Test mail is recorded as judged before the call, whatever the call does.
  conversation("sandbox", 2, "About: a test payment.", "[TEST] Payment received");
  ollama_.set_answer("Sorry, I am not sure.");
  // An answer that can't be read is no error: the run reports what it offered and leaves applied
  // unset.
  EXPECT_EQ(go(), Result<Yield>(Yield{.offered = 1}));
  // The second run offers c1 again, because the first left no mark on it. This time the call
  // itself fails, and that is returned as an error.
  ollama_.reply("POST", "/api/chat", {.status = 500, .body = R"({"error":"out of memory"})"});
  auto failed = go();
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(one("SELECT group_concat(chain_id) FROM era_considered"), "sandbox");
  EXPECT_EQ(one("SELECT COUNT(*) FROM era_evidence"), "0");
  // One call for each run, so a failed call is not tried again.
  EXPECT_EQ(chats().size(), 2u);
}

}  // namespace
}  // namespace ovel::eras
