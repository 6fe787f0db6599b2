// The words facts may hold: events, names and error classes, and the ids that
// tie facts into traces.
#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "telemetry/classify.h"
#include "telemetry/event.h"
#include "telemetry/ids.h"
#include "telemetry/name.h"

namespace ovel::telemetry {
namespace {

TEST(Event, NamesInVocabularyOrderReadBackExactly) {
  // A name's position here is the numeric value of its enumerator, since the loop casts the index
  // straight to Event: "launched" must be 0, "synced" 1 and "unanswered" 20. A new event put in
  // the middle shifts the later ones, so this list and the enum have to change together.
  const std::vector<std::string_view> names = {
      "launched", "synced",       "sync_failed",  "reindexed",      "summarised", "triaged", "aged",
      "verified", "chained",      "briefed",      "model_called",   "model_failed", "command_failed",
      "viewed",   "ruled",        "promoted",     "update",         "called",     "contended", "answered",
      "unanswered"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto e = static_cast<Event>(i);
    EXPECT_EQ(event_name(e), names[i]);
    EXPECT_EQ(parse_event(names[i]), e);
  }
  // Parsing neither trims, folds case nor treats a hyphen as an underscore. A near miss gives
  // nullopt and is not mapped to some default event.
  for (std::string_view other : {"", "Synced", "SYNCED", " synced", "synced ", "model-called", "unknown"}) {
    EXPECT_EQ(parse_event(other), std::nullopt) << other;
  }
}

TEST(Name, MeasuredAdmitsOnlyShortIdentifierLikeText) {
  // 26 lower-case letters, 26 capitals, 10 digits and two marks make exactly 64 characters, the
  // longest text that is admitted. The row with 65 letters below fails on length alone.
  const std::string allowed64 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.";
  ASSERT_EQ(allowed64.size(), 64u);
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {" qwen3:8b ", "qwen3:8b"},
      {"\tget:ovel\n", "get:ovel"},
      {allowed64, allowed64},
      {"a/b_c:d-e.f", "a/b_c:d-e.f"},
      {"", "(not a name)"},
      {"   ", "(not a name)"},
      {std::string(65, 'a'), "(not a name)"},
      {"a b", "(not a name)"},
      {"é", "(not a name)"},
      {"?:other", "(not a name)"},
      {"post:ovel;drop", "(not a name)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Name::measured(c.in).text(), c.out) << '"' << c.in << '"';
  EXPECT_EQ(Name::of("anything at all").text(), "anything at all") << "fixed names are not checked";
}

TEST(Classify, TheFirstMatchingRuleDecides) {
  struct Case {
    std::string_view failure;
    std::string_view cls;
  };
  // Several rows hold the words of two rules and so pin their order: "HTTP 401 and a missing
  // scope" is not_signed_in, not missing_scope, and a 404 inside "could not reach Ovel" is
  // unreachable, not not_found. "the rate is fine" shows that the word rate alone is not enough
  // for rate_limited.
  const Case cases[] = {
      {"Your session expired — sign in again", "not_signed_in"},
      {"You are not signed in to Ovel.", "not_signed_in"},
      {"HTTP 401 and a missing scope", "not_signed_in"},
      {"the token lacks the scope tasks.write", "missing_scope"},
      {"Ollama does not have qwen3:8b — run ollama pull", "model_not_installed"},
      {"could not open the keychain: locked", "keychain"},
      {"the system keyring did not release the credential. If a keychain prompt appeared, allow it; otherwise "
       "unlock this computer and try again.",
       "keychain"},
      {"could not reach Ovel: 404 from the proxy", "unreachable"},
      {"Connection refused", "unreachable"},
      {"the local model server is not answering", "unreachable"},
      {"the request timed out", "timeout"},
      {"the pass did not finish in time", "timeout"},
      {"Rate exceeded: LIMIT is 10 per minute", "rate_limited"},
      {"the rate is fine", "other"},
      {"no such chain", "not_found"},
      {"HTTP 404", "not_found"},
      {"bad signature on the manifest", "signature"},
      {"", "other"},
      {"something else broke", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.failure), c.cls) << c.failure;
}

bool is_hex(const std::string& s) {
  // Capitals A to F fail here. An empty string would pass, which is why the callers' size checks
  // come first.
  return std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(Ids, SpanAndTraceIdsAreFreshLowerCaseHex) {
  std::set<std::string> spans, traces;
  for (int i = 0; i < 200; ++i) {
    const std::string span = otel::new_span_id(), trace = otel::new_trace_id();
    ASSERT_EQ(span.size(), 16u);
    ASSERT_EQ(trace.size(), 32u);
    ASSERT_TRUE(is_hex(span) && is_hex(trace)) << span << " " << trace;
    spans.insert(span);
    traces.insert(trace);
  }
  // A set drops duplicates, so 200 entries after 200 rounds means that no id came up twice.
  EXPECT_EQ(spans.size(), 200u);
  EXPECT_EQ(traces.size(), 200u);
}

// Each thread's generator is seeded apart: threads do not repeat each other.
TEST(Ids, ThreadsMakeDifferentSpanIds) {
  std::vector<std::string> first(8);
  {
    // The inner block ends by joining the threads, so the ids are complete before they are
    // compared. Each thread writes its own slot of a vector sized beforehand, and takes t by value
    // because the loop goes on changing it.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < first.size(); ++t) threads.emplace_back([&, t] { first[t] = otel::new_span_id(); });
  }
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), first.size());
}

}  // namespace
}  // namespace ovel::telemetry
