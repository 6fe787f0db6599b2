// A stand-in for the local model server on loopback, answering its HTTP API
// as the server's own description of it says, from the bytes on the wire:
//
//   GET  /api/version   {"version": "..."}
//   GET  /api/tags      {"models": [{"name": ..., "model": ...}, ...]}: the installed models
//   POST /api/chat      one JSON object: {"model", "created_at", "message": {"role": "assistant",
//                       "content"}, "done": true, "done_reason": "stop", "prompt_eval_count",
//                       "eval_count"}; 404 {"error"} for a model that is not installed, 400 for
//                       a body that is not a JSON object with a model. The model is loaded after.
//   POST /api/pull      lines of JSON (NDJSON), each with status and, per layer, digest, total
//                       and completed; the last says "success" and the model is then installed
//   GET  /api/ps        {"models": [{"name", "model"}, ...]}: the loaded models
//   POST /api/generate  with keep_alive 0: unloads the model; {"model", "response": "",
//                       "done": true, "done_reason": "unload"}
//
// Every request is recorded with its raw body (HttpFake's log). Any route can
// be scripted instead of the built-in answer: a status and body (after a
// delay), a streamed body with delays that ends whole, cut off or stalled, a
// request never answered, a body shorter than announced. Pull progress has
// its own script (pull_script) with the line builders below.
//
// The fake may wait before it listens: until a marker file exists, and then
// a delay more. Until then its port is closed (connections are refused), as a
// server that was started and is not up yet.
//
//   testkit::FakeOllama ollama({.models = {"qwen3:8b"}});
//   ollama.reply("POST", "/api/chat", {.status = 500, .body = "  oops  "});
//   ... code under test against ollama.base_url() ...
//   EXPECT_EQ(ollama.requests_to("POST", "/api/chat").at(0).body, "...");
//
// The same fake runs as a program named `ollama` (build/bin/ollama, target
// ovel-fake-ollama): `ollama serve` listens at OLLAMA_HOST and reads its
// scenario from the file named by OVEL_FAKE_OLLAMA_SCENARIO (see
// programs/fake_ollama_main.cpp). FakeOllamaProgram sets that up in a
// TempHome, so that the code under test finds the program on PATH and starts
// it for real.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/http_fake.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::testkit {

// One line of pull progress, each ending in "\n":
// {"status":"pulling manifest"}, {"status":"success"}, ...
std::string pull_status(std::string_view status);
// {"status":"pulling <digest>","digest":"<digest>","total":T,"completed":C}
std::string pull_progress(std::string_view digest, std::uint64_t total, std::uint64_t completed);
// {"error":"<message>"}
std::string pull_error(std::string_view message);

class FakeOllama {
 public:
  struct Options {
    std::vector<std::string> models;  // installed
    std::vector<std::string> loaded;  // in memory
    std::string version = "0.9.0";
    // The assistant's content in every built-in chat answer.
    std::string answer = "fake answer";
    // 0: a free port (chosen now when listening waits, else by the kernel).
    int port = 0;
    // Not listening until this file exists (polled every 10 ms)...
    std::optional<std::filesystem::path> listen_when;
    // ...and then this long more.
    Millis listen_after{0};
    // Not listening before open() either, so that routes and observers set
    // up after construction are in place before the first request.
    bool until_opened = false;
  };

  FakeOllama();
  explicit FakeOllama(Options options);
  ~FakeOllama();
  FakeOllama(const FakeOllama&) = delete;
  FakeOllama& operator=(const FakeOllama&) = delete;

  int port() const { return port_; }
  // Lets a fake made with `until_opened` listen (once its other conditions hold).
  void open();
  // "http://127.0.0.1:<port>", the base address for the code under test.
  std::string base_url() const;

  bool listening() const;
  // Waits until the fake listens; false on time-out.
  bool wait_listening(Millis limit) const;

  void set_models(std::vector<std::string> models);
  std::vector<std::string> models() const;
  void set_loaded(std::vector<std::string> models);
  std::vector<std::string> loaded() const;
  void set_answer(std::string answer);

