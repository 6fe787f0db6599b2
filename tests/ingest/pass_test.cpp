// The per-account mail pass over a scripted source and a real index file.
#include "ingest/pass.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <latch>
#include <thread>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "noise/owner.h"
#include "pass_fixture.h"
#include "store/mail/accounts.h"
#include "store/mail/classify.h"
#include "store/mail/upsert.h"
#include "store/settings.h"
#include "text/json.h"

namespace ovel::ingest::testing {
namespace {

using Strings = std::vector<std::string>;

// The usual pass: three listed messages, the oldest with its body inline; of
// the two queued (newest first) the first is gone and the second fetched.
// Two share a subject (one chain); the third has none and falls back to its
// thread.
constexpr std::string_view kCursor = R"({"INBOX":{"uidvalidity":7,"last_uid":3}})";

void script_usual(testkit::ScriptedSource& source) {
  source.listing({.messages = {message("m1", "2026-02-01T10:00:00.000Z"), message("m2", "2026-02-02T10:00:00.000Z"),
                               message("m3", "2026-02-03T10:00:00.000Z", std::nullopt)},
                  .inline_bodies = {{"m1", {.to = {"ann@x.io"}, .text = "Inline text"}}},
                  .cursor = std::string(kCursor)});
  // m2 comes with HTML only, so its plain text has to be derived from the markup.
  source.gone("m3").body("m2", {.to = {"ann@x.io"}, .cc = {"cy@x.io"}, .html = "<div><p>Hello</p><p>World</p></div>"});
}

// How the numbers arise: m1 and m2 form the chain of two and m3 the singleton by way of its
// thread. Of the two queued bodies m2 counts as fetched and m3 as gone; m1's inline body counts as
// neither.
constexpr std::string_view kUsualReport =
    R"({"account":"acct","pages":1,"seen":3,"inserted":3,"updated":0,"bodiesFetched":1,"bodiesRescued":0,)"
    R"("bodiesGone":1,"classified":3,"chains":2,"largestChain":2,"singletons":1,"threadFallbacks":1,)"
    R"("truncated":false,"recovered":[],"flagsChanged":0,"skipped":0})";

TEST_F(PassTest, UsualPassStoresReportsAndMovesTheCursor) {
  script_usual(source_);
  auto report = run();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(text::dump_json(text::Json(*report)), kUsualReport);

  // The body event says 2 of 2 although one body was fetched: it carries the position in the
  // queue. m3 held position 1 and, being gone, sent no body event.
  EXPECT_EQ(events_json(), (Strings{
                               R"({"kind":"page","page":1,"seen":3,"inserted":3,"updated":0})",
                               R"({"kind":"body","fetched":2,"of":2})",
                               R"({"kind":"chains","chains":2,"largest":2,"singletons":1,"thread_fallbacks":1,)"
                               R"("summaries_invalidated":0})",
                               R"({"kind":"done","report":)" + std::string(kUsualReport) + "}",
                           }));

  // The inline body was never queued; the queue went newest first.
  const auto fetched = source_.calls(Op::fetch_body);
  ASSERT_EQ(fetched.size(), 2u);
  EXPECT_EQ(fetched[0].id, "m3");
  EXPECT_EQ(fetched[1].id, "m2");

  EXPECT_EQ(cell("m1", "body"), "'Inline text'");
  // The two paragraphs are separated by a blank line in the derived text, while body_html keeps
  // the markup as it came.
  EXPECT_EQ(cell("m2", "body"), "'Hello\n\nWorld'");
  EXPECT_EQ(cell("m2", "body_html"), "'<div><p>Hello</p><p>World</p></div>'");
  EXPECT_EQ(cell("m2", "server_body_state"), "'available'");
  EXPECT_EQ(cell("m3", "server_body_state"), "'not_found'");
  EXPECT_EQ(cell("m3", "body"), "NULL");
  // The queue is recognised by a null detail_fetched_at. Were it left null for a gone message,
  // each pass would ask for it again.
  EXPECT_NE(cell("m3", "detail_fetched_at"), "NULL") << "a gone message leaves the queue";
  EXPECT_EQ(cell("m1", "direction"), "'in'");

  const auto acct = account();
  ASSERT_TRUE(acct);
  // The cursor moves although one message was gone, since that is an answer and not a failure.
  EXPECT_EQ(acct->cursor, kCursor);
  EXPECT_EQ(acct->last_sync_at, kNow);

  // The four activities, each of kind mail about this mailbox; the body
  // download steps through its queue.
  ASSERT_EQ(activities_.begun.size(), 4u);
  const Strings descriptions = {"Checking for new mail", "Downloading message text",
                                "Re-reading which messages you have opened",
                                "Reading which messages came from mailing lists"};
  // The order is checked too: listing, bodies, flags, list marks.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(activities_.begun[i].description, descriptions[i]);
    EXPECT_EQ(activities_.begun[i].kind, "mail");
    EXPECT_EQ(activities_.begun[i].subject, "ann@x.io");
  }
  using Steps = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // Progress counts the gone message as well, so it reaches 2 of 2 with a step for 1, unlike the
  // body events, which skip it.
  EXPECT_EQ(activities_.begun[1].steps, (Steps{{1, 2}, {2, 2}}));
}

// The sink only observes: leaving it out must change neither the steps taken nor the counts
// reported.
TEST_F(PassTest, WithoutASinkTheReportIsTheSame) {
  script_usual(source_);
  auto report = run(/*with_sink=*/false);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(text::dump_json(text::Json(*report)), kUsualReport);
  EXPECT_TRUE(events_.empty());
}

TEST_F(PassTest, EmptyListingStillRunsEveryStep) {
  // Nothing listed means nothing queued, so no body event is expected, but the cursor still has to
  // be stored.
  source_.listing({.cursor = "c1"});
  auto report = run();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(kinds(), (Strings{"page", "chains", "done"}));
  EXPECT_EQ(events_json()[0], R"({"kind":"page","page":1,"seen":0,"inserted":0,"updated":0})");
  // A listing counts as one page even when it is empty.
  EXPECT_EQ(report->pages, 1u);
  EXPECT_EQ(source_.calls().size(), 3u) << "listing and both refreshes";
  const auto acct = account();
  EXPECT_EQ(acct->cursor, "c1");
  EXPECT_EQ(acct->last_sync_at, kNow);
}

TEST_F(PassTest, RecoveredSentencesAreSentFirstAndKeptInTheReport) {
  source_.listing({.cursor = "c", .recovered = {"restarted the Inbox walk", "restarted the Sent Items walk"}});
  auto report = run();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->recovered, (Strings{"restarted the Inbox walk", "restarted the Sent Items walk"}));
  // One event for each sentence, in the listing's order and ahead of the page event.
  EXPECT_EQ(kinds(), (Strings{"recovered", "recovered", "page", "chains", "done"}));
  EXPECT_EQ(events_json()[1], R"({"kind":"recovered","what":"restarted the Sent Items walk"})");
}

