// Mailbox counts and facets, and the flag-sweep watermark that lowers the
// count of unconfirmed unread marks.
#include "store/mail/counts.h"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "mail_write_fixture.h"
#include "store/mail/mailbox.h"
#include "store/mail/upsert.h"
#include "text/json.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::SpamRow;
using testing::exec;
using testing::integer;
using testing::listing;
using testing::minute;
using testing::set_state;
using testing::with_conn;

// Facets are read through one call and set beside a second source: fixed numbers, the pages of the
// same mailboxes, plain SQL, or the full pass over the messages. The helpers record a failure and
// go on with empty facets, so one failed read does not hide the checks after it.
class CountsTest : public testing::IndexTest {
 protected:
  // The scope defaults to the account "acct"; std::nullopt asks for all accounts together.
  MailboxFacets facets(std::optional<std::string> scope = "acct") {
    auto got = with_conn(store(), [&](Conn& c) { return mailbox_facets(c, scope); });
    EXPECT_TRUE(got) << got.error();
    return got.value_or(MailboxFacets{});
  }
  // The facets as JSON, which a failure shows readably.
  std::string json(const MailboxFacets& f) { return text::dump_json(text::Json(f)); }
  // This is the reference for the kept groups: it counts from the messages on the same store, and
  // its JSON can be compared with json(facets(scope)).
  std::string by_pass(const std::optional<std::string>& scope) {
    auto f = with_conn(store(), [&](Conn& c) { return detail::mailbox_facets_by_pass(c, scope); });
    EXPECT_TRUE(f) << f.error();
    return json(f.value_or(MailboxFacets{}));
  }
  MailboxCount box(const MailboxFacets& f, std::string_view id) {
    for (const auto& c : f.mailboxes)
      if (c.id == id) return c;
    // An unknown id is recorded as a failure and answered with an empty count, so the caller's
    // comparison still runs.
    ADD_FAILURE() << "no mailbox " << id;
    return {};
  }
  // Unread IMAP mail of folder `folder`, generation `gen`, UIDs `uids`.
  void unread_imap(const std::string& folder, int gen, std::initializer_list<int> uids) {
    for (int uid : uids) {
      // The id alone carries folder, generation and UID, as in imap:acct:INBOX:7:999. The row is
      // unread because is_read is not set.
      insert(db(), MessageRow{.id = "imap:acct:" + folder + ":" + std::to_string(gen) + ":" + std::to_string(uid)});
    }
  }
  // Without a sweep the stored one is left as it was, so a case that means "no sweep" has to run
  // before any case that writes one.
  std::int64_t without_flags(const std::optional<std::string>& sweep) {
    if (sweep) set_state(db(), "mail.flags.acct", *sweep);
    return facets().unread_without_flags;
  }
};

TEST_F(CountsTest, EmptyIndexJson) {
  // The exact text fixes the order of the mailboxes and shows that they are listed even at zero,
  // while classes lists none when there is no mail.
  EXPECT_EQ(text::dump_json(text::Json(facets())),
            R"({"unread":0,"starred":0,"attachments":0,"unreadWithoutFlags":0,"classes":[],"mailboxes":[)"
            R"({"id":"inbox","total":0,"unread":0},{"id":"starred","total":0,"unread":0},)"
            R"({"id":"sent","total":0,"unread":0},{"id":"spam","total":0,"unread":0},)"
            R"({"id":"updates","total":0,"unread":0},{"id":"forums","total":0,"unread":0},)"
            R"({"id":"promotions","total":0,"unread":0},{"id":"social","total":0,"unread":0},)"
            R"({"id":"people","total":0,"unread":0},{"id":"alerts","total":0,"unread":0},)"
            R"({"id":"calendar","total":0,"unread":0}]})");
  EXPECT_EQ(facets(std::nullopt), facets());
}

