// One run of the prepare pass over a seeded index, with the local model
// server's stand-in on loopback answering each request by the ask it quotes:
// the limits of a run, the first sweep, the gate and the same ask, every
// decision on an existing row, every outcome of the model's answer, the
// review note, a mailbox that changes while the model works, and the
// requests themselves.
#include "prepared/run.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/execute.h"
#include "prepared/drafts.h"
#include "prepared/reply.h"
#include "prepared/sentences.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "store/ledger/realign.h"
#include "store/settings.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::prepared {
namespace {

constexpr std::string_view kModel = "gemma3:4b";
// The default answer. Its body names no date or amount, so nothing is cut from it, and its note
// comes back unchanged as the review note in state_of().
const std::string kDraft = R"({"body": "Hi Ann, here is what you asked for, with more to follow soon.", "note": "Check the attachment."})";

// How the stand-in answers the request that quotes one ask.
struct Reply {
  // Any value but 200 makes the handler send a fixed error body and ignore content.
  int status = 200;
  std::string content = kDraft;
  // Lets a test change the store between the request and its answer, while run() is still waiting.
  std::function<void()> before;  // run before answering (on the server's thread)
};

class RunTest : public ::testing::Test {
 protected:
  // A failed open stops SetUp before store_ is filled and before the route exists, so the ASSERT
  // has to come ahead of the move out of opened.
  void SetUp() override {
    auto opened = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
    // Runs on the server's thread. It finds the quoted ask in the user message, records it, and
    // answers with the Reply registered under that quote or with the default one.
    ollama_.http().route("POST", "/api/chat", [this](const httplib::Request& req, httplib::Response& res) {
      const auto body = text::parse_json(req.body);
      std::string prompt;
      if (body && body->is_object() && (*body)["messages"].is_array()) {
        for (const auto& m : (*body)["messages"]) {
          if (m.value("role", "") == "user") prompt = m.value("content", "");
        }
      }
      // This has to match the prompt's wording to the letter. Without a match the quote is empty,
      // which is still recorded in asked_ and gets the default reply.
      const std::string marker = "THE ASK, IN THEIR WORDS: \"";
      const std::size_t at = prompt.find(marker);
      // The quote runs from the end of the marker to the first double quote followed by a newline,
      // so question marks and inner spaces survive: for ask(1) it is exactly what quote(1)
      // returns.
      const std::string quote =
          at == std::string::npos ? "" : prompt.substr(at + marker.size(), prompt.find("\"\n", at) - at - marker.size());
      Reply reply;
      {
        // The lock covers just the lookup and the copy of the reply. It is released before the
        // hook below, so a hook may call on() or asked() without deadlocking on mu_.
        std::lock_guard lock(mu_);
        asked_.push_back(quote);
        if (auto it = replies_.find(quote); it != replies_.end()) reply = it->second;
      }
      if (reply.before) reply.before();
      res.status = reply.status;
      if (reply.status != 200) {
        res.set_content(R"({"error":"boom"})", "application/json");
        return;
      }
      // The shape of a finished, non-streamed Ollama chat answer. The model name is echoed from
      // the request, and content is a string that itself holds the draft's JSON.
      res.set_content(text::dump_json(text::Json{{"model", body ? body->value("model", "") : ""},
                                                 {"message", {{"role", "assistant"}, {"content", reply.content}}},
                                                 {"done", true},
                                                 {"done_reason", "stop"}}),
                      "application/json");
    });
  }

  store::Store& store() { return *store_; }
  // Accepts several statements separated by semicolons, as the table of answers uses to empty four
  // tables at once.
  void sql(const std::string& s) { testkit::writer_exec(store(), s); }