// A listing that lists a message again under a replaced generation keeps
// it: the old generation goes first, then the new rows arrive.
TEST_F(PassTest, StalePrefixesGoBeforeTheNewRowsAreStored) {
  source_.listing({.messages = {message("imap:acct:INBOX:7:1", "2026-02-01T10:00:00.000Z"),
                                message("imap:acct:INBOX:7:2", "2026-02-01T11:00:00.000Z"),
                                message("imap:acct:Sent:3:1", "2026-02-01T12:00:00.000Z")},
                   .cursor = "c1"});
  // The prefix covers 7:1 and 7:2, yet 7:1 is listed again. Were the new rows stored first, 7:1
  // would be updated and then deleted along with its generation.
  source_.listing({.messages = {message("imap:acct:INBOX:7:1", "2026-02-01T10:00:00.000Z"),
                                message("imap:acct:INBOX:8:1", "2026-02-01T10:00:00.000Z")},
                   .cursor = "c2",
                   .stale_prefixes = {"imap:acct:INBOX:7:"}});
  // None of these comes with an inline body, so each is queued and needs a scripted answer; gone
  // is the shortest.
  for (const char* id : {"imap:acct:INBOX:7:1", "imap:acct:INBOX:7:2", "imap:acct:Sent:3:1", "imap:acct:INBOX:8:1"}) {
    source_.gone(id);
  }
  ASSERT_TRUE(run());
  events_.clear();
  auto second = run();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(ids(), "imap:acct:INBOX:7:1 imap:acct:INBOX:8:1 imap:acct:Sent:3:1");
  // Two inserts and no update show that 7:1 was deleted and stored afresh. The Sent message lies
  // outside the prefix and stays.
  EXPECT_EQ(second->inserted, 2u);
  EXPECT_EQ(second->updated, 0u);
}

TEST_F(PassTest, RefreshesGetThisListingsCursorAndTheStoredTexts) {
  ASSERT_TRUE(store::set_mail_cursor(store(), "acct", "old cursor"));
  // Only the flags key is set beforehand. The list-marks key stays absent, so that its refresh can
  // be seen to receive nullopt and not an empty text.
  ASSERT_TRUE(store::sync_set(store(), "mail.flags.acct", "sweep 0"));
  // Both bodies come inline so that no fetch is made and the calls are exactly the listing and the
  // two refreshes.
  source_.listing({.messages = {message("m1", "2026-02-01T10:00:00.000Z"), message("m2", "2026-02-02T10:00:00.000Z")},
                   .inline_bodies = {{"m1", {.text = "a"}}, {"m2", {.text = "b"}}},
                   .cursor = "new cursor"});
  // Each entry is an id, its read flag and its starred flag. m1 and m2 each differ from the stored
  // row in one flag; the id the index does not hold is passed over, so two changes are reported.
  source_.flags(
      FlagRefresh{.flags = {{"m1", true, false}, {"m2", false, true}, {"unknown", true, true}}, .sweep = "sweep 1"});
  source_.list_marks(ListMarkRefresh{.marks = {{"m1", noise::Bulk::List}}, .walk = "walk 1"});

  auto report = run();
  ASSERT_TRUE(report) << report.error();

  const auto calls = source_.calls();
  ASSERT_EQ(calls.size(), 3u);
  // The listing starts from the stored cursor, but the refreshes get the one this listing
  // returned, which is not yet stored at that point.
  EXPECT_EQ(calls[0].cursor, "old cursor");
  EXPECT_EQ(calls[1].op, Op::refresh_flags);
  EXPECT_EQ(calls[1].cursor, "new cursor");
  EXPECT_EQ(calls[1].stored, "sweep 0");
  EXPECT_EQ(calls[2].op, Op::refresh_list_marks);
  EXPECT_EQ(calls[2].cursor, "new cursor");
  EXPECT_EQ(calls[2].stored, std::nullopt);

  EXPECT_EQ(report->flags_changed, 2u);
  EXPECT_EQ(cell("m1", "is_read"), "1");
  EXPECT_EQ(cell("m2", "is_starred"), "1");
  // noise::Bulk::List is stored as 2; the value Bulk of the same enumeration is stored as 1, as a
  // later test shows.
  EXPECT_EQ(cell("m1", "bulk"), "2");
  EXPECT_EQ(state("mail.flags.acct"), "sweep 1");
  EXPECT_EQ(state("mail.lists.acct"), "walk 1");
}

