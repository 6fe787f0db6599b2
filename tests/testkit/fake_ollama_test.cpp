// The fake local model server answers as the server's API says, can be
// scripted route by route, keeps its port closed until it is told to
// listen, and runs as the `ollama serve` program.
#include "support/fake_ollama.h"

#include <signal.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "net/client.h"
#include "rt/process.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::testkit {
namespace {

// More than any body these tests read.
constexpr std::size_t kAny = std::size_t{1} << 20;

using namespace std::chrono_literals;
using text::Json;

// Builds a fresh client for each call, with 5 seconds for the whole exchange so that a silent fake
// cannot hang the tests. The body is ignored for GET and sent as JSON for other methods. An HTTP
// status such as 404 comes back as a reply; the error side is for a client that cannot be built, a
// refused connection or a body cut short.
net::Outcome<net::Reply> call(const std::string& method, const std::string& url, std::string body = {}) {
  net::Options o;
  o.total_timeout = 5s;
  auto client = net::Client::build(o);
  if (!client) return std::unexpected(client.error());
  if (method == "GET") return client->fetch(net::Request::get(url), kAny);
  return client->fetch(net::Request::with_body(method, url, std::move(body), "application/json"), kAny);
}

// Fails the test and returns a null Json when there is no reply or its body does not parse, so a
// caller can compare the result directly without another check.
Json json_of(const net::Outcome<net::Reply>& r) {
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  if (!r) return Json();
  auto j = text::parse_json(r->body);
  EXPECT_TRUE(j) << r->body;
  return j ? *j : Json();
}

TEST(FakeOllama, ChatsWithInstalledModelsAndLoadsThem) {
  FakeOllama ollama({.models = {"qwen3:8b"}, .answer = "three words here"});
  const std::string body = R"({"model":"qwen3:8b","messages":[{"role":"user","content":"hello there"}],"stream":false})";
  auto answer = call("POST", ollama.base_url() + "/api/chat", body);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  const Json j = json_of(answer);
  EXPECT_EQ(j["model"], "qwen3:8b");
  EXPECT_EQ(j["message"], (Json{{"role", "assistant"}, {"content", "three words here"}}));
  EXPECT_EQ(j["done_reason"], "stop");
  // The fake counts words as tokens: "hello there" makes 2 for the prompt and "three words here"
  // makes 3 for the answer.
  EXPECT_EQ(j["prompt_eval_count"], 2);
  EXPECT_EQ(j["eval_count"], 3);
  EXPECT_EQ(ollama.requests_to("POST", "/api/chat").at(0).body, body);  // the raw bytes
  // The chat itself loaded the model; no separate load request was made. /api/ps must show the
  // same state below.
  EXPECT_EQ(ollama.loaded(), std::vector<std::string>{"qwen3:8b"});
  EXPECT_EQ(json_of(call("GET", ollama.base_url() + "/api/ps")),
            (Json{{"models", {{{"name", "qwen3:8b"}, {"model", "qwen3:8b"}}}}}));

  auto missing = call("POST", ollama.base_url() + "/api/chat", R"({"model":"llama3.1:8b","messages":[]})");
  ASSERT_TRUE(missing);
  // A model that is not installed gives 404 with an "error" key, whereas a body that is not JSON
  // gives 400. In both cases the call succeeds as an exchange.
  EXPECT_EQ(missing->status, 404);
  EXPECT_TRUE(json_of(missing).contains("error"));
  auto garbled = call("POST", ollama.base_url() + "/api/chat", "not json");
  ASSERT_TRUE(garbled);
  EXPECT_EQ(garbled->status, 400);

  // Unloading with keep_alive 0.
  auto unloaded = call("POST", ollama.base_url() + "/api/generate", R"({"model":"qwen3:8b","keep_alive":0})");
  EXPECT_EQ(json_of(unloaded)["done_reason"], "unload");
  // Unloading takes the model out of memory, which the fake tracks apart from the list of
  // installed models.
  EXPECT_TRUE(ollama.loaded().empty());
}

TEST(FakeOllama, APullStreamsProgressAndInstallsTheModelOnlyWhenItSucceeds) {
  FakeOllama ollama;
  // With nothing installed, "models" is still there as an empty array.
  EXPECT_EQ(json_of(call("GET", ollama.base_url() + "/api/tags")), (Json{{"models", Json::array()}}));
  auto pulled = call("POST", ollama.base_url() + "/api/pull", R"({"model":"gemma3:4b","stream":true})");
  ASSERT_TRUE(pulled);
  EXPECT_EQ(pulled->status, 200);
  EXPECT_TRUE(pulled->body.ends_with(pull_status("success"))) << pulled->body;
  // Progress lines come before the final success line, and total and completed have to stand next
  // to each other in this order, since the check is on the raw text.
  EXPECT_NE(pulled->body.find(R"("total":1000,"completed":400)"), std::string::npos);
  EXPECT_EQ(ollama.models(), std::vector<std::string>{"gemma3:4b"});

  // An error line, and a stream cut off after a success line, install nothing.
  ollama.set_models({});
  // The failure arrives as a line inside a stream that otherwise ends normally, so the call still
  // yields a reply. A client has to read the lines to notice it.
  ollama.pull_script({{0ms, pull_status("pulling manifest")}, {20ms, pull_error("boom")}});
  auto failed = call("POST", ollama.base_url() + "/api/pull", R"({"model":"gemma3:4b"})");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->body, pull_status("pulling manifest") + pull_error("boom"));
  // Here the success line is sent but the connection is cut before the body ends. The call must
  // fail, and the model must stay uninstalled.
  ollama.pull_script({{0ms, pull_progress("sha256:ab", 10, 5)}, {0ms, pull_status("success")}}, StreamEnd::cut);
  EXPECT_FALSE(call("POST", ollama.base_url() + "/api/pull", R"({"model":"gemma3:4b"})"));
  EXPECT_TRUE(ollama.models().empty());