  // An ask the founder owes, in a chain of its own; the n-th is the n-th in
  // ledger order (newer chains first).
  std::string ask(int n, std::string quote = "", std::optional<std::string> noise_class = "human",
                  std::string from = "", std::string action = "") {
    // Two-digit padding keeps text order equal to number order, so o02 sorts before o10. For n = 3
    // the ids are o03, m03 and acct|c03.
    const std::string id = fmt::format("o{:02}", n);
    const std::string message = fmt::format("m{:02}", n);
    const std::string chain = fmt::format("acct|c{:02}", n);
    // The default has to stay the same text as quote(), which tests use both to register replies
    // and to check what was asked.
    if (quote.empty()) quote = fmt::format("Could you send me report number {}?", n);
    if (from.empty()) from = fmt::format("sender{:02}@partner{:02}.example", n, n);
    if (action.empty()) action = fmt::format("send report {}", n);
    // The day is 28 - n, so ask(1) arrives on February 27 and ask(10) on February 18: a lower n is
    // newer. n must stay between 1 and 27 for the date to be valid.
    testkit::put_mail(store(), testkit::StoredMail{.id = message,
                                                   .chain_id = chain,
                                                   .from_email = from,
                                                   .subject = "Report",
                                                   .body = fmt::format("Hi,\n{}\nThanks", quote),
                                                   .received_at = fmt::format("2026-02-{:02}T09:00:00.000Z", 28 - n),
                                                   .noise_class = std::move(noise_class)});
    // The values are pasted into the SQL text, so a quote or action passed to ask() must not
    // contain a single quote. The evidence points at the message just stored, whose body holds the
    // same quote.
    sql(fmt::format("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, "
                    "owed_by, ball_in_court, confidence, first_seen_at, last_seen_at) VALUES ('{}', 'acct', '{}', "
                    "'{}', '{}', '{}', 'me@founder.example', 'me', 0.9, 'x', 'x')",
                    id, chain, action, quote, message));
    return id;
  }
  std::string quote(int n) { return fmt::format("Could you send me report number {}?", n); }
  // The revision of a thread in which nothing follows the ask: chain id, latest message id, and
  // the number of messages after the ask. One later message l2 in chain 5 turns it into
  // acct|c05|l2|1.
  std::string revision(int n) { return fmt::format("acct|c{0:02}|m{0:02}|0", n); }
  // A later message in the n-th ask's chain.
  void later(int n, int k, std::string from = "ann@partner.example") {
    // The id is built from k alone, so k must differ across chains within a test. The March date
    // puts the message after any ask, and k as the minute keeps later messages in order.
    testkit::put_mail(store(), testkit::StoredMail{.id = fmt::format("l{}", k),
                                                   .chain_id = fmt::format("acct|c{:02}", n),
                                                   .from_email = std::move(from),
                                                   .body = "And one more thing.",
                                                   .received_at = fmt::format("2026-03-01T09:{:02}:00.000Z", k)});
  }
  // A row of the drafts table as an earlier run left it.
  void row(int n, std::string_view state, std::string_view rev, std::int64_t attempts = 0, bool edited = false,
           std::optional<std::string> dismissed = std::nullopt, std::string_view account = "acct") {
    auto guard = store().lock();
    ASSERT_TRUE(guard);
    // The values follow the order of kColumns, so a change there has to be matched here. The
    // reason and review note start as NULL, the body is a recognisable "old body", and edited
    // becomes a non-null mark.
    auto done = guard->conn().run(
        fmt::format("INSERT INTO prepared_drafts ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'x@y.example', 'Re: Report', "
                    "'old body', NULL, NULL, ?7, ?8, ?9, 'm', 'T', 'T', 'T')",
                    kColumns),
        fmt::format("o{:02}", n), account, fmt::format("acct|c{:02}", n), fmt::format("m{:02}", n), rev, state,
        edited ? std::optional<std::string>("E") : std::nullopt, dismissed, attempts);
    ASSERT_TRUE(done) << done.error();
  }
  std::string state_of(int n) {
    return testkit::read_text(store(), fmt::format("SELECT state || ' | ' || COALESCE(reason, '-') || ' | ' || "
                                                   "COALESCE(review_note, '-') FROM prepared_drafts WHERE "
                                                   "obligation_id = 'o{:02}'",
                                                   n));
  }
  // A second call for the same quote replaces the first reply, which the table of answers relies
  // on.
  void on(const std::string& quote, Reply r) {
    std::lock_guard lock(mu_);
    replies_[quote] = std::move(r);
  }
  // Returns a copy taken under the lock, in the order the requests arrived.
  std::vector<std::string> asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }

