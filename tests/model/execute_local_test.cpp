// The local route of one-shot model calls against the kit's fake model
// server: the chat body as sent, the replies as read, the failures as
// sentences, and the debug row of every finished call.
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "debuglog/log.h"
#include "vocabulary/answer_limits.h"
#include "model/execute.h"
#include "ollama/server.h"
#include "ollama/shared.h"
#include "rt/task.h"
#include "store/assistant/debug_calls.h"
#include "store/assistant/facts.h"
#include "store/store.h"
#include "support/endless_body.h"
#include "support/fake_ollama.h"
#include "support/hostile_model.h"
#include "support/temp_home.h"

namespace ovel::model {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = ModelError::Kind;
using testkit::CannedReply;

// A private home whose PATH finds no server program, limits scaled down, and
// the debug log on a fresh index in that home.
class LocalRouteTest : public ::testing::Test {
 protected:
  // Clears what outlives a single test before anything runs: the shared Ollama state, and the
  // debug log, which is detached from any earlier index before it is attached to this one. The
  // store is opened first and kept, so tests can read back what the log writes to the same file.
  void SetUp() override {
    home_.isolate_path();
    // This state is shared by the whole process. What an earlier test learned about its server
    // would otherwise change which sentence a failure here gets.
    ollama::with([](ollama::Shared& s) { s = ollama::Shared{}; });
    index_ = home_.root() / "index.sqlite3";
    auto opened = store::Store::open(index_);
    ASSERT_TRUE(opened) << opened.error();
    main_.emplace(std::move(*opened));
    debuglog::detach();
    debuglog::attach(index_);
    ASSERT_TRUE(debuglog::attached());
  }
  // Runs before the members are destroyed, so the log lets go of the index while the temporary
  // home still exists.
  void TearDown() override { debuglog::detach(); }

  Answer run(const Request& r, std::string_view base) { return execute(r, Route::local, base, nullptr); }

  // Flushes the log before reading, so a row that is missing was not written rather than still
  // waiting. If the read fails, the failure is recorded and an empty list returned, which the
  // caller's size check then handles.
  std::vector<store::DebugCall> rows(std::string_view kind) {
    EXPECT_TRUE(debuglog::flush(10s));
    auto got = store::debug_calls(*main_, std::string(kind), 50);
    EXPECT_TRUE(got) << got.error();
    return got ? *got : std::vector<store::DebugCall>{};
  }

