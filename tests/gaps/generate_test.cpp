// The gap run over a real index filled with the store's own writes: who is
// raised, who is passed over or already known, what a second run does, and
// a store failure half-way.
#include "gaps/generate.h"

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/assistant/founder_memory.h"
#include "store/assistant/gaps.h"
#include "store/mail/upsert.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::gaps {
namespace {

// The account that every run in these tests is made for; mail and memory entries filed under
// "other" must not affect its result.
const text::AccountId kAcct("cos-acct");

// One message as the mail pass stores it; each thread is one conversation
// until the chains are built.
struct Mail {
  std::string from;
  std::optional<std::string> name;
  std::string thread;
  std::string direction = "in";
  std::string subject = "Catching up";
  std::string account = "cos-acct";
};

// Holds one real store in a directory of its own, plus the helpers that fill and read it. It is a
// plain class rather than a fixture so that the table test can build a new one for each case,
// while the other tests inherit it through Generate. The usual order is writes() or mail() to
// seed, run() to generate, then filed() or gaps_table() to see what was stored.
class Index {
 public:
  // Throws because the ASSERT macros return from the enclosing function, which a constructor does
  // not allow. Going on without a store would leave store() dereferencing an empty optional.
  Index() {
    auto opened = store::Store::open(dir_.path() / "index.sqlite3");
    if (!opened) throw std::runtime_error(opened.error());
    store_.emplace(std::move(*opened));
  }
  store::Store& store() { return *store_; }