TEST_F(CountsTest, FacetsAndMailboxCounts) {
  insert(db(), MessageRow{.id = "starred-inbox", .is_starred = 1, .noise_class = "human"});
  insert(db(), MessageRow{.id = "out-updates", .is_read = 1, .has_attachments = 1, .direction = "out",
                          .gmail_category = "updates"});
  insert(db(), MessageRow{.id = "draft", .direction = "draft", .noise_class = "calendar"});
  insert(db(), MessageRow{.id = "archived", .is_read = 1, .direction = "in", .noise_class = "transactional",
                          .gmail_category = "archived"});
  insert(db(), MessageRow{.id = "social", .noise_class = "human", .gmail_category = "social"});
  insert(db(), MessageRow{.id = "other", .account = "other", .noise_class = "marketing"});
  insert(db(), SpamRow{.id = "s1"});
  insert(db(), SpamRow{.id = "s2", .is_read = 1});
  insert(db(), SpamRow{.id = "s3", .account = "other"});

  const auto f = facets();
  // The three are starred-inbox, draft and social. The unread spam s1 is not added here, and
  // neither is the message of the other account.
  EXPECT_EQ(f.unread, 3);
  EXPECT_EQ(f.starred, 1);
  EXPECT_EQ(f.attachments, 1);
  EXPECT_EQ(f.unread_without_flags, 0);  // no IMAP mail
  // Classes come sorted by name. The row without one is out-updates.
  EXPECT_EQ(f.classes, (std::vector<std::pair<std::string, std::int64_t>>{
                           {"calendar", 1}, {"human", 2}, {"transactional", 1}}));  // NULL class left out
  // Mailboxes overlap: out-updates counts in both sent and updates, and starred-inbox in inbox,
  // starred and people. The draft is kept out of the inbox but still counts in calendar through
  // its class, and the archived message counts in alerts alone.
  const std::vector<MailboxCount> want = {
      {"inbox", 1, 1},   {"starred", 1, 1}, {"sent", 1, 0},       {"spam", 2, 1},
      {"updates", 1, 0}, {"forums", 0, 0},  {"promotions", 0, 0}, {"social", 1, 1},
      {"people", 2, 2},  {"alerts", 1, 0},  {"calendar", 1, 1},
  };
  EXPECT_EQ(f.mailboxes, want);

  // The counts agree with the pages of the same mailboxes.
  for (const auto& c : f.mailboxes) {
    auto rows = with_conn(store(), [&](Conn& conn) {
      // The number of rows can equal the total only if the whole mailbox comes back in one page.
      return mailbox_page(conn, std::string("acct"), {.mailbox = c.id}, std::nullopt, -1);
    });
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(static_cast<std::int64_t>(rows->size()), c.total) << c.id;
    auto unread = with_conn(store(), [&](Conn& conn) {
      // The same page with the unread filter gives the second number of the count.
      return mailbox_page(conn, std::string("acct"), {.unread = true, .mailbox = c.id}, std::nullopt, -1);
    });
    ASSERT_TRUE(unread) << unread.error();
    EXPECT_EQ(static_cast<std::int64_t>(unread->size()), c.unread) << c.id;
  }

  const auto all = facets(std::nullopt);
  // The fourth unread message is the other account's. Its spam raises that mailbox from 2 and 1 to
  // 3 and 2, and its marketing message adds the fourth class.
  EXPECT_EQ(all.unread, 4);
  EXPECT_EQ(box(all, "spam"), (MailboxCount{"spam", 3, 2}));
  EXPECT_EQ(all.classes.size(), 4u);
}

// The attachments of the scope only, whether the index holds its account
// alone, another account alone, or both.
TEST_F(CountsTest, AttachmentsAreTheScopesOnly) {
  insert(db(), MessageRow{.id = "a1", .has_attachments = 1});
  insert(db(), MessageRow{.id = "a2", .has_attachments = 1});
  insert(db(), MessageRow{.id = "plain"});
  EXPECT_EQ(facets("acct").attachments, 2);
  // A count over the whole index would answer 2 here, as no row belongs to this account yet.
  EXPECT_EQ(facets("other").attachments, 0);
  EXPECT_EQ(facets(std::nullopt).attachments, 2);
  insert(db(), MessageRow{.id = "b1", .account = "other", .has_attachments = 1});
  EXPECT_EQ(facets("acct").attachments, 2);
  EXPECT_EQ(facets("other").attachments, 1);
  EXPECT_EQ(facets(std::nullopt).attachments, 3);
}

