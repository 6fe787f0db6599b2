// The fixture of the cloud call tests: the fake cloud pointed at, an
// in-memory keyring holding a session the fake issued, and the sign-in
// state the calls take.
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/state.h"
#include "auth/tokens.h"
#include "cloud/errors.h"
#include "hosts/hosts.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "support/fake_cloud.h"
#include "support/http_fake.h"
#include "support/temp_home.h"

namespace ovel::cloud {

// For failure messages: the kind and the sentence.
inline std::ostream& operator<<(std::ostream& os, const CloudError& e) {
  return os << kind_name(e.kind) << ": " << e.message;
}

class CloudCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
    session_ = cloud_.sign_in();
    store_session(session_.access_token, session_.refresh_token);
  }

  // A stored session with an hour left.
  void store_session(const std::string& access, const std::string& refresh) {
    ASSERT_TRUE(auth::store(auth::Tokens{access, refresh, auth::now() + 3600, std::nullopt}));
  }
  void forget_session() { ASSERT_TRUE(keychain::erase(auth::kTokenService, auth::kTokenAccount)); }

  std::vector<testkit::RecordedRequest> api_requests() const { return cloud_.requests_to(cloud_.api_host()); }
  // The raw request lines' targets sent to the API, oldest first.
  std::vector<std::string> api_targets() const {
    std::vector<std::string> out;
    for (const auto& r : api_requests()) out.push_back(r.target);
    return out;
  }
  std::string last_target() const {
    auto all = api_targets();
    return all.empty() ? std::string() : all.back();
  }

  // Points the calls at the fake but `which` at a port where nothing listens.
  void unreachable(std::string hosts::Hosts::*which) {
    hosts::Override o = cloud_.override();
    o.hosts.*which = fmt::format("http://{}:{}", which == &hosts::Hosts::api ? cloud_.api_host() : cloud_.identity_host(),
                                 testkit::free_loopback_port());
    ASSERT_TRUE(hosts::set_override(o));
  }

  testkit::EnvGuard env_;
  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed here_ = cloud_.point_here();
  auth::AuthState state_{auth::AuthState::Options{.keychain_wait = std::chrono::seconds(5)}};
  testkit::FakeCloud::Session session_;
};

}  // namespace ovel::cloud
