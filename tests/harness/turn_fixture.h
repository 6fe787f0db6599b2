// A chat turn against the scripted model server, over a real index in a
// temp folder, with every event the turn sends kept in order.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "harness/turn.h"
#include "model/streaming_client.h"
#include "scripted_model.h"
#include "store/store.h"
#include "support/temp_home.h"
#include "text/json.h"
#include "tools/table.h"

namespace ovel::harness::testing {

using text::Json;

inline std::vector<ChatMessage> ask(std::string text) { return {{"user", std::move(text)}}; }

class TurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(s) << s.error();
    store_.emplace(std::move(*s));
  }

  RunParams params(std::vector<ChatMessage> messages) {
    RunParams p;
    p.ollama_url = model_.base_url();
    p.model = "m";
    p.messages = std::move(messages);
    p.store = &*store_;
    p.unattended = false;
    return p;
  }

  // One whole turn through run_local.
  void turn(const RunParams& p, std::optional<workspace::Workspace> folder = std::nullopt) {
    turn::run_local(p, std::move(folder), stream::Local{}, recorder(), run_);
  }

  // A context for drive alone, with the given toolset and the run.
  turn::TurnContext context(tools::Toolset toolset, bool delegation = false) {
    turn::TurnContext cx;
    cx.ollama_url = model_.base_url();
    cx.model = "m";
    cx.run = run_;
    cx.client = &model::streaming_client();
    cx.toolset = std::move(toolset);
    cx.unattended = false;
    cx.delegation = delegation;
    return cx;
  }

  Events recorder() {
    return [this](const StreamEvent& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
    };
  }
  std::vector<StreamEvent> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const StreamEvent& e : events()) out.emplace_back(event_name(e));
    return out;
  }
  template <class E>
  std::vector<E> all() {
    std::vector<E> out;
    for (const StreamEvent& e : events())
      if (auto* x = std::get_if<E>(&e)) out.push_back(*x);
    return out;
  }

  // The messages of request `i`, and the contents of those with `role`.
  Json messages(std::size_t i) { return model_.bodies().at(i)["messages"]; }
  std::vector<std::string> contents(std::size_t i, std::string_view role) {
    std::vector<std::string> out;
    for (const Json& m : messages(i))
      if (m["role"] == role) out.push_back(m["content"].get<std::string>());
    return out;
  }
  static std::vector<std::string> tool_names(const Json& body) {
    std::vector<std::string> out;
    if (body.contains("tools"))
      for (const Json& t : body["tools"]) out.push_back(t["function"]["name"].get<std::string>());
    return out;
  }

  testkit::TempDir dir_{"ovel-chat"};
  std::optional<store::Store> store_;
  testkit::ScriptedModel model_;
  std::shared_ptr<control::RunHandle> run_ = std::make_shared<control::RunHandle>();
  std::mutex mu_;
  std::vector<StreamEvent> events_;
};

}  // namespace ovel::harness::testing