TEST_F(CountsTest, UnreadWithoutFlagsFollowsTheSweep) {
  // Nine unread messages of acct count as IMAP mail: four in INBOX generation 7, one in generation
  // 6, one in each Arch folder, and the two with capitals in the scheme. The subtractions below
  // all start from 9.
  unread_imap("INBOX", 7, {5, 999, 1000, 1500});
  unread_imap("INBOX", 6, {2000});  // an older generation: never confirmed
  unread_imap("Arch%_v", 3, {10});
  unread_imap("ArchX_v", 3, {11});  // would match a LIKE on the folder above
  // This UID lies above the watermark but the message is read. Subtracting it would take away
  // something that was not counted.
  insert(db(), MessageRow{.id = "imap:acct:INBOX:7:3000", .is_read = 1});
  insert(db(), MessageRow{.id = "hosted-1"});
  insert(db(), MessageRow{.id = "imap:other:INBOX:7:1", .account = "other"});
  // Ids are IMAP ids in any case, as LIKE sees them, but no sweep confirms
  // them; "imap;" and "imap" are not IMAP ids.
  insert(db(), MessageRow{.id = "IMAP:acct:INBOX:7:1"});
  insert(db(), MessageRow{.id = "iMaP:acct:INBOX:7:2"});
  // A semicolon is the byte right after a colon, so this id sits just past the end of the range of
  // ids that begin with "imap:".
  insert(db(), MessageRow{.id = "imap;acct"});
  insert(db(), MessageRow{.id = "imap"});

  const std::string inbox_below_1000 = R"("INBOX":{"uidvalidity":7,"top":1500,"below":1000})";
  // A sweep confirms the UIDs from "below" upwards in its own generation: 1000 and 1500 go, giving
  // 7. With a swept_at text the whole generation is confirmed, so 5 and 999 go too, giving 5. A
  // null swept_at does not do that. A state that cannot be read in full subtracts nothing. In the
  // last case UID 11 lies under 12 and stays.
  const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases = {
      {std::nullopt, 9},
      {"not json", 9},
      {"[]", 9},
      {"{}", 9},
      {R"({"INBOX":{"uidvalidity":7,"below":1000}})", 9},                    // no top
      {R"({"INBOX":{"uidvalidity":-7,"top":1,"below":1}})", 9},              // not a u32
      {R"({"INBOX":{"uidvalidity":4294967296,"top":1,"below":1}})", 9},      // past u32
      {R"({"INBOX":{"uidvalidity":7,"top":1,"below":1,"swept_at":5}})", 9},  // swept_at not text
      {"{" + inbox_below_1000 + R"(,"Bad":3})", 9},                          // one bad folder spoils all
      {"{" + inbox_below_1000 + "}", 7},
      {R"({"INBOX":{"uidvalidity":7,"top":1500,"below":1000,"swept_at":null,"extra":1}})", 7},
      {R"({"INBOX":{"uidvalidity":7,"top":1500,"below":1000,"swept_at":"2026-03-01T00:00:00Z"}})", 5},
      {R"({"INBOX":{"uidvalidity":6,"top":2000,"below":1}})", 8},
      {R"({"Arch%_v":{"uidvalidity":3,"top":10,"below":1}})", 8},
      {R"({"ArchX_v":{"uidvalidity":3,"top":11,"below":12}})", 9},
  };
  // The case without a sweep stands first because each later one leaves its state in the store.
  for (const auto& [sweep, want] : cases) EXPECT_EQ(without_flags(sweep), want) << sweep.value_or("<none>");

  // Without a scope nothing is subtracted: every unread IMAP message counts.
  EXPECT_EQ(facets(std::nullopt).unread_without_flags, 10);
}

