// The search's own ranking against FTS5's: ovel_rank gives bm25's value for
// every hit, and both searches answer what the single statement ordered by
// FTS5's rank answers (same hits, same order, ties included, same excerpts),
// over a seeded index with several accounts, duplicate texts, rowid gaps and
// rewritten rows.
#include "store/mail/rank.h"
#include "store/mail/search.h"

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "store/mail/accounts.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::minute;
using testing::with_conn;

// The statement ordered by FTS5's own rank: what the searches answered
// before ranking moved to ovel_rank.
constexpr std::string_view kReference =
    "SELECT m.id, m.chain_id, m.subject, m.from_email, m.from_name, m.received_at,"
    " snippet(messages_fts, -1, '[', ']', ' \u2026 ', 24)"
    " FROM messages_fts CROSS JOIN messages m ON m.rowid = messages_fts.rowid"
    " WHERE messages_fts MATCH ?1 AND m.received_at >= ?2 AND m.received_at <= ?3"
    " AND (?5 IS NULL OR m.account = ?5) ORDER BY messages_fts.rank LIMIT ?4";

class SearchRankTest : public testing::IndexTest {
 protected:
  // 600 messages over three accounts from a vocabulary of twelve words, so
  // that common words match most rows and many hits tie; every tenth text
  // is a copy of an earlier one, runs of rows are deleted (gaps wider than
  // the cursor steps) and some rows rewritten (their old text deleted from
  // the index).
  void SetUp() override {
    IndexTest::SetUp();
    static constexpr std::string_view kWords[] = {"budget", "plan",  "café",   "meeting", "report", "invoice",
                                                  "friday", "board", "review", "résumé",  "notes",  "agenda"};
    std::mt19937 rng(68);
    std::vector<std::string> bodies;
    ASSERT_TRUE(db().exec("BEGIN"));
    auto words = [&](int n) {
      std::string out;
      for (int i = 0; i < n; ++i) {
        // Zipf-like: low indexes far more often.
        const auto w = std::min<std::size_t>(std::size(kWords) - 1, std::geometric_distribution<int>(0.3)(rng));
        out += (i ? " " : "") + std::string(kWords[w]);
      }
      return out;
    };
    for (int i = 0; i < 600; ++i) {
      std::string body = i % 10 == 9 ? bodies[static_cast<std::size_t>(i / 2)] : words(3 + i % 17);
      bodies.push_back(body);
      insert(db(), MessageRow{.id = fmt::format("m{}", i),
                              .account = std::vector<std::string>{"acct", "work", "home"}[i % 3],
                              .chain_id = i % 4 ? std::optional<std::string>(fmt::format("c{}", i % 40)) : std::nullopt,
                              .subject = i % 7 ? std::optional<std::string>(words(1 + i % 3)) : std::nullopt,
                              .from_name = i % 5 ? std::optional<std::string>("Budget Office") : std::nullopt,
                              .received_at = minute(i % 90),
                              .snippet = i % 2 ? std::optional<std::string>(words(4)) : std::nullopt,
                              .body = body});
    }
    ASSERT_TRUE(db().exec("COMMIT"));
    ASSERT_TRUE(db().run("DELETE FROM messages WHERE rowid BETWEEN 100 AND 180 OR rowid BETWEEN 400 AND 405"));
    ASSERT_TRUE(db().run("UPDATE messages SET body = 'plan budget plan' WHERE rowid % 37 = 0"));
  }

  // One line per hit, every field, so that a difference shows where it is.
  static std::string dump(const Result<std::vector<SearchHit>>& hits) {
    if (!hits) return "error: " + hits.error();
    std::string out;
    for (const SearchHit& h : *hits)
      out += fmt::format("{}|{}|{}|{}|{}|{}|{}\n", h.id, h.chain_id.value_or("-"), h.subject.value_or("-"),
                         h.from_email, h.from_name.value_or("-"), h.received_at, h.snippet);
    return out;
  }

