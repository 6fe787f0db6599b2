// One computer signed in to the fake cloud: an in-memory keyring holding a
// session the fake issued, an index in a temporary folder, the process
// pointed at the fake and the clock pinned; with the store writes that seed
// its summaries and obligations.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "auth/state.h"
#include "auth/tokens.h"
#include "cloud/errors.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "rt/clock.h"
#include "store/index.h"
#include "store/mail/chains.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/fake_cloud.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/json_record.h"
#include "text/time.h"

namespace ovel::cloud {
inline void PrintTo(const CloudError& e, std::ostream* os) { *os << kind_name(e.kind) << " \"" << e.message << '"'; }
}  // namespace ovel::cloud

namespace ovel::gensync {
using namespace std::chrono_literals;
}  // namespace ovel::gensync

namespace ovel::gensync::testing {

// 2026-03-01T08:00:00Z.
inline constexpr std::int64_t kNow = 1772352000;

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
    const auto session = cloud_.sign_in();
    secrets_->put(std::string(auth::kTokenService), std::string(auth::kTokenAccount),
                  text::dump_json(text::to_json(auth::Tokens{session.access_token, session.refresh_token,
                                                             static_cast<std::uint64_t>(kNow) + 3600, std::nullopt})));
    index_.emplace(store::Store::open(dir_ / "index.sqlite3"));
    ASSERT_TRUE(index_->is_open()) << index_->store().error();
  }

  store::Store& store() { return **index_->store(); }

  std::optional<std::string> state(std::string_view key) {
    auto v = store::sync_get(store(), key);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : std::nullopt;
  }
  void set_state(std::string_view key, std::string_view value) { ASSERT_TRUE(store::sync_set(store(), key, value)); }

  // A chain with one message and its summary, written now (the clock's).
  void summarise(const std::string& chain, const std::string& summary, const std::string& model = "qwen3:8b") {
    testkit::put_mail(store(), {.id = "m-" + chain, .chain_id = chain, .received_at = "2026-02-28T09:00:00.000Z"});
    ASSERT_TRUE(store::set_summary(store(), chain, summary, "2026-02-28T09:00:00.000Z", model));
  }

  // An obligation of `account` seen first and last at the given instants;
  // with `ruled_at`, one decision of the assistant's at that instant.
  void obligation(const std::string& id, const std::string& account, const std::string& last_seen,
                  std::optional<std::string> ruled_at = "2026-02-01T00:00:00.000Z", const std::string& verdict = "open",
                  const std::string& evidence = "msg-1") {
    testkit::writer_exec(
        store(), fmt::format("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, "
                             "evidence_message_id, owed_by, ball_in_court, confidence, first_seen_at, last_seen_at) "
                             "VALUES ('{}', '{}', 'chain-1', 'Send the deck', 'a quote', '{}', 'Fran', 'me', 0.8, "
                             "'2026-01-01T00:00:00.000Z', '{}')",
                             id, account, evidence, last_seen));
    if (ruled_at)
      testkit::writer_exec(store(), fmt::format("INSERT INTO obligation_decisions (obligation_id, verdict, source, at) "
                                                "VALUES ('{}', '{}', 'ovel', '{}')",
                                                id, verdict, *ruled_at));
  }

  // The requests that reached the API, oldest first, as "METHOD /path".
  std::vector<testkit::RecordedRequest> api_requests() const { return cloud_.requests_to(cloud_.api_host()); }
  std::vector<testkit::RecordedRequest> pushes() const {
    std::vector<testkit::RecordedRequest> out;
    for (auto& r : api_requests())
      if (r.path == "/v1/sync/push") out.push_back(std::move(r));
    return out;
  }
  // The ids each push carried, batch by batch.
  std::vector<std::vector<std::string>> pushed_ids() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : pushes()) {
      auto body = text::parse_json(r.body);
      EXPECT_TRUE(body) << r.body;
      std::vector<std::string> ids;
      if (body)
        for (const auto& item : (*body)["items"]) ids.push_back(item["id"]);
      out.push_back(std::move(ids));
    }
    return out;
  }

  testkit::EnvGuard env_;
  rt::FakeClock clock_{text::from_unix_seconds(kNow)};
  rt::ScopedClock pinned_{clock_};
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed pointed_ = cloud_.point_here();
  testkit::TempDir dir_{"ovel-gensync"};
  std::optional<store::Index> index_;
  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  auth::AuthState auth_{auth::AuthState::Options{.keychain_wait = 5s}};
};

}  // namespace ovel::gensync::testing