  Report ran(std::string_view account = "acct") {
    const ModelCall call = [this](model::Request r, std::stop_token stop) {
      r.model = std::string(kModel);
      return model::execute(r, model::Route::local, ollama_.base_url(), nullptr, stop);
    };
    auto report = run(store(), account, owner_, call);
    EXPECT_TRUE(report) << report.error();
    return report.value_or(Report{});
  }

  testkit::TempDir dir_;
  // Optional because the store is opened in SetUp. Declared after dir_, it is destroyed first,
  // while the directory object still exists.
  std::optional<store::Store> store_;
  testkit::FakeOllama ollama_{{.models = {std::string(kModel)}}};
  // The same address as owed_by in ask(), which makes the asks this owner's to answer.
  noise::Owner owner_{"me@founder.example"};
  // Guards replies_ and asked_, which the test's thread and the server's thread both use.
  std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> asked_;
};

TEST_F(RunTest, TwoDraftsARunAndAtMostEightAsks) {
  for (int n = 1; n <= 10; ++n) ask(n);
  // The third ask is counted as looked at, but the limit of two drafts ends the run before it
  // reaches the model or gets a row.
  EXPECT_EQ(ran(), (Report{.waiting = 10, .asks = 3, .drafted = 2}));
  EXPECT_EQ(asked(), (std::vector<std::string>{quote(1), quote(2)}));
  EXPECT_EQ(state_of(1), "prepared | - | Check the attachment.");
  EXPECT_EQ(state_of(3), "<none>");

  // The next run: two drafts stand, two more are written.
  EXPECT_EQ(ran(), (Report{.waiting = 10, .asks = 5, .drafted = 2, .unchanged = 2}));
  // With every row standing, eight asks are looked at and no model is asked.
  for (int n = 5; n <= 10; ++n) row(n, kPrepared, revision(n));
  // Rows 1 to 4 come from the two runs above and 5 to 10 were put in by hand. The eight-ask limit
  // leaves two of the ten unexamined, and the model's total stays at 2 + 2 = 4.
  EXPECT_EQ(ran(), (Report{.waiting = 10, .asks = 8, .unchanged = 8}));
  EXPECT_EQ(asked().size(), 4u);
}

TEST_F(RunTest, TheFirstSweepInvalidatesWhatNoLongerWaitsAndAnotherMailboxsDrafts) {
  // Edited by the user, yet still invalidated: an edit does not protect a draft whose ask no
  // longer waits.
  row(1, kPrepared, revision(1), 0, true);
  row(2, kFailed, revision(2));
  // No ask waits for this row either, but the reason it gets is the wrong mailbox, so that check
  // takes precedence.
  row(3, kPrepared, revision(3), 0, false, std::nullopt, "other");
  row(4, kDeclined, revision(4));
  // No ask() has been called, so nothing waits and the sweep does all the work. The declined row
  // is left as it was, which makes three retired out of four.
  EXPECT_EQ(ran(), (Report{.retired = 3}));
  EXPECT_EQ(state_of(1), fmt::format("invalidated | {} | -", sentence::kNoLongerWaiting));
  EXPECT_EQ(state_of(2), fmt::format("invalidated | {} | -", sentence::kNoLongerWaiting));
  EXPECT_EQ(state_of(3), fmt::format("invalidated | {} | -", sentence::kWrongMailbox));
  EXPECT_EQ(state_of(4), "declined | - | -");
  // Still eligible, but written for another mailbox.
  ask(5);
  row(5, kPrepared, revision(5), 0, false, std::nullopt, "other");
  // It stands invalidated until its thread moves.
  EXPECT_EQ(ran(), (Report{.waiting = 1, .asks = 1, .unchanged = 1, .retired = 1}));
  EXPECT_EQ(state_of(5), fmt::format("invalidated | {} | -", sentence::kWrongMailbox));
}