  void mail(const Mail& m) {
    // The id comes from a counter, so each call adds a new message even when sender and thread
    // repeat. All messages share one received_at, so time cannot decide any order the tests
    // expect.
    const store::NewMessage row{.id = fmt::format("m{}", ++n_), .account = m.account, .thread_id = m.thread,
                                .subject = m.subject, .from_email = m.from, .from_name = m.name,
                                .received_at = store::ReceivedAt(*text::parse_rfc3339("2026-02-01T10:00:00Z")),
                                .snippet = "Shall we meet next week?", .direction = m.direction};
    auto put = store::upsert_messages(store(), std::span(&row, 1));
    ASSERT_TRUE(put) << put.error();
  }
  // `from` in `threads` distinct conversations, one message each.
  void writes(const std::string& from, std::optional<std::string> name, int threads, std::string direction = "in") {
    for (int t = 0; t < threads; ++t)
      mail({.from = from, .name = name, .thread = fmt::format("{}-t{}", from, t), .direction = direction});
  }
  Result<GapReport> run() { return generate(store(), kAcct, noise::Owner{"founder@x.test", "alias@x.test"}); }
  // subject | question, in filing order.
  std::vector<std::string> filed() {
    std::vector<std::string> out;
    // The inner SELECT puts the rows in rowid order before they are joined, since the order in
    // which questions were filed is part of what is tested. Over an empty table group_concat
    // yields NULL, which is read here as "<null>" and becomes an empty list.
    const std::string all = testkit::read_text(
        store(), "SELECT group_concat(subject || ' | ' || question, char(10)) FROM (SELECT * FROM gaps ORDER BY rowid)");
    if (all == "<null>") return out;
    std::size_t at = 0;
    // Splits on newlines: for "a\nb" the first pass takes "a" and moves to 2, the second finds no
    // newline, takes "b" and stops.
    while (at <= all.size()) {
      const auto nl = all.find('\n', at);
      out.push_back(all.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    return out;
  }
  std::string gaps_table() {
    // COALESCE matters because joining a NULL with || makes the whole row NULL, and group_concat
    // skips NULLs. Without it an open question, neither answered nor dismissed, would vanish from
    // the snapshot.
    return testkit::read_text(store(),
                              "SELECT group_concat(id || account || subject || question || created_at || updated_at || "
                              "COALESCE(answered_at, '-') || COALESCE(dismissed_at, '-'), ';') FROM gaps");
  }
  void remember(std::string_view name) {
    ASSERT_TRUE(store::remember_fact(store(), kAcct, memory::Namespace::people, name, "A friend", {}, {}));
  }

 private:
  // Declared before the store because members are destroyed in reverse order: the database is
  // closed before its directory object goes.
  testkit::TempDir dir_{"ovel-gaps"};
  std::optional<store::Store> store_;
  int n_ = 0;
};

class Generate : public ::testing::Test, public Index {};

// Puts the error text in place of the JSON when a run failed, so a comparison prints the reason
// instead of reading a missing report.
std::string report_json(const Result<GapReport>& r) { return r ? text::dump_json(text::Json(*r)) : r.error(); }

// Three conversations are enough to be raised and two are not. No case remembers anybody, so the
// middle number of each report, the already known, stays 0 and the outer two are equal.
TEST_F(Generate, WhoIsRaisedAndWhoIsNot) {
  struct Case {
    const char* what;
    std::function<void(Index&)> seed;
    GapReport want;
    std::vector<std::string> filed;
  } cases[] = {
      {"three conversations", [](Index& g) { g.writes("dana@x.test", "Dana Reyes", 3); }, {1, 0, 1},
       {"dana@x.test | Who is Dana Reyes, and how do you know them?"}},
      {"two conversations, however many messages",
       [](Index& g) {
         // Six messages in all, but the four extra ones join thread t0, so the count stays at two
         // conversations.
         g.writes("two@x.test", "Two", 2);
         for (int i = 0; i < 4; ++i) g.mail({.from = "two@x.test", .name = "Two", .thread = "two@x.test-t0"});
       },
       {0, 0, 0}, {}},
      {"the founder, however spaced or cased, and what the founder sent",
       [](Index& g) {
         g.writes(" Founder@X.test ", "Me", 3);
         g.writes("ALIAS@x.test", "Me", 3);
         g.writes("sent@x.test", "Sent", 3, "out");
         g.writes("sent@x.test", "Sent", 3, "outbound");
         g.writes("draft@x.test", "Draft", 3, "draft");
       },
       {0, 0, 0}, {}},
      {"a machine's mail", [](Index& g) { g.writes("no-reply@shop.test", "Shop", 4); }, {0, 0, 0}, {}},
      {"another account's mail",
       [](Index& g) {
         for (int t = 0; t < 3; ++t) g.mail({.from = "far@x.test", .thread = fmt::format("f{}", t), .account = "other"});
       },
       {0, 0, 0}, {}},
      {"two spellings are two senders, the order is conversations then bytes",
       [](Index& g) {
         // Zed comes first with four conversations although written last. The other two tie at
         // three and go by byte value, where "A" (0x41) precedes "a" (0x61). Were the spellings
         // merged, one sender with six conversations would lead instead.
         g.writes("ann@x.com", "ann", 3);
         g.writes("Ann@X.com", "Ann", 3);
         g.writes("zed@x.test", "Zed", 4);
       },
       {3, 0, 3},
       {"zed@x.test | Who is Zed, and how do you know them?", "Ann@X.com | Who is Ann, and how do you know them?",
        "ann@x.com | Who is ann, and how do you know them?"}},
      {"no display name, or a blank one: asked by address",
       [](Index& g) {
         g.writes("anon@x.test", std::nullopt, 3);
         g.writes("blank@x.test", "  ", 3);
       },
       {2, 0, 2},
       {"anon@x.test | Who is anon@x.test, and how do you know them?",
        "blank@x.test | Who is blank@x.test, and how do you know them?"}},
      {"a name that forms no memory address is asked as it is", [](Index& g) { g.writes("dots@x.test", "..", 3); },
       {1, 0, 1}, {"dots@x.test | Who is .., and how do you know them?"}},
      {"the first display name met",
       [](Index& g) {
         // The first message has no name, which must not settle the question on the address: the
         // name is taken from a later message.
         g.mail({.from = "late@x.test", .thread = "l0"});
         g.mail({.from = "late@x.test", .name = "Lee", .thread = "l1"});
         g.mail({.from = "late@x.test", .name = "Lee", .thread = "l2"});
       },
       {1, 0, 1}, {"late@x.test | Who is Lee, and how do you know them?"}},
  };
  for (const auto& c : cases) {
    // A new index for each case keeps mail and filed questions from leaking into the next one's
    // counts.
    Index g;
    c.seed(g);
    auto report = g.run();
    ASSERT_TRUE(report) << c.what << ": " << report.error();
    EXPECT_EQ(*report, c.want) << c.what << ": " << report_json(report);
    EXPECT_EQ(g.filed(), c.filed) << c.what;
  }
}

// Six senders pass the conversation count. Dana and Cy are known, and Bo, Di, Ed and Flo are asked
// about, each showing a different reason why an entry does not count.
TEST_F(Generate, OnlyAStatedEntryUnderPeopleKeepsASenderFromBeingAsked) {
  writes("dana@x.test", "Dana Reyes", 3);
  writes("bo@x.test", "Bo Berg", 3);
  writes("cy@x.test", "Cy_Young", 3);
  writes("di@x.test", "Di", 3);
  remember("people/dana_reyes");  // the same address as "Dana Reyes"
  // The display name is "Cy_Young", so underscore and space must match in this direction as well
  // as in Dana's.
  remember("Cy Young");
  // Bo's entry is forgotten; Di's last ruling by the founder rejects it.
  auto bo = store::remember_fact(store(), kAcct, memory::Namespace::people, "Bo Berg", "A friend", {}, {});
  ASSERT_TRUE(bo);
  ASSERT_TRUE(store::forget_memory(store(), kAcct, *bo));
  auto di = store::remember_fact(store(), kAcct, memory::Namespace::people, "Di", "A friend", {}, {});
  ASSERT_TRUE(di);
  // The year 2999 places this rejection after any ruling stamped by the present clock, so it is
  // the one in force.
  testkit::writer_exec(store(), fmt::format("INSERT INTO memory_decisions (entry_id, state, source, at) VALUES "
                                            "('{}', 'rejected', 'person', '2999-01-01T00:00:00.000Z')",
                                            *di));
  // An entry of another namespace, or of another account, does not count.
  writes("ed@x.test", "Ed", 3);
  ASSERT_TRUE(store::remember_fact(store(), kAcct, memory::Namespace::areas, "Ed", "A project", {}, {}));
  writes("flo@x.test", "Flo", 3);
  ASSERT_TRUE(
      store::remember_fact(store(), text::AccountId("other"), memory::Namespace::people, "Flo", "A friend", {}, {}));

  // Considered is the sum of the other two: 2 known and 4 raised. With three conversations each,
  // the raised follow in byte order of address.
  EXPECT_EQ(report_json(run()), R"({"considered":6,"alreadyKnown":2,"raised":4})");
  EXPECT_EQ(filed(), (std::vector<std::string>{"bo@x.test | Who is Bo Berg, and how do you know them?",
                                               "di@x.test | Who is Di, and how do you know them?",
                                               "ed@x.test | Who is Ed, and how do you know them?",
                                               "flo@x.test | Who is Flo, and how do you know them?"}));
}

// The sender with a single conversation never reaches the considered count, so both runs speak of
// two senders.
TEST_F(Generate, ASecondRunFilesNothingAndADismissedQuestionStaysDismissed) {
  EXPECT_EQ(report_json(run()), R"({"considered":0,"alreadyKnown":0,"raised":0})") << "an empty index";
  writes("dana@x.test", "Dana Reyes", 3);
  writes("eli@x.test", std::nullopt, 5);
  writes("few@x.test", "Few", 1);
  ASSERT_EQ(report_json(run()), R"({"considered":2,"alreadyKnown":0,"raised":2})");
  const std::string table = gaps_table();

  // Raised counts the senders a question stands for, not the rows added, so it is 2 again while
  // the table stays the same to the last timestamp.
  EXPECT_EQ(report_json(run()), R"({"considered":2,"alreadyKnown":0,"raised":2})");
  EXPECT_EQ(gaps_table(), table) << "ids, times and all";

  auto open = store::open_gaps(store(), kAcct);
  ASSERT_TRUE(open && open->size() == 2);
  for (const auto& g : *open) ASSERT_TRUE(store::dismiss_gap(store(), g.id));
  EXPECT_EQ(report_json(run()), R"({"considered":2,"alreadyKnown":0,"raised":2})") << "counted, not reopened";
  // Dismissed questions leave the open count but their rows remain, as the next check shows.
  EXPECT_EQ(store::gap_count(store(), kAcct).value(), 0);
  EXPECT_EQ(testkit::read_text(store(), "SELECT COUNT(*) FROM gaps"), "2");
}

// Amy has more conversations, so her question is filed before Ben's fails. Her row surviving shows
// that the run does not undo earlier questions when a later one cannot be stored.
TEST_F(Generate, AStoreFailureEndsTheRunAndKeepsWhatWasFiled) {
  writes("amy@x.test", "Amy", 4);
  writes("ben@x.test", "Ben", 3);
  // A TEMP trigger exists only on the connection that created it, so it has to be made on the one
  // that inserts the gaps. RAISE(ABORT) carries the message that the run must hand back unchanged.
  testkit::writer_exec(store(),
                       "CREATE TEMP TRIGGER no_ben BEFORE INSERT ON gaps WHEN NEW.subject = 'ben@x.test' "
                       "BEGIN SELECT RAISE(ABORT, 'no room for Ben'); END");
  auto report = run();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "no room for Ben");
  EXPECT_EQ(filed(), (std::vector<std::string>{"amy@x.test | Who is Amy, and how do you know them?"}));
}

}  // namespace
}  // namespace ovel::gaps
