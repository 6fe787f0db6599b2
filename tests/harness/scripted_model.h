// The local model server answering a chat turn round by round: each request
// to /api/chat takes the next scripted answer (text and tool calls, streamed
// as two lines), or a bare "ok" once the script has run out. A hook runs
// before each answer, with the request's position and body, so a test can
// steer, cancel or approve at a chosen round.
#pragma once

#include <httplib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_ollama.h"
#include "text/json.h"

namespace ovel::testkit {

struct ScriptedAnswer {
  std::string text;
  std::vector<std::pair<std::string, text::Json>> calls;  // name, arguments
};

class ScriptedModel {
 public:
  using Hook = std::function<void(std::size_t index, const text::Json& body)>;

  ScriptedModel() {
    ollama_.http().route("POST", "/api/chat", [this](const httplib::Request& req, httplib::Response& res) {
      text::Json body = text::Json::parse(req.body, nullptr, false);
      std::size_t index = 0;
      ScriptedAnswer answer{"ok", {}};
      Hook hook;
      {
        std::lock_guard lock(mu_);
        index = bodies_.size();
        bodies_.push_back(body);
        if (pick_) {
          answer = pick_(index, body);
        } else if (!script_.empty()) {
          answer = std::move(script_.front());
          script_.pop_front();
        }
        hook = hook_;
      }
      if (hook) hook(index, body);
      text::Json calls = text::Json::array();
      for (auto& [name, args] : answer.calls) calls.push_back({{"function", {{"name", name}, {"arguments", args}}}});
      text::Json first = {{"message", {{"role", "assistant"}, {"content", answer.text}}}, {"done", false}};
      if (!calls.empty()) first["message"]["tool_calls"] = calls;
      text::Json last = {{"message", {{"role", "assistant"}, {"content", ""}}},
                         {"done", true},
                         {"eval_count", 7},
                         {"eval_duration", 1000000000}};
      res.set_content(first.dump() + "\n" + last.dump() + "\n", "application/x-ndjson");
    });
  }

  std::string base_url() const { return ollama_.base_url(); }
  void then(ScriptedAnswer a) {
    std::lock_guard lock(mu_);
    script_.push_back(std::move(a));
  }
  void calls_every_round(std::string name, text::Json args = text::Json::object()) {
    pick([name, args](std::size_t, const text::Json&) { return ScriptedAnswer{"", {{name, args}}}; });
  }
  // Answers every request by what it holds, in place of the queue.
  void pick(std::function<ScriptedAnswer(std::size_t, const text::Json&)> f) {
    std::lock_guard lock(mu_);
    pick_ = std::move(f);
  }
  void on_request(Hook hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }
  std::vector<text::Json> bodies() const {
    std::lock_guard lock(mu_);
    return bodies_;
  }

 private:
  mutable std::mutex mu_;
  std::deque<ScriptedAnswer> script_;
  std::function<ScriptedAnswer(std::size_t, const text::Json&)> pick_;
  Hook hook_;
  std::vector<text::Json> bodies_;
  FakeOllama ollama_;  // last: it stops answering before the script goes
};

}  // namespace ovel::testkit
