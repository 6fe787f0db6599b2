// The debug-call ring: redaction at write time, the per-kind cap, the one-day
// expiry on every write, the reads and the stored record's JSON.
#include "store/assistant/debug_calls.h"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "hosts/settings.h"
#include "index_fixture.h"
#include "rt/clock.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::integer;
using testing::text;

constexpr std::string_view kDomain = "ovel.localhost";
const text::Instant kNow = *text::parse_rfc3339("2026-03-01T09:15:02.120Z");

// Both bodies are present by default, so redaction shows as a change to null; pass nullopt for a
// call that carried none.
NewDebugCall http_call(std::string host, std::optional<std::string> sent = "{\"q\":1}",
                       std::optional<std::string> response = "{\"a\":2}") {
  return NewDebugCall{.status = 200, .kind = "http", .method = "POST", .path = "/v1/things", .host = std::move(host),
                      .sent = std::move(sent), .response = std::move(response), .duration_ms = 12, .ok = true};
}

NewDebugCall ai_call(std::optional<std::string> model) {
  return NewDebugCall{.kind = "ai", .model = std::move(model), .route = "local", .sent = "the prompt",
                      .response = "the answer", .duration_ms = 900, .ok = true};
}

class DebugRing : public testing::IndexTest {
 protected:
  // `n` rows of `kind` put in with plain SQL, stamped `at`, their path "p0", "p1", ...
  void fill(std::string_view kind, int n, const std::string& at) {
    // Plain SQL bypasses debug_log, so filling prunes and expires nothing. The recursion starts at
    // 0 and adds a row while i + 1 is below n: for 3 it gives p0, p1 and p2. The starting row is
    // unconditional, so n = 0 would still insert one.
    testing::run(db(),
                 "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?3) "
                 "INSERT INTO debug_calls (at, kind, ok, duration_ms, path) SELECT ?1, ?2, 1, 1, 'p' || i FROM k",
                 at, kind, n);
  }
  std::string at_ago(std::chrono::nanoseconds d) const { return text::iso_long(kNow - d); }

  // Must stay declared before pin_, which is constructed from it; members are built in this order
  // and destroyed in reverse.
  rt::FakeClock clock_{kNow};
  rt::ScopedClock pin_{clock_};
};

TEST_F(DebugRing, CallsToTheCloudDomainKeepNoBodies) {
  struct Case {
    std::string host;
    bool redacted;
  };
  // The rule these cases pin: leave out the port, then the host must be the domain itself or end
  // in a dot and the domain. api.ovel.localhost:8443 becomes api.ovel.localhost and matches, while
  // xovel.localhost lacks the dot.
  const Case cases[] = {
      {"api.ovel.localhost:8443", true},
      {"ovel.localhost", true},
      {"ovel.localhost:443", true},
      {"deep.api.ovel.localhost", true},
      {"xovel.localhost", false},        // ends with the text, but no dot before it
      {"ovel.localhost.example", false},
      {"api.OVEL.localhost", false},     // exact and case-sensitive
      {"localhost", false},
      {"127.0.0.1:11434", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto row = debug_log(store(), http_call(c.host), kDomain);
    ASSERT_TRUE(row) << row.error();
    EXPECT_EQ(row->redacted, c.redacted);
    EXPECT_EQ(row->sent, c.redacted ? std::nullopt : std::optional<std::string>("{\"q\":1}"));
    EXPECT_EQ(row->response, c.redacted ? std::nullopt : std::optional<std::string>("{\"a\":2}"));
    EXPECT_EQ(row->host, c.host) << "the host is kept as written, port included";
    // Checks the table itself, not only the returned row. Joining a NULL with || makes the whole
    // text NULL in SQL, so ifnull spells each missing body out.
    EXPECT_EQ(text(db(), fmt::format("SELECT ifnull(sent, 'null') || ' ' || ifnull(response, 'null') || ' ' || "
                                     "redacted FROM debug_calls WHERE id = {}",
                                     row->id)),
              c.redacted ? "null null 1" : "{\"q\":1} {\"a\":2} 0");
  }

  auto bare = debug_log(store(), http_call("api.ovel.localhost:8443", std::nullopt, std::nullopt), kDomain);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->redacted) << "a cloud call is marked even when it carried no bodies";

  // A model turn has no host and keeps its prompt and answer.
  auto turn = debug_log(store(), ai_call("qwen3:8b"), kDomain);
  ASSERT_TRUE(turn);
  EXPECT_FALSE(turn->redacted);
  EXPECT_EQ(turn->sent, "the prompt");
  EXPECT_EQ(turn->response, "the answer");
}