TEST_F(RunTest, TheGateAndTheSameAskStopACandidateBeforeTheModel) {
  // Automated kinds shown, so that every refusal here is the sender's.
  ASSERT_TRUE(store::sync_set(store(), "filing.choices", R"({"no_stake":"add","security":"add"})"));
  // Refused by the gate with a standing draft, which is therefore invalidated.
  ask(1, "", "transactional");
  row(1, kPrepared, revision(1));
  ask(2, "", "transactional");  // no row: none is written
  ask(3, "", "transactional");
  // The same refusal, but this draft was edited, so it stays prepared and is not counted as
  // retired.
  row(3, kPrepared, revision(3), 0, true);
  // The same ask from one sender on two threads: the second is not drafted.
  const std::string deck = "Could you share the updated pitch deck with me?";
  ask(4, deck, "human", "ann@partner.example", "share the pitch deck");
  ask(5, deck, "human", "ann@partner.example", "share the pitch deck");
  // A stale revision would otherwise call for a new draft. Here the duplicate check comes first
  // and the row is retired without a request.
  row(5, kPrepared, "an older revision");
  // Asks 1, 2, 3 and 5 are skipped and do not count toward asks, which leaves ask 4 alone to be
  // looked at and drafted. Retired covers rows 1 and 5.
  EXPECT_EQ(ran(), (Report{.waiting = 5, .asks = 1, .drafted = 1, .skipped = 4, .retired = 2}));
  EXPECT_EQ(state_of(1), fmt::format("invalidated | {} | -", sentence::kAutomatedSender));
  EXPECT_EQ(state_of(2), "<none>");
  EXPECT_EQ(state_of(3), "prepared | - | -");
  EXPECT_EQ(state_of(4), "prepared | - | Check the attachment.");
  EXPECT_EQ(state_of(5), fmt::format("invalidated | {} | -", sentence::kSameAskElsewhere));
  EXPECT_EQ(asked(), (std::vector<std::string>{deck}));
}

TEST_F(RunTest, AnExistingRowIsRedraftedOnlyWhenItsThreadMoved) {
  ask(1);
  row(1, kPrepared, revision(1));  // unchanged
  ask(2);
  // One attempt used at the current revision still allows another, so this is the single ask that
  // reaches the model.
  row(2, kFailed, revision(2), 1);  // a second attempt
  ask(3);
  row(3, kFailed, revision(3), 2);  // no third
  ask(4);
  later(4, 1);
  // The thread is now at acct|c04|l1|1 while the row says acct|c04|m04|0. Because the user edited
  // it, the draft is invalidated rather than overwritten.
  row(4, kPrepared, revision(4), 0, true);  // edited, thread moved
  ask(5);
  // Dismissed at the revision the thread still has, so it stays dismissed until a new message
  // arrives.
  row(5, kDismissed, revision(5), 0, false, revision(5));  // dismissed here
  // Ask 2 is drafted, asks 1, 3 and 5 are unchanged and ask 4 is retired, which accounts for all
  // five.
  EXPECT_EQ(ran(), (Report{.waiting = 5, .asks = 5, .drafted = 1, .unchanged = 3, .retired = 1}));
  EXPECT_EQ(asked(), (std::vector<std::string>{quote(2)}));
  EXPECT_EQ(state_of(4), fmt::format("invalidated | {} | -", sentence::kMovedSinceEdit));
  // Invalidating keeps the user's text in the row.
  EXPECT_EQ(testkit::read_text(store(), "SELECT body FROM prepared_drafts WHERE obligation_id = 'o04'"), "old body");

  // The dismissed draft's thread moves on: it comes back with a note.
  later(5, 2);
  const Report back = ran();
  EXPECT_EQ(back.drafted, 1u);
  EXPECT_EQ(state_of(5), fmt::format("prepared | - | {} Check the attachment.", sentence::kBackAfterDismissal));
  // The new draft takes the moved revision and clears the dismissed one, so the earlier dismissal
  // does not apply to it.
  EXPECT_EQ(testkit::read_text(store(), "SELECT revision || ' ' || COALESCE(dismissed_revision, '-') FROM "
                                        "prepared_drafts WHERE obligation_id = 'o05'"),
            "acct|c05|l2|1 -");
}

