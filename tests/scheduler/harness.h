// What the scheduler's tests share: an application over a real index in a
// temporary folder (or one that failed to open), the events it sent, the
// settings a run left, and seams whose bodies the test scripts.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../app/recording_outbox.h"
#include "app/application.h"
#include "app/auth_state.h"
#include "app/command_table.h"
#include "scheduler/seams.h"
#include "store/index.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/temp_home.h"

namespace ovel::scheduler {

inline void PrintTo(const PassOutcome& o, std::ostream* os) {
  *os << "{\"" << o.said << "\", ok " << o.ok << ", more " << o.more << "}";
}

}  // namespace ovel::scheduler

namespace ovel::scheduler::testing {

using app::Json;

class Harness {
 public:
  // A fresh index; `open` false: an index that failed to open.
  explicit Harness(bool open = true) {
    outbox_ = std::make_shared<app::testing::RecordingOutbox>();
    app_.emplace(outbox_, app::Application::Hooks{.data_dir = {}, .restart = {},
                                                  .window_open = [this] { return window_; }});
    if (open) {
      index_ = std::make_shared<store::Index>(store::Store::open(dir_ / "index.sqlite3"));
      EXPECT_TRUE(index_->is_open());
    } else {
      index_ = std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot create the index"))));
    }
    app_->state().manage(app::Injected::Index, index_);
    app_->state().manage(app::Injected::AuthState, std::make_shared<app::AuthState>());
  }

  app::Application& app() { return *app_; }
  store::Store& store() { return **index_->store(); }
  const std::filesystem::path& dir() const { return dir_.path(); }
  void set_window(bool open) { window_ = open; }

  std::optional<std::string> get(const std::string& key) {
    auto v = store::sync_get(store(), key);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : std::nullopt;
  }
  void set(const std::string& key, const std::string& value) {
    auto s = store::sync_set(store(), key, value);
    ASSERT_TRUE(s) << s.error();
  }

  // The payloads of every "ovel://pass-ran" sent so far.
  std::vector<Json> pass_ran() {
    std::vector<Json> out;
    for (const Json& m : outbox_->messages())
      if (m.contains("event") && m["event"] == "ovel://pass-ran") out.push_back(m["payload"]);
    return out;
  }

 private:
  testkit::TempDir dir_{"ovel-scheduler"};
  std::shared_ptr<app::testing::RecordingOutbox> outbox_;
  std::optional<app::Application> app_;
  std::shared_ptr<store::Index> index_;
  bool window_ = false;
};

// The defaults with every body empty and the time-outs as given, on mains
// power, with the work budget left out: every pass admitted without a bite,
// nothing noted after it, no after-sweep.
inline Seams bare_seams() {
  Seams s = default_seams();
  s.bodies = {};
  s.power = [] { return Power::mains(); };
  s.admit = [](app::Application&, Pass) { return Admission{}; };
  s.finished = [](Pass, bool, const PassOutcome&) {};
  s.after_sweep = [](app::Application&, bool) {};
  return s;
}

}  // namespace ovel::scheduler::testing
