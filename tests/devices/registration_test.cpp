// Registering this computer with the fake cloud: what is sent, what is
// stored, each failure and what it leaves, the stored id, and the debug log.
#include "devices/registration.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "hosts/version.h"
#include "debuglog/log.h"
#include "devices/sentences.h"
#include "devices_fixture.h"
#include "hosts/hosts.h"
#include "store/assistant/debug_calls.h"
#include "support/http_fake.h"
#include "text/regex.h"

namespace ovel::devices {
namespace {

using namespace std::chrono_literals;
using testing::DevicesTest;
using testing::kAccess;

// A device without the surrounding "device" member. It serves below as an answer that is valid
// JSON but has the wrong shape.
const std::string kDevice =
    R"({"id":"d-1","name":"Studio","platform":"linux","app_version":"0.1.0","created_at":"2026-01-01T00:00:00Z",)"
    R"("last_seen_at":"2026-03-01T08:00:00Z"})";

using RegistrationTest = DevicesTest;

TEST_F(RegistrationTest, ARegistrationSendsTheDescriptionAndStoresTheId) {
  auto device = register_device(here_.auth, *here_.index);
  ASSERT_TRUE(device) << device.error().message;
  ASSERT_EQ(api_paths(), (std::vector<std::string>{"POST /v1/devices"}));
  const auto sent = api_requests()[0];
  EXPECT_EQ(sent.header("Authorization"), "Bearer " + kAccess);
  EXPECT_TRUE(sent.header("Content-Type").starts_with("application/json"));

  auto body = text::parse_json(sent.body);
  ASSERT_TRUE(body && body->is_object()) << sent.body;
  // Sorted, so the comparison does not depend on the order of members. Being the full list, it
  // also fails if the description gains a field.
  std::vector<std::string> keys;
  for (const auto& [k, v] : body->items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "device_key", "name", "platform", "timezone"}));
  // The keyring held no device key before the call, so registering minted one, saved it and sent
  // that same value.
  EXPECT_EQ((*body)["device_key"], *here_.key());
  EXPECT_EQ((*body)["name"], name_or_fallback(computer_name()));
  EXPECT_EQ((*body)["platform"], "linux");
  EXPECT_EQ((*body)["app_version"], std::string(hosts::kVersion));
  EXPECT_EQ((*body)["timezone"], "Europe/London");

  EXPECT_TRUE(is_uuid(device->id)) << device->id;
  EXPECT_EQ(device->name, (*body)["name"]);
  EXPECT_EQ(here_.state(kDeviceIdKey), device->id);
  const auto at = here_.state(kRegisteredAtKey);
  ASSERT_TRUE(at);
  // The pinned clock's instant, kNow, written in UTC with a numeric offset. Moving the clock on by
  // 90 s gives 08:01:30 below.
  EXPECT_EQ(*at, "2026-03-01T08:00:00+00:00");

  // Again, later: the same key, so the same device, and the new instant.
  clock_.advance(90s);
  env_.set("TZ", "Etc//UTC");  // names no zone: the system's own is sent, if any
  auto again = register_device(here_.auth, *here_.index);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->id, device->id);
  EXPECT_EQ(here_.state(kRegisteredAtKey), "2026-03-01T08:01:30+00:00");
  // Two requests, one device: the unchanged key is what ties the second registration to the first.
  EXPECT_EQ(cloud_.devices().size(), 1u);
  auto second = text::parse_json(api_requests()[1].body);
  ASSERT_TRUE(second);
  // The empty default lets the check pass too when no zone was sent, since the machine running the
  // test may have none to offer.
  EXPECT_NE(second->value("timezone", ""), "Etc//UTC");
}

// Each failure, with what it leaves: the stored id as it was, and for the
// failures before an answer no request at all.
TEST_F(RegistrationTest, AFailedRegistrationLeavesTheStoredIdAsItWas) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    // Left empty when the exact error is not compared; the loop then checks only that the call
    // failed.
    cloud::CloudError want;
    std::size_t requests;
  };
  const std::string scope_body = R"({"error":"the sign-in lacks ovel.devices"})";
  const Case cases[] = {
      {"a bare device answered 200", [&] { cloud_.api().reply("POST", "/v1/devices", {.body = kDevice}); },
       cloud::CloudError::other("could not read Ovel's device: missing field `device` (in DeviceEnvelope)"), 1},
      {"an envelope missing a member",
       [&] {
         cloud_.api().reply("POST", "/v1/devices", {.status = 201, .body = R"({"device":{"id":"d-2","name":"x"}})"});
       },
       cloud::CloudError::other("could not read Ovel's device: missing field `platform` (in Device at device)"), 1},
      {"not JSON", [&] { cloud_.api().reply("POST", "/v1/devices", {.status = 201, .body = "<html>"}); },
       cloud::CloudError::other(fmt::format(
           "could not read Ovel's device: {}", text::read_json<DeviceEnvelope>("<html>").error())),
       1},
      {"a missing scope", [&] { cloud_.api().reply("POST", "/v1/devices", {.status = 403, .body = scope_body}); },
       cloud::classify(403, scope_body), 1},
      {"a server fault", [&] { cloud_.api().reply("POST", "/v1/devices", {.status = 500, .body = "boom"}); },
       cloud::classify(500, "boom"), 1},
      {"no session",
       [&] { here_.secrets->fail(platform::MemorySecretBackend::Op::read, std::string(auth::kTokenService),
                                 std::string(auth::kTokenAccount), "gone"); },
       {}, 0},
      {"a keyring that refuses the key",
       [&] { here_.secrets->fail(platform::MemorySecretBackend::Op::read, std::string(kKeyService),
                                 std::string(kKeyAccount), "the collection is locked"); },
       cloud::CloudError::other("could not read the keychain: the collection is locked"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keyring faults stay until cleared. Without this, the unreadable session of "no session"
    // would carry into the next case and hide the device key's own error.
    here_.secrets->clear_faults();
    here_.set_state(kDeviceIdKey, "old-id");
    // The fake keeps its requests across cases, so each case counts only what it added.
    const std::size_t before = api_requests().size();
    c.arrange();
    auto device = register_device(here_.auth, *here_.index);
    ASSERT_FALSE(device);
    if (!c.want.message.empty()) {
      EXPECT_EQ(device.error(), c.want);
    }
    EXPECT_EQ(api_requests().size() - before, c.requests);
    EXPECT_EQ(here_.state(kDeviceIdKey), "old-id");
    // Holds through the whole loop: no failure writes the time of registration, so the id and the
    // time are stored only on success.
    EXPECT_EQ(here_.state(kRegisteredAtKey), std::nullopt);
  }
}

TEST_F(RegistrationTest, WithoutASessionNothingIsSent) {
  here_.secrets = std::make_shared<platform::MemorySecretBackend>();
  // The fixture's scoped backend still points at the keyring with the session, so the empty one
  // must be installed as well as assigned.
  keychain::ScopedBackend signed_out{here_.secrets};
  auto device = register_device(here_.auth, *here_.index);
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().kind, cloud::CloudErrorKind::NotSignedIn);
  EXPECT_TRUE(api_requests().empty());
}

