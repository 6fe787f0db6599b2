// Storing pages of listed messages.
#include "store/mail/upsert.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "mail_write_fixture.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::exec;
using testing::integer;
using testing::listing;

class UpsertTest : public testing::MailWriteTest {
 protected:
  UpsertCounts upsert(const std::vector<NewMessage>& page) {
    auto counts = upsert_messages(store(), page);
    EXPECT_TRUE(counts) << counts.error();
    return counts.value_or(UpsertCounts{});
  }
};

NewMessage hosted(std::string id) {
  NewMessage m = listing(std::move(id), "cloud-1", "2026-02-03T04:05:06.789Z");
  m.snippet = "Can you send the signed contract?";
  m.is_read = true;
  m.is_starred = true;
  m.has_attachments = true;
  m.importance = 0.75;
  m.intent = "request";
  m.urgency = "high";
  m.needs_reply = false;
  m.analysis_summary = "Asks for the contract";
  m.direction = "in";
  return m;
}

TEST_F(UpsertTest, NewRowsThenTheSameRowsAgain) {
  EXPECT_EQ(upsert({}), (UpsertCounts{0, 0}));
  const std::vector<NewMessage> page = {hosted("h1"), listing("imap:acct:INBOX:7:1"), listing("graph:acct:AAMk=")};
  EXPECT_EQ(upsert(page), (UpsertCounts{3, 0}));
  EXPECT_EQ(cell("h1", "first_seen_at"), "'2026-03-01T09:00:00.000Z'");
  EXPECT_EQ(cell("h1", "is_read || is_starred || has_attachments || ' ' || importance || ' ' || needs_reply"),
            "'111 0.75 0'");
  EXPECT_EQ(cell("imap:acct:INBOX:7:1", "quote(snippet) || quote(needs_reply) || quote(importance) || quote(direction)"),
            "'NULLNULLNULLNULL'");
  EXPECT_EQ(cell("graph:acct:AAMk=", "first_seen_at"), "'2026-03-01T09:00:00.000Z'") << "one instant per page";

  clock().advance(std::chrono::hours(1));
  EXPECT_EQ(upsert(page), (UpsertCounts{0, 3}));
  EXPECT_EQ(cell("h1", "first_seen_at"), "'2026-03-01T09:00:00.000Z'");
  EXPECT_EQ(fts(), "");
}

// Every source's received time is stored in UTC with milliseconds, so that
// text order is time order whatever offset the server wrote.
TEST_F(UpsertTest, ReceivedTimesAreStoredInUtc) {
  struct Case {
    std::string_view given;
    std::string_view stored;
  };
  for (const Case& c : std::vector<Case>{{"1996-07-17T02:44:25-07:00", "1996-07-17T09:44:25.000Z"},
                                         {"2026-02-03T04:05:06.789Z", "2026-02-03T04:05:06.789Z"},
                                         {"2026-02-03T00:30:00+01:00", "2026-02-02T23:30:00.000Z"},
                                         {"2026-02-03 04:05:06.7891z", "2026-02-03T04:05:06.789Z"}}) {
    auto at = ReceivedAt::parse(c.given);
    ASSERT_TRUE(at) << c.given << ": " << at.error();
    EXPECT_EQ(at->text(), c.stored) << c.given;
  }
  EXPECT_FALSE(ReceivedAt::parse("17-Jul-1996 02:44:25 -0700"));
  EXPECT_FALSE(ReceivedAt::parse(""));

  upsert({listing("west", "acct", "2026-02-03T00:30:00-01:00"), listing("east", "acct", "2026-02-03T01:00:00+01:00")});
  EXPECT_EQ(testing::text(db(), "SELECT group_concat(id || '=' || received_at, ' ') FROM "
                       "(SELECT id, received_at FROM messages ORDER BY received_at)"),
            "east=2026-02-03T00:00:00.000Z west=2026-02-03T01:30:00.000Z");
}

TEST_F(UpsertTest, DirectionIsNormalisedAndKeptWhenAListingCarriesNone) {
  struct Step {
    std::optional<std::string> given;
    std::string stored;
  };
  const Step steps[] = {
      {std::nullopt, "NULL"}, {"outbound", "'out'"}, {std::nullopt, "'out'"}, {"inbound", "'in'"},
      {"out", "'out'"},       {"draft", "'draft'"},  {"unknown", "'unknown'"}, {"sent", "'sent'"},
      {"Inbound", "'Inbound'"},  // matched exactly, letter case included
      {"in", "'in'"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.given.value_or("(none)"));
    NewMessage m = listing("m1");
    m.direction = s.given;
    upsert({m});
    EXPECT_EQ(cell("m1", "direction"), s.stored);
  }
}