  testkit::TempHome home_;
  // In force for the whole test. The short waits keep a test without a server down to seconds, as
  // starting one is given up after 3 s.
  ollama::ScopedTiming timing_{{.probe = 500ms, .wake = 500ms, .start_deadline = 3s, .start_poll = 20ms}};
  fs::path index_;
  // Empty until SetUp has opened the index. rows reads through it without a check, which holds
  // because a failed ASSERT in SetUp keeps the test body from running.
  std::optional<store::Store> main_;
};

TEST_F(LocalRouteTest, TheChatBodyHasExactlyTheKeysInAlphabeticalOrder) {
  struct Case {
    Request request;
    std::string body;
  };
  // The bodies are compared as text, so key order and number format count. The first case shows
  // the defaults: qwen3:8b and 1024 tokens, with no num_ctx or temperature key since neither is
  // set. The second leaves out the system message. Its 0.2f must be written as 0.2, not as the
  // longer decimal the float turns into when widened to a double.
  const std::vector<Case> cases = {
      {{.prompt = "P", .system = "S"},
       R"({"messages":[{"content":"S","role":"system"},{"content":"P","role":"user"}],"model":"qwen3:8b",)"
       R"("options":{"num_predict":1024,"repeat_penalty":1.15},"stream":false,"think":false})"},
      {{.prompt = "P", .model = "gemma3:4b", .max_tokens = 400, .num_ctx = 8192, .temperature = 0.2f},
       R"({"messages":[{"content":"P","role":"user"}],"model":"gemma3:4b",)"
       R"("options":{"num_ctx":8192,"num_predict":400,"repeat_penalty":1.15,"temperature":0.2},)"
       R"("stream":false,"think":false})"},
  };
  testkit::FakeOllama ollama({.models = {"qwen3:8b", "gemma3:4b"}});
  for (const Case& c : cases) {
    ASSERT_TRUE(run(c.request, ollama.base_url()));
    auto sent = ollama.requests_to("POST", "/api/chat");
    ASSERT_FALSE(sent.empty());
    // The server keeps the requests of both cases, so the latest one belongs to this case.
    EXPECT_EQ(sent.back().body, c.body);
  }
}

TEST_F(LocalRouteTest, RepliesAreReadIntoACompletionOrOneError) {
  struct Case {
    std::string name;
    CannedReply reply;
    Answer expected;
  };
  // ms stays at its default here, since the time a call takes cannot be known beforehand.
  auto ok = [](std::string model, bool truncated) {
    Completion c;
    c.input_tokens = 3;
    c.output_tokens = 7;
    c.text = "hi there";
    c.route = "local";
    c.model = std::move(model);
    c.truncated = truncated;
    return Answer(c);
  };
  auto json = [](std::string body, int status = 200) {
    return CannedReply{.status = status, .body = std::move(body), .content_type = "application/json"};
  };
  auto error = [](Kind k, std::string m) { return Answer(std::unexpected(ModelError{k, std::move(m)})); };
  const std::string counts = R"("prompt_eval_count":3,"eval_count":7)";
  // A reply that names a model wins over the one asked for; without a name the requested one is
  // used. The error for an empty answer names the requested model, qwen3:8b, although that reply
  // says other:1b. done_reason "length" marks the answer as cut, and a missing reason does not.
  // Expected messages that end in ": " are beginnings only, as the JSON reader's reason follows
  // them.
  const std::vector<Case> cases = {
      {"another model answered",
       json(R"({"model":"qwen3:8b-q4","message":{"role":"assistant","content":" hi there\n"},"done_reason":"stop",)" +
            counts + "}"),
       ok("qwen3:8b-q4", false)},
      {"stopped at the limit",
       json(R"({"message":{"content":"hi there"},"done_reason":"length",)" + counts + "}"), ok("qwen3:8b", true)},
      {"no done reason, extra keys",
       json(R"({"message":{"content":"hi there","images":null},"done":true,"total_duration":5,)" + counts + "}"),
       ok("qwen3:8b", false)},
      {"no message", json(R"({"model":"qwen3:8b","done":true})"),
       error(Kind::Failed, "could not read Ollama's answer: ")},
      {"a message without content", json(R"({"message":{"role":"assistant"}})"),
       error(Kind::Failed, "could not read Ollama's answer: ")},
      {"a count of the wrong type", json(R"({"message":{"content":"x"},"eval_count":"7"})"),
       error(Kind::Failed, "could not read Ollama's answer: ")},
      {"not JSON", json("<html>"), error(Kind::Failed, "could not read Ollama's answer: ")},
      {"white space only", json(R"({"model":"other:1b","message":{"content":"  \n "}})"),
       error(Kind::Empty, "qwen3:8b returned nothing")},
      {"not pulled", json(R"({"error":"model not found"})", 404),
       error(Kind::Unavailable, "Ollama does not have `qwen3:8b`. Run `ollama pull qwen3:8b`.")},
      {"server error", {.status = 500, .body = "  oops  "},
       error(Kind::Failed, "Ollama returned 500 Internal Server Error: oops")},
  };
  testkit::FakeOllama ollama({.models = {"qwen3:8b"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ollama.reply("POST", "/api/chat", c.reply);
    Answer got = run({.prompt = "P"}, ollama.base_url());
    if (c.expected) {
      ASSERT_TRUE(got) << got.error().message;
      // The measured time differs from run to run, so it is set to the expected 0 before the whole
      // completion is compared.
      got->ms = 0;
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, c.expected.error().kind) << got.error().message;
      // The unreadable cases end in the reader's own reason.
      EXPECT_TRUE(got.error().message.starts_with(c.expected.error().message)) << got.error().message;
      // Chooses between the two kinds of expectation. "Ollama returned 500 Internal Server Error:
      // oops" does not end in ": " and must match in full; "could not read Ollama's answer: "
      // does, and must be followed by a reason.
      if (c.expected.error().kind != Kind::Failed || !c.expected.error().message.ends_with(": ")) {
        EXPECT_EQ(got.error().message, c.expected.error().message);
      } else {
        EXPECT_GT(got.error().message.size(), c.expected.error().message.size());
      }
    }
  }
}

// Nothing there is a server not installed; one that answered and then went
// is a server not answering; a hung one is too slow.
TEST_F(LocalRouteTest, AServerThatIsNotThereOrTooSlowIsUnavailable) {
  // Makes one call that must fail as Unavailable and returns its message. An unexpected answer is
  // recorded as a failure and gives an empty string, so the checks that follow do not read an
  // error that is not there.
  const auto closed = [&](const std::string& base) {
    testing::internal::CaptureStderr();  // wake's word on the missing program
    Answer a = run({.prompt = "P"}, base);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(a);
    // An answer is mapped to Failed so that this check fails as well, instead of reading the error
    // of a result that holds a value.
    EXPECT_EQ(a ? Kind::Failed : a.error().kind, Kind::Unavailable);
    return a ? std::string() : a.error().message;
  };
  const std::string never = closed(fmt::format("http://127.0.0.1:{}", testkit::free_loopback_port()));
  // The sentence about a missing install applies only where no Ollama program is found. On a
  // machine where one is found anyway, these checks are skipped.
  if (!ollama::find()) {
    EXPECT_TRUE(never.starts_with(ollama::not_installed() + " ("))
        << never;
    EXPECT_TRUE(never.ends_with(")")) << never;
  }

  // Held by pointer so that the server can be stopped halfway through the test while its address
  // is kept.
  auto gone = std::make_unique<testkit::FakeOllama>(testkit::FakeOllama::Options{.models = {"qwen3:8b"}});
  const std::string base = gone->base_url();
  // This success is what separates the two sentences: the shared state then knows a server that
  // answered at this address. Without it the next failure would read as one not installed.
  ASSERT_TRUE(run({.prompt = "P"}, base));
  gone.reset();
  const std::string stopped = closed(base);
  const std::string head = fmt::format("Ollama is not answering at {}. Start it, or choose another model. (", base);
  EXPECT_TRUE(stopped.starts_with(head)) << stopped;
  EXPECT_TRUE(stopped.ends_with(")")) << stopped;

  testkit::FakeOllama ollama({.models = {"qwen3:8b"}});
  ollama.hang("POST", "/api/chat");
  // The limit appears in the sentence in seconds, so 500 ms must read as "0.5s".
  ScopedLocalLimit limit(500ms);
  Answer slow = run({.prompt = "P"}, ollama.base_url());
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, Kind::Unavailable);
  EXPECT_TRUE(slow.error().message.starts_with(
      "the local model did not answer within 0.5s. It may still be loading a large model, or this machine may "
      "have slept while it was thinking \u2014 Ovel will try the conversation again on the next pass. ("))
      << slow.error().message;
}

// A reply that never ends, as fast as it is read or a byte at a time: the
// call stops at the most an answer may hold, or at the call's limit, with a
// sentence, and the server sees the client go.
TEST_F(LocalRouteTest, AReplyWithoutEndStopsAtItsCapOrItsLimit) {
  using testkit::HostileModel;
  {
    HostileModel server(HostileModel::Form::chat_object, HostileModel::Behaviour::endless_tokens);
    Answer endless = run({.prompt = "P"}, server.base_url());
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().kind, Kind::Failed);
    EXPECT_EQ(endless.error().message, "Ollama's answer went past 16 MiB without ending, so Ovel stopped it.");
    EXPECT_TRUE(server.wait_gone(10s));
    // The server may send more than the client reads, because some of it sits in buffers. 32u <<
    // 20 allows 32 MiB for that, and still shows that sending stopped soon after the cap.
    EXPECT_LT(server.bytes_sent(), kMaxAnswerBytes + (32u << 20));
  }
  {
    // A piece arrives every 100 ms, so a limit on silence would never be reached. The 1500 ms has
    // to cover the call as a whole.
    HostileModel server(HostileModel::Form::chat_object, HostileModel::Behaviour::drip, 100ms);
    ScopedLocalLimit limit(1500ms);
    Answer drip = run({.prompt = "P"}, server.base_url());
    ASSERT_FALSE(drip);
    EXPECT_EQ(drip.error().kind, Kind::Unavailable);
    EXPECT_TRUE(drip.error().message.starts_with("the local model did not answer within 1.5s.")) << drip.error().message;
    EXPECT_TRUE(server.wait_gone(10s));
  }
  {
    // A refusal without end is quoted as far as its cap, marked cut.
    testkit::EndlessBody refusal({.status = 500, .opening = "runner crashed: "});
    Answer refused = run({.prompt = "P"}, refusal.base_url());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::Failed);
    // An ASSERT, so that a quote without a cap stops the test here and is not printed in full by
    // the comparison below.
    ASSERT_LT(refused.error().message.size(), 5000u);
    // The quote is capped at 4096 bytes. The opening "runner crashed: " takes 16 of them, which
    // leaves 4080 x's from the endless part, and then the mark for a cut text.
    EXPECT_EQ(refused.error().message,
              "Ollama returned 500 Internal Server Error: runner crashed: " + std::string(4096 - 16, 'x') + "\u2026");
    EXPECT_TRUE(refusal.wait_gone(10s));
  }
  {
    // A refusal sent slowly is quoted as far as it came in its own short
    // wait, not after the call's whole limit as nothing.
    testkit::FakeOllama ollama({.models = {"qwen3:8b"}});
    // The server sends these two words with status 500 and then goes silent without closing. The
    // body never ends, so the quote carries the cut mark although it is far below its cap.
    ollama.stream("POST", "/api/chat", {{0ms, "runner crashed"}}, testkit::StreamEnd::stall, 500);
    ScopedLocalLimit limit(120s);
    Answer refused = run({.prompt = "P"}, ollama.base_url());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::Failed);
    EXPECT_EQ(refused.error().message, "Ollama returned 500 Internal Server Error: runner crashed\u2026");
  }
}