  // What every later pull streams, for any model: the pieces (see the line
  // builders) with their delays, then the end. A pull installs its model
  // when it ends whole after a "success" line. The built-in script is a
  // manifest line, one layer in two steps, and success.
  void pull_script(std::vector<Piece> pieces, StreamEnd end = StreamEnd::finish);

  // Scripted answers that replace a route's built-in one (HttpFake's forms).
  void reply(const std::string& method, const std::string& path, CannedReply reply, Millis delay = Millis{0});
  void stream(const std::string& method, const std::string& path, std::vector<Piece> pieces,
              StreamEnd end = StreamEnd::finish, int status = 200,
              std::string content_type = "application/x-ndjson");
  void hang(const std::string& method, const std::string& path);
  void short_body(const std::string& method, const std::string& path, std::size_t declared_length,
                  std::string body, int status = 200);

  // HttpFake::observe, from the moment the fake listens.
  void observe(std::function<void(const RecordedRequest&)> observer);

  // The request log (empty until the fake listens), all of it or one route's.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& method, const std::string& path) const;
  // Connections accepted so far (a TCP probe that sends nothing is one).
  std::size_t connections() const;

  // The HTTP fake underneath, for anything else; throws before it listens.
  HttpFake& http();

 private:
  struct State;
  void listen();
  void install_defaults(HttpFake& http);
  void script(std::function<void(HttpFake&)> install);

  std::shared_ptr<State> state_;
  int port_ = 0;
  mutable std::mutex mu_;  // guards http_ and scripts_
  std::unique_ptr<HttpFake> http_;
  std::vector<std::function<void(HttpFake&)>> scripts_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> opened_{true};
  std::thread waiter_;
};

// The program form of the fake, set up for one test in a TempHome:
// home.bin()/ollama links to the built program (so ollama::find finds it
// first on an isolated PATH), the scenario is written to a file named by
// OVEL_FAKE_OLLAMA_SCENARIO, and OLLAMA_HOST names a free loopback port.
// Every process of the program that started is ended when this goes.
//
// The scenario (JSON object, every key optional): models, loaded, version,
// answer (as FakeOllama::Options); "listen_when" (a path) and
// "listen_after_ms"; "routes": [{"method", "path", "status", "body",
// "content_type", "delay_ms", "pieces": [{"delay_ms", "bytes"}], "end":
// "finish"|"cut"|"stall", "hang": true}] (with pieces: a streamed body);
// "pull": {"pieces": [...], "end": ...}; "lifetime_ms" (default 600000).
// The fixture adds "starts" (a file the program appends its pid and its
// start time to as it starts) and "log" (each request as a JSON line {"method", "target",
// "headers": [[name, value]...], "body"}).
// When the process `pid` started, in clock ticks after boot (the 22nd field
// of /proc/<pid>/stat); none when there is no such process. A pid and its
// start time name one process: a pid alone may be another's once the first
// has been reaped.
std::optional<std::uint64_t> process_start(pid_t pid);

// The state letter of the process `pid` (the third field of /proc/<pid>/stat:
// 'R', 'S', 'Z' for a zombie not yet reaped, ...); none when there is no such process.
std::optional<char> process_state(pid_t pid);

class FakeOllamaProgram {
 public:
  explicit FakeOllamaProgram(TempHome& home, text::Json scenario = text::Json::object());
  ~FakeOllamaProgram();
  FakeOllamaProgram(const FakeOllamaProgram&) = delete;
  FakeOllamaProgram& operator=(const FakeOllamaProgram&) = delete;

  // The built program (build/bin/ollama).
  static std::filesystem::path built();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (OLLAMA_HOST is "127.0.0.1:<port>").
  std::string base_url() const;
  // home.bin()/ollama.
  std::filesystem::path program() const { return program_; }
  // A path in the test's folder for "listen_when" (not created).
  std::filesystem::path marker() const { return dir_ / "up"; }

  // Replaces the scenario; the next process to start reads it.
  void set_scenario(text::Json scenario);

  // Pids of the processes started so far, in order.
  std::vector<pid_t> started() const;
  bool wait_started(std::size_t n, Millis limit) const;
  // What every process received, in order.
  std::vector<text::Json> requests() const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path program_;
  int port_ = 0;
};

}  // namespace ovel::testkit