TEST_F(UpsertTest, AKnownRowKeepsWhatOtherWritesStoredWhileItsListingFieldsFollowThePage) {
  upsert({hosted("h1")});
  exec(db(), "UPDATE messages SET body = 'The contract is attached.', to_emails = 'me@example.com', "
             "cc_emails = 'legal@example.com', noise_class = 'human', gmail_category = 'primary', bulk = 0, "
             "chain_id = 'cloud-1|thread:t', server_body_state = 'available', detail_fetched_at = 'x' WHERE id = 'h1'");

  NewMessage relisted = listing("h1", "cloud-1");
  relisted.subject = "Contract, signed";
  relisted.snippet = "Here it is";
  upsert({relisted});
  EXPECT_EQ(cell("h1", "body || '|' || to_emails || '|' || cc_emails || '|' || noise_class || '|' || gmail_category || "
                       "'|' || bulk || '|' || chain_id || '|' || server_body_state || '|' || detail_fetched_at"),
            "'The contract is attached.|me@example.com|legal@example.com|human|primary|0|cloud-1|thread:t|available|x'");
  // A listing that cannot tell about attachments keeps the flag the first one set.
  EXPECT_EQ(cell("h1", "subject || '|' || snippet || '|' || is_read || is_starred || has_attachments || '|' || direction"),
            "'Contract, signed|Here it is|001|in'");
  EXPECT_EQ(cell("h1", "quote(importance) || quote(intent) || quote(urgency) || quote(needs_reply) || "
                       "quote(analysis_summary)"),
            "'NULLNULLNULLNULLNULL'")
      << "absent listing values clear the column";

  relisted.snippet = std::nullopt;
  upsert({relisted});
  EXPECT_EQ(cell("h1", "snippet"), "NULL");
  EXPECT_EQ(fts(), "");
}

TEST_F(UpsertTest, AnIdListedTwiceInOnePageCountsTwiceAndTheLaterListingWins) {
  NewMessage first = listing("m1");
  first.subject = "first";
  NewMessage second = listing("m1");
  second.subject = "second";
  EXPECT_EQ(upsert({first, second}), (UpsertCounts{1, 1}));
  EXPECT_EQ(cell("m1", "subject"), "'second'");
  EXPECT_EQ(upsert({second, first}), (UpsertCounts{0, 2}));
  EXPECT_EQ(cell("m1", "subject"), "'first'");
  EXPECT_EQ(fts(), "");
}