// The UID past a generation's prefix is read as SQLite's CAST(... AS
// INTEGER) reads it, whatever the rest of the id holds: checked against the
// subtraction written as the per-folder SQL count.
TEST_F(CountsTest, UnreadWithoutFlagsReadsUidsAsSqlCastsThem) {
  // CAST skips leading blanks, takes a sign, reads digits up to the first other character, and
  // gives 0 when there are none. So "1200x" is 1200, "1000:2" is 1000, "1e9" is 1, and "" and "x"
  // are 0. The longest number does not fit 64 bits. With "below" at 1000, eight of these fourteen
  // are confirmed.
  for (std::string_view rest : {"999", "1000", "0999", "01000", " 1200", "1200x", "+1100", "-5", "", "x",
                                "1e9", "99999999999999999999", "999999999999999999", "1000:2"})
    insert(db(), MessageRow{.id = "imap:acct:INBOX:7:" + std::string(rest)});
  // Another generation of the same folder: it counts as unread IMAP mail and must not be
  // subtracted, however high its UID.
  unread_imap("INBOX", 8, {5000});
  for (std::string_view below : {"0", "1", "1000", "1201", "2000000000"}) {
    // Doubled braces are fmt's way to write a single one, so the text is plain JSON with the
    // number filled in.
    const std::string sweep = fmt::format(R"({{"INBOX":{{"uidvalidity":7,"top":1,"below":{}}}}})", below);
    auto want = with_conn(store(), [&](Conn& c) {
      // The prefix imap:acct:INBOX:7: is 18 characters long and substr counts from 1, so the UID
      // starts at 19. Comparing the prefix with = keeps this side free of wildcards and case
      // folding.
      return c.scalar<std::int64_t>(
          "SELECT (SELECT COUNT(*) FROM messages WHERE is_read = 0 AND id LIKE 'imap:%')"
          " - (SELECT COUNT(*) FROM messages WHERE is_read = 0 AND substr(id, 1, 18) = 'imap:acct:INBOX:7:'"
          " AND CAST(substr(id, 19) AS INTEGER) >= " + std::string(below) + ")");
    });
    ASSERT_TRUE(want) << want.error();
    // No count is ever -1, so a missing value fails the comparison instead of passing as zero.
    EXPECT_EQ(without_flags(sweep), want->value_or(-1)) << "below " << below;
  }
}

TEST_F(CountsTest, UnreadWithoutFlagsNeverGoesBelowZero) {
  // A folder whose name holds ":1" shares the prefix of INBOX generation 1,
  // so one message is confirmed by both entries.
  insert(db(), MessageRow{.id = "imap:acct:INBOX:1:5:7"});
  // The id reads as UID "5:7" of INBOX generation 1 and as UID 7 of INBOX:1 generation 5. Each
  // entry subtracts it once, so 1 - 2 would give -1 without the floor.
  EXPECT_EQ(without_flags(R"({"INBOX":{"uidvalidity":1,"top":9,"below":1,"swept_at":"x"},)"
                          R"("INBOX:1":{"uidvalidity":5,"top":9,"below":1,"swept_at":"x"}})"),
            0);
}

}  // namespace
}  // namespace ovel::store