TEST_F(RunTest, EveryAnswerLandsAsItsWrite) {
  struct Case {
    std::string_view name;
    Reply reply;
    std::string want;
  };
  // Each row pairs an answer with the exact state, reason and note it must leave. The thread holds
  // neither "March 9" nor "$95", so sentences with them are cut; the model's note comes before the
  // count, and a lone cut is worded in the singular. The "no reply" case also shows that JSON is
  // found inside surrounding prose.
  const Case cases[] = {
      {"unreachable", {.status = 500}, fmt::format("failed | {} | -", sentence::kUnreachable)},
      {"no reply needed", {.content = R"(Here: {"no_reply": "they only said thanks"})"},
       "declined | Ovel read the thread and no reply is needed: they only said thanks | -"},
      {"no usable reply", {.content = R"({"body": "Hi there"})"}, fmt::format("failed | {} | -", sentence::kNoUsableReply)},
      {"two sentences removed",
       {.content = R"({"body": "Hi Ann, here is the report you asked for. We meet on March 9. It costs $95.",)"
                   R"( "note": "Check the figures."})"},
       "prepared | - | Check the figures. 2 sentences naming a date or amount the thread does not contain were "
       "removed."},
      {"one sentence removed",
       {.content = R"({"body": "Hi Ann, here is the report you asked for. We meet on March 9."})"},
       "prepared | - | 1 sentence naming a date or amount the thread does not contain was removed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reuses ask(1) with the same ids, so the tables must be emptied first. A draft row
    // left over would also be treated as an existing one and change the outcome.
    sql("DELETE FROM prepared_drafts; DELETE FROM obligations; DELETE FROM messages; DELETE FROM chains");
    ask(1);
    on(quote(1), c.reply);
    const Report r = ran();
    // Whatever the answer, the run counts it under exactly one of these three outcomes.
    EXPECT_EQ(r.drafted + r.failed + r.declined, 1u);
    EXPECT_EQ(state_of(1), c.want);
  }
}

TEST_F(RunTest, AMailboxThatChangesWhileTheModelWorksGetsNothingWritten) {
  // Registers the mailbox under the same id as the asks, so that the run starts with a matching
  // account.
  sql("INSERT INTO mail_accounts (id, provider, address, auth_ref, created_at) VALUES "
      "('acct', 'imap', 'me@founder.example', 'r', '2026-01-01T00:00:00.000Z')");
  ask(1);
  ask(2);
  // While the first answer is pending, a second mailbox appears with the same address and an
  // earlier creation date. The run began under conditions that no longer hold once the answer
  // arrives.
  on(quote(1), {.before = [this] {
                  sql("INSERT INTO mail_accounts (id, provider, address, auth_ref, created_at) VALUES "
                      "('older', 'imap', 'me@founder.example', 'r', '2025-01-01T00:00:00.000Z')");
                }});
  // The finished answer is thrown away and the run ends there: no draft, no failure, and the
  // second ask is not sent to the model.
  EXPECT_EQ(ran(), (Report{.waiting = 2, .asks = 1}));
  EXPECT_EQ(state_of(1), "<none>");
  EXPECT_EQ(asked().size(), 1u);
}

TEST_F(RunTest, ThePromptShowsTheAskThenTheLastEightAndTheRequestIsTheDrafts) {
  ask(1);
  // Two before the ask, nine after it.
  for (int k = 0; k < 2; ++k) {
    // January 1 and 2, well before ask(1) on February 27, so these fall on the far side of the
    // ask.
    testkit::put_mail(store(), testkit::StoredMail{.id = fmt::format("e{}", k), .chain_id = "acct|c01",
                                                   .body = "Earlier.", .received_at = fmt::format("2026-01-0{}T09:00:00.000Z", k + 1)});
  }
  for (int k = 1; k <= 9; ++k) later(1, k);
  EXPECT_EQ(ran().drafted, 1u);
  const auto requests = ollama_.requests_to("POST", "/api/chat");
  ASSERT_EQ(requests.size(), 1u);
  const text::Json body = *text::parse_json(requests[0].body);
  EXPECT_EQ(body["model"], kModel);
  EXPECT_EQ(body["options"]["num_ctx"], 16384);
  EXPECT_EQ(body["options"]["num_predict"], 700);
  // Compared as text because a value widened from float would print as 0.30000001192092896 and
  // show up here.
  EXPECT_EQ(text::dump_json(body["options"]["temperature"]), "0.3");
  std::string prompt;
  for (const auto& m : body["messages"]) {
    if (m["role"] == "user") prompt = m["content"];
    if (m["role"] == "system") {
      EXPECT_EQ(m["content"], kSystemPrompt);
    }
  }
  std::vector<std::string> shown;
  // Each message in the prompt opens with a newline, three dashes, a space and the sender up to a
  // comma. Skipping those five characters leaves the address.
  for (std::size_t at = prompt.find("\n--- "); at != std::string::npos; at = prompt.find("\n--- ", at + 1)) {
    shown.push_back(prompt.substr(at + 5, prompt.find(',', at) - at - 5));
  }
  // The ask itself plus eight of the nine later messages. The ask comes first even though later
  // ones had to be dropped.
  ASSERT_EQ(shown.size(), 9u);
  EXPECT_EQ(shown.front(), "sender01@partner01.example");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "ann@partner.example"), 8);
  // Messages from before the ask are left out of the prompt, and the revision's count of 9 leaves
  // them out as well.
  EXPECT_EQ(prompt.find("Earlier."), std::string::npos);
  // Eleven later messages in all: the revision counts them.
  EXPECT_EQ(testkit::read_text(store(), "SELECT revision FROM prepared_drafts WHERE obligation_id = 'o01'"),
            "acct|c01|l9|9");
}