// Needs no store, and builds its hosts from the constant, so it holds whatever domain the build is
// given.
TEST(DebugRingDomain, TheBuildsCloudDomainAndItsHostsAreRecognised) {
  const std::string domain(hosts::kCloudDomain);
  EXPECT_TRUE(in_domain("api." + domain, hosts::kCloudDomain));
  EXPECT_TRUE(in_domain(domain + ":443", hosts::kCloudDomain));
  EXPECT_FALSE(in_domain("x" + domain, hosts::kCloudDomain));
}

TEST_F(DebugRing, TheRowComesBackAsStoredWithTheLongInstant) {
  auto row = debug_log(store(), http_call("api.example.com"), kDomain);
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(row->at, "2026-03-01T09:15:02.120+00:00");
  auto listed = debug_calls(store(), "http", 10);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front(), *row);
}

TEST_F(DebugRing, TheNextHttpRowPastTheCapDropsTheOldestHttpRowOnly) {
  fill("ai", 5, at_ago(std::chrono::hours(2)));
  // Exactly at the cap, so the next http row is the first to push one out. The ai rows are an hour
  // older than these: a prune that ignored the kind would remove one of them first. Both ages are
  // under a day, so expiry plays no part in the counts.
  fill("http", static_cast<int>(DEBUG_CALL_CAP), at_ago(std::chrono::hours(1)));
  const std::int64_t oldest_http = integer(db(), "SELECT MIN(id) FROM debug_calls WHERE kind = 'http'");

  auto row = debug_log(store(), http_call("api.example.com"), kDomain);
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM debug_calls WHERE kind = 'http'"), DEBUG_CALL_CAP);
  EXPECT_EQ(integer(db(), fmt::format("SELECT COUNT(*) FROM debug_calls WHERE id = {}", oldest_http)), 0);
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM debug_calls WHERE kind = 'ai'"), 5);

  // An ai row prunes its own kind only, which is under the cap.
  ASSERT_TRUE(debug_log(store(), ai_call("m"), kDomain));
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM debug_calls WHERE kind = 'http'"), DEBUG_CALL_CAP);
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM debug_calls WHERE kind = 'ai'"), 6);
}

TEST_F(DebugRing, RowsOlderThanADayGoAtTheNextWriteOfEitherKind) {
  using std::chrono::hours;
  using std::chrono::seconds;
  testing::run(db(), "INSERT INTO debug_calls (at, kind, ok, duration_ms, path) VALUES (?1, 'http', 1, 1, 'old')",
               at_ago(hours(24) + seconds(1)));
  testing::run(db(), "INSERT INTO debug_calls (at, kind, ok, duration_ms, path) VALUES (?1, 'http', 1, 1, 'day')",
               at_ago(hours(24)));
  testing::run(db(), "INSERT INTO debug_calls (at, kind, ok, duration_ms, path) VALUES (?1, 'ai', 1, 1, 'young')",
               at_ago(hours(24) - seconds(1)));

  // Looks only at the three planted paths, because each debug_log call adds a row of its own. The
  // inner ORDER BY gives group_concat its order.
  const auto left = [&] {
    return text(db(), "SELECT group_concat(path) FROM (SELECT path FROM debug_calls "
                      "WHERE path IN ('old', 'day', 'young') ORDER BY id)");
  };

  ASSERT_TRUE(debug_log(store(), ai_call("m"), kDomain));
  EXPECT_EQ(left(), "day,young") << "an ai write expires http rows; a row exactly a day old stays";

  // One second on, the row named day is 24 hours and a second old and goes, while young is now
  // exactly a day old and stays.
  clock_.advance(seconds(1));
  ASSERT_TRUE(debug_log(store(), http_call("api.example.com"), kDomain));
  EXPECT_EQ(left(), "young");
}

TEST_F(DebugRing, ARowStaysWhenItsPruneOrExpiryFails) {
  // The ring has to be full: a row trigger fires only for a row that is about to be deleted, so
  // below the cap the write would find nothing to prune and succeed.
  fill("http", static_cast<int>(DEBUG_CALL_CAP), at_ago(std::chrono::hours(1)));
  testing::exec(db(), "CREATE TRIGGER no_delete BEFORE DELETE ON debug_calls "
                      "BEGIN SELECT RAISE(ABORT, 'the ring is frozen'); END");
  auto row = debug_log(store(), http_call("api.example.com"), kDomain);
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error(), "the ring is frozen");
  // The new row outlives the failed prune, so an error from debug_log does not mean that the call
  // went unrecorded. The ring then stands one above its cap.
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM debug_calls WHERE host = 'api.example.com'"), 1);
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM debug_calls"), DEBUG_CALL_CAP + 1);

  // The ring is pruned again by the next write that can.
  testing::exec(db(), "DROP TRIGGER no_delete");
  ASSERT_TRUE(debug_log(store(), ai_call("m"), kDomain));
  ASSERT_TRUE(debug_log(store(), http_call("api.example.com"), kDomain));
  // The ai write prunes only its own kind, so the http rows are still one over the cap when the
  // next http row makes them two over. Ending at the cap shows that a prune trims down to it and
  // does not merely drop one row per write.
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM debug_calls WHERE kind = 'http'"), DEBUG_CALL_CAP);
}

