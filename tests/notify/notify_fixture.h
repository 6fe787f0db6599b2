// An application with an index in a temp folder, the clock pinned in a
// fixed zone, and a delivery that records each banner and answers as told.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <date/tz.h>
#include <gtest/gtest.h>

#include "../app/recording_outbox.h"
#include "app/application.h"
#include "notify/send.h"
#include "rt/clock.h"
#include "store/index.h"
#include "store/settings.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::notify::testing {

struct Delivered {
  std::int64_t id;
  std::string title, body, target;
};

class NotifyTest : public ::testing::Test {
 protected:
  // 2025-03-12T22:30 in Berlin (21:30 UTC): minute 1350 there.
  NotifyTest() {
    clock_.set_zone(*date::locate_zone("Europe/Berlin"));
    index_ = std::make_shared<store::Index>(store::Store::open(dir_.path() / "index.sqlite3"));
    app_.state().manage(app::Injected::Index, index_);
  }

  store::Store& store() { return **index_->store(); }
  void set(std::string_view key, std::string_view value) { ASSERT_TRUE(store::sync_set(store(), key, value)); }
  std::vector<Delivered> delivered() {
    std::lock_guard lock(mu_);
    return delivered_;
  }

  testkit::TempDir dir_{"ovel-notify"};
  rt::FakeClock clock_{*text::parse_rfc3339("2025-03-12T21:30:00Z")};
  rt::ScopedClock pin_{clock_};
  std::shared_ptr<store::Index> index_;
  std::shared_ptr<app::testing::RecordingOutbox> outbox_ = std::make_shared<app::testing::RecordingOutbox>();
  app::Application app_{outbox_, {}};
  bool accept_ = true;
  std::mutex mu_;
  std::vector<Delivered> delivered_;
  ScopedDeliver recording_{[this](app::Application&, std::int64_t id, const std::string& title,
                                  const std::string& body, const std::string& target) {
    std::lock_guard lock(mu_);
    delivered_.push_back({id, title, body, target});
    return accept_;
  }};
};

}  // namespace ovel::notify::testing