TEST_F(RegistrationTest, NoAnswerCannotReachOvel) {
  hosts::Override gone = cloud_.override();
  // Only the API address changes; it points at a loopback port picked for being free, so the
  // connection finds no listener.
  gone.hosts.api = fmt::format("http://127.0.0.1:{}", testkit::free_loopback_port());
  ASSERT_TRUE(hosts::set_override(gone));
  auto device = register_device(here_.auth, *here_.index);
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().kind, cloud::CloudErrorKind::Other);
  EXPECT_TRUE(device.error().message.starts_with("could not reach Ovel: ")) << device.error().message;
  // Something must follow the prefix: the underlying cause is part of the message.
  EXPECT_GT(device.error().message.size(), std::string_view("could not reach Ovel: ").size());
}

TEST_F(RegistrationTest, TheStoredIdIsAnsweredAsStoredUnlessBlank) {
  struct Case {
    const char* what;
    std::optional<std::string> stored;
    bool registers;
  };
  // Blank means empty or only spaces. Trimming serves that test alone: " d1 " is returned with its
  // spaces, and no shape is required of a stored id.
  const Case cases[] = {
      {"no id", std::nullopt, true},
      {"an empty id (cleared)", "", true},
      {"a blank id", "   ", true},
      {"an id with spaces around", " d1 ", false},
      {"an id of any shape", "not-a-uuid", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases before this one leave an id stored, so it is deleted to make "no id" a truly missing
    // entry.
    ASSERT_TRUE(store::sync_delete(*here_.index, kDeviceIdKey));
    if (c.stored) here_.set_state(kDeviceIdKey, *c.stored);
    const std::size_t before = api_requests().size();
    auto id = device_id(here_.auth, *here_.index);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(api_requests().size() - before, c.registers ? 1u : 0u);
    if (c.registers) {
      EXPECT_TRUE(is_uuid(*id)) << *id;
      EXPECT_EQ(here_.state(kDeviceIdKey), *id);
    } else {
      EXPECT_EQ(*id, *c.stored);
    }
  }

  // A registration that fails is device_id's failure.
  here_.set_state(kDeviceIdKey, "");
  cloud_.api().reply("POST", "/v1/devices", {.status = 429});
  EXPECT_EQ(device_id(here_.auth, *here_.index), std::unexpected(cloud::classify(429, "")));
}

// The debug log gets the request's line, and the index file holds neither
// the bearer token nor the device key.
class RegistrationLogTest : public DevicesTest {
 protected:
  // The base set-up comes first, as it prepares the environment and session. Any log still
  // attached is dropped before this test's index file is attached, so the rows read back belong to
  // this test.
  void SetUp() override {
    DevicesTest::SetUp();
    debuglog::detach();
    debuglog::attach(here_.dir / "index.sqlite3");
  }
  // Runs before the fixture's members are destroyed, so the log lets go of the index file before
  // its temporary folder goes away.
  void TearDown() override { debuglog::detach(); }
};

TEST_F(RegistrationLogTest, TheLogLineHoldsNoSecret) {
  ASSERT_TRUE(register_device(here_.auth, *here_.index));
  // Waits up to 10 s for pending log lines to reach the file; reading sooner could miss the row.
  ASSERT_TRUE(debuglog::flush(10s));
  auto rows = store::debug_calls(*here_.index, "http", 100);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].method, "POST");
  EXPECT_EQ((*rows)[0].path, "/v1/devices");
  EXPECT_EQ((*rows)[0].status, 201);

  const std::string key = *here_.key();
  std::string bytes;
  // Reads every file in the folder and not just the index, since SQLite may keep recent writes in
  // a journal or write-ahead file beside it.
  for (const auto& entry : std::filesystem::directory_iterator(here_.dir.path()))
    bytes += testkit::read_file(entry.path());
  EXPECT_EQ(bytes.find(kAccess), std::string::npos);
  EXPECT_EQ(bytes.find(key), std::string::npos);
}

}  // namespace
}  // namespace ovel::devices