  // A last line without its line feed still counts.
  ollama.pull_script({{0ms, R"({"status":"success"})"}});
  auto unterminated = call("POST", ollama.base_url() + "/api/pull", R"({"model":"gemma3:4b"})");
  ASSERT_TRUE(unterminated);
  EXPECT_EQ(unterminated->body, R"({"status":"success"})");
  EXPECT_EQ(ollama.models(), std::vector<std::string>{"gemma3:4b"});
}

TEST(FakeOllama, ScriptedRoutesReplaceTheBuiltInAnswers) {
  FakeOllama ollama({.models = {"qwen3:8b"}});
  ollama.reply("POST", "/api/chat", {.status = 500, .body = "  oops  "}, 150ms);
  // Taken before the call, so the measured time includes the scripted delay of 150 ms.
  const auto began = std::chrono::steady_clock::now();
  auto r = call("POST", ollama.base_url() + "/api/chat", R"({"model":"qwen3:8b"})");
  ASSERT_TRUE(r);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 150ms);
  EXPECT_EQ(r->status, 500);
  // The spaces around the body must survive, as a scripted answer is sent byte for byte.
  EXPECT_EQ(r->body, "  oops  ");
}

TEST(FakeOllama, KeepsItsPortClosedUntilTheMarkerExists) {
  TempDir dir;
  FakeOllama ollama({.listen_when = dir / "up", .listen_after = 50ms});
  ollama.reply("GET", "/api/version", {.status = 503});  // kept until it listens
  // Waits as long as listen_after without creating the marker, which shows that time alone does
  // not open the port.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ollama.listening());
  EXPECT_FALSE(call("GET", ollama.base_url() + "/api/version"));  // refused

  write_file(dir / "up", "");
  ASSERT_TRUE(ollama.wait_listening(5s));
  auto r = call("GET", ollama.base_url() + "/api/version");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  // The refused attempt never reached the server, so just the second call is in the log.
  EXPECT_EQ(ollama.requests().size(), 1u);
}