  std::vector<SearchHit> reference(std::string_view match, std::string_view from, std::string_view to,
                                   std::int64_t limit, const std::optional<std::string>& scope) {
    return reference_on(db(), match, from, to, limit, scope);
  }
  static std::vector<SearchHit> reference_on(Conn& conn, std::string_view match, std::string_view from,
                                             std::string_view to, std::int64_t limit,
                                             const std::optional<std::string>& scope) {
    std::vector<SearchHit> out;
    auto st = conn.prepare(kReference);
    EXPECT_TRUE(st) << st.error();
    st->bind_all(match, from, to, limit, scope);
    auto walked = st->rows([&](const Stmt& r) {
      out.push_back(SearchHit{.id = r.text(0).value_or(""),
                              .chain_id = r.text(1),
                              .subject = r.text(2),
                              .from_email = r.text(3).value_or(""),
                              .from_name = r.text(4),
                              .received_at = r.text(5).value_or(""),
                              .snippet = r.text(6).value_or("")});
    });
    EXPECT_TRUE(walked) << walked.error();
    return out;
  }
};

TEST_F(SearchRankTest, RankIsBm25ForEveryHit) {
  for (std::string_view match : {"budget", "\"budget plan\"", "cafe", "plan OR agenda", "budget AND notes",
                                 "NEAR(budget plan, 2)", "subject: report", "résumé NOT friday", "inv*", "nothingsuch"}) {
    auto compared = with_conn(store(), [&](Conn& c) -> Result<int> {
      auto st = c.prepare(
          "SELECT rowid, bm25(messages_fts), ovel_rank(messages_fts) FROM messages_fts WHERE messages_fts MATCH ?1");
      if (!st) return fail(st.error());
      st->bind_all(match);
      int rows = 0;
      auto walked = st->rows([&](const Stmt& r) {
        ++rows;
        // Exactly equal, not nearly: ties and their order depend on it.
        EXPECT_EQ(r.real(1), r.real(2)) << match << " rowid " << *r.int64(0);
      });
      if (!walked) return fail(walked.error());
      return rows;
    });
    ASSERT_TRUE(compared) << match << ": " << compared.error();
    if (match != "nothingsuch") {
      EXPECT_GT(*compared, 0) << match;
    }
  }
}

TEST_F(SearchRankTest, SearchesAnswerWhatTheRankStatementAnswers) {
  const std::string first = minute(0), last = minute(89);
  for (std::string_view query : {"budget", "budget plan", "café", "plan budget plan", "Budget Office", "agenda"}) {
    const std::string phrase = *fts_phrase(query);
    for (const auto& scope : {std::optional<std::string>(), std::optional<std::string>("work")}) {
      for (std::int64_t limit : {0, 1, 7, 50, 1000, -1}) {
        auto got = with_conn(store(), [&](Conn& c) { return search_phrase(c, scope, phrase, limit); });
        EXPECT_EQ(dump(got), dump(reference(phrase, first, last, limit, scope)))
            << query << " in " << scope.value_or("every account") << ", limit " << limit;
      }
    }
  }
  for (std::string_view expression : {"budget AND plan", "agenda OR notes", "\"budget plan\" NOT friday"}) {
    for (const auto& scope : {std::optional<std::string>(), std::optional<std::string>("home")}) {
      auto got = with_conn(store(),
                           [&](Conn& c) { return search_between(c, scope, expression, minute(10), minute(40), 20); });
      EXPECT_EQ(dump(got), dump(reference(expression, minute(10), minute(40), 20, scope))) << expression;
    }
  }
  // A scope that holds every message, and one that holds none.
  ASSERT_TRUE(db().run("DELETE FROM messages WHERE account <> 'work'"));
  for (const char* scope : {"work", "acct", "zzz"}) {
    auto got = with_conn(store(), [&](Conn& c) { return search_phrase(c, scope, "\"budget\"", 40); });
    EXPECT_EQ(dump(got), dump(reference("\"budget\"", first, last, 40, scope))) << scope;
  }
  // The reader path, in the store's own account scope, ranks alike.
  auto scope = with_conn(store(), [](Conn& c) { return mail_account(c); });
  ASSERT_TRUE(scope) << scope.error();
  EXPECT_EQ(dump(search(store(), "budget", 30)), dump(reference("\"budget\"", first, last, 30, *scope)));
}

