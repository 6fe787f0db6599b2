// Whom the founder writes to: the one-address question, the two sets, and
// the recent correspondents.
#include "store/mail/correspondents.h"

#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mail_rows_fixture.h"
#include "store_testing.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::kMe;
using testing::lunch_note;
using testing::sent_to;

// The fixture's clock less 365 days of 86,400 s.
constexpr const char* kCutoff = "2025-03-01T09:00:00.000Z";
constexpr const char* kJustBefore = "2025-03-01T08:59:59.999Z";

// ask and sets take the store's lock for one call each. A test that needs several reads under a
// single hold, as the two lookup tests at the end do, locks for itself and calls the store
// functions directly.
class CorrespondentsTest : public testing::MailRowsTest {
 protected:
  WroteTo ask(std::string_view address) {
    auto guard = store().lock();
    EXPECT_TRUE(guard) << guard.error();
    auto w = wrote_to(guard->conn(), address);
    EXPECT_TRUE(w) << w.error();
    // ASSERT macros cannot stand in a function that returns a value, so EXPECT records a failed
    // read and the caller goes on with an empty answer, which has neither flag set.
    return w.value_or(WroteTo{});
  }
  CorrespondentSets sets() {
    auto guard = store().lock();
    EXPECT_TRUE(guard) << guard.error();
    auto s = correspondent_sets(guard->conn());
    EXPECT_TRUE(s) << s.error();
    return s.value_or(CorrespondentSets{});
  }
  AddressSet recent() {
    auto c = correspondents(store());
    EXPECT_TRUE(c) << c.error();
    return c.value_or(AddressSet{});
  }
  void written(std::string id, std::string to, std::string at, std::string direction = "out",
               std::optional<std::string> cc = std::nullopt) {
    MessageRow m = sent_to(std::move(id), std::move(to), std::move(at));
    m.direction = std::move(direction);
    m.cc_emails = std::move(cc);
    insert(db(), m);
  }
};