TEST_F(PassTest, NeverReadAccountIsListedWithoutACursor) {
  source_.listing({.cursor = "c1"});
  ASSERT_TRUE(run());
  // A null cursor has to reach the source as nullopt, so that it can tell a first read from a
  // continued one.
  EXPECT_EQ(source_.calls(Op::list_new).at(0).cursor, std::nullopt);
}

// The default refreshes (a Microsoft 365 source keeps them) and a refresh
// that answers none: both keys are read and handed in, neither is written.
TEST_F(PassTest, RefreshesWithNothingToRefreshWriteNothing) {
  for (bool scripted_none : {false, true}) {
    SCOPED_TRACE(scripted_none ? "answers none" : "the interface's default");
    // A new source for each round, so that the first round's listing and recorded calls do not
    // carry over into the second.
    testkit::ScriptedSource source;
    source.listing({.cursor = "c1"});
    if (scripted_none) source.flags(std::nullopt).list_marks(std::nullopt);
    ASSERT_TRUE(store::sync_set(store(), "mail.flags.acct", "sweep 0"));
    ASSERT_TRUE(store::sync_set(store(), "mail.lists.acct", "walk 0"));
    // Marks both rows with a time no real write would give. Writing the same text again would
    // leave the value equal but replace this stamp, which is what the count below detects.
    ASSERT_TRUE(db().exec("UPDATE sync_state SET updated_at = 'then' WHERE key LIKE 'mail.%'"));

    // Called directly because run() would use the fixture's source; the empty sink is allowed.
    auto report = pass(store(), *account(), source, {}, {});
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->flags_changed, 0u);
    EXPECT_EQ(source.calls(Op::refresh_flags).at(0).stored, "sweep 0");
    EXPECT_EQ(source.calls(Op::refresh_list_marks).at(0).stored, "walk 0");
    EXPECT_EQ(state("mail.flags.acct"), "sweep 0");
    EXPECT_EQ(state("mail.lists.acct"), "walk 0");
    auto stamps = db().scalar<std::int64_t>("SELECT count(*) FROM sync_state WHERE updated_at = 'then'");
    EXPECT_EQ(stamps->value_or(0), 2) << "neither key was written again";
  }
}

// Uids are joined to the prefix to find the message: uid 1 is in the inbox list and under no tab,
// so it becomes primary, while uid 2 is under promotions. The spam row goes to a table of its own
// and not among the messages.
TEST_F(PassTest, ListingCarriesGmailTabsSpamAndListMarks) {
  const std::string prefix = "imap:acct:INBOX:7:";
  source_.listing(
      {.messages = {message(prefix + "1", "2026-02-01T10:00:00.000Z"),
                    message(prefix + "2", "2026-02-02T10:00:00.000Z")},
       .inline_bodies = {{prefix + "1", {.text = "a"}}, {prefix + "2", {.text = "b"}}},
       .cursor = "c1",
       .list_marks = {{prefix + "2", noise::Bulk::Bulk}},
       .gmail = store::GmailCategories{.inbox_prefix = prefix, .inbox_uids = {1}, .tabs = {{"promotions", {2}}}},
       .spam = std::vector<store::SpamRow>{{.id = "imap:acct:[Gmail]/Spam:9:1",
                                            .account = "acct",
                                            .from_email = "spam@bad.example",
                                            .received_at = "2026-02-01T10:00:00.000Z"}}});
  ASSERT_TRUE(run());
  EXPECT_EQ(cell(prefix + "1", "gmail_category"), "'primary'");
  EXPECT_EQ(cell(prefix + "2", "gmail_category"), "'promotions'");
  EXPECT_EQ(cell(prefix + "2", "bulk"), "1");
  EXPECT_EQ(db().scalar<std::string>("SELECT group_concat(id) FROM spam_messages")->value_or(""),
            "imap:acct:[Gmail]/Spam:9:1");
}