// Each connection keeps the lengths of the documents it ranked between its
// queries. A commit of another connection, a write of its own, a write of
// its own rolled back, and a snapshot held across another's commit must each
// rank with the lengths of the rows that connection reads at that moment.
TEST_F(SearchRankTest, KeptLengthsFollowEachConnectionsSnapshot) {
  auto connect = [&] {
    Conn c = testing::raw(path());
    EXPECT_TRUE(register_rank(c));
    return c;
  };
  Conn reader = connect();
  Conn writer = connect();
  const std::string first = minute(0), last = minute(89);
  const std::string phrase = "\"budget\"";
  auto same = [&](Conn& c, const std::optional<std::string>& scope, std::string_view when) {
    auto got = search_phrase(c, scope, phrase, 25);
    const std::string want = dump(reference_on(c, phrase, first, last, 25, scope));
    EXPECT_EQ(dump(got), want) << when;
    return want;
  };
  // Lengths alone change: words the query does not hold, so a stale length
  // is the only way the order could go wrong.
  auto lengthen = [&](Conn& c, int mod) {
    ASSERT_TRUE(
        c.run(fmt::format("UPDATE messages SET body = body || ' notes agenda notes' WHERE rowid % {} = 1", mod)));
  };
  for (const auto& scope : {std::optional<std::string>(), std::optional<std::string>("work")}) {
    same(reader, scope, "kept from nothing");
    lengthen(writer, 3);
    same(reader, scope, "after another connection's commit");

    ASSERT_TRUE(reader.exec("BEGIN"));
    const std::string held = same(reader, scope, "in a snapshot");
    lengthen(writer, 5);
    EXPECT_EQ(same(reader, scope, "the same snapshot after another's commit"), held);
    ASSERT_TRUE(reader.exec("COMMIT"));
    same(reader, scope, "after the snapshot");

    same(writer, scope, "the writer's own");
    lengthen(writer, 7);
    same(writer, scope, "after its own write");
    ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE"));
    lengthen(writer, 2);
    same(writer, scope, "inside its own write");
    ASSERT_TRUE(writer.exec("ROLLBACK"));
    same(writer, scope, "after its write rolled back");
    same(reader, scope, "the reader after all that");
  }
}

// The kept hits are chosen before the idf is known, by the part of the
// score the idf multiplies; two different parts can still round to one rank
// once multiplied, and then the lower rowid wins though its part was lower.
// Here (1000 rows, 3 matches, 37 tokens a row on average) one occurrence in
// 197 tokens and four in 825 differ in the 17th digit and tie in rank.
TEST(BestHitsTest, AHitWhoseRankTiesOnlyOnceMultipliedKeepsItsPlace) {
  BestHits best(1, /*every_match=*/true);
  for (int i = 0; i < 3; ++i) best.count_match(1000, 37);
  best.rank_later(1, 1, 197);
  best.rank_later(2, 4, 825);
  best.rank_later(3, 1, 3000);
  const auto kept = best.take();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rowid, 1);
}

TEST_F(SearchRankTest, RankRefusesAnotherTable) {
  ASSERT_TRUE(db().exec("CREATE VIRTUAL TABLE notes_fts USING fts5(a, b); INSERT INTO notes_fts VALUES ('x', 'y')"));
  auto got = with_conn(store(), [&](Conn& c) {
    return c.scalar<double>("SELECT ovel_rank(notes_fts) FROM notes_fts WHERE notes_fts MATCH 'x'");
  });
  EXPECT_FALSE(got);
}

}  // namespace
}  // namespace ovel::store