// wrote_to answers for one address with a query, lookup from sets built beforehand. Both have to
// split lines, fold case and date mail by the same rules, so the same random lists are put to both
// and the answers compared with no hand-written expectation.
TEST_F(CorrespondentsTest, WroteToAgreesWithTheSetsOverRandomRecipientLists) {
  // Addresses with the LIKE wildcards in them, and addresses that merely
  // contain another one, which must not count for it.
  const std::vector<std::string> pool = {
      "ann@x.io",     "xann@x.io",     "ann@x.io.evil", "an_n@x.io",  "an%n@x.io",     "anxn@x.io",
      "an\\n@x.io",   "bo.b@y.org",    "bo_b@y.org",    "élodie@z.fr", "ÉLODIE@z.fr", "c@d",
      "dee@w.net",    "dee@w.network", "e@v.co",        "e@v.co.uk",  "fi+tag@u.io",   "fi@u.io",
      "g.h@t.io",     "g-h@t.io",      "i@s.io",        "j@r.io",     "k@q.io",        "l@p.io",
  };
  const std::vector<std::string> directions = {"out", "outbound", "draft", "in", "unknown"};
  const std::vector<std::string> times = {"2026-02-01T00:00:00.000Z", kCutoff, kJustBefore,
                                          "2024-01-01T00:00:00.000Z"};
  // The fixed seed makes a failure repeat on the same build. The draws form one sequence: a new
  // pool entry or one more rng() call shifts what follows, and the three bounds at the end must
  // still hold for the new draw.
  std::mt19937 rng(20260301);
  const auto pick = [&](const auto& v) { return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)]; };
  // A recipient line in one of the forms mail clients write.
  const auto line = [&](const std::string& address) {
    std::string a = address;
    if (rng() % 3 == 0) {
      for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The quoted name holds a comma, so splitting the list at commas would break that line in two.
    // The spaces, tab and carriage return must be gone before the address is compared.
    switch (rng() % 4) {
      case 0: return a;
      case 1: return fmt::format("  {}\t", a);
      case 2: return fmt::format("\"Name, With Comma\" <{}>", a);
      default: return fmt::format("Ann <{}>\r", a);
    }
  };
  const auto list = [&]() -> std::optional<std::string> {
    const std::size_t n = rng() % 4;
    // Only an empty draw can become NULL, and then half the time; the other half leaves an empty
    // string or just the label line, so both kinds of missing recipients occur.
    if (n == 0 && rng() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += line(pick(pool)) + "\n";
    if (rng() % 5 == 0) out += "Undisclosed recipients\n";
    return out;
  };
  for (int i = 0; i < 24; ++i) {
    MessageRow m = lunch_note({.id = fmt::format("m{}", i), .from_email = std::string(kMe), .to_emails = list(),
                               .cc_emails = list(), .received_at = pick(times), .direction = pick(directions)});
    insert(db(), m);
  }

  const CorrespondentSets s = sets();
  int ever = 0;
  int recent_only_ever = 0;
  for (const std::string& address : pool) {
    for (const std::string& asked : {address, fmt::format(" {} ", address), text::to_upper(address)}) {
      const WroteTo w = ask(asked);
      EXPECT_EQ(w, s.lookup(asked)) << asked;
      EXPECT_TRUE(!w.recent || w.ever) << asked;
      ever += w.ever;
      recent_only_ever += w.ever && !w.recent;
    }
  }
  // The draw covers both answers of both flags.
  EXPECT_GT(ever, 0);
  EXPECT_GT(recent_only_ever, 0);
  // 24 addresses in three spellings make 72 questions, so ever must land between 1 and 71. Without
  // these bounds a draw in which nothing matched would pass while comparing a single answer over
  // and over.
  EXPECT_LT(ever, static_cast<int>(3 * pool.size()));
}

TEST_F(CorrespondentsTest, ALineCountsOnlyForTheWholeAddressItNames) {
  written("s1", "Ann Lee <ANN_LEE@X.io>\nxbob@y.org\nbob@y.org.evil\nUndisclosed recipients", "2026-01-01T00:00:00.000Z");
  written("s2", "100%real@z.org", "2026-01-01T00:00:00.000Z", "out", "carol@w.net");
  struct Case {
    const char* address;
    bool ever;
  };
  const Case cases[] = {
      {"ann_lee@x.io", true}, {"  Ann_Lee@X.IO ", true}, {"annxlee@x.io", false},  // _ is no wildcard
      {"bob@y.org", false},   {"xbob@y.org", true},      {"100%real@z.org", true},
      {"100xreal@z.org", false}, {"carol@w.net", true},  {"", false},
      {"   ", false},
  };
  const CorrespondentSets s = sets();
  for (const Case& c : cases) {
    // Both messages date from January 2026, inside the window, so recent has to equal ever in each
    // case.
    EXPECT_EQ(ask(c.address), (WroteTo{.ever = c.ever, .recent = c.ever})) << c.address;
    EXPECT_EQ(s.lookup(c.address).ever, c.ever) << c.address;
  }
  // A group label is not an address: it enters neither set nor the correspondents.
  EXPECT_FALSE(s.ever.contains("undisclosed recipients"));
  EXPECT_FALSE(recent().contains("undisclosed recipients"));
}

TEST_F(CorrespondentsTest, RecentMeansAtOrAfterTheCutoffOnThePinnedClock) {
  written("at", "at@x.io", kCutoff);
  written("before", "before@x.io", kJustBefore);
  written("old", "old@x.io", "2025-01-25T00:00:00.000Z");  // about 400 days ago
  EXPECT_EQ(ask("at@x.io"), (WroteTo{.ever = true, .recent = true}));
  EXPECT_EQ(ask("before@x.io"), (WroteTo{.ever = true, .recent = false}));
  EXPECT_EQ(ask("old@x.io"), (WroteTo{.ever = true, .recent = false}));
  const CorrespondentSets s = sets();
  EXPECT_TRUE(s.recent.contains("at@x.io"));
  EXPECT_FALSE(s.recent.contains("before@x.io"));
  EXPECT_TRUE(s.ever.contains("before@x.io"));
  EXPECT_EQ(recent(), (AddressSet{"at@x.io"}));

  // A millisecond on, the message at the old cutoff is no longer recent.
  clock().advance(std::chrono::milliseconds(1));
  // The cutoff is now 09:00:00.001, just above the stored 09:00:00.000. No row changed, so the
  // answer has to follow the clock at the time of asking, not a flag saved with the mail.
  EXPECT_EQ(ask("at@x.io"), (WroteTo{.ever = true, .recent = false}));
  EXPECT_TRUE(recent().empty());
}

TEST_F(CorrespondentsTest, DraftsCountAsWrittenButNotAsSent) {
  written("d", "draft@x.io", "2026-02-01T00:00:00.000Z", "draft");
  written("o", "Élodie <Élodie@Z.fr>", "2026-02-01T00:00:00.000Z", "outbound");
  written("cc", "a@x.io", "2026-02-01T00:00:00.000Z", "out", "Copy <copy@x.io>");
  written("in", "received@x.io", "2026-02-01T00:00:00.000Z", "in");
  MessageRow second = sent_to("acct2", "second@x.io", "2026-02-01T00:00:00.000Z");
  second.account = "another-account";
  insert(db(), second);

  EXPECT_EQ(ask("draft@x.io"), (WroteTo{.ever = true, .recent = true}));
  EXPECT_TRUE(sets().recent.contains("draft@x.io"));
  EXPECT_EQ(ask("received@x.io"), WroteTo{});
  // The correspondents fold every letter; the sets fold ASCII letters only,
  // as the senders they are asked about are folded.
  EXPECT_EQ(recent(), (AddressSet{"élodie@z.fr", "a@x.io", "copy@x.io", "second@x.io"}));
  EXPECT_TRUE(sets().ever.contains("Élodie@z.fr"));
}

TEST_F(CorrespondentsTest, AskingAboutABlankAddressReadsNothing) {
  // A database without the messages table: only a query would notice.
  testkit::TempDir dir;
  Conn bare = testing::raw(dir / "empty.sqlite3");
  auto blank = wrote_to(bare, " \t\n");
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(*blank, WroteTo{});
  // The control: the same connection fails once a real address is asked, which proves that the
  // blank answer above came back before any query ran.
  auto asked = wrote_to(bare, "a@b.c");
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error(), "no such table: messages");
}

