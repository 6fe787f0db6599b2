// The trace export against a collector on the kit's loopback HTTP server:
// the address and header rules, the batch and its stamping, the answers of
// the collector, the token rules, and the body byte for byte.
#include "otel/export.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "otel/endpoint.h"
#include "otel/spans.h"
#include "store/assistant/facts.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/http_fake.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::otel {
namespace {

using testkit::CannedReply;

// Drives the trace export from its address rules to the bytes it posts. In the Export fixture a
// test puts rows into the facts table, run() calls export_facts() with the loopback collector's
// address, and the test then looks at the result, the request received and the number of rows
// still waiting. A row waits while its `exported_at` is null, so stamping takes it out of the
// queue and clearing the stamp puts it back. The endpoint, install id and span tests call their
// functions directly, without a collector.
TEST(Endpoint, CheckEndpoint) {
  struct Case {
    std::string_view address;
    std::optional<std::string_view> refusal;
  };
  const Case cases[] = {
      {"https://collector.example.com/v1/traces", std::nullopt},
      {"https://collector.example.com:4318", std::nullopt},
      {"https:///v1/traces", "that address has no host"},
      {"https://", "that address has no host"},
      {"http://127.0.0.1:4318", std::nullopt},
      {"http://localhost/v1/traces", std::nullopt},
      {"http://[::1]:4318", std::nullopt},
      {"http://collector.example.com", "http is only allowed to a collector on this machine — use https"},
      {"http://", "http is only allowed to a collector on this machine — use https"},
      {"http://127.0.0.2", "http is only allowed to a collector on this machine — use https"},
      {"HTTPS://collector.example.com", "a collector address starts with http:// or https://"},
      {"ftp://collector.example.com", "a collector address starts with http:// or https://"},
  };
  for (const Case& c : cases) {
    const ovel::Status s = check_endpoint(c.address);
    if (c.refusal) {
      ASSERT_FALSE(s) << c.address;
      EXPECT_EQ(s.error(), *c.refusal) << c.address;
    } else {
      EXPECT_TRUE(s) << c.address << ": " << s.error();
    }
  }
}

TEST(Endpoint, HostOfTracesUrlAndAuthHeader) {
  // host_of() takes the address after its scheme. An IPv6 host is read up to its closing bracket,
  // because the colons inside would otherwise pass for the start of a port; without that bracket
  // the text comes back whole.
  EXPECT_EQ(host_of("[::1]:4318/x"), "[::1]");
  EXPECT_EQ(host_of("[::1"), "[::1");
  EXPECT_EQ(host_of("example.com:443/x"), "example.com");
  EXPECT_EQ(host_of("example.com?q"), "example.com");
  EXPECT_EQ(host_of("/v1/traces"), "");
  EXPECT_EQ(host_of("example.com"), "example.com");

  // Trailing slashes go first, then the path is added unless it is already there: `/otlp//`
  // becomes `/otlp` and then `/otlp/v1/traces`, while `/v1/traces///` ends as `/v1/traces` and is
  // not doubled.
  const std::pair<std::string_view, std::string_view> urls[] = {
      {"https://c.example.com", "https://c.example.com/v1/traces"},
      {"https://c.example.com/", "https://c.example.com/v1/traces"},
      {"https://c.example.com/otlp//", "https://c.example.com/otlp/v1/traces"},
      {"https://c.example.com/v1/traces", "https://c.example.com/v1/traces"},
      {"https://c.example.com/v1/traces///", "https://c.example.com/v1/traces"},
  };
  for (const auto& [in, out] : urls) EXPECT_EQ(traces_url(in), out) << in;

  // A bare token gets the Bearer scheme; a value that already starts with `Basic ` is passed on
  // unchanged.
  EXPECT_EQ(auth_header("x"), "Bearer x");
  EXPECT_EQ(auth_header("Basic dXNlcjpwdw=="), "Basic dXNlcjpwdw==");
}

// An index with `n` waiting facts, oldest first, one a second.
class Export : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp() keeps the test body from running, so store() does not meet an empty
  // optional. The 200 is a default that a test may replace.
  void SetUp() override {
    auto s = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(s) << s.error();
    store_.emplace(std::move(*s));
    collector_.reply("POST", "/v1/traces", CannedReply{.status = 200});
  }
  store::Store& store() { return *store_; }
  // The lock is taken once for the whole batch and released on return, so a caller must not hold
  // it already.
  void facts(int n) {
    auto g = store().lock();
    ASSERT_TRUE(g);
    for (int i = 0; i < n; ++i) {
      // Zero padding keeps the times in order as text as well: fact 75 gets 00:01:15 and fact 1199
      // gets 00:19:59. The index is also stored in `n`, by which tests recognise a fact in the
      // request.
      const std::string at = fmt::format("2026-03-01T{:02}:{:02}:{:02}.000Z", i / 3600, i / 60 % 60, i % 60);
      ASSERT_TRUE(g->conn().run("INSERT INTO facts (event, name, n, at) VALUES ('called', 'get:ovel', ?1, ?2)",
                                std::int64_t{i}, at));
    }
  }
  std::int64_t waiting() {
    // The limit lies well above the 1200 facts of the largest test, so the size is a true count
    // and not a cut-off one.
    auto w = store::unexported_facts(store(), 10'000);
    EXPECT_TRUE(w);
    return static_cast<std::int64_t>(w->size());
  }
  std::string collector() const { return collector_.base_url(); }
  ExportResult run(std::string_view token = "") { return export_facts(store(), collector(), token); }

  // The folder is declared before the store so that it is destroyed after it, once the database in
  // it is closed.
  testkit::TempDir dir_;
  std::optional<store::Store> store_;
  testkit::HttpFake collector_;
};

TEST_F(Export, SendsTheFiveHundredOldestAndStampsExactlyThose) {
  facts(1200);
  EXPECT_EQ(run(), (ExportResult{500, std::nullopt}));
  ASSERT_EQ(collector_.request_count(), 1u);
  const auto req = *collector_.last_request();
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  const text::Json body = text::Json::parse(req.body);
  const auto& spans = body["resourceSpans"][0]["scopeSpans"][0]["spans"];
  ASSERT_EQ(spans.size(), 500u);
  // The count is the second attribute because the fact's name comes first. 64-bit integers are
  // strings in OTLP's JSON, hence "0" and not 0.
  EXPECT_EQ(spans[0]["attributes"][1]["value"]["intValue"], "0");
  EXPECT_EQ(spans[499]["attributes"][1]["value"]["intValue"], "499");
  // The waiting ones are the 700 newest.
  auto w = store::unexported_facts(store(), 10'000);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->size(), 700u);
  EXPECT_EQ(w->front().second.n, 500);
  // The next export sends the next 500.
  EXPECT_EQ(run(), (ExportResult{500, std::nullopt}));
  // 1200 less two batches of 500 leaves 200.
  EXPECT_EQ(waiting(), 200);
}

TEST_F(Export, TheCollectorsAnswer) {
  struct Case {
    int status;
    ExportResult want;
  };
  // Among these answers 202 and 204 count as delivery. 401 and 403 share one word, 429 has its
  // own, and the others carry their number; a 302 is reported and not followed.
  const Case cases[] = {
      {202, {3, std::nullopt}}, {204, {3, std::nullopt}}, {400, {0, "http_400"}},  {401, {0, "refused"}},
      {403, {0, "refused"}},    {429, {0, "rate_limited"}}, {500, {0, "http_500"}}, {302, {0, "http_302"}},
  };
  for (const Case& c : cases) {
    // The temporary guard is released at the end of this statement, which frees the lock before
    // facts() takes it again.
    ASSERT_TRUE(store().lock()->conn().exec("DELETE FROM facts"));
    facts(3);
    // A body that says anything at all is never read.
    collector_.reply("POST", "/v1/traces", CannedReply{.status = c.status, .body = R"({"partialSuccess":{}})"});
    EXPECT_EQ(run(), c.want) << c.status;
    // A failed export stamps nothing, so its three facts stay in line for the next attempt.
    EXPECT_EQ(waiting(), c.want.exported > 0 ? 0 : 3) << c.status;
  }
}

TEST_F(Export, TheTokenRules) {
  facts(1);
  struct Case {
    std::string_view token;
    std::optional<std::string_view> authorization;  // none: no header
  };
  // Surrounding blanks are trimmed before the token is judged, so one made of a space and a tab
  // sends no header, the same as an empty one.
  const Case cases[] = {{"", std::nullopt}, {"  \t ", std::nullopt}, {"x", "Bearer x"},
                        {" ovel_ingest_ab ", "Bearer ovel_ingest_ab"}, {"Basic abc", "Basic abc"}};
  for (const Case& c : cases) {
    const std::size_t before = collector_.request_count();
    EXPECT_EQ(run(c.token).failure, std::nullopt) << c.token;
    ASSERT_EQ(collector_.request_count(), before + 1) << c.token;
    const auto req = *collector_.last_request();
    EXPECT_EQ(req.has_header("Authorization"), c.authorization.has_value()) << c.token;
    if (c.authorization) {
      EXPECT_EQ(req.header("Authorization"), *c.authorization);
    }
    // Stamped: wait again for the next case.
    ASSERT_TRUE(store().lock()->conn().exec("UPDATE facts SET exported_at = NULL"));
  }
  // Private keys of other services never leave the program.
  for (std::string_view key : {"sk-abc", "sk_live_abc", "ghp_abc", "phx_abc"}) {
    EXPECT_EQ(run(key), (ExportResult{0, "token_not_publishable"})) << key;
  }
  // The count still equals the number of cases, so the four refused keys were stopped before any
  // request was made, not by the collector.
  EXPECT_EQ(collector_.request_count(), std::size(cases));
  EXPECT_EQ(waiting(), 1);
}

TEST_F(Export, NothingIsSentWithoutAnAddressAFitAddressOrAFact) {
  // Having nothing to send is no failure: the result is the default one, with a count of 0 and no
  // reason.
  EXPECT_EQ(run(), (ExportResult{}));  // no facts
  facts(2);
  // A blank address counts as no collector and is passed over silently, while the unfit address
  // below has to give a reason.
  EXPECT_EQ(export_facts(store(), "   ", ""), (ExportResult{}));
  const ExportResult refused = export_facts(store(), "http://collector.example.com/v1/traces", "");
  EXPECT_EQ(refused.exported, 0);
  ASSERT_TRUE(refused.failure);
  EXPECT_FALSE(refused.failure->empty());
  EXPECT_EQ(collector_.request_count(), 0u);
  EXPECT_EQ(waiting(), 2);
  // An address with spaces around it and a trailing slash is fine.
  EXPECT_EQ(export_facts(store(), "  " + collector() + "/  ", ""), (ExportResult{2, std::nullopt}));
  EXPECT_EQ(collector_.last_request()->path, "/v1/traces");
}

TEST_F(Export, AFactWhoseTimeDoesNotReadIsLeftOutButStamped) {
  facts(1);
  ASSERT_TRUE(store().lock()->conn().exec("INSERT INTO facts (event, at) VALUES ('launched', 'not a time')"));
  // The count is of facts stamped, not spans sent: two here, with one span in the body. Unless the
  // unreadable fact were stamped too, it would come up again in each later export.
  EXPECT_EQ(run(), (ExportResult{2, std::nullopt}));
  const text::Json body = text::Json::parse(collector_.last_request()->body);
  EXPECT_EQ(body["resourceSpans"][0]["scopeSpans"][0]["spans"].size(), 1u);
  EXPECT_EQ(waiting(), 0);
}

TEST_F(Export, ARunItsNoteAndAFailedModelCallByteForByte) {
  {
    // The guard lives in this inner block so that the lock is free again before sync_set() and
    // run() use the store.
    auto g = store().lock();
    ASSERT_TRUE(g);
    auto& c = g->conn();
    // `at` is the end of a fact, and the start is `at` less `ms`: 09:15:03.500 less 1500 ms gives
    // 09:15:02.000. Without `ms` the two are equal. The spans follow the order of insertion and
    // not of `at`, so the run comes before the call that ended earlier.
    ASSERT_TRUE(c.exec(
        "INSERT INTO facts (event, name, n, ms, at, trace_id, span_id, parent_id, tokens_in, tokens_out) VALUES "
        "('summarised', NULL, 3, 1500, '2026-03-01T09:15:03.500Z', '0af7651916cd43dd8448eb211c80319c', "
        "'b7ad6b7169203331', NULL, NULL, NULL), "
        "('called', 'get:ovel', 200, NULL, '2026-03-01T09:15:02.250Z', '0af7651916cd43dd8448eb211c80319c', "
        "'00f067aa0ba902b7', 'b7ad6b7169203331', NULL, NULL), "
        "('model_failed', 'timeout', NULL, 250, '2026-03-01T09:15:03.000Z', '0af7651916cd43dd8448eb211c80319c', "
        "'53995c3f42cd8ad8', 'b7ad6b7169203331', 1200, 0)"));
  }
  // A stored id makes the body repeatable; without one, a fresh id would be made and the
  // comparison below could not hold.
  ASSERT_TRUE(store::sync_set(store(), "telemetry.install_id", "5b8e3c1f0a9d4e7b8c2f6a1d3e5b7c9f"));
  EXPECT_EQ(run("tok"), (ExportResult{3, std::nullopt}));
  // The comparison is by bytes, so key order counts. A null column leaves its key out, as with the
  // run's parent, while a zero is written, as with the output tokens. The version occurs twice and
  // the system and architecture are literals, so a change of any of them has to be made here too.
  const std::string golden =
      R"({"resourceSpans":[{"resource":{"attributes":[)"
      R"({"key":"service.name","value":{"stringValue":"ovel-desktop"}},)"
      R"({"key":"service.version","value":{"stringValue":"0.22.0"}},)"
      R"({"key":"telemetry.sdk.name","value":{"stringValue":"ovel"}},)"
      R"({"key":"telemetry.sdk.language","value":{"stringValue":"cpp"}},)"
      R"({"key":"os.type","value":{"stringValue":"linux"}},)"
      R"({"key":"os.arch","value":{"stringValue":"x86_64"}},)"
      R"({"key":"service.instance.id","value":{"stringValue":"5b8e3c1f0a9d4e7b8c2f6a1d3e5b7c9f"}}]},)"
      R"("scopeSpans":[{"scope":{"name":"ovel.desktop","version":"0.22.0"},"spans":[)"
      R"({"traceId":"0af7651916cd43dd8448eb211c80319c","spanId":"b7ad6b7169203331","name":"summarised","kind":1,)"
      R"("startTimeUnixNano":"1772356502000000000","endTimeUnixNano":"1772356503500000000",)"
      R"("attributes":[{"key":"ovel.count","value":{"intValue":"3"}}],"status":{"code":0}},)"
      R"({"traceId":"0af7651916cd43dd8448eb211c80319c","spanId":"00f067aa0ba902b7","parentSpanId":"b7ad6b7169203331",)"
      R"("name":"called","kind":1,"startTimeUnixNano":"1772356502250000000","endTimeUnixNano":"1772356502250000000",)"
      R"("attributes":[{"key":"ovel.name","value":{"stringValue":"get:ovel"}},)"
      R"({"key":"ovel.count","value":{"intValue":"200"}}],"status":{"code":0}},)"
      R"({"traceId":"0af7651916cd43dd8448eb211c80319c","spanId":"53995c3f42cd8ad8","parentSpanId":"b7ad6b7169203331",)"
      R"("name":"model_failed","kind":3,"startTimeUnixNano":"1772356502750000000","endTimeUnixNano":"1772356503000000000",)"
      R"("attributes":[{"key":"error.type","value":{"stringValue":"timeout"}},)"
      R"({"key":"gen_ai.usage.input_tokens","value":{"intValue":"1200"}},)"
      R"({"key":"gen_ai.usage.output_tokens","value":{"intValue":"0"}}],"status":{"code":2}}]}]}]})";
  EXPECT_EQ(collector_.last_request()->body, golden);
  EXPECT_EQ(collector_.last_request()->header("Authorization"), "Bearer tok");
}

TEST(InstallId, MadeOnceAndKept) {
  testkit::TempDir dir;
  auto s = store::Store::open(dir / "index.sqlite3");
  ASSERT_TRUE(s);
  const std::string first = install_id(*s);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(install_id(*s), first);
  // A stored value of blanks counts as none, so the next call makes a new id in its place.
  ASSERT_TRUE(store::sync_set(*s, "telemetry.install_id", "  "));
  const std::string again = install_id(*s);
  EXPECT_EQ(again.size(), 32u);
  EXPECT_NE(again, first);
}

TEST(SpanOf, AModelCallNamesItsModelAndSystem) {
  // For a model event the name becomes the requested model and the system is added, which with the
  // two token counts makes four attributes. The duration is not among them; it shows in the span's
  // start time.
  store::RecordedFact f{.event = "model_called", .name = "qwen3:8b", .ms = 40, .at = "2026-03-01T09:15:03.000Z",
                        .tokens_in = 10, .tokens_out = 20};
  const auto span = span_of(f);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->kind, 3);
  EXPECT_EQ(span->status.code, 0);
  ASSERT_EQ(span->attributes.size(), 4u);
  EXPECT_EQ(span->attributes[0], (Attr{"gen_ai.request.model", StringValue{"qwen3:8b"}}));
  EXPECT_EQ(span->attributes[1], (Attr{"gen_ai.system", StringValue{"ollama"}}));
  EXPECT_EQ(span->attributes[2], (Attr{"gen_ai.usage.input_tokens", IntValue{10}}));
  // Fresh ids for a fact without them.
  EXPECT_EQ(span->trace_id.size(), 32u);
  // The lengths are in hex digits: 16 bytes for a trace id and 8 for a span id.
  EXPECT_EQ(span->span_id.size(), 16u);
  EXPECT_FALSE(span->parent_span_id);
  // A bare fact has no attributes; a time past the nanosecond clock none.
  EXPECT_TRUE(span_of({.event = "launched", .at = "2026-03-01T09:15:03.000Z"})->attributes.empty());
  // Signed 64-bit nanoseconds since 1970 run out in the year 2262, so a time in 2300 cannot be
  // expressed and gives no span.
  EXPECT_FALSE(span_of({.event = "launched", .at = "2300-01-01T00:00:00.000Z"}));
}

}  // namespace
}  // namespace ovel::otel
