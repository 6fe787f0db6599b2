// The era read model over a real index: standing from the decision log,
// status and its clause at a fixed now, the founder's list, the view at an
// instant, the prompt lines and every refusal of a ruling.
#include "eras/eras.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/unicode.h"

namespace ovel::eras {
namespace {

// Bare rows for eras, conversations and rulings go into a temporary index by SQL, and the read
// functions must make views of them; rule is the one function here that writes. The helpers use
// mailbox "mbox" unless told otherwise and most reads ask for that mailbox, so a row given another
// account shows the scoping. Whatever depends on age takes kNow, never the real clock. Times are
// parsed here without a check, so the text given must be valid RFC 3339.
text::Instant at(std::string_view s) { return *text::parse_rfc3339(s); }

// Noon, not midnight, so that the 30-day limit falls inside a day: 2026-01-02T12:00:00Z is exactly
// 30 days earlier.
const text::Instant kNow = at("2026-02-01T12:00:00Z");

class ErasTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so store() never dereferences an empty
  // optional.
  void SetUp() override {
    auto opened = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }
  store::Store& store() { return *store_; }
  void sql(const std::string& s) { testkit::writer_exec(store(), s); }
  // The title is derived from the id ("Title e1"), which lets a test tell the stored title from
  // one given by a later ruling.
  void era(std::string_view id, std::string_view account = "mbox", std::string_view subject = "Acme") {
    sql(fmt::format("INSERT INTO eras (id, account, kind, subject, title, summary, follows_id, created_at) VALUES "
                    "('{0}', '{1}', 'project', '{2}', 'Title {0}', NULL, NULL, '2026-01-01T00:00:00.000Z')",
                    id, account, subject));
  }
  // A conversation of `account` linked to `era_id`.
  void chain(std::string_view id, std::string_view era_id, std::string_view first, std::string_view last,
             std::string_view account = "mbox") {
    sql(fmt::format("INSERT INTO chains (id, account, key, title, message_count, first_message_at, last_message_at) "
                    "VALUES ('{0}', '{1}', '{0}', 'About {0}', 3, '{2}', '{3}')",
                    id, account, first, last));
    // The link itself carries no account, so a conversation of one mailbox can point at an era of
    // another.
    sql(fmt::format("INSERT INTO era_evidence (chain_id, era_id, linked_at) VALUES ('{}', '{}', 'x')", id, era_id));
  }
  // Writes to the log directly and not through rule, so that a test can hold entries rule is not
  // seen to produce, such as a blank new name or a ruling whose source is "ovel". A missing note
  // becomes SQL NULL, not empty text.
  void ruled(std::string_view era_id, std::string_view verdict, std::optional<std::string_view> note,
             std::string_view when, std::string_view source = "person") {
    sql(fmt::format("INSERT INTO era_decisions (era_id, verdict, source, note, at) VALUES ('{}', '{}', '{}', {}, '{}')",
                    era_id, verdict, source, note ? fmt::format("'{}'", *note) : "NULL", when));
  }
  // Searches all and not list, because list leaves out rejected eras and the tests need to look at
  // those too. An unknown id fails the test but still returns an empty view, so the checks after
  // it run.
  EraView view(std::string_view id) {
    auto views = all(store(), "mbox", kNow);
    EXPECT_TRUE(views) << views.error();
    for (auto& v : *views)
      if (v.id == id) return v;
    ADD_FAILURE() << "no view " << id;
    return {};
  }
  std::vector<std::string> ids(const std::vector<EraView>& views) {
    std::vector<std::string> out;
    for (auto& v : views) out.push_back(v.id);
    return out;
  }

