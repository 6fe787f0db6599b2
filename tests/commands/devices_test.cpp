// The device commands and sync_status through the bridge, against the fake
// cloud's device routes with an in-memory keychain holding a session.
#include <gtest/gtest.h>

#include "auth/tokens.h"
#include "devices/identity.h"
#include "devices/registration.h"
#include "index_harness.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "store/settings.h"
#include "support/fake_cloud.h"

namespace ovel::commands::testing {
namespace {

// Every test here starts signed in, with OVEL_LOCAL_ONLY and OVEL_ENV cleared so that a value
// inherited from the shell cannot change the answers.
class DeviceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
    // The session has to be in the keychain before a command runs, under the same service and
    // account names the auth code uses.
    secrets_->put(std::string(auth::kTokenService), std::string(auth::kTokenAccount),
                  text::dump_json(text::to_json(auth::Tokens{"access-1", "refresh-1", 4102444800, std::nullopt})));
  }

  // Keeps arrival order and the query string, so a test can check both the sequence of calls and
  // whether device_id was sent. Requests to other hosts are left out.
  std::vector<std::string> api_paths() const {
    std::vector<std::string> out;
    for (const auto& r : cloud_.requests_to(cloud_.api_host())) out.push_back(r.method + " " + r.target);
    return out;
  }
  // A failed outer result and an empty inner value both come out as nullopt, so callers cannot
  // tell them apart.
  std::optional<std::string> stored_id() {
    auto v = store::sync_get(c_.store(), ovel::devices::kDeviceIdKey);
    return v ? *v : std::nullopt;
  }

  // Declaration order matters: members are destroyed in reverse, so c_ goes first, while the
  // keychain override, the cloud and the environment guard are still in place.
  testkit::EnvGuard env_;
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed pointed_ = cloud_.point_here();
  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  IndexCommands c_;
};

Json cloud_error(std::string_view kind, std::string_view message) { return Json{{"kind", kind}, {"message", message}}; }

TEST_F(DeviceCommands, AFirstListRegistersThisComputerAndMarksIt) {
  const Json list = c_.ok("devices_list");
  const auto id = stored_id();
  // An ASSERT, because *id is dereferenced below.
  ASSERT_TRUE(id && ovel::devices::is_uuid(*id));
  EXPECT_TRUE(secrets_->get(std::string(ovel::devices::kKeyService), std::string(ovel::devices::kKeyAccount)));
  ASSERT_EQ(list["devices"].size(), 1u);
  const Json& me = list["devices"][0];
  EXPECT_EQ(me["id"], *id);
  EXPECT_EQ(me["thisDevice"], true);
  EXPECT_EQ(me["platform"], "linux");
  EXPECT_FALSE(me.contains("is_current"));
  EXPECT_EQ(list["hasDesktop"], true);
  // The expected order is not alphabetical, so this pins the order of the keys as well as the
  // exact set.
  std::vector<std::string> keys;
  for (const auto& [k, v] : me.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "platform", "appVersion", "createdAt", "lastSeenAt",
                                            "thisDevice"}));
  // Registration must come first: the id it stores is what the GET then sends as device_id.
  EXPECT_EQ(api_paths(), (std::vector<std::string>{"POST /v1/devices", "GET /v1/devices?device_id=" + *id}));
}

TEST_F(DeviceCommands, TheListComesEvenWhenRegistrationFails) {
  cloud_.api().reply("POST", "/v1/devices", {.status = 500, .body = "down"});
  const Json list = c_.ok("devices_list");
  EXPECT_EQ(list["devices"], Json::array());
  EXPECT_FALSE(stored_id());
  EXPECT_EQ(api_paths().back(), "GET /v1/devices");

  // A stored id of the wrong shape is no id: no query, nothing marked.
  ASSERT_TRUE(store::sync_set(c_.store(), ovel::devices::kDeviceIdKey, "not-a-uuid"));
  // Only the last request is checked, so a further registration attempt before the GET would not
  // matter.
  c_.ok("devices_list");
  EXPECT_EQ(api_paths().back(), "GET /v1/devices");
}

