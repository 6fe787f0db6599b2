// The brief pass's computer signed in to the fake cloud: a session the fake
// issued in an in-memory keyring, an index in a temporary folder, the clock
// pinned at 2026-03-04T08:00:00Z.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auth/state.h"
#include "auth/tokens.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "rt/clock.h"
#include "store/store.h"
#include "support/fake_cloud.h"
#include "support/temp_home.h"
#include "text/json_record.h"
#include "text/time.h"

namespace ovel::brief::testing {

inline constexpr std::int64_t kMorning = 1772611200;  // 2026-03-04T08:00:00Z

class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
    const auto s = cloud_.sign_in();
    secrets_->put(std::string(auth::kTokenService), std::string(auth::kTokenAccount),
                  text::dump_json(text::to_json(auth::Tokens{s.access_token, s.refresh_token,
                                                             static_cast<std::uint64_t>(kMorning) + 3600, {}})));
  }
  // The requests that reached one path of the API, oldest first.
  std::vector<testkit::RecordedRequest> to(const std::string& path) const {
    std::vector<testkit::RecordedRequest> out;
    for (auto& r : cloud_.requests_to(cloud_.api_host()))
      if (r.path == path) out.push_back(std::move(r));
    return out;
  }

  testkit::EnvGuard env_;
  rt::FakeClock clock_{text::from_unix_seconds(kMorning)};
  rt::ScopedClock pinned_{clock_};
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed pointed_ = cloud_.point_here();
  testkit::TempDir dir_{"ovel-brief-cloud"};
  std::optional<store::Store> store_{store::Store::open(dir_ / "index.sqlite3").value()};
  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  auth::AuthState auth_{auth::AuthState::Options{.keychain_wait = std::chrono::seconds(5)}};
};

}  // namespace ovel::brief::testing