  // Declared before the store, so it is destroyed after it: the database is closed before its
  // directory goes.
  testkit::TempDir dir_;
  std::optional<store::Store> store_;
};

TEST_F(ErasTest, StatusAndWhyFollowTheLatestMessage) {
  struct Case {
    std::string latest;
    Status status;
    std::string why;
  };
  // The first two cases stand one second apart on either side of the limit. Exactly 30 days is
  // still current, while 30 days and one second is historical, so the comparison is finer than
  // whole days. A message dated after now reads as today and not as a negative age, and a date
  // that can't be parsed gives unknown.
  const std::vector<Case> cases = {
      {"2026-01-02T12:00:00.000Z", Status::current, "its latest message was 30 days ago"},
      {"2026-01-02T11:59:59.000Z", Status::historical, "nothing since 2026-01-02, more than 30 days ago"},
      {"2026-01-31T11:00:00.000Z", Status::current, "its latest message was yesterday"},
      {"2026-02-01T08:00:00.000Z", Status::current, "its latest message was today"},
      {"2026-03-01T08:00:00.000Z", Status::current, "its latest message was today"},
      {"not a date", Status::unknown, "none of its conversations carries a usable date"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case has an era and a conversation of its own, since all of them share one index.
    const std::string id = fmt::format("e{}", i);
    era(id);
    chain("c" + id, id, "2025-12-01T00:00:00.000Z", cases[i].latest);
    const EraView v = view(id);
    EXPECT_EQ(v.status, cases[i].status) << cases[i].latest;
    EXPECT_EQ(v.why, cases[i].why) << cases[i].latest;
    EXPECT_EQ(v.conversations, 1);
  }
}

TEST_F(ErasTest, AnEraWithoutConversationsIsUnknownAndNeverQuoted) {
  era("e1");
  // A conversation of another mailbox is not counted.
  chain("c1", "e1", "2026-01-20T00:00:00.000Z", "2026-01-30T00:00:00.000Z", "other");
  const EraView v = view("e1");
  EXPECT_EQ(v.conversations, 0);
  EXPECT_FALSE(v.started_at);
  EXPECT_FALSE(v.latest_at);
  EXPECT_EQ(v.status, Status::unknown);
  // With no dates there is nothing to place the era by, so it is uncertain even for an instant
  // years before it was created.
  auto when = as_of(store(), "mbox", "2020-01-01T00:00:00Z", kNow);
  ASSERT_TRUE(when);
  EXPECT_EQ(ids(when->uncertain), std::vector<std::string>{"e1"});
  EXPECT_TRUE(when->applied.empty());
  // An era of unknown status gives the model no line.
  EXPECT_TRUE(for_prompt(store(), "mbox", kNow)->empty());
}

TEST_F(ErasTest, JsonHoldsThirteenKeysInOrder) {
  era("e1");
  chain("c1", "e1", "2026-01-20T00:00:00.000Z", "2026-01-30T00:00:00.000Z");
  // Compared as text, so the order of the keys counts as well as their values, and an absent value
  // must be written as null. The latest message is two and a half days before kNow and counts as 2
  // days.
  EXPECT_EQ(text::Json(view("e1")).dump(),
            R"({"id":"e1","kind":"project","subject":"Acme","title":"Title e1","summary":null,)"
            R"("startedAt":"2026-01-20T00:00:00.000Z","latestAt":"2026-01-30T00:00:00.000Z","endedAt":null,)"
            R"("status":"current","truth":"inferred","conversations":1,"followsId":null,)"
            R"("why":"its latest message was 2 days ago"})");
  auto behind = sources(store(), "mbox", "e1");
  ASSERT_TRUE(behind);
  EXPECT_EQ(text::Json(*behind).dump(),
            R"([{"chainId":"c1","title":"About c1","firstMessageAt":"2026-01-20T00:00:00.000Z",)"
            R"("lastMessageAt":"2026-01-30T00:00:00.000Z","messageCount":3}])");
  // The era has a source, but not one in the mailbox asked for.
  EXPECT_TRUE(sources(store(), "other", "e1")->empty());
}

TEST_F(ErasTest, TheLogFoldsNewestRulingOfEachKind) {
  era("e1");
  chain("c1", "e1", "2026-01-20T00:00:00.000Z", "2026-01-30T00:00:00.000Z");
  ruled("e1", "inferred", std::nullopt, "2026-01-01T00:00:00.000Z", "ovel");
  ruled("e1", "ended", "2026-01-10T00:00:00Z", "2026-01-02T00:00:00.000Z");
  // Both endings stay in the log and the newer ruling wins; the end date itself comes from its
  // note.
  ruled("e1", "ended", "2026-01-25T00:00:00Z", "2026-01-03T00:00:00.000Z");
  EraView v = view("e1");
  EXPECT_EQ(v.ended_at, "2026-01-25T00:00:00Z");
  EXPECT_EQ(v.status, Status::historical);
  EXPECT_EQ(v.why, "you marked it ended on 2026-01-25");

  // Takes the ending back, after which the status follows the latest message again: 2026-01-30 is
  // recent, so the era is current.
  ruled("e1", "reopened", std::nullopt, "2026-01-04T00:00:00.000Z");
  ruled("e1", "renamed", "Launch", "2026-01-05T00:00:00.000Z");
  ruled("e1", "confirmed", std::nullopt, "2026-01-05T00:00:00.000Z", "ovel");  // not the founder's: ignored
  v = view("e1");
  EXPECT_FALSE(v.ended_at);
  EXPECT_EQ(v.status, Status::current);
  EXPECT_EQ(v.title, "Launch");
  EXPECT_EQ(v.truth, Truth::inferred);

  // A blank name undoes the earlier rename, and the title stored with the era shows again.
  ruled("e1", "renamed", "  ", "2026-01-06T00:00:00.000Z");
  ruled("e1", "rejected", std::nullopt, "2026-01-07T00:00:00.000Z");
  // Reopening cancels an ending only. The older rejection still holds, because endings and truth
  // are folded separately.
  ruled("e1", "reopened", std::nullopt, "2026-01-08T00:00:00.000Z");
  v = view("e1");
  EXPECT_EQ(v.title, "Title e1");
  EXPECT_EQ(v.truth, Truth::rejected);
  EXPECT_TRUE(list(store(), "mbox", kNow)->empty());

  // A later confirmation outweighs the rejection and brings the era back into the list.
  ruled("e1", "confirmed", std::nullopt, "2026-01-09T00:00:00.000Z");
  auto listed = list(store(), "mbox", kNow);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].truth, Truth::confirmed);
}