TEST_F(CorrespondentsTest, AnAddressTooLongForALikePatternIsStillFound) {
  // SQLite by default refuses a LIKE pattern longer than 50,000 bytes, so with 60,000 letters a
  // plain LIKE search would return an error instead of the row.
  const std::string label(60'000, 'q');
  written("long", "Group <" + label + ">", "2026-02-01T00:00:00.000Z");
  EXPECT_EQ(ask(label), (WroteTo{.ever = true, .recent = true}));
  // One letter more must miss, which rules out comparing a shortened prefix.
  EXPECT_EQ(ask(label + "x"), WroteTo{});
}

TEST_F(CorrespondentsTest, TheLookupAnswersAsWroteToForEverySender) {
  written("s1", "team\nAna <ana@x.io>", "2026-02-01T00:00:00.000Z");
  written("s2", "old@x.io", "2024-02-01T00:00:00.000Z");
  auto guard = store().lock();
  ASSERT_TRUE(guard) << guard.error();
  CorrespondentLookup lookup(guard->conn());
  // "team" holds no at sign, so the sets cannot answer for it.
  for (const char* sender : {"ANA@x.io", "old@x.io", "nobody@x.io", " Team ", "team", "", "q"}) {
    auto l = lookup(sender);
    auto w = wrote_to(guard->conn(), sender);
    ASSERT_TRUE(l && w) << sender;
    EXPECT_EQ(*l, *w) << sender;
  }
  // Agreement alone would also pass if both said no, so the yes for this bare word is pinned
  // separately.
  EXPECT_TRUE(lookup("team")->ever);
}

// The kept lookup over a run of writes, each followed by a hold of the
// writer: its answers equal the sets read afresh in that hold, whether the
// write added written mail (which it reads alone), changed or removed mail
// it had counted, came from another connection or was rolled back.
TEST_F(CorrespondentsTest, TheKeptLookupAnswersAsTheSetsReadAfreshAfterEveryWrite) {
  const std::vector<std::string> pool = {"ana@x.io", "bo@y.org", "cy@z.net", "dee@x.io", "eve@y.org",
                                         "fay@z.net", "old@x.io", "team", "  ANA@x.io "};
  written("w1", "Ana <ana@x.io>\nteam", "2026-02-01T00:00:00.000Z");
  written("w2", "old@x.io", "2024-02-01T00:00:00.000Z");
  insert(db(), lunch_note({.id = "in1", .from_email = "bo@y.org", .to_emails = "cy@z.net"}));
  struct Step {
    const char* what;
    const char* sql;
    bool on_the_writer = true;  // else through another connection
    bool kept = true;           // else rolled back
  };
  const Step steps[] = {
      {"sent mail with recipients arrives",
       "INSERT INTO messages (id, account, thread_id, from_email, to_emails, received_at, first_seen_at, direction) "
       "VALUES ('w3', 'acct', 'w3', 'me@founder.io', 'bo@y.org', '2026-02-02T00:00:00.000Z', 'x', 'out')"},
      {"a listed message that is sent", "INSERT INTO messages (id, account, thread_id, from_email, received_at, "
                                        "first_seen_at, direction) VALUES ('w4', 'acct', 'w4', 'me@founder.io', "
                                        "'2024-01-01T00:00:00.000Z', 'x', 'out')"},
      {"its recipients come with its body", "UPDATE messages SET cc_emails = 'Dee <dee@x.io>' WHERE id = 'w4'"},
      {"received mail turns out to be sent", "UPDATE messages SET direction = 'draft' WHERE id = 'in1'"},
      {"nothing changes", "UPDATE messages SET to_emails = to_emails, direction = direction"},
      {"a counted message's recipients change", "UPDATE messages SET to_emails = 'eve@y.org' WHERE id = 'w3'"},
      {"a counted message grows old", "UPDATE messages SET received_at = '2023-01-01T00:00:00.000Z' WHERE id = 'w1'"},
      {"sent mail arrives, then rolls back",
       "INSERT INTO messages (id, account, thread_id, from_email, to_emails, received_at, first_seen_at, direction) "
       "VALUES ('w5', 'acct', 'w5', 'me@founder.io', 'fay@z.net', '2026-02-03T00:00:00.000Z', 'x', 'out')",
       true, false},
      {"another connection sends", "UPDATE messages SET to_emails = 'fay@z.net', direction = 'out' WHERE id = 'w2'",
       false},
      {"a counted message is deleted", "DELETE FROM messages WHERE id = 'in1'"},
  };
  const auto expect_fresh_answers = [&](const char* after) {
    auto guard = store().lock();
    ASSERT_TRUE(guard) << guard.error();
    // One transaction spans the reads, so no commit from another connection can fall between the
    // kept answer and the one it is checked against.
    auto tx = Tx::write(guard->conn());
    ASSERT_TRUE(tx) << tx.error();
    auto kept = CorrespondentLookup::kept_on_writer(guard->conn());
    auto fresh = correspondent_sets(guard->conn());
    ASSERT_TRUE(fresh) << fresh.error();
    for (const std::string& address : pool) {
      auto answer = kept(address);
      ASSERT_TRUE(answer) << answer.error();
      auto want = wrote_to(guard->conn(), address);
      ASSERT_TRUE(want) << want.error();
      EXPECT_EQ(*answer, *want) << after << ": " << address;
    }
    ASSERT_TRUE(tx->commit());
  };
  // Fills the kept lookup before the first step, so that the writes which follow have something to
  // make stale.
  expect_fresh_answers("the first read");
  for (const Step& step : steps) {
    if (!step.on_the_writer) {
      testing::exec(db(), step.sql);
    } else {
      auto guard = store().lock();
      ASSERT_TRUE(guard) << guard.error();
      // tx is declared after guard and so destroyed before it: a step that is not kept rolls back
      // while the lock is still held.
      auto tx = Tx::write(guard->conn());
      ASSERT_TRUE(tx) << tx.error();
      testing::exec(guard->conn(), step.sql);
      // Read inside the write too, as a listing page does before its rows.
      ASSERT_TRUE(CorrespondentLookup::kept_on_writer(guard->conn())("ana@x.io"));
      if (step.kept) {
        ASSERT_TRUE(tx->commit());
      }
    }
    expect_fresh_answers(step.what);
  }
}

}  // namespace
}  // namespace ovel::store