TEST_F(UpsertTest, AMessageThatCannotBeStoredFailsThePageAndKeepsNoneOfIt) {
  upsert({listing("m2")});
  exec(store(), "CREATE TEMP TRIGGER refuse_m5 BEFORE INSERT ON main.messages WHEN new.id = 'm5' "
                "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  std::vector<NewMessage> page;
  for (int i = 1; i <= 6; ++i) page.push_back(listing("m" + std::to_string(i)));
  page[1].subject = "changed";
  auto failed = upsert_messages(store(), page);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot store m5: disk says no");
  EXPECT_EQ(ids(), "m2");
  EXPECT_EQ(cell("m2", "subject"), "'Subject of m2'");
  EXPECT_EQ(fts(), "");

  exec(store(), "DROP TRIGGER temp.refuse_m5");
  EXPECT_EQ(upsert(page), (UpsertCounts{5, 1})) << "the store is usable after the failure";
}

// A page of new ids is written by fewer, larger statements than one row at a
// time; a page with a known id is written row by row. Both must store the
// same thing: every column, the same rowids in page order, the same
// full-text index. The page spans two whole statements and a short one, and
// its rows carry every kind of value (fills, a listed direction that wins
// over the filled one, text that needs quoting, absent values).
TEST_F(UpsertTest, APageOfNewIdsIsStoredAsTheRowByRowWriteStoresIt) {
  std::vector<NewMessage> page;
  std::vector<InsertFill> fills;
  static constexpr std::string_view kClasses[] = {"human", "marketing", "notification"};
  for (int i = 0; i < 123; ++i) {
    NewMessage m = i % 3 ? listing(fmt::format("m{:03}", i)) : hosted(fmt::format("h{:03}", i));
    if (i % 4 == 0) m.subject = fmt::format("Caf\u00e9 'n' \"quotes\" {} contract", i);
    if (i % 5 == 0) m.subject.reset();
    if (i % 6 == 1) m.direction = i % 12 == 1 ? "outbound" : "draft";
    if (i % 7 == 2) m.snippet = fmt::format("Snippet {} about the budget plan", i);
    page.push_back(std::move(m));
    InsertFill f;
    if (i % 2) f.bulk = i % 3;
    if (i % 3 != 2) f.noise_class = kClasses[i % 3];
    if (i % 4 != 3) f.direction = i % 8 < 4 ? "in" : "out";
    fills.push_back(f);
  }
  const NewMessage seed = hosted("seed");
  const auto build = [&](std::string_view name, bool row_by_row) {
    const auto path = dir_.path() / name;
    auto opened = Store::open(path);
    EXPECT_TRUE(opened) << opened.error();
    Conn conn = testing::raw(path);
    const auto write = [&](std::span<const NewMessage> rows, std::span<const InsertFill> f) {
      auto tx = Tx::write(conn);
      EXPECT_TRUE(tx) << tx.error();
      auto counts = upsert_rows(conn, rows, "2026-03-01T09:00:00.000Z", f);
      EXPECT_TRUE(counts) << counts.error();
      EXPECT_TRUE(tx->commit());
      return counts.value_or(UpsertCounts{});
    };
    std::string out;
    const std::vector<InsertFill> seed_fill = {{.bulk = 1, .noise_class = "human", .direction = "in"}};
    EXPECT_EQ(write(std::span(&seed, 1), seed_fill), (UpsertCounts{1, 0}));
    if (row_by_row) {
      // Listed again first, the seed makes the page one of known ids.
      std::vector<NewMessage> with_seed = {seed};
      with_seed.insert(with_seed.end(), page.begin(), page.end());
      std::vector<InsertFill> with_fill = seed_fill;
      with_fill.insert(with_fill.end(), fills.begin(), fills.end());
      EXPECT_EQ(write(with_seed, with_fill), (UpsertCounts{page.size(), 1}));
    } else {
      EXPECT_EQ(write(page, fills), (UpsertCounts{page.size(), 0}));
      EXPECT_EQ(write(std::span(&seed, 1), seed_fill), (UpsertCounts{0, 1}));
    }
    EXPECT_EQ(testing::fts_integrity(conn), "");
    return testing::every_column(conn, "SELECT * FROM messages ORDER BY rowid") +
           testing::every_column(conn, "SELECT rowid FROM messages_fts WHERE messages_fts MATCH 'cafe OR budget' "
                                       "ORDER BY rowid");
  };
  const std::string together = build("together.sqlite3", false);
  EXPECT_NE(together.find("noise_class=marketing"), std::string::npos);
  EXPECT_NE(together.find("direction=draft"), std::string::npos);
  EXPECT_EQ(together, build("row-by-row.sqlite3", true));
}

// A listing longer than a page: written page by page, with the counts of a
// single page; a failure keeps the pages before it, and listing it all again
// updates those and stores the rest.
TEST_F(UpsertTest, AListingIsWrittenPageByPage) {
  const std::size_t n = 2 * kListingPage + 100;
  std::vector<NewMessage> all;
  for (std::size_t i = 0; i < n; ++i) all.push_back(listing("m" + std::to_string(i)));
  // One id at both sides of the first page boundary: the later listing wins.
  all[kListingPage] = listing("m" + std::to_string(kListingPage - 1));
  all[kListingPage].subject = "listed again";

  const std::string refused = "m" + std::to_string(kListingPage + 10);
  exec(store(), fmt::format("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.messages WHEN new.id = '{}' "
                            "BEGIN SELECT RAISE(ABORT, 'disk says no'); END",
                            refused));
  auto failed = upsert_listing(store(), all);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), fmt::format("cannot store {}: disk says no", refused));
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM messages"), static_cast<std::int64_t>(kListingPage));
  EXPECT_EQ(cell("m" + std::to_string(kListingPage + 1), "id"), "<none>");

  exec(store(), "DROP TRIGGER temp.refuse");
  auto counts = upsert_listing(store(), all);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(*counts, (UpsertCounts{n - kListingPage - 1, kListingPage + 1}));
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM messages"), static_cast<std::int64_t>(n - 1));
  EXPECT_EQ(cell("m" + std::to_string(kListingPage - 1), "subject"), "'listed again'");
  EXPECT_EQ(fts(), "");
  EXPECT_EQ(upsert_listing(store(), {}).value(), (UpsertCounts{0, 0}));
}

}  // namespace
}  // namespace ovel::store