// A listing has its rows classified with their list marks as it is
// written only where the classification step would give them the same
// classes: not when bodies came with it (their text counts), nor when more
// mail waits than the step's limit leaves room for (it takes the newest).
TEST_F(PassTest, TheListingIsClassifiedOnWhatTheClassificationReads) {
  // The plain case is the baseline: without a mark the first message is human, and its list mark
  // makes the second a notification. The second case changes only the first message's text, the
  // third only what else is waiting.
  struct Case {
    const char* name;
    bool with_body;
    bool waiting;  // a full batch of newer unclassified mail
    const char* first;
    const char* second;
    // In the third case the waiting mail alone fills the step's limit, so the count equals
    // kClassifyLimit and neither listed message is among those classified.
    std::uint64_t classified;
  };
  const Case cases[] = {
      {"plain", false, false, "'human'", "'notification'", 2},
      {"with a body", true, false, "'marketing'", "'notification'", 2},
      {"behind a full batch", false, true, "NULL", "NULL", static_cast<std::uint64_t>(kClassifyLimit)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one index, so each gets its own id prefix, such as "c0-" and "c1-".
    const std::string p = fmt::format("c{}-", n++);
    if (c.waiting) {
      std::vector<store::NewMessage> newer;
      // Dated the 20th, after the listed messages of the 1st and 2nd, so that taking the newest
      // first uses up the whole limit on these.
      for (std::int64_t i = 0; i < kClassifyLimit; ++i)
        newer.push_back(message(fmt::format("{}w{}", p, i), "2026-02-20T10:00:00.000Z"));
      ASSERT_TRUE(store::upsert_messages(store(), newer));
    }
    Listing listing{.messages = {message(p + "1", "2026-02-01T10:00:00.000Z"),
                                 message(p + "2", "2026-02-02T10:00:00.000Z")},
                    .cursor = p,
                    .list_marks = {{p + "2", noise::Bulk::List}}};
    // The second line of this text is what turns the message from human to marketing; the same
    // message without a body is human in the plain case.
    if (c.with_body) listing.inline_bodies = {{p + "1", {.text = "Hello\nUpdate your email preferences"}}};
    source_.listing(std::move(listing));
    source_.gone(p + "1").gone(p + "2");
    auto report = run();
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->classified, c.classified);
    EXPECT_EQ(cell(p + "1", "noise_class"), c.first);
    EXPECT_EQ(cell(p + "2", "noise_class"), c.second);
    // The list mark is stored even in the case where the class is left null, so a later
    // classification can still use it.
    EXPECT_EQ(cell(p + "2", "bulk"), "2");
    // Whatever waits is classified by later passes.
    ASSERT_TRUE(store::classify_messages(store(), noise::Owner{std::string_view("ann@x.io")}, 100'000));
  }
}

// Three shapes of inline body: given text is stored as it is even beside HTML, HTML alone yields
// derived text, and a body with neither stores only its recipients.
TEST_F(PassTest, InlineBodiesStoreTheirDetailButDoNotCountAsFetched) {
  source_.listing(
      {.messages = {message("both", "2026-02-01T10:00:00.000Z"), message("html", "2026-02-02T10:00:00.000Z"),
                    message("none", "2026-02-03T10:00:00.000Z")},
       .inline_bodies = {{"both", {.text = "plain", .html = "<b>rich</b>"}},
                         {"html", {.html = "<div><p>Hello</p><p>World</p></div>"}},
                         {"none", {.to = {"ann@x.io"}}}},
       .cursor = "c1"});
  auto report = run();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->bodies_fetched, 0u);
  // Even the message without text or HTML was not queued: having its details inline is enough.
  EXPECT_TRUE(source_.calls(Op::fetch_body).empty());
  EXPECT_EQ(cell("both", "body"), "'plain'");
  EXPECT_EQ(cell("both", "body_html"), "'<b>rich</b>'");
  EXPECT_EQ(cell("html", "body"), "'Hello\n\nWorld'");
  // A null body with the state 'available' means the server answered and there was no text, which
  // differs from the 'not_found' of a gone message.
  EXPECT_EQ(cell("none", "body"), "NULL");
  EXPECT_EQ(cell("none", "body_html"), "NULL");
  EXPECT_EQ(cell("none", "server_body_state"), "'available'");
  EXPECT_EQ(cell("none", "to_emails"), "'ann@x.io'");
}

// ---- failures ----------------------------------------------------------------

constexpr std::string_view kGone = "ann@x.io was disconnected during the read; nothing more was written";

// One row of the table below: arrange changes a default script and index, and the remaining fields
// say how the pass must then end.
struct Failure {
  // Also becomes the gtest name once other characters are replaced by underscores, so names must
  // still differ after that.
  const char* name;
  // Scripts the source (two queued messages, q2 the newer) and the index.
  std::function<void(PassTest&)> arrange;
  Strings kinds;                         // every event, in order
  std::string last;                      // the last event's JSON; empty: not checked (a done)
  std::optional<std::string> error;      // the pass's error; none: it succeeds
  std::function<void(PassTest&)> check;  // what the index holds
};

// gtest finds this by argument-dependent lookup and prints the row's name with a failure; without
// it the struct would be shown as raw bytes.
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

void remove_account(PassTest& t) { ASSERT_TRUE(store::remove_mail_account(t.store(), "acct", false)); }

// Builds the expected text with the serialiser the events go through, so quotes inside a message
// are escaped alike on both sides.
std::string trouble_json(std::string_view step, std::string_view message) {
  return text::dump_json(text::Json(SyncEvent(SyncEvent::Trouble{std::string(step), std::string(message)})));
}

class PassFailure : public PassTest, public ::testing::WithParamInterface<Failure> {};

// The defaults are a pass that would succeed. arrange runs last, so that its failures take the
// place of answers scripted before it.
TEST_P(PassFailure, EndsAsTheTableSays) {
  const Failure& f = GetParam();
  // Known old values for the cursor and both refresh keys, so that a check can tell one left alone
  // from one moved to "new", "sweep 1" or "walk 1".
  ASSERT_TRUE(store::set_mail_cursor(store(), "acct", "old"));
  ASSERT_TRUE(store::sync_set(store(), "mail.flags.acct", "sweep 0"));
  ASSERT_TRUE(store::sync_set(store(), "mail.lists.acct", "walk 0"));
  source_.listing({.messages = {message("q1", "2026-02-01T10:00:00.000Z"), message("q2", "2026-02-02T10:00:00.000Z")},
                   .cursor = "new"});
  source_.body("q1", {.text = "one"}).body("q2", {.text = "two"});
  source_.flags(FlagRefresh{.flags = {{"q1", true, true}}, .sweep = "sweep 1"});
  source_.list_marks(ListMarkRefresh{.marks = {{"q1", noise::Bulk::List}}, .walk = "walk 1"});
  f.arrange(*this);

  auto report = run();
  EXPECT_EQ(kinds(), f.kinds);
  if (!f.last.empty()) {
    EXPECT_EQ(last_event(), f.last);
  }
  if (f.error) {
    // Has to stop the test here, since error() has a meaning only for a failed result.
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), *f.error);
  } else {
    ASSERT_TRUE(report) << report.error();
  }
  f.check(*this);
}