namespace ovel::store {
namespace {

// The counts are made by seeking through the index rather than reading every
// message; this checks them against plain per-mailbox SQL written from the
// mailbox rules, over a seeded mix of every value the grouping columns take
// (NULLs in each, two accounts, and a flag stored as text).
TEST_F(CountsTest, CountsAgreeWithPerMailboxSqlOverAMixOfValues) {
  const std::vector<std::optional<std::string>> categories = {std::nullopt, "primary", "updates", "forums",
                                                             "promotions", "social",   "archived"};
  const std::vector<std::optional<std::string>> directions = {std::nullopt, "in",    "out",
                                                             "outbound",   "draft", "unknown"};
  const std::vector<std::optional<std::string>> classes = {std::nullopt,   "human",     "transactional",
                                                          "calendar",     "notification", "marketing"};
  // A fixed seed gives the same rows on each run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the lowest 8 bits are dropped because they repeat after
  // short periods in such a generator.
  std::uint32_t seed = 12345;
  auto next = [&](std::size_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>((seed >> 8) % n);
  };
  for (int i = 0; i < 1500; ++i) {
    // Initialisers in braces are evaluated from left to right, so the calls to next keep one
    // order. Adding or moving a field that calls it changes all later rows.
    insert(db(), MessageRow{.id = "m" + std::to_string(i),
                            .account = next(4) == 0 ? "other" : "acct",
                            .is_read = static_cast<std::int64_t>(next(2)),
                            .is_starred = static_cast<std::int64_t>(next(5) == 0),
                            .direction = directions[next(directions.size())],
                            .noise_class = classes[next(classes.size())],
                            .gmail_category = categories[next(categories.size())]});
  }
  exec(db(), "UPDATE messages SET is_read = 'x' WHERE id IN ('m7', 'm8')");  // damaged rows still count as read

  // NULL NOT IN (...) is NULL, which WHERE treats as false, so COALESCE is what keeps messages
  // without a direction in the inbox. An "unknown" direction stays there as well. There is no rule
  // for spam, as this mix inserts none.
  const std::vector<std::pair<std::string, std::string>> rules = {
      {"inbox",
       "COALESCE(direction, '') NOT IN ('out', 'outbound', 'draft')"
       " AND (gmail_category IS NULL OR gmail_category = 'primary')"},
      {"starred", "is_starred <> 0"},
      {"sent", "direction IN ('out', 'outbound')"},
      {"updates", "gmail_category = 'updates'"},
      {"forums", "gmail_category = 'forums'"},
      {"promotions", "gmail_category = 'promotions'"},
      {"social", "gmail_category = 'social'"},
      {"people", "noise_class = 'human'"},
      {"alerts", "noise_class = 'transactional'"},
      {"calendar", "noise_class = 'calendar'"},
  };
  for (const std::optional<std::string>& scope : {std::optional<std::string>("acct"), std::optional<std::string>()}) {
    SCOPED_TRACE(scope.value_or("(all accounts)"));
    const MailboxFacets f = facets(scope);
    // The condition "1" is true for each row, so the same query text serves both scopes.
    const std::string account = scope ? "account = '" + *scope + "'" : "1";
    for (const auto& [id, rule] : rules) {
      SCOPED_TRACE(id);
      auto want = with_conn(store(), [&](Conn& c) {
        // Total and unread travel as one text, such as "12/5", so one scalar query gives both. SUM
        // over no rows is NULL and would turn the whole text into NULL, hence the COALESCE. The
        // cast makes 0 of 'x', so m7 and m8 are unread on this side.
        return c.scalar<std::string>("SELECT COUNT(*) || '/' || COALESCE(SUM(CAST(is_read AS INTEGER) = 0), 0)"
                                     " FROM messages WHERE " + account + " AND " + rule);
      });
      ASSERT_TRUE(want) << want.error();
      const MailboxCount got = box(f, id);
      EXPECT_EQ(std::to_string(got.total) + "/" + std::to_string(got.unread), want->value_or("?"));
    }
    auto unread = with_conn(store(), [&](Conn& c) {
      return c.scalar<std::int64_t>("SELECT COUNT(*) FROM messages WHERE " + account +
                                    " AND CAST(is_read AS INTEGER) = 0");
    });
    ASSERT_TRUE(unread) << unread.error();
    EXPECT_EQ(f.unread, unread->value_or(-1));
  }
}

// What the writes keep of the groups must read as the full pass counts
// them, after every kind of write the mail takes, and the table stays one row
// per key (NULLs, damaged values and blobs included), with no emptied row and
// as many messages as the index holds.
TEST_F(CountsTest, TheKeptGroupsReadAsTheFullPassAfterEveryWrite) {
  // The ASSERT leaves just this lambda, which is why the loop below looks for a fatal failure
  // after each step.
  auto upsert = [&](std::vector<NewMessage> page) {
    auto done = upsert_messages(store(), page);
    ASSERT_TRUE(done) << done.error();
  };
  auto read = [](NewMessage m, bool is_read, bool starred) {
    m.is_read = is_read;
    m.is_starred = starred;
    return m;
  };
  // The steps build on each other and must run in this order: each starts from the rows the one
  // before it left. A change of class, flag or account has to take a message out of one group and
  // put it into another, while setting a column to its own value must leave the groups as they
  // are.
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"listed", [&] { upsert({listing("a1"), listing("a2"), listing("a3"), listing("b1", "other")}); }},
      {"listed again unchanged", [&] { upsert({listing("a1"), listing("a2"), listing("a3"), listing("b1", "other")}); }},
      {"read and starred at the server", [&] { upsert({read(listing("a1"), true, true), read(listing("a2"), true, false)}); }},
      {"classified", [&] {
         exec(db(), "UPDATE messages SET noise_class = 'human', direction = 'in', gmail_category = 'primary'"
                    " WHERE id IN ('a1', 'a3')");
       }},
      {"class changed", [&] { exec(db(), "UPDATE messages SET noise_class = 'calendar' WHERE id = 'a3'"); }},
      {"set to what it holds", [&] { exec(db(), "UPDATE messages SET noise_class = noise_class, is_read = is_read"); }},
      {"account changed", [&] { exec(db(), "UPDATE messages SET account = 'other' WHERE id = 'a2'"); }},
      {"sent and drafts", [&] {
         insert(db(), MessageRow{.id = "s1", .direction = "out", .gmail_category = "updates"});
         insert(db(), MessageRow{.id = "s2", .direction = "draft"});
       }},
      {"NULLs in every grouping column", [&] {
         // n1 and n2 agree in each grouping column and must share one row. SQLite's unique indexes
         // treat NULLs as different from each other, so uniqueness alone would not bring them
         // together.
         insert(db(), MessageRow{.id = "n1"});
         insert(db(), MessageRow{.id = "n2"});
         insert(db(), MessageRow{.id = "n3", .account = "other"});
       }},
      {"damaged values", [&] {
         exec(db(), "UPDATE messages SET is_read = 'x' WHERE id IN ('a1', 'n1')");
         // 2.5 has no integer form and stays a real even in an integer column, and a blob is never
         // equal to a text. Such values need groups of their own.
         exec(db(), "UPDATE messages SET is_starred = 2.5, gmail_category = X'7072696d617279' WHERE id = 'n2'");
         // X'' is an empty blob, which is neither NULL nor the empty text.
         exec(db(), "UPDATE messages SET is_read = '1', direction = X'' WHERE id = 's2'");
       }},
      {"a damaged value mended", [&] { exec(db(), "UPDATE messages SET is_read = 1 WHERE id = 'n1'"); }},
      {"the last of a group deleted", [&] { exec(db(), "DELETE FROM messages WHERE id IN ('n2', 'a3')"); }},
      {"one of a group deleted", [&] { exec(db(), "DELETE FROM messages WHERE id = 's1'"); }},
      {"every message deleted", [&] { exec(db(), "DELETE FROM messages"); }},
      {"listed afresh", [&] { upsert({listing("a1"), listing("b1", "other")}); }},
  };
  for (const auto& [name, write] : steps) {
    SCOPED_TRACE(name);
    write();
    // After a failed write the later steps would start from the wrong rows and report failures of
    // their own.
    if (HasFatalFailure()) return;
    // "nobody" has no messages at any step, so both ways must also agree on facets that are empty.
    for (const auto& scope : {std::optional<std::string>("acct"), std::optional<std::string>("other"),
                              std::optional<std::string>("nobody"), std::optional<std::string>()}) {
      SCOPED_TRACE(scope.value_or("(all accounts)"));
      EXPECT_EQ(json(facets(scope)), by_pass(scope));
    }
    // GROUP BY takes NULLs as equal, so two rows for the same key are found even where the key
    // holds NULLs.
    EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM (SELECT 1 FROM mailbox_groups GROUP BY account, gmail_category,"
                            " direction, noise_class, is_read, is_starred HAVING COUNT(*) > 1)"),
              0);
    // A group whose last message is deleted or moved away must lose its row, not stay at zero.
    EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM mailbox_groups WHERE n <= 0"), 0);
    // After "every message deleted" the table has no rows and SUM gives NULL, which COALESCE turns
    // into the 0 to compare.
    EXPECT_EQ(integer(db(), "SELECT COALESCE(SUM(n), 0) FROM mailbox_groups"),
              integer(db(), "SELECT COUNT(*) FROM messages"));
    // Both sides count distinct keys with an oddly typed value. A group table that converted such
    // a value, or merged it with its integer or text twin, would come out lower.
    EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM mailbox_groups WHERE typeof(is_read) = 'text' OR"
                            " typeof(is_starred) = 'real' OR typeof(gmail_category) = 'blob'"),
              integer(db(), "SELECT COUNT(*) FROM (SELECT 1 FROM messages WHERE typeof(is_read) = 'text' OR"
                            " typeof(is_starred) = 'real' OR typeof(gmail_category) = 'blob' GROUP BY account,"
                            " gmail_category, direction, noise_class, is_read, is_starred)"))
        << "values kept as stored";
  }
}

