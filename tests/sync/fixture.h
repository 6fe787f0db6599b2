// What the hosted mailbox tests share: the fake cloud pointed at with a
// session it issued in the in-memory keychain, a temporary index, the fake
// clock, a loopback collector, and helpers to build the hosted mailbox.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/state.h"
#include "auth/tokens.h"
#include "ingest/events.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "rt/clock.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/fake_cloud.h"
#include "support/http_fake.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::sync::testing {

using namespace std::chrono_literals;

// 2026-03-01T09:00:00Z
inline text::Instant start() { return *text::parse_rfc3339("2026-03-01T09:00:00Z"); }

// One hosted message in its long form, received `age` before start().
inline text::Json message(int n, std::chrono::seconds age, std::string body_state = "available") {
  return text::Json{{"id", fmt::format("h-{:04}", n)},
                    {"thread_id", fmt::format("t-{:04}", n)},
                    {"from", {{"email", fmt::format("person{}@partner.example", n)}, {"name", "A Person"}, {"contact_id", "c-9"}}},
                    {"subject", fmt::format("Question {}", n)},
                    {"snippet", "Could we talk?"},
                    {"received_at", text::iso_seconds(start() - age)},
                    {"is_read", false},
                    {"is_starred", false},
                    {"has_attachments", false},
                    {"importance_score", nullptr},
                    {"direction", "inbound"},
                    {"analysis", nullptr},
                    {"to", {{{"email", "fran@example.com"}, {"name", nullptr}, {"contact_id", nullptr}}}},
                    {"cc", text::Json::array()},
                    {"body_text", fmt::format("Body {}", n)},
                    {"body_html", nullptr},
                    {"body_state", body_state},
                    {"body_purged_at", nullptr}};
}

// `count` messages, newest first, one minute apart, the newest a day old.
inline std::vector<text::Json> mailbox(int count) {
  std::vector<text::Json> out;
  for (int i = 0; i < count; ++i) out.push_back(message(i, std::chrono::seconds(86'400 + 60 * i)));
  return out;
}

class HostedTest : public ::testing::Test {
 public:
  void SetUp() override {
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
    session_ = cloud_.sign_in();
    ASSERT_TRUE(auth::store(auth::Tokens{session_.access_token, session_.refresh_token, auth::now() + 3600, {}}));
    auto opened = store::Store::open(dir_.path() / "index.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
    collector_.reply("POST", "/v1/traces", testkit::CannedReply{.status = 200});
  }

  store::Store& store() { return *store_; }
  std::optional<std::string> get(std::string_view key) {
    auto v = store::sync_get(store(), key);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : std::nullopt;
  }
  std::string text(std::string_view sql) { return testkit::read_text(store(), sql); }
  // The listing targets asked of the API, oldest first.
  std::vector<std::string> listings() const {
    std::vector<std::string> out;
    for (const auto& r : cloud_.requests_to(cloud_.api_host()))
      if (r.path == "/v1/emails") out.push_back(r.target);
    return out;
  }
  std::vector<std::string> bodies_asked() const {
    std::vector<std::string> out;
    for (const auto& r : cloud_.requests_to(cloud_.api_host()))
      if (r.path.starts_with("/v1/emails/")) out.push_back(r.path.substr(11));
    return out;
  }
  // Every body request of `box` is rate limited, which stops the bodies, so
  // that a run asks for one body only (loopback requests are slow enough to
  // matter by the hundred).
  void no_bodies(const std::vector<text::Json>& box) {
    for (const auto& m : box) cloud_.fail_message(m["id"].get<std::string>(), 429);
  }
  // A sink that keeps every event as its JSON text.
  ingest::EventSink sink() {
    return [this](const ingest::SyncEvent& e) { events_.push_back(text::dump_json(text::Json(e))); };
  }

  rt::FakeClock clock_{start()};
  rt::ScopedClock scoped_clock_{clock_};
  testkit::EnvGuard env_;
  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed here_ = cloud_.point_here();
  auth::AuthState auth_{auth::AuthState::Options{.keychain_wait = 5s}};
  testkit::FakeCloud::Session session_;
  testkit::TempDir dir_{"ovel-sync"};
  std::optional<store::Store> store_;
  testkit::HttpFake collector_;
  std::vector<std::string> events_;
};

}  // namespace ovel::sync::testing