// Both parts matter: an unmoved cursor makes the next pass list the same mail again, and the sync
// time must not claim a read that did not complete.
void cursor_not_moved(PassTest& t) {
  const auto a = t.account();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->cursor, "old");
  EXPECT_EQ(a->last_sync_at, std::nullopt);
}

const Failure kFailures[] = {
    {"listing fails",
     [](PassTest& t) { t.source_.fail(Op::list_new, "could not open 'INBOX': NO"); },
     {"trouble"},
     trouble_json("list", "could not open 'INBOX': NO"),
     "could not open 'INBOX': NO",
     [](PassTest& t) {
       EXPECT_EQ(t.ids(), "");
       cursor_not_moved(t);
     }},
    {"account removed while listing",
     [](PassTest& t) {
       // The removal happens inside the source's call, so the listing comes back for an account
       // that is gone. The pass has to notice this before storing and not only at its start.
       t.source_.on_call([&t](const testkit::ScriptedSource::Call& c) {
         if (c.op == Op::list_new) remove_account(t);
       });
     },
     {"trouble"},
     trouble_json("identity", kGone),
     std::string(kGone),
     [](PassTest& t) { EXPECT_EQ(t.ids(), "") << "no message of that listing is stored"; }},
    {"account removed while a body is fetched",
     [](PassTest& t) {
       // By now the listing is stored and its page event sent. The first fetch, q2's, removes the
       // account, and no second fetch may follow.
       t.source_.on_call([&t](const testkit::ScriptedSource::Call& c) {
         if (c.op == Op::fetch_body) remove_account(t);
       });
     },
     {"page", "trouble"},
     trouble_json("identity", kGone),
     std::string(kGone),
     [](PassTest& t) {
       EXPECT_EQ(t.cell("q2", "body"), "NULL");
       EXPECT_EQ(t.cell("q2", "detail_fetched_at"), "NULL");
       EXPECT_EQ(t.source_.calls(Op::fetch_body).size(), 1u);
     }},
    {"first body fetch fails, it is set aside and the next is fetched",
     [](PassTest& t) { t.source_.body_fails("q2", "the mail server did not answer (fetch) within 60s"); },
     {"page", "trouble", "body", "chains", "done"},
     "",
     std::nullopt,
     [](PassTest& t) {
       // A failed fetch is reported as trouble but does not end the pass, so q1 still has its
       // turn.
       EXPECT_EQ(t.source_.calls(Op::fetch_body).size(), 2u) << "the loop goes on past a failure";
       EXPECT_EQ(t.cell("q2", "detail_fetched_at"), "NULL") << "q2 waits for the next pass";
       EXPECT_EQ(t.cell("q1", "body"), "'one'");
       EXPECT_EQ(t.state("mail.flags.acct"), "sweep 1");
       EXPECT_EQ(t.state("mail.lists.acct"), "walk 1");
       // The cursor may move although q2 has no body: the next pass finds q2 in the index by its
       // null detail_fetched_at, not by listing it again.
       EXPECT_EQ(t.account()->cursor, "new");
     }},
    {"a later body fetch fails, the bodies before it are stored",
     [](PassTest& t) { t.source_.body_fails("q1", "lost the connection fetching 'q1': reset"); },
     {"page", "body", "trouble", "chains", "done"},
     "",
     std::nullopt,
     [](PassTest& t) {
       // q2 is fetched first and is waiting in an unfinished page when q1 fails; it must be
       // written and its event sent before the trouble, as the order of events shows.
       EXPECT_EQ(t.cell("q2", "body"), "'two'");
       EXPECT_EQ(t.cell("q1", "detail_fetched_at"), "NULL");
     }},
    {"account removed while the page's second body is fetched",
     [](PassTest& t) {
       // Removes the account only at the second fetch, when q2's body is already in hand but not
       // yet written.
       t.source_.on_call([&t](const testkit::ScriptedSource::Call& c) {
         if (c.op == Op::fetch_body && c.id == "q1") remove_account(t);
       });
     },
     {"page", "trouble"},
     trouble_json("identity", kGone),
     std::string(kGone),
     [](PassTest& t) {
       EXPECT_EQ(t.source_.calls(Op::fetch_body).size(), 2u);
       // Unlike after a failed fetch, the bodies in hand are dropped, because their account no
       // longer exists.
       EXPECT_EQ(t.cell("q2", "detail_fetched_at"), "NULL") << "the page it was in is not written";
     }},
    {"flag refresh fails, the pass goes on",
     [](PassTest& t) { t.source_.fail(Op::refresh_flags, "connection reset"); },
     {"page", "body", "body", "trouble", "chains", "done"},
     "",
     std::nullopt,
     [](PassTest& t) {
       // The old sweep text stays, so the next refresh resumes from where the last successful one
       // ended. The list-mark refresh does not depend on it and still runs.
       EXPECT_EQ(t.state("mail.flags.acct"), "sweep 0");
       EXPECT_EQ(t.cell("q1", "is_read"), "0");
       EXPECT_EQ(t.state("mail.lists.acct"), "walk 1");
       EXPECT_EQ(t.account()->cursor, "new");
     }},
    {"list-mark refresh fails, the pass goes on",
     [](PassTest& t) { t.source_.fail(Op::refresh_list_marks, "connection reset"); },
     {"page", "body", "body", "trouble", "chains", "done"},
     "",
     std::nullopt,
     [](PassTest& t) {
       // The mirror of the row above: the flags, refreshed earlier, keep their new text while the
       // list marks keep the old one.
       EXPECT_EQ(t.state("mail.lists.acct"), "walk 0");
       EXPECT_EQ(t.state("mail.flags.acct"), "sweep 1");
       EXPECT_EQ(t.account()->cursor, "new");
     }},
    {"upsert fails",
     [](PassTest& t) { t.fail_on("INSERT", "messages", "disk full"); },
     {"trouble"},
     trouble_json("store", "cannot store q1: disk full"),
     "cannot store q1: disk full",
     [](PassTest& t) {
       // No page event precedes the trouble, because that event is sent only once the rows are
       // stored.
       EXPECT_EQ(t.ids(), "");
       cursor_not_moved(t);
     }},
    {"classification fails",
     // The listing's own rows are classified as they are written; an older
     // row left unclassified is the classification step's.
     [](PassTest& t) {
       // Stored before the trigger is set and outside the listing, so the classification step has
       // a row to update and meets the failure.
       ASSERT_TRUE(store::upsert_messages(t.store(), std::vector{message("older", "2026-01-01T10:00:00.000Z")}));
       t.fail_on("UPDATE OF noise_class", "messages", "no class today");
     },
     {"page", "trouble"},
     trouble_json("classify", "no class today"),
     "no class today",
     [](PassTest& t) {
       EXPECT_EQ(t.ids(), "older q1 q2");
       EXPECT_EQ(t.cell("older", "noise_class"), "NULL");
       // Classification comes before the body queue, so its failure ends the pass with no body
       // asked for, though the listed rows stay.
       EXPECT_TRUE(t.source_.calls(Op::fetch_body).empty());
       cursor_not_moved(t);
     }},
    {"chain rebuild fails",
     [](PassTest& t) { t.fail_on("INSERT", "chains", "no chains today"); },
     {"page", "body", "body", "trouble"},
     trouble_json("chains", "no chains today"),
     "no chains today",
     [](PassTest& t) {
       // Chains are rebuilt after the bodies and refreshes, whose writes stay. Only the cursor is
       // held back, so the next pass lists this mail again.
       EXPECT_EQ(t.cell("q1", "body"), "'one'");
       EXPECT_EQ(t.state("mail.flags.acct"), "sweep 1");
       cursor_not_moved(t);
     }},
    {"cursor write fails",
     [](PassTest& t) { t.fail_on("UPDATE OF cursor_json", "mail_accounts", "read-only today"); },
     {"page", "body", "body", "chains", "trouble"},
     trouble_json("cursor", "read-only today"),
     "read-only today",
     cursor_not_moved},
    {"sync time fails after the cursor moved",
     [](PassTest& t) { t.fail_on("UPDATE OF last_sync_at", "mail_accounts", "read-only today"); },
     {"page", "body", "body", "chains", "trouble"},
     trouble_json("cursor", "read-only today"),
     "read-only today",
     [](PassTest& t) {
       // The cursor and the sync time are written one after the other, the cursor first, so the
       // second can fail alone. Both failures are reported under the step "cursor".
       EXPECT_EQ(t.account()->cursor, "new");
       EXPECT_EQ(t.account()->last_sync_at, std::nullopt);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, PassFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so "listing fails" becomes "listing_fails". The cast matters
                             // because isalnum is undefined for negative char values.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// ---- stopping ------------------------------------------------------------------

// A caller's time-out stops the pass at its next write: an answer the
// source still gave after the stop is not stored, and nothing follows.
TEST_F(PassTest, StopDuringACallWritesNothingMore) {
  // The rounds share one index and their order matters: the listing round stores nothing, so s1 is
  // first stored in the fetching round.
  for (Op stop_in : {Op::list_new, Op::fetch_body}) {
    SCOPED_TRACE(stop_in == Op::list_new ? "stopped while listing" : "stopped while fetching a body");
    std::stop_source stop;
    testkit::ScriptedSource source;
    source.listing({.messages = {message("s1", "2026-02-01T10:00:00.000Z")}, .cursor = "new"});
    source.body("s1", {.text = "late"});
    // The stop is requested while the source is answering, and the source still returns its
    // answer. That makes the late answer the thing the pass has to discard.
    source.on_call([&](const testkit::ScriptedSource::Call& c) {
      if (c.op == stop_in) stop.request_stop();
    });
    events_.clear();
    // Uses the round's own source, so it calls pass directly with a sink that records as run()'s
    // does.
    auto report = pass(
        store(), *account(), source, [this](const SyncEvent& e) { events_.push_back(e); }, stop.get_token());
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "stopped");
    EXPECT_EQ(last_event(), trouble_json("store", "stopped"));
    // The last recorded call is the one that was stopped: neither a further fetch nor a refresh
    // may follow it.
    EXPECT_EQ(source.calls().back().op, stop_in) << "no call after the stop";
    if (stop_in == Op::list_new) {
      EXPECT_EQ(ids(), "");
    } else {
      EXPECT_EQ(cell("s1", "body"), "NULL");
    }
    // Unset after both rounds; a cursor moved past mail whose pass was stopped would be the
    // lasting damage.
    EXPECT_EQ(account()->cursor, std::nullopt);
  }
}

// Bodies fetched before the stop are stored; the answer of the call during
// which the stop came is not, and nothing follows.
TEST_F(PassTest, StopKeepsTheBodiesFetchedBeforeIt) {
  std::stop_source stop;
  source_.listing({.messages = {message("s1", "2026-02-01T10:00:00.000Z"), message("s2", "2026-02-02T10:00:00.000Z")},
                   .cursor = "new"});
  // s2 is the newer message and is fetched first, so it is complete before s1's fetch brings the
  // stop.
  source_.body("s1", {.text = "late"}).body("s2", {.text = "early"});
  source_.on_call([&](const testkit::ScriptedSource::Call& c) {
    if (c.op == Op::fetch_body && c.id == "s1") stop.request_stop();
  });
  auto report = run(true, stop.get_token());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "stopped");
  // s2's body is written and announced after the stop was requested, and only then does the
  // trouble end the pass. A removed account, by contrast, loses the bodies in hand.
  EXPECT_EQ(kinds(), (Strings{"page", "body", "trouble"}));
  EXPECT_EQ(last_event(), trouble_json("store", "stopped"));
  EXPECT_EQ(cell("s2", "body"), "'early'");
  EXPECT_EQ(cell("s1", "body"), "NULL");
  EXPECT_EQ(account()->cursor, std::nullopt);
}

// Lists p0 to p{n-1}, each with the body "body {i}", queued in that order.
void list_with_bodies(testkit::ScriptedSource& source, std::size_t n) {
  std::vector<store::NewMessage> listed;
  // The time falls as i grows: p0 is at 10:59:59, p59 at 10:59:00 and p61 at 10:58:58. The scheme
  // covers 3600 messages; beyond that the unsigned subtraction would wrap.
  for (std::size_t i = 0; i < n; ++i) {
    // Newest first in the queue: p0 is fetched first.
    listed.push_back(message(fmt::format("p{}", i), fmt::format("2026-02-01T10:{:02}:{:02}.000Z", 59 - i / 60, 59 - i % 60)));
    source.body(fmt::format("p{}", i), {.text = fmt::format("body {}", i)});
  }
  source.listing({.messages = listed, .cursor = "new"});
}

// The positions the body events carried, in the order they came.
std::vector<std::uint64_t> body_events(const std::vector<SyncEvent>& events) {
  std::vector<std::uint64_t> fetched;
  for (const SyncEvent& e : events)
    if (const auto* b = std::get_if<SyncEvent::Body>(&e.value)) fetched.push_back(b->fetched);
  return fetched;
}

// Bodies are stored a page at a time: a full page (written beside the
// next fetches) and the part of the next one fetched before a failing
// fetch are kept with their events in queue order, the rest stay queued.
TEST_F(PassTest, PagesOfBodiesAroundAFailingFetchAreStored) {
  // Keeps the failing message under the limit on bodies, at the middle of the second page, so that
  // both a full and a part page lie before it.
  static_assert(kBodyPage + kBodyPage / 2 < kBodyLimit);
  const std::size_t failing = kBodyPage + kBodyPage / 2;
  list_with_bodies(source_, failing + 10);
  source_.body_fails(fmt::format("p{}", failing), "the mail server did not answer (fetch) within 60s");
  auto report = run();
  ASSERT_TRUE(report) << report.error();
  // Of failing + 10 queued messages one fails, which leaves failing + 9.
  EXPECT_EQ(report->bodies_fetched, failing + 9);
  const std::vector<std::uint64_t> fetched = body_events(events_);
  ASSERT_EQ(fetched.size(), failing + 9);
  // Positions run from 1 up to the failing message and then skip one: p0 has 1, the message before
  // the failure has failing, and the message after it has failing + 2.
  for (std::size_t i = 0; i < fetched.size(); ++i) EXPECT_EQ(fetched[i], i < failing ? i + 1 : i + 2);
  // Samples the edges: the last of the full page, the last before the failure, the first after it,
  // and the failed one, which stays queued.
  EXPECT_EQ(cell(fmt::format("p{}", kBodyPage - 1), "body"), fmt::format("'body {}'", kBodyPage - 1));
  EXPECT_EQ(cell(fmt::format("p{}", failing - 1), "body"), fmt::format("'body {}'", failing - 1));
  EXPECT_EQ(cell(fmt::format("p{}", failing + 1), "body"), fmt::format("'body {}'", failing + 1));
  EXPECT_EQ(cell(fmt::format("p{}", failing), "detail_fetched_at"), "NULL");
}

// A full page is written while the next bodies are fetched; when that write
// fails the pass ends with its trouble, after the pages before it with
// their events, and no body fetched after the page is written. The
// parameter is the message whose write fails: in the first page (bodies of
// the second are being fetched) or in the second (the first stays).
class PageWrittenBesideFails : public PassTest, public ::testing::WithParamInterface<std::size_t> {};

// The check holds for both parameters through kept: a failure in the first page keeps nothing, one
// in the second keeps exactly kBodyPage bodies.
TEST_P(PageWrittenBesideFails, EndsThePass) {
  const std::size_t failing = GetParam();
  // Integer division rounds down to a page boundary: kBodyPage / 2 gives 0, and kBodyPage + 10
  // gives kBodyPage.
  const std::size_t kept = failing / kBodyPage * kBodyPage;  // the pages before the failing one
  const std::string id = fmt::format("p{}", failing);
  // Two full pages and ten more, so that bodies remain to be fetched after the failing page in
  // either case.
  list_with_bodies(source_, 2 * kBodyPage + 10);
  {
    // The braces release the lock before run(), which needs it for the pass's own writes.
    auto guard = store().lock();
    ASSERT_TRUE(guard) << guard.error();
    // fail_on would refuse each update of the table; the WHEN clause lets the other bodies through
    // and refuses one message. Since the trigger itself is temporary, the table is named in main.
    ASSERT_TRUE(guard->conn().exec(fmt::format("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF body ON main.messages "
                                               "WHEN new.id = '{}' BEGIN SELECT RAISE(ABORT, 'no room'); END",
                                               id)));
  }
  auto report = run();
  ASSERT_FALSE(report);
  const std::string error = fmt::format("cannot store body for {}: no room", id);
  EXPECT_EQ(report.error(), error);
  EXPECT_EQ(last_event(), trouble_json("store", error));
  const std::vector<std::uint64_t> fetched = body_events(events_);
  ASSERT_EQ(fetched.size(), kept);
  // Exactly the kept pages are announced; a body of the failing page must not be, even if it came
  // before the refused one.
  for (std::size_t i = 0; i < kept; ++i) EXPECT_EQ(fetched[i], i + 1);
  if (kept > 0) {
    EXPECT_EQ(cell(fmt::format("p{}", kept - 1), "body"), fmt::format("'body {}'", kept - 1));
  }
  // The first of the failing page, the refused message, the last of that page, the first of the
  // next and the very last. A page is stored whole or not at all, so even those written before the
  // refusal are still queued.
  for (std::size_t i : {kept, failing, kept + kBodyPage - 1, kept + kBodyPage, 2 * kBodyPage + 9})
    EXPECT_EQ(cell(fmt::format("p{}", i), "detail_fetched_at"), "NULL") << "p" << i;
  EXPECT_EQ(account()->cursor, std::nullopt);
}

// The first value fails in the first page and the second in the second page; tied to kBodyPage,
// they stay there if the page size changes, as long as a page holds more than ten.
INSTANTIATE_TEST_SUITE_P(PassTest, PageWrittenBesideFails, ::testing::Values(kBodyPage / 2, kBodyPage + 10));

// The stop reaches the store: a pass waiting for the index lock that another
// holder keeps ends when stopped, instead of writing once the lock comes free.
TEST_F(PassTest, StopWhileWaitingForTheIndexLockEndsThePass) {
  std::stop_source stop;
  // held tells the hook that the lock is taken; release tells the holder that the pass has
  // returned.
  std::latch held(1);
  std::latch release(1);
  // Declared after the stop source and the latches so that it is destroyed, and thereby joined,
  // before the things its thread uses.
  std::jthread holder;
  source_.listing({.messages = {message("w1", "2026-02-01T10:00:00.000Z")}, .cursor = "new"});
  source_.body("w1", {.text = "late"});
  source_.on_call([&](const testkit::ScriptedSource::Call& c) {
    // The lock is taken only during the body fetch, so the listing has been stored by then and the
    // body's write is what has to wait.
    if (c.op != Op::fetch_body) return;
    holder = std::jthread([&] {
      auto guard = store().lock();
      held.count_down();
      // Gives the pass time to leave the fetch and start waiting for the lock, so that the stop
      // reaches it during the wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stop.request_stop();
      // Kept until the pass has answered; the bound only keeps a broken
      // pass from hanging the test.
      for (int i = 0; i < 1000 && !release.try_wait(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    // Without this the fetch could return and the pass could take the lock before the holder does.
    held.wait();
  });

  auto report = run(true, stop.get_token());
  // Only now may the holder let go: the pass has returned while the lock was still held, so it
  // cannot have ended by getting the lock.
  release.count_down();
  // Waits until the holder has given the lock back, before account() reads through the same Store.
  holder.join();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "stopped");
  EXPECT_EQ(cell("w1", "body"), "NULL");
  EXPECT_EQ(account()->cursor, std::nullopt);
}

}  // namespace
}  // namespace ovel::ingest::testing
