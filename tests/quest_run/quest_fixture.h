// A quest world for one test: a private home, an index in a temp folder
// managed by an application that records what it emits, stand-ins for the
// Claude and Codex tools through their overrides, the delivery of banners
// recorded, and the clock pinned.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../app/recording_outbox.h"
#include "model/cli/codex.h"
#include "model/cli/locate.h"
#include "notify/send.h"
#include "quest_run/runner.h"
#include "quests/quest.h"
#include "rt/clock.h"
#include "store/assistant/quests.h"
#include "store/index.h"
#include "store/settings.h"
#include "support/script_tool.h"
#include "support/temp_home.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::quests::testing {

using text::Json;
namespace fs = std::filesystem;

// A stream-json line of the Claude tool carrying `text` as a text delta.
inline std::string claude_delta(std::string_view text) {
  Json j = {{"type", "stream_event"},
            {"event", {{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", text}}}}}};
  return j.dump();
}
inline std::string claude_result(bool error = false, std::string_view result = "ok") {
  Json j = {{"type", "result"}, {"is_error", error}, {"result", result},
            {"usage", {{"input_tokens", 5}, {"output_tokens", 7}}}};
  return j.dump();
}
// Shell text that prints each line.
inline std::string prints(const std::vector<std::string>& lines) {
  std::string body;
  for (const auto& l : lines) body += "printf '%s\\n' " + testkit::shell_quote(l) + "\n";
  return body;
}
// A hand-over with this status line.
inline std::string handover(std::string_view status, std::string_view blocked = "Nothing") {
  return fmt::format(
      "Built the page.\n\n## What I did\nWrote index.html\n## What I found\nThe logo is missing\n## Blocked on\n{}\n"
      "## Next Action\nAdd the logo\n{}\n",
      blocked, status);
}
// The Claude stand-in's body: the text streamed in two pieces, then the
// closing result line, then `exit`.
inline std::string claude_says(std::string_view text, int exit = 0) {
  const std::size_t half = text.size() / 2;
  return prints({claude_delta(text.substr(0, half)), claude_delta(text.substr(half)), claude_result()}) +
         fmt::format("exit {}\n", exit);
}

class QuestTest : public ::testing::Test {
 protected:
  QuestTest() {
    index_ = std::make_shared<store::Index>(store::Store::open(home_.root() / "index.sqlite3"));
    EXPECT_TRUE(index_->is_open());
    app_.state().manage(app::Injected::Index, index_);
    tools::set_claude_override(claude_.path().string());
    codex::set_override(codex_.path().string());
  }
  ~QuestTest() override {
    EXPECT_TRUE(settle(std::chrono::seconds(20)));
    tools::set_claude_override(std::nullopt);
    codex::set_override(std::nullopt);
  }

  store::Store& store() { return **index_->store(); }
  std::string now() const { return text::iso_millis(clock_.now()); }
  void setting(std::string_view key, std::string_view value) {
    ASSERT_TRUE(store::sync_set(store(), key, value));
  }

  // A running quest due now, its folder made under the home.
  Quest add(std::string id, std::string title = "T", std::optional<std::uint64_t> budget = std::nullopt,
            std::uint32_t max_runs = 20) {
    const fs::path folder = home_.root() / "quests" / id;
    fs::create_directories(folder);
    EXPECT_TRUE(store::quest_insert(store(), NewQuest{.id = id,
                                                      .account = "acct",
                                                      .title = title,
                                                      .goal = "Build the launch page",
                                                      .folder = folder.string(),
                                                      .budget_ms = budget,
                                                      .max_runs = max_runs,
                                                      .created_at = now()}));
    return get(id);
  }
  Quest get(const std::string& id) {
    auto q = store::quest_get(store(), id);
    EXPECT_TRUE(q && *q) << id;
    return q && *q ? **q : Quest{};
  }
  std::vector<QuestRun> runs(const std::string& id) { return store::quest_runs(store(), id, 50).value(); }

  // Ticks and waits for the run it started.
  TickOutcome tick_and_wait() {
    TickOutcome t = tick(app_);
    EXPECT_TRUE(settle(std::chrono::seconds(20)));
    return t;
  }

  // The payloads of the events of this name emitted so far.
  std::vector<Json> emitted(std::string_view event) {
    std::vector<Json> out;
    for (const Json& m : outbox_->messages())
      if (m.contains("event") && m["event"] == event) out.push_back(m["payload"]);
    return out;
  }

  struct Banner {
    std::string title;
    std::string body;
    std::string target;
  };
  std::vector<Banner> banners() {
    std::lock_guard lock(mu_);
    return banners_;
  }

  testkit::TempHome home_;
  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T09:00:00.000Z")};
  rt::ScopedClock scoped_clock_{clock_};
  std::shared_ptr<store::Index> index_;
  std::shared_ptr<app::testing::RecordingOutbox> outbox_ = std::make_shared<app::testing::RecordingOutbox>();
  app::Application app_{outbox_, app::Application::Hooks{.data_dir = [this]() -> Result<fs::path> {
                                   return home_.data_home() / "app.ovel.desktop";
                                 }}};
  testkit::ScriptTool claude_{home_.root() / "tools", "claude"};
  testkit::ScriptTool codex_{home_.root() / "tools", "codex"};
  std::mutex mu_;
  std::vector<Banner> banners_;
  notify::ScopedDeliver deliver_{[this](app::Application&, std::int64_t, const std::string& title,
                                        const std::string& body, const std::string& target) {
    std::lock_guard lock(mu_);
    banners_.push_back({title, body, target});
    return true;
  }};
};

}  // namespace ovel::quests::testing