// A file without the kept groups (written by a program that had none) or
// whose table was emptied behind its triggers gives the facets of the full
// pass, and the next open fills the table again from the messages.
TEST_F(CountsTest, AFileWithoutTheKeptGroupsCountsItsMessages) {
  // The remainders spread the 40 messages over both accounts and several groups without any chance
  // involved. m1, changed at the end of each round, is in acct and starts out read.
  for (int i = 0; i < 40; ++i) {
    insert(db(), MessageRow{.id = "m" + std::to_string(i),
                            .account = i % 3 == 0 ? "other" : "acct",
                            .is_read = i % 2,
                            .is_starred = static_cast<std::int64_t>(i % 5 == 0),
                            .noise_class = i % 4 == 0 ? std::optional<std::string>("human") : std::nullopt,
                            .gmail_category = i % 7 == 0 ? std::optional<std::string>("updates") : std::nullopt});
  }
  const std::vector<std::pair<std::string, std::string>> damage = {
      {"no table", "DROP TRIGGER mailbox_groups_insert; DROP TRIGGER mailbox_groups_delete;"
                   " DROP TRIGGER mailbox_groups_update; DROP TABLE mailbox_groups"},
      {"a trigger missing", "DROP TRIGGER mailbox_groups_update"},
      {"emptied", "DELETE FROM mailbox_groups"},
      {"a count astray", "UPDATE mailbox_groups SET n = n + 1 WHERE rowid = (SELECT MIN(rowid) FROM mailbox_groups)"},
  };
  // The rounds share one file, and each relies on the reopening in the round before to have undone
  // its damage.
  for (const auto& [name, sql] : damage) {
    SCOPED_TRACE(name);
    exec(db(), sql);
    if (name != "a count astray") {  // a count set astray by hand is only seen at the next open
      // Before the reopening the facets must already be right, which means they cannot come from a
      // group table that is missing, empty or no longer followed by its triggers.
      for (const auto& scope : {std::optional<std::string>("acct"), std::optional<std::string>()})
        EXPECT_EQ(json(facets(scope)), by_pass(scope));
    }
    // The store is closed first so that open() starts on the file afresh; that is the moment when
    // the groups are filled again.
    store_.reset();
    open();
    // The messages were not touched, so the sum is back at 40. With one count set astray it stood
    // at 41.
    EXPECT_EQ(integer(db(), "SELECT COALESCE(SUM(n), 0) FROM mailbox_groups"), 40);
    // The underscore in LIKE stands for any one character, so a name must go on after
    // "mailbox_groups" and the table itself is not counted. The four include the three triggers
    // dropped above.
    EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'mailbox_groups_%'"), 4);
    for (const auto& scope : {std::optional<std::string>("acct"), std::optional<std::string>()})
      EXPECT_EQ(json(facets(scope)), by_pass(scope));
    // This flips m1 between read and unread, so each round moves it to another group and the
    // facets change with it.
    exec(db(), "UPDATE messages SET is_read = 1 - is_read WHERE id = 'm1'");
    EXPECT_EQ(json(facets()), by_pass("acct")) << "kept again after the open";
  }
}

}  // namespace
}  // namespace ovel::store