TEST(FakeOllamaProgram, ServesItsScenarioAtOllamaHost) {
  TempHome home;
  FakeOllamaProgram program(home, {{"models", {"qwen3:8b"}},
                                   {"version", "0.1.2"},
                                   {"routes", {{{"method", "GET"}, {"path", "/api/ps"}, {"status", 500}}}}});
  rt::Command serve;
  serve.argv = {program.program().string(), "serve"};
  serve.in = serve.out = serve.err = rt::Stdio::null;
  ASSERT_TRUE(rt::spawn_detached(serve));
  // Says that the process has started, not that its port is open, which is why the first request
  // below is retried.
  ASSERT_TRUE(program.wait_started(1, 5s));

  // Starts out as an error so that the loop runs at least once. 250 rounds with pauses of 20 ms
  // give the server about 5 seconds to open its port.
  net::Outcome<net::Reply> version = std::unexpected(net::Error{});
  for (int i = 0; i < 250 && !version; ++i) {
    version = call("GET", program.base_url() + "/api/version");
    if (!version) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(json_of(version), (Json{{"version", "0.1.2"}}));
  EXPECT_EQ(json_of(call("GET", program.base_url() + "/api/tags"))["models"][0]["name"], "qwen3:8b");
  auto ps = call("GET", program.base_url() + "/api/ps");
  ASSERT_TRUE(ps);
  EXPECT_EQ(ps->status, 500);

  const auto seen = program.requests();
  // The answered version, tags and ps calls make three. Attempts made before the port was open
  // leave no entry, so index 1 is the tags call.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1]["method"], "GET");
  EXPECT_EQ(seen[1]["target"], "/api/tags");

  // Anything but `serve` is refused.
  rt::Command list;
  list.argv = {program.program().string(), "list"};
  auto refused = rt::run(list);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status.code, 2);
}

// Gone, or a zombie its new parent has not reaped yet.
bool gone(pid_t pid) {
  const auto state = process_state(pid);
  return !state || *state == 'Z';
}

// Only processes of the program are ended: a pid in the list whose start
// time is not the one written there now belongs to another process.
TEST(FakeOllamaProgram, EndsItsLiveServersAndNoProcessThatReusedAPid) {
  TempHome home;
  // Held in an optional so that the test can destroy the fixture midway with reset() and then look
  // at what became of the processes.
  std::optional<FakeOllamaProgram> program(std::in_place, home);
  rt::Command serve;
  serve.argv = {program->program().string(), "serve"};
  serve.in = serve.out = serve.err = rt::Stdio::null;
  ASSERT_TRUE(rt::spawn_detached(serve));
  ASSERT_TRUE(program->wait_started(1, 5s));
  const pid_t server = program->started().at(0);
  // The server must be seen alive first; otherwise finding it gone later would prove nothing.
  ASSERT_TRUE(process_start(server).has_value());

  rt::Command sleeper;
  sleeper.argv = {"sleep", "30"};
  auto other = rt::spawn_detached(sleeper);
  ASSERT_TRUE(other) << other.error();
  const auto other_start = process_start(*other);
  ASSERT_TRUE(other_start.has_value());
  {
    // Adds a line in the list's own form, pid and start time, but with the start time one too
    // high, as if the pid had passed to another process. Append mode keeps the real server's
    // entry, and the block closes the file before the fixture reads it.
    std::ofstream starts(home.root() / "fake-ollama" / "starts", std::ios::app);
    starts << *other << ' ' << (*other_start + 1) << "\n";
  }
  program.reset();

  bool ended = false;
  // A signalled process does not vanish at once, so this polls for about 5 seconds.
  for (int i = 0; i < 250 && !ended; ++i) {
    ended = gone(server);
    if (!ended) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(ended) << "the fake server outlived its fixture";
  // Comparing start times, not mere existence, also rules out that the sleeper died and a new
  // process took its pid.
  EXPECT_EQ(process_start(*other), other_start) << "a process that is not the fake's was signalled";
  ::kill(*other, SIGKILL);
}

}  // namespace
}  // namespace ovel::testkit