TEST_F(DebugRing, ListsOneKindNewestFirstUpToTheLimit) {
  // The pinned clock does not move, so these rows share one instant. Newest first must therefore
  // follow the order of insertion, since the time alone cannot separate h2 from h1.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(debug_log(store(), http_call("h" + std::to_string(i)), kDomain));
  ASSERT_TRUE(debug_log(store(), ai_call("m"), kDomain));

  auto two = debug_calls(store(), "http", 2);
  ASSERT_TRUE(two) << two.error();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].host, "h2");
  EXPECT_EQ((*two)[1].host, "h1");
  EXPECT_EQ(debug_calls(store(), "ai", 200).value().size(), 1u);
  EXPECT_TRUE(debug_calls(store(), "other", 200).value().empty());

  // Forgetting spans the kinds: three http rows and one ai row make 4.
  EXPECT_EQ(forget_debug_calls(store()).value(), 4);
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM debug_calls"), 0);
}

// The last model call is the last one answered: the front end says the
// model "last answered" then.
TEST_F(DebugRing, LastModelCallSkipsTurnsWithoutAModelAndTurnsThatFailed) {
  EXPECT_EQ(last_model_call(store()).value(), std::nullopt);

  ASSERT_TRUE(debug_log(store(), ai_call("qwen3:8b"), kDomain));
  // The turns that must be skipped are stamped three seconds later, at 05.120, so the expected
  // 02.120 can come only from the first turn.
  clock_.advance(std::chrono::seconds(3));
  ASSERT_TRUE(debug_log(store(), ai_call(std::nullopt), kDomain));
  auto failed = ai_call("llama3.1:8b");
  failed.ok = false;
  failed.response = std::nullopt;
  failed.error = "Ollama is not answering at http://127.0.0.1:11434. Start it, or choose another model. (refused)";
  ASSERT_TRUE(debug_log(store(), failed, kDomain));
  auto http = http_call("api.example.com");
  // A model name on an http row must not be enough; the kind has to be ai as well.
  http.model = "not-a-turn";
  ASSERT_TRUE(debug_log(store(), http, kDomain));

  EXPECT_EQ(last_model_call(store()).value(),
            (ModelCall{.model = "qwen3:8b", .at = "2026-03-01T09:15:02.120+00:00"}));
}

TEST(DebugCallJson, EveryColumnUnderItsOwnNameInTableOrder) {
  // This record and the ai one below fill complementary columns: method, path, host and status
  // here; model, route, bodies and error there. Between them each nullable column is seen both set
  // and null, and null is written out, not left off.
  const DebugCall http{.id = 7, .at = "2026-03-01T09:15:02+00:00", .kind = "http", .method = "GET",
                       .path = "/v1/me", .host = "api.ovel.localhost:8443", .status = 404, .ok = false,
                       .duration_ms = 31, .redacted = true};
  EXPECT_EQ(text::dump_json(text::Json(http)),
            R"({"id":7,"at":"2026-03-01T09:15:02+00:00","kind":"http","method":"GET","path":"/v1/me",)"
            R"("host":"api.ovel.localhost:8443","status":404,"ok":false,"duration_ms":31,"model":null,)"
            R"("route":null,"sent":null,"response":null,"error":null,"redacted":true})");
  const DebugCall ai{.id = 8, .at = "2026-03-01T09:15:02.5+00:00", .kind = "ai", .ok = true, .duration_ms = 900,
                     .model = "qwen3:8b", .route = "local", .sent = "p", .response = "r", .error = "late"};
  EXPECT_EQ(text::dump_json(text::Json(ai)),
            R"({"id":8,"at":"2026-03-01T09:15:02.5+00:00","kind":"ai","method":null,"path":null,"host":null,)"
            R"("status":null,"ok":true,"duration_ms":900,"model":"qwen3:8b","route":"local","sent":"p",)"
            R"("response":"r","error":"late","redacted":false})");
}

}  // namespace
}  // namespace ovel::store
