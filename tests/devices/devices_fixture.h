// One computer signed in to the fake cloud: an in-memory keyring holding a
// fresh session, an index in a temporary folder, the process pointed at the
// fake, the clock pinned, and TZ naming a zone.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auth/state.h"
#include "auth/tokens.h"
#include "devices/identity.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "rt/clock.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/fake_cloud.h"
#include "support/temp_home.h"
#include "text/json_record.h"
#include "text/time.h"

namespace ovel::cloud {
// Failures print as their kind and sentence.
inline void PrintTo(const CloudError& e, std::ostream* os) { *os << kind_name(e.kind) << " \"" << e.message << '"'; }
}  // namespace ovel::cloud

namespace ovel::devices::testing {

using namespace std::chrono_literals;

// 2026-03-01T08:00:00Z.
inline constexpr std::int64_t kNow = 1772352000;
inline const std::string kAccess = "access-Secret-7f3a";

// A computer: its keyring and its index.
struct Computer {
  explicit Computer(const std::string& name) : dir("ovel-devices-" + name) {
    auto s = store::Store::open(dir / "index.sqlite3");
    if (!s) throw std::runtime_error(s.error());
    index.emplace(std::move(*s));
  }
  // A session the fake's API takes (it checks only that a bearer came).
  void sign_in(std::uint64_t expires_at) {
    secrets->put(std::string(auth::kTokenService), std::string(auth::kTokenAccount),
                 text::dump_json(text::to_json(auth::Tokens{kAccess, "refresh", expires_at, std::nullopt})));
  }
  std::optional<std::string> key() const {
    return secrets->get(std::string(kKeyService), std::string(kKeyAccount));
  }
  std::optional<std::string> state(std::string_view k) {
    auto v = store::sync_get(*index, k);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : std::nullopt;
  }
  void set_state(std::string_view k, std::string_view v) { ASSERT_TRUE(store::sync_set(*index, k, v)); }

  testkit::TempDir dir;
  std::optional<store::Store> index;
  std::shared_ptr<platform::MemorySecretBackend> secrets = std::make_shared<platform::MemorySecretBackend>();
  auth::AuthState auth{auth::AuthState::Options{.keychain_wait = 5s}};
};

class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
    env_.set("TZ", "Europe/London");
    here_.sign_in(static_cast<std::uint64_t>(kNow) + 3600);
  }

  // The requests that reached the API, oldest first.
  std::vector<testkit::RecordedRequest> api_requests() const { return cloud_.requests_to(cloud_.api_host()); }
  std::vector<std::string> api_paths() const {
    std::vector<std::string> out;
    for (const auto& r : api_requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  testkit::EnvGuard env_;
  rt::FakeClock clock_{text::from_unix_seconds(kNow)};
  rt::ScopedClock pinned_{clock_};
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed pointed_ = cloud_.point_here();
  Computer here_{"here"};
  keychain::ScopedBackend scoped_{here_.secrets};
};

}  // namespace ovel::devices::testing