TEST_F(RunTest, ADraftFollowsItsObligationThroughARebuild) {
  ask(1);
  row(1, kDismissed, revision(1), 0, false, revision(1));
  ask(2);
  row(2, kPrepared, revision(2), 0, true);
  // The rebuild puts the second ask's message in another chain; both
  // obligations take new ids.
  sql("UPDATE messages SET chain_id = 'acct|c99' WHERE id = 'm02'");
  {
    auto guard = store().lock();
    ASSERT_TRUE(guard);
    // The realignment runs in one write transaction under the store lock. The enclosing block
    // releases both before the reads below take the store again.
    auto tx = store::Tx::write(guard->conn());
    ASSERT_TRUE(tx);
    auto counts = store::realign_obligations(guard->conn());
    ASSERT_TRUE(counts) << counts.error();
    // Both ids change although just one chain did, so drafts must be carried over to the new ids
    // or they would look orphaned to the next sweep.
    EXPECT_EQ(counts->ids_changed, 2u);
    ASSERT_TRUE(tx->commit());
  }
  // Row 2 has its chain replaced in both chain_id and the front of its revision, while the message
  // and count stay. Ordering by state puts "dismissed" first and keeps the text stable.
  EXPECT_EQ(testkit::read_text(store(), "SELECT group_concat(state || ' ' || chain_id || ' ' || revision, ', ') FROM "
                                        "(SELECT * FROM prepared_drafts ORDER BY state)"),
            "dismissed acct|c01 acct|c01|m01|0, prepared acct|c99 acct|c99|m02|0");
  auto shown = ready(store(), "acct");
  ASSERT_TRUE(shown);
  // Of the two rows that were carried over, the dismissed one is not offered.
  ASSERT_EQ(shown->size(), 1u);
  EXPECT_EQ(shown->front().body, "old body");
  // The rewritten revisions match what the run computes for the new chains, so neither thread
  // looks moved and the model is not asked.
  EXPECT_EQ(ran(), (Report{.waiting = 2, .asks = 2, .unchanged = 2}));
  EXPECT_TRUE(asked().empty());
}

TEST_F(RunTest, AStoreFailureEndsTheRunWithItsSentence) {
  ask(1);
  // Makes statements on the drafts table fail while the rest of the store still works.
  sql("ALTER TABLE prepared_drafts RENAME TO gone");
  // Returns an error of its own, so a run that wrongly got as far as the model could not pass for
  // the store failure expected below.
  const ModelCall call = [](model::Request, std::stop_token) -> std::expected<model::Completion, model::ModelError> {
    return std::unexpected(model::ModelError::failed("not asked"));
  };
  auto report = run(store(), "acct", owner_, call);
  ASSERT_FALSE(report);
  // The run hands back the database's error, recognised by the table name, instead of a Report
  // with zero counts.
  EXPECT_NE(report.error().find("prepared_drafts"), std::string::npos) << report.error();
}

}  // namespace
}  // namespace ovel::prepared