TEST_F(LocalRouteTest, EveryFinishedCallIsOneAiRowBesideItsHttpRow) {
  testkit::FakeOllama ollama({.models = {"qwen3:8b"}, .answer = "the answer"});
  // The system text is sent to the model but must stay out of the log: the row's sent field below
  // is the prompt alone.
  ASSERT_TRUE(run({.prompt = "the prompt", .system = "never logged"}, ollama.base_url()));
  // Stays in force for both calls that follow, so each of them fails with the same 500.
  ollama.reply("POST", "/api/chat", {.status = 500, .body = "oops"});
  ASSERT_FALSE(run({.prompt = "no model"}, ollama.base_url()));
  ASSERT_FALSE(run({.prompt = "a model", .model = "llama3:8b"}, ollama.base_url()));

  auto ai = rows("ai");
  ASSERT_EQ(ai.size(), 3u);
  std::reverse(ai.begin(), ai.end());  // newest first in the ring
  EXPECT_EQ(ai[0].route, "local");
  EXPECT_EQ(ai[0].model, "qwen3:8b");
  EXPECT_EQ(ai[0].sent, "the prompt");
  EXPECT_EQ(ai[0].response, "the answer");
  EXPECT_TRUE(ai[0].ok);
  EXPECT_EQ(ai[0].error, std::nullopt);
  // The request named no model and no answer came back to name one, so the row says so. The
  // successful call above has the name of the model that answered.
  EXPECT_EQ(ai[1].model, "(route default)");
  EXPECT_EQ(ai[1].sent, "no model");
  EXPECT_EQ(ai[1].response, std::nullopt);
  EXPECT_FALSE(ai[1].ok);
  EXPECT_EQ(ai[1].error, "Ollama returned 500 Internal Server Error: oops");
  EXPECT_EQ(ai[2].model, "llama3:8b");

  auto http = rows("http");
  // One row for each chat request and no others, so whatever else is asked of the server during
  // these calls does not appear here.
  ASSERT_EQ(http.size(), 3u);
  for (const auto& row : http) {
    EXPECT_EQ(row.method, "POST");
    EXPECT_EQ(row.path, "/api/chat");
  }
  auto facts = store::facts(*main_, 10);
  ASSERT_TRUE(facts) << facts.error();
  ASSERT_FALSE(facts->empty());
  EXPECT_EQ(facts->front().name, "post:ollama");
}