TEST_F(DeviceCommands, ListFailuresAreCloudErrors) {
  // The reply succeeds but its id is a number, so the failure comes from reading the body. Only
  // the start of the message is pinned.
  cloud_.api().reply("GET", "/v1/devices", {.status = 200, .body = R"({"devices":[{"id":1}]})"});
  const Json unreadable = c_.call("devices_list")["err"];
  EXPECT_EQ(unreadable["kind"], "Other");
  EXPECT_TRUE(unreadable["message"].get<std::string>().starts_with("could not read Ovel's devices: ")) << unreadable;

  // Counts requests to all hosts, so the later comparison shows that local-only mode refuses
  // without any traffic.
  const std::size_t before = cloud_.requests().size();
  env_.set("OVEL_LOCAL_ONLY", "1");
  EXPECT_EQ(c_.call("devices_list")["err"], cloud_error("NotSignedIn", "This install does not sign in to Ovel."));
  EXPECT_EQ(c_.call("devices_remove", R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e"})")["err"]["kind"],
            "NotSignedIn");
  EXPECT_EQ(cloud_.requests().size(), before);
}

TEST_F(DeviceCommands, RemovingChecksTheIdBeforeAsking) {
  // Listing registers this computer; without it stored_id() would be empty and the dereference
  // below undefined.
  c_.ok("devices_list");
  const std::string mine = *stored_id();
  const std::size_t before = cloud_.requests().size();
  // The three ids are this computer's own, one a character short, and one of full length whose
  // leading "g" is not a hex digit.
  struct Case {
    std::string id;
    Json err;
  } refused[] = {
      {mine, cloud_error("Refused", "This is the computer you are using. Sign out here instead.")},
      {mine.substr(1), cloud_error("NotFound", "Ovel has no such device for this account.")},
      {"g" + mine.substr(1), cloud_error("NotFound", "Ovel has no such device for this account.")},
  };
  for (const auto& r : refused)
    EXPECT_EQ(c_.call("devices_remove", Json{{"id", r.id}}.dump())["err"], r.err) << r.id;
  EXPECT_EQ(cloud_.requests().size(), before);

  // Another computer of the account goes; a second removal finds nothing.
  const std::string other = "0f8fad5b-d9cb-469f-a165-70867728950e";
  cloud_.api().reply("DELETE", "/v1/devices/" + other, {.status = 204});
  EXPECT_EQ(c_.ok("devices_remove", Json{{"id", other}}.dump()), Json(nullptr));
  // Replaces the 204 for the same route; the 404 must surface as the same kind a malformed id
  // gets.
  cloud_.api().reply("DELETE", "/v1/devices/" + other, {.status = 404, .body = R"({"error":"no such device"})"});
  EXPECT_EQ(c_.call("devices_remove", Json{{"id", other}}.dump())["err"]["kind"], "NotFound");
  EXPECT_EQ(api_paths().back(), "DELETE /v1/devices/" + other);
}

// Runs without the fixture, on an index that is constructed but never opened. The id "x" is no
// UUID, yet the answer is the index error and not NotFound, so the index is checked before the id.
TEST(DeviceCommandsClosedIndex, TheIndexSentenceIsTheAnswer) {
  testkit::EnvGuard env;
  env.unset("OVEL_LOCAL_ONLY");
  IndexCommands closed(std::make_shared<store::Index>());
  EXPECT_EQ(closed.call("devices_list")["err"], cloud_error("Other", "the local index was never opened"));
  EXPECT_EQ(closed.call("devices_remove", R"({"id":"x"})")["err"], cloud_error("Other", "the local index was never opened"));
  EXPECT_EQ(closed.err("sync_status"), "the local index was never opened");
}

// Both keys are present even with no run to report: null for last, an empty array for received.
TEST_F(DeviceCommands, SyncStatusBeforeAnyRun) {
  EXPECT_EQ(c_.ok("sync_status"), (Json{{"last", nullptr}, {"received", Json::array()}}));
}

}  // namespace
}  // namespace ovel::commands::testing
