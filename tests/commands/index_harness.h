// The commands over the index, called as the page calls them: through the
// bridge and the dispatcher, with every index area bound, over a real index
// in a temp folder (or one that failed to open, or none).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "../app/recording_outbox.h"
#include "app/auth_state.h"
#include "app/bridge.h"
#include "commands/agents.h"
#include "commands/chains.h"
#include "commands/chat.h"
#include "commands/chat_threads.h"
#include "commands/cloud.h"
#include "commands/devices.h"
#include "commands/diagnostics.h"
#include "commands/eras.h"
#include "commands/gaps.h"
#include "commands/index.h"
#include "commands/ledger.h"
#include "commands/memory.h"
#include "commands/models.h"
#include "commands/integrations.h"
#include "commands/notifications.h"
#include "commands/owner.h"
#include "commands/passes.h"
#include "commands/personal.h"
#include "commands/prepared.h"
#include "commands/routing.h"
#include "commands/task_runs.h"
#include "commands/reports.h"
#include "commands/updates.h"
#include "store/index.h"
#include "store/sqlite.h"
#include "support/index/seed.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::commands::testing {

using app::Json;

class IndexCommands {
 public:
  // A fresh, empty index at <temp>/index.sqlite3.
  IndexCommands() {
    index_ = std::make_shared<store::Index>(store::Store::open(dir_.path() / "index.sqlite3"));
    EXPECT_TRUE(index_->is_open());
    wire();
  }
  // A fresh index, and a sign-in state that waits `keychain_wait` for the
  // keychain.
  explicit IndexCommands(std::chrono::nanoseconds keychain_wait)
      : auth_(std::make_shared<app::AuthState>(auth::AuthState::Options{.keychain_wait = keychain_wait})) {
    index_ = std::make_shared<store::Index>(store::Store::open(dir_.path() / "index.sqlite3"));
    EXPECT_TRUE(index_->is_open());
    wire();
  }
  // The index as given: one that failed to open, or one never opened.
  explicit IndexCommands(std::shared_ptr<store::Index> index) : index_(std::move(index)) { wire(); }

  const std::filesystem::path& dir() const { return dir_.path(); }
  // Binds an area of the test's own (one with seams it records through).
  template <class F>
  void also_bind(F&& bind) {
    bind(dispatcher_, app_);
  }
  // The sign-in state the commands are given.
  app::AuthState& auth() { return *auth_; }
  store::Store& store() { return **index_->store(); }
  // A connection of the test's own on the index file.
  store::Conn raw() {
    auto c = store::Conn::open((dir_.path() / "index.sqlite3").string());
    EXPECT_TRUE(c) << c.error();
    return std::move(*c);
  }
  void seed() {
    auto s = testkit::seed_index(store());
    ASSERT_TRUE(s) << s.error();
  }

  // Sends one call with these arguments (JSON text) and answers its answer
  // message: {"id", "ok"} or {"id", "err"}.
  Json call(std::string_view name, std::string_view args = "{}") {
    const int id = next_id_++;
    send(id, name, args);
    return outbox_->answer_to(id);
  }
  // Sends without waiting; answer(id) waits.
  int send(std::string_view name, std::string_view args = "{}") {
    const int id = next_id_++;
    send(id, name, args);
    return id;
  }
  Json answer(int id) { return outbox_->answer_to(id); }
  // The messages sent on channel `channel` so far, in order.
  std::vector<Json> events(std::uint64_t channel) {
    std::vector<Json> out;
    for (const Json& m : outbox_->messages())
      if (m.contains("channel") && m["channel"] == channel) out.push_back(m["message"]);
    return out;
  }
  // A reload of the page: the calls under way are stopped and their answers
  // dropped.
  void reload() { bridge_.page_reset(); }
  // Waits until every call sent has ended, at most `limit`.
  bool idle(std::chrono::milliseconds limit) { return dispatcher_.wait_idle(limit); }

  // Every message posted so far (answers and channel messages), oldest first.
  std::vector<Json> posted() { return outbox_->wait_for(0); }

  // The value of a call that must succeed.
  Json ok(std::string_view name, std::string_view args = "{}") {
    Json a = call(name, args);
    EXPECT_TRUE(a.contains("ok")) << name << " " << args << " -> " << a.dump();
    return a.contains("ok") ? a["ok"] : Json();
  }
  // The sentence of a call that must fail.
  std::string err(std::string_view name, std::string_view args = "{}") {
    Json a = call(name, args);
    EXPECT_TRUE(a.contains("err") && a["err"].is_string()) << name << " " << args << " -> " << a.dump();
    return a.contains("err") && a["err"].is_string() ? a["err"].get<std::string>() : std::string();
  }

 private:
  void wire() {
    app_.state().manage(app::Injected::Index, index_);
    commands::index::bind(dispatcher_, app_);
    commands::ledger::bind(dispatcher_, app_);
    commands::owner::bind(dispatcher_, app_);
    commands::diagnostics::bind(dispatcher_, app_);
    commands::passes::bind(dispatcher_, app_);
    commands::eras::bind(dispatcher_, app_);
    commands::gaps::bind(dispatcher_, app_);
    commands::personal::bind(dispatcher_, app_);
    commands::prepared::bind(dispatcher_, app_);
    commands::memory::bind(dispatcher_, app_);
    commands::notifications::bind(dispatcher_, app_);
    commands::integrations::bind(dispatcher_, app_);
    commands::chat::bind(dispatcher_, app_);
    commands::models::bind(dispatcher_, app_);
    commands::routing::bind(dispatcher_, app_);
    commands::agent_roster::bind(dispatcher_, app_);
    commands::task_runs::bind(dispatcher_, app_);
    commands::chains::bind(dispatcher_, app_);
    commands::chat_threads::bind(dispatcher_, app_);
    commands::cloud_data::bind(dispatcher_, app_);
    commands::devices::bind(dispatcher_, app_);
    commands::reports::bind(dispatcher_, app_);
    commands::updates::bind(dispatcher_, app_);
    app_.state().manage(app::Injected::AuthState, auth_);
  }
  void send(int id, std::string_view name, std::string_view args) {
    bridge_.receive(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + std::string(name) + R"(","args":)" +
                    std::string(args) + "}");
  }

  testkit::TempDir dir_{"ovel-index-commands"};
  std::shared_ptr<store::Index> index_;
  // The sign-in state the commands that reach the cloud are given.
  std::shared_ptr<app::AuthState> auth_ =
      std::make_shared<app::AuthState>(auth::AuthState::Options{.keychain_wait = std::chrono::seconds(5)});
  std::shared_ptr<app::testing::RecordingOutbox> outbox_ = std::make_shared<app::testing::RecordingOutbox>();
  app::Application app_{outbox_, {}};
  app::Dispatcher dispatcher_{app::Dispatcher::Options{&app_, outbox_, {}}};
  app::Bridge bridge_{app_, dispatcher_};
  int next_id_ = 1;
};

}  // namespace ovel::commands::testing
