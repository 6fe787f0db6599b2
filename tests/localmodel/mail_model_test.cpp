// The local mail model against the kit's fake model server: choosing the
// model, the model list's failures, and fetching the mail model in the
// background with its progress in the shared record.
#include "localmodel/mail_model.h"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "ollama/server.h"
#include "ollama/shared.h"
#include "rt/task.h"
#include "support/endless_body.h"
#include "support/fake_ollama.h"
#include "support/hostile_model.h"
#include "support/temp_home.h"

namespace ovel::localmodel {
namespace {

using namespace std::chrono_literals;
using testkit::Piece;
using testkit::StreamEnd;

// The sentence names both the model being fetched and the one preferred to it. Two tests compare
// against it, one through resolve() and one through for_passes().
constexpr std::string_view kDownloading =
    "no local model for reading mail yet; downloading gemma3:4b (llama3.1:8b is used instead whenever it is "
    "installed)";

// Returns a copy taken inside with(), so a test compares a snapshot that a background pull can't
// change underneath it.
ollama::Shared record() {
  return ollama::with([](ollama::Shared& s) { return s; });
}

// Removes at most one line feed, to build a final stream line that ends without one.
std::string without_line_feed(std::string line) {
  if (line.ends_with('\n')) line.pop_back();
  return line;
}

// Names match exactly, with case and tag: "gemma3" without a tag is not a mail model, and neither
// is the 70b size.
TEST(MailModel, TheMailModelsInTheirOrderOfPreference) {
  for (std::string_view m : {"llama3.1:8b", "llama3.1:latest", "llama3:8b", "gemma3:4b", "gemma3:latest"}) {
    EXPECT_TRUE(is_mail_model(m)) << m;
  }
  for (std::string_view m : {"llama3.1:70b", "LLAMA3.1:8B", "gemma3", "qwen3:8b", ""}) EXPECT_FALSE(is_mail_model(m)) << m;

  struct Case {
    std::vector<std::string> installed;
    std::optional<std::string> picked;
  };
  // The choice follows the order of preference and not the order of the installed list, so
  // "llama3.1:8b" wins although "gemma3:4b" is listed first.
  const std::vector<Case> cases = {
      {{"gemma3:4b", "llama3.1:8b"}, "llama3.1:8b"},
      {{"qwen3:8b", "gemma3:latest", "llama3:8b"}, "llama3:8b"},
      {{"llama3.1:70b"}, std::nullopt},
      {{"Gemma3:4b", "llama3.1"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pick(c.installed), c.picked) << fmt::format("{}", fmt::join(c.installed, ","));
}

// read() answers only with an error sentence. An accepted line and a skipped one both give
// nullopt, so the sums are what tell them apart.
TEST(MailModel, PullLinesAddUpOverTheLayers) {
  PullProgress p;
  EXPECT_EQ(p.read(testkit::pull_status("pulling manifest")), std::nullopt);
  EXPECT_EQ(p.read(testkit::pull_progress("sha256:a", 100, 50)), std::nullopt);
  EXPECT_EQ(p.read(testkit::pull_progress("sha256:b", 300, 400)), std::nullopt);  // counts at most its total
  // Layer a has 50 of 100. Layer b claims 400 of 300 and counts as 300, so 350 of 400 are done.
  EXPECT_EQ(p.done(), 350u);
  EXPECT_EQ(p.total(), 400u);
  // A later line for a layer replaces its pair; a layer without completed is 0 done.
  EXPECT_EQ(p.read(R"({"digest":"sha256:a","total":100,"completed":100})"), std::nullopt);
  EXPECT_EQ(p.read(R"({"digest":"sha256:c","total":10})"), std::nullopt);
  // Now a has 100, b has 300 and c has 0, which makes 400 done out of 100 + 300 + 10 = 410.
  EXPECT_EQ(p.done(), 400u);
  EXPECT_EQ(p.total(), 410u);
  // Lines that are not the pull's JSON are skipped; so is a key given twice.
  for (std::string_view skipped : {"", "  \r\n", "not json\n", "[1]\n", R"({"digest":"sha256:a","total":-1})",
                                   R"({"digest":"sha256:d","total":5,"total":6})", "{\"status\":\"\xff\"\n"}) {
    EXPECT_EQ(p.read(skipped), std::nullopt) << skipped;
  }
  // Still 410: the negative total did not replace layer a's 100, and the line with total given
  // twice added no layer d.
  EXPECT_EQ(p.total(), 410u);
  EXPECT_FALSE(p.succeeded());
  EXPECT_EQ(p.read(R"(  {"status":"success"})"), std::nullopt);
  EXPECT_TRUE(p.succeeded());
  // An error is still returned after success has been seen, so a caller must look at the answer to
  // each line.
  EXPECT_EQ(p.read(testkit::pull_error("boom")), "boom");

  // Parts without end: the record stops growing at the most a model has.
  PullProgress many;
  for (std::size_t i = 0; i < PullProgress::kMaxLayers; ++i)
    ASSERT_EQ(many.read(testkit::pull_progress(fmt::format("sha256:{}", i), 10, 1)), std::nullopt);
  // The limit applies to new digests. A known one is updated even when the record is full.
  EXPECT_EQ(many.read(testkit::pull_progress("sha256:0", 10, 10)), std::nullopt);  // a known part still counts
  EXPECT_EQ(many.read(testkit::pull_progress("sha256:new", 10, 1)),
            "Ollama's download named more than 1000 parts, more than any model has, so Ovel stopped it");
  // The refused part added nothing: 1,000 layers of 10 each.
  EXPECT_EQ(many.total(), 10u * PullProgress::kMaxLayers);
}

// Figures whose sums pass 64 bits stop at the largest count instead of
// wrapping round: what is done never reads as more than the total.
TEST(MailModel, PullSumsPastSixtyFourBitsStayAtTheLargestCount) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  PullProgress p;
  EXPECT_EQ(p.read(testkit::pull_progress("sha256:a", kMost, 0)), std::nullopt);
  EXPECT_EQ(p.read(testkit::pull_progress("sha256:b", 2, 2)), std::nullopt);
  EXPECT_EQ(p.done(), 2u);
  // The true sum is the largest count plus 2, which would wrap round to 1 and read as less than
  // the 2 already done.
  EXPECT_EQ(p.total(), kMost);
  EXPECT_EQ(p.read(testkit::pull_progress("sha256:a", kMost, kMost)), std::nullopt);
  EXPECT_EQ(p.done(), kMost);
  EXPECT_EQ(p.total(), kMost);
}

// A fresh shared record and PULLING for each case, a home whose PATH finds no
// server program, and scaled limits.
class LocalModelTest : public ::testing::Test {
 protected:
  // The shared record and PULLING outlive a single test, so both are put back here. With the PATH
  // isolated, a test whose server is closed gets the "not installed" answer whatever the machine
  // has.
  void SetUp() override {
    ollama::with([](ollama::Shared& s) { s = ollama::Shared{}; });
    PULLING.store(false);
    home_.isolate_path();
  }
  // Waits for a background pull to finish while home_ and timing_ still exist, so that it can't
  // run on into the next test's record.
  void TearDown() override { EXPECT_TRUE(settle(10s)); }

  // Takes a port that was free a moment ago, so a connection to it should find no listener.
  std::string closed_base() const { return fmt::format("http://127.0.0.1:{}", testkit::free_loopback_port()); }

  testkit::TempHome home_;
  ollama::ScopedTiming timing_{{.probe = 500ms, .wake = 500ms, .start_deadline = 3s, .start_poll = 20ms}};
};

TEST_F(LocalModelTest, TheModelListOrWhyThereIsNone) {
  testkit::FakeOllama ollama({.models = {"qwen3:8b", "gemma3:4b"}});
  // The names keep the server's order; preference comes in later, in pick().
  EXPECT_EQ(installed(ollama.base_url()), (std::vector<std::string>{"qwen3:8b", "gemma3:4b"}));

  const std::string closed = closed_base();
  EXPECT_EQ(installed(closed), ovel::fail(fmt::format("Ollama is not running at {}", closed)));
  ollama.reply("GET", "/api/tags", {.status = 503, .body = "busy"});
  EXPECT_EQ(installed(ollama.base_url()), ovel::fail("Ollama returned 503 Service Unavailable from /api/tags"));
  // An entry without a name, an object without models and text that isn't JSON are all failures,
  // not empty lists. An empty list would read as "no mail model" and lead to a download.
  for (std::string body : {R"({"models":[{"model":"x"}]})", R"({"tags":[]})", "not json"}) {
    ollama.reply("GET", "/api/tags", {.status = 200, .body = body});
    auto got = installed(ollama.base_url());
    ASSERT_FALSE(got) << body;
    EXPECT_TRUE(got.error().starts_with("unexpected /api/tags response: ")) << got.error();
  }
}

TEST_F(LocalModelTest, ResolveTakesThePreferredModelThenTheBestMailModel) {
  testkit::FakeOllama ollama({.models = {"qwen3:8b", "gemma3:4b", "llama3:8b"}});
  // A preferred model is taken if it is installed, even one that is not a mail model.
  EXPECT_EQ(resolve(ollama.base_url(), "qwen3:8b"), "qwen3:8b");
  // The preferred model isn't installed, so the choice falls to the best mail model: "llama3:8b"
  // ranks above "gemma3:4b".
  EXPECT_EQ(resolve(ollama.base_url(), "qwen3:14b"), "llama3:8b");
  EXPECT_EQ(resolve(ollama.base_url()), "llama3:8b");
  EXPECT_TRUE(ollama.requests_to("POST", "/api/pull").empty());

  const std::string closed = closed_base();
  // Captures and drops whatever is printed on the way; the returned sentence is what counts here.
  testing::internal::CaptureStderr();
  EXPECT_EQ(resolve(closed), ovel::fail(ollama::not_installed()));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(record().error, std::nullopt) << "resolve stores nothing";
}

TEST_F(LocalModelTest, WithoutAMailModelOnePullStartsHoweverManyAsk) {
  testkit::FakeOllama ollama({.models = {"qwen3:8b"}});
  // The delays keep the pull running for about 300 ms, so that both callers can ask while it is
  // under way. Both get the downloading sentence at once instead of waiting for the end.
  ollama.pull_script({{0ms, testkit::pull_status("pulling manifest")},
                      {150ms, testkit::pull_progress("sha256:a", 100, 100)},
                      {150ms, testkit::pull_status("success")}});
  testing::internal::CaptureStderr();
  const std::string base = ollama.base_url();
  auto first = rt::spawn([&](std::stop_token) { return resolve(base); });
  auto second = rt::spawn([&](std::stop_token) { return resolve(base); });
  for (auto* task : {&first, &second}) {
    auto outcome = task->get();
    // The outer result says that the task ran to its end, the inner one is what resolve()
    // answered.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, ovel::fail(std::string(kDownloading)));
  }
  // The pull runs in the background, so its output, requests and record are settled only after
  // this.
  ASSERT_TRUE(settle(10s));
  // One line, not two, although two callers asked.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "pulled gemma3:4b for the mail passes\n");

  auto pulls = ollama.requests_to("POST", "/api/pull");
  ASSERT_EQ(pulls.size(), 1u);
  EXPECT_EQ(pulls[0].body, R"({"model":"gemma3:4b","stream":true})");
  EXPECT_EQ(record().work, std::nullopt);
  EXPECT_EQ(record().error, std::nullopt);
  EXPECT_FALSE(PULLING.load());
  // Once the download is in, the next run finds the model.
  EXPECT_EQ(resolve(base), "gemma3:4b");
}

TEST_F(LocalModelTest, ThePullShowsItsBytesAsWork) {
  testkit::FakeOllama ollama({.models = {}});
  ollama.pull_script({{0ms, testkit::pull_progress("sha256:a", 100, 50)},
                      {0ms, testkit::pull_progress("sha256:b", 300, 400)}},
                     StreamEnd::cut);
  // ensure() leaves the last figures in the record when the stream is cut, which lets the test
  // read them. Through bootstrap() the record ends with no work, as the cases further down check.
  auto got = ensure(ollama.base_url());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("the download stalled: ")) << got.error();
  // Layer b is held to its total of 300, so 50 + 300 of 100 + 300.
  EXPECT_EQ(record().work, (ollama::Work{ollama::Phase::pulling, 350, 400}));
}

// A progress line that never ends stops the pull at the line cap, with a
// sentence; the server sees the client go.
TEST_F(LocalModelTest, APullWhoseLineNeverEndsStopsWithASentence) {
  testkit::HostileModel server(testkit::HostileModel::Form::pull_lines, testkit::HostileModel::Behaviour::endless_line);
  // An empty model list takes ensure() past its check and on to the pull.
  server.http().reply("GET", "/api/tags", {.status = 200, .body = R"({"models":[]})"});
  auto got = ensure(server.base_url());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Ollama sent a progress line longer than 1 MiB without ending it, so Ovel stopped the download");
  EXPECT_TRUE(server.wait_gone(10s));
}

// The model check before each pass, and a refused pull, against a server
// whose answer never ends: the model list stops at its cap with a sentence,
// and the refusal is quoted as far as its own cap, marked cut.
TEST_F(LocalModelTest, AnAnswerThatNeverEndsIsReadToItsCapAndNoFurther) {
  // The opening leaves a name's string open, so whatever follows belongs to one endless value and
  // no complete JSON ever arrives.
  testkit::EndlessBody endless({.opening = R"({"models":[{"name":")"});
  auto got = resolve(endless.base_url(), std::nullopt);
  ASSERT_FALSE(got);
  // Checked before the comparison so that a failure doesn't print megabytes of quoted body.
  ASSERT_LT(got.error().size(), 1000u);
  EXPECT_EQ(got.error(), "Ollama's model list went past 4 MiB without ending, so Ovel stopped reading it.");
  EXPECT_TRUE(endless.wait_gone(10s));
  // The server may have sent more than the client read, because some bytes sit in buffers.
  // kInFlight allows for those above the 4 MiB cap.
  EXPECT_LT(endless.bytes_sent(), (4u << 20) + testkit::kInFlight);

  testkit::EndlessBody refusal({.status = 500, .opening = "pull refused: "});
  refusal.http().reply("GET", "/api/tags", {.body = R"({"models":[]})"});
  auto pulled = ensure(refusal.base_url());
  ASSERT_FALSE(pulled);
  ASSERT_LT(pulled.error().size(), 5000u);
  EXPECT_EQ(pulled.error(),
            "Ollama returned 500 Internal Server Error: pull refused: " + std::string(4096 - 14, 'x') + "\u2026");
  EXPECT_TRUE(refusal.wait_gone(10s));
}

// bootstrap() is after gemma3:4b in particular: an installed llama3.1:8b doesn't stop the pull,
// while gemma3:latest counts as the same model and does. A stream must reach its success line, so
// one that merely ends is a failure.
TEST_F(LocalModelTest, EachBootstrapEndsInAPullNothingOrOneStoredFailure) {
  struct Case {
    std::string name;
    std::vector<std::string> models;
    std::vector<Piece> pull;  // empty: the fake's own
    std::optional<testkit::CannedReply> pull_reply;
    std::size_t pulls;
    std::optional<std::string> stored;
    std::string said;  // on standard error
  };
  const std::string done_line = "pulled gemma3:4b for the mail passes\n";
  // The record holds this sentence as it is; standard error gets it with "ollama: " in front and a
  // line feed after.
  const auto stored = [](std::string s) { return fmt::format("could not download gemma3:4b: {}", s); };
  const std::vector<Case> cases = {
      {"another mail model does not stop the download", {"llama3.1:8b"}, {}, {}, 1, std::nullopt, done_line},
      {"the fetched model under its other name", {"gemma3:latest"}, {}, {}, 0, std::nullopt, ""},
      {"a last success line without its line feed", {},
       {{0ms, testkit::pull_progress("sha256:a", 10, 10)}, {0ms, without_line_feed(testkit::pull_status("success"))}},
       {}, 1, std::nullopt, done_line},
      {"an error line", {}, {{0ms, testkit::pull_status("pulling manifest")}, {0ms, testkit::pull_error("boom")}}, {},
       1, stored("boom"), "ollama: " + stored("boom") + "\n"},
      {"a stream that ends early", {}, {{0ms, testkit::pull_progress("sha256:a", 10, 5)}}, {}, 1,
       stored("Ollama stopped before the download finished"),
       "ollama: " + stored("Ollama stopped before the download finished") + "\n"},
      {"a refused pull", {}, {}, testkit::CannedReply{.status = 500, .body = "disk full"}, 1,
       stored("Ollama returned 500 Internal Server Error: disk full"),
       "ollama: " + stored("Ollama returned 500 Internal Server Error: disk full") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture resets the record once per test, so an error stored by one case has to be
    // cleared before the next.
    ollama::with([](ollama::Shared& s) { s = ollama::Shared{}; });
    testkit::FakeOllama ollama({.models = c.models});
    if (!c.pull.empty()) ollama.pull_script(c.pull);
    if (c.pull_reply) ollama.reply("POST", "/api/pull", *c.pull_reply);
    testing::internal::CaptureStderr();
    // Runs on this thread and returns when the pull is over, so the checks below need no settle().
    bootstrap(ollama.base_url());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    EXPECT_EQ(ollama.requests_to("POST", "/api/pull").size(), c.pulls);
    EXPECT_EQ(record().work, std::nullopt);
    EXPECT_EQ(record().error, c.stored);
    // The flag is cleared after a failure too, otherwise no later attempt could start.
    EXPECT_FALSE(PULLING.load());
  }
}

TEST_F(LocalModelTest, ABootstrapWithoutAServerProgramStoresWhy) {
  testing::internal::CaptureStderr();
  // Nothing answers at the address and the PATH holds no server program to start, so the stored
  // error carries that reason after the usual opening.
  bootstrap(closed_base());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(record().error, "could not download gemma3:4b: " + ollama::not_installed());
  EXPECT_FALSE(PULLING.load());
}

TEST_F(LocalModelTest, ABootstrapReturnsAtOnceWhileAnotherWorks) {
  testkit::FakeOllama ollama({.models = {}});
  PULLING.store(true);
  bootstrap(ollama.base_url());
  // Not even the model list was asked for, so the flag is tested before any request.
  EXPECT_TRUE(ollama.requests().empty());
  EXPECT_TRUE(PULLING.load()) << "the other bootstrap's flag is left alone";
  // No bootstrap is really running that would clear the flag, so the test does it before TearDown.
  PULLING.store(false);
}

TEST_F(LocalModelTest, ThePassesStepAnswersTheResolversSentenceUnchanged) {
  testkit::FakeOllama ollama({.models = {"qwen3:8b"}});
  home_.set_env("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama.port()));
  // Holds the pull open, so the answer below is given while the download is still unfinished.
  ollama.hang("POST", "/api/pull");
  auto declined = for_passes();
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error(), kDownloading);
  ollama.http().release();
  // Lets the released pull end before the model list is replaced, so the two can't overlap.
  ASSERT_TRUE(settle(10s));

  ollama.set_models({"qwen3:8b", "llama3.1:latest"});
  auto ready = for_passes();
  ASSERT_TRUE(ready) << ready.error();
  // The variable held just a host and port, and the step answers with the full base URL.
  EXPECT_EQ(ready->base, ollama.base_url());
  EXPECT_EQ(ready->model, "llama3.1:latest");
}

}  // namespace
}  // namespace ovel::localmodel
