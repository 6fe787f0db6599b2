// The device and update commands of the real program: in local-only mode it
// neither signs in nor asks for updates; outside it, with the update server
// at a loopback origin, a newer version is on offer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "hosts/hosts.h"
#include "hosts/updates.h"
#include "platform/update.h"
#include "support/fake_cloud.h"
#include "support/http_fake.h"

namespace ovel::e2e {
namespace {

TEST(Updates, LocalOnlyAsksNothingAndTheUpdateServerOffersANewerVersion) {
  testkit::HttpFake updates;
  updates.reply("GET", fmt::format("/v1/linux/{}/0.22.0", platform::kUpdateArch),
                {.status = 200,
                 .body = Json{{"version", "0.22.1"},
                              {"notes", "Faster search."},
                              {"pub_date", "2026-12-20T09:00:00Z"},
                              {"url", updates.url("/files/ovel")},
                              {"signature", "untrusted comment: x"}}
                             .dump(),
                 .content_type = "application/json"});
  const std::string update_server = fmt::format("{}={}", hosts::kUpdateOverrideVariable, updates.base_url());
  Desktop desktop;
  {
    WebDriver driver(desktop);
    auto s = driver.start(binary("ovel-automation"), {update_server});
    const Json listed = s->invoke("devices_list");
    EXPECT_EQ(listed["err"]["kind"], "NotSignedIn") << listed.dump();
    EXPECT_EQ(listed["err"]["message"], "This install does not sign in to Ovel.") << listed.dump();
    const Json idle = s->invoke("update_standing");
    EXPECT_EQ(idle["ok"]["state"], "idle") << idle.dump();
    EXPECT_EQ(updates.request_count(), 0u);
  }
  testkit::FakeCloud cloud;
  {
    WebDriver driver(desktop);
    auto s = driver.start(binary("ovel-automation"),
                          {"-OVEL_LOCAL_ONLY", fmt::format("OVEL_CLOUD_HOSTS={}", hosts::override_json(cloud.override())),
                           update_server});
    // The page hands the answer back with its keys in an order of its own.
    const Json ready = s->invoke("update_standing");
    const Json want = {{"state", "ready"},
                       {"version", "0.22.1"},
                       {"current", "0.22.0"},
                       {"notes", "Faster search."},
                       {"date", "2026-12-20T09:00:00Z"}};
    ASSERT_TRUE(ready.contains("ok")) << ready.dump();
    EXPECT_EQ(ready["ok"].size(), want.size()) << ready.dump();
    for (const auto& [k, v] : want.items()) EXPECT_EQ(ready["ok"][k], v) << k;
  }
}

}  // namespace
}  // namespace ovel::e2e