TEST_F(ErasTest, ListSortsByStatusThenNewestAndAsOfIncludesBothBounds) {
  // Inserted in an order unlike the expected one, so that insertion order can't pass for sorting.
  era("old");
  chain("c1", "old", "2025-06-01T00:00:00.000Z", "2025-07-01T00:00:00.000Z");
  era("none");
  era("new");
  chain("c2", "new", "2026-01-10T00:00:00.000Z", "2026-01-31T00:00:00.000Z");
  era("mid");
  chain("c3", "mid", "2026-01-05T00:00:00.000Z", "2026-01-20T00:00:00.000Z");
  auto listed = list(store(), "mbox", kNow);
  ASSERT_TRUE(listed);
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{"new", "mid", "old", "none"}));

  // The exact first message of "new", with spaces around it that must be trimmed. On 2026-01-20
  // below, the exact last message of "mid", that era still applies.
  auto edge = as_of(store(), "mbox", " 2026-01-10T00:00:00Z ", kNow);
  ASSERT_TRUE(edge);
  EXPECT_EQ(ids(edge->applied), (std::vector<std::string>{"new", "mid"}));
  EXPECT_EQ(ids(edge->uncertain), std::vector<std::string>{"none"});
  auto end = as_of(store(), "mbox", "2026-01-20T00:00:00Z", kNow);
  EXPECT_EQ(ids(end->applied), (std::vector<std::string>{"new", "mid"}));
  // One day after the last message of "new". Its status at kNow is current, yet its span ends with
  // its latest message.
  auto after = as_of(store(), "mbox", "2026-02-01T00:00:00Z", kNow);
  EXPECT_TRUE(after->applied.empty());

  auto bad = as_of(store(), "mbox", "yesterday!", kNow);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "not a time: yesterday!");
}