// The call's time includes starting the server: the program found on PATH
// listens only 300 ms after it starts.
TEST_F(LocalRouteTest, TheTimeOfACallIncludesWakingTheServer) {
  // The base URL belongs to a program that is not yet running; the call has to find it on PATH,
  // start it and wait for it to listen.
  testkit::FakeOllamaProgram server(home_, {{"models", {"qwen3:8b"}}, {"listen_after_ms", 300}});
  testing::internal::CaptureStderr();
  Answer got = run({.prompt = "P"}, server.base_url());
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_GE(got->ms, 300u);
  auto ai = rows("ai");
  ASSERT_EQ(ai.size(), 1u);
  EXPECT_GE(ai[0].duration_ms, 300);
  // The row and the answer must carry the same figure, not two separate measurements. The cast is
  // needed because one is signed and the other is not.
  EXPECT_EQ(ai[0].duration_ms, static_cast<std::int64_t>(got->ms));
}

TEST_F(LocalRouteTest, ACallAbandonedThroughItsStopTokenWritesNoAiRow) {
  testkit::FakeOllama ollama({.models = {"qwen3:8b"}});
  // The server takes the request and never answers, so the call is still waiting when it is told
  // to stop.
  ollama.hang("POST", "/api/chat");
  const std::string base = ollama.base_url();
  auto call = rt::spawn([&](std::stop_token stop) { return execute({.prompt = "P"}, Route::local, base, nullptr, stop); });
  // Stopping before the request has arrived would test a call that never got going, so the test
  // first waits until the server has seen it.
  ASSERT_TRUE(ollama.http().wait_for_requests(1, 5s));
  call.request_stop();
  ASSERT_TRUE(call.wait_for(5s));
  // rows flushes the log first, so an empty list means that the abandoned call wrote nothing, not
  // that its row is late.
  EXPECT_TRUE(rows("ai").empty());
}

}  // namespace
}  // namespace ovel::model