TEST_F(ErasTest, RulingsWriteTheirVerdictOrRefuseWithoutWriting) {
  era("e1");
  chain("c1", "e1", "2026-01-20T00:00:00.000Z", "2026-01-30T00:00:00.000Z");
  era("bare");
  era("theirs", "other");
  struct Case {
    std::string era;
    std::string action;
    std::optional<std::string> note;
    std::string written;  // "verdict|note", or the refusal
    bool ok;
  };
  // The cases run in order on one index. A bare day ends at its last second in UTC; a full time is
  // moved to UTC and loses its fraction, so 18:00:00.250+02:00 becomes 16:00:00Z. Without a date
  // the end is the latest message, or now if the era has no conversations. Actions must match
  // exactly, in case and spacing, and an era of another mailbox is refused just like a missing
  // one.
  const std::vector<Case> cases = {
      {"e1", "end", "2026-03-31", "ended|2026-03-31T23:59:59Z", true},
      {"e1", "end", " 2026-03-31T18:00:00.250+02:00 ", "ended|2026-03-31T16:00:00Z", true},
      {"e1", "end", std::nullopt, "ended|2026-01-30T00:00:00.000Z", true},
      {"bare", "end", "", "ended|2026-02-01T12:00:00Z", true},
      {"e1", "end", "March", "an end date reads YYYY-MM-DD", false},
      {"e1", "end", "2026-02-30", "an end date reads YYYY-MM-DD", false},
      {"e1", "rename", "  " + std::string(130, 'x') + " ", "renamed|" + std::string(120, 'x'), true},
      {"e1", "rename", " ", "a new name is needed", false},
      {"e1", "rename", std::nullopt, "a new name is needed", false},
      {"e1", "confirm", "ignored", "confirmed|<null>", true},
      {"e1", "reject", std::nullopt, "rejected|<null>", true},
      {"bare", "reopen", std::nullopt, "reopened|<null>", true},
      {"e1", "Confirm", std::nullopt, "not a ruling: Confirm", false},
      {"e1", " confirm", std::nullopt, "not a ruling:  confirm", false},
      {"theirs", "confirm", std::nullopt, "no such era in this mailbox", false},
      {"missing", "confirm", std::nullopt, "no such era in this mailbox", false},
  };
  for (const Case& c : cases) {
    const std::string before = testkit::read_text(store(), "SELECT COUNT(*) FROM era_decisions");
    auto s = rule(store(), "mbox", c.era, c.action, c.note ? std::optional<std::string_view>(*c.note) : std::nullopt,
                  kNow);
    if (!c.ok) {
      ASSERT_FALSE(s) << c.action;
      EXPECT_EQ(s.error(), c.written);
      EXPECT_EQ(testkit::read_text(store(), "SELECT COUNT(*) FROM era_decisions"), before);
      continue;
    }
    ASSERT_TRUE(s) << c.action << ": " << s.error();
    // Each ruling here carries the same time, kNow, so only the rowid tells which one is newest.
    EXPECT_EQ(testkit::read_text(store(), "SELECT verdict || '|' || COALESCE(note, '<null>') || '|' || source || "
                                          "'|' || at FROM era_decisions ORDER BY rowid DESC LIMIT 1"),
              c.written + "|person|2026-02-01T12:00:00.000Z")
        << c.action;
  }
}

TEST_F(ErasTest, PromptLinesTakeEightCurrentThenFourPast) {
  // Ten current eras and six past ones, more than either share allows: 8 and 4 make the 12 lines
  // expected below.
  for (int i = 0; i < 10; ++i) {
    const std::string id = fmt::format("cur{}", i);
    era(id);
    chain("c" + id, id, "2026-01-01T00:00:00.000Z", fmt::format("2026-01-2{}T00:00:00.000Z", i));
  }
  for (int i = 0; i < 6; ++i) {
    const std::string id = fmt::format("past{}", i);
    era(id);
    chain("c" + id, id, "2025-01-01T00:00:00.000Z", fmt::format("2025-06-1{}T00:00:00.000Z", i));
  }
  // The line for past5 must show this end date and not its last message of 2025-06-15; past4,
  // never ruled on, shows its last message.
  ruled("past5", "ended", "2025-12-24T10:00:00Z", "2026-01-01T00:00:00.000Z");
  ruled("past5", "confirmed", std::nullopt, "2026-01-01T00:00:00.000Z");
  auto lines = for_prompt(store(), "mbox", kNow);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 12u);
  EXPECT_EQ((*lines)[0], "- Title cur9 (Acme, 2026-01-01 to now; inferred)");
  EXPECT_EQ((*lines)[8], "- Title past5 (Acme, 2025-01-01 to 2025-12-24; confirmed by you) [past]");
  EXPECT_EQ((*lines)[9], "- Title past4 (Acme, 2025-01-01 to 2025-06-14; inferred) [past]");
}

TEST(ErasPure, ClipAndNorm) {
  EXPECT_EQ(clip("  Acme launch \n"), "Acme launch");
  EXPECT_EQ(clip(std::string(121, 'e')).size(), 120u);
  // Each é takes two bytes in UTF-8, so a limit counted in bytes would keep only 60 of them.
  std::string accents;
  for (int i = 0; i < 130; ++i) accents += "é";
  EXPECT_EQ(text::code_points(clip(accents)), 120u);
  // Runs of whitespace shrink to one space and case is folded beyond ASCII too, as É shows.
  EXPECT_EQ(norm("  ACME\tCorp  Ltd\n"), "acme corp ltd");
  EXPECT_EQ(norm("ÉCOLE  Nationale"), "école nationale");
}

}  // namespace
}  // namespace ovel::eras
