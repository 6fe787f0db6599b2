// The end of the browser sign-in in the real program: the redirect handed
// over by a second launch, as the desktop hands it over, and the event the
// page listens to.
#include <gtest/gtest.h>

#include "auth/tokens.h"
#include "harness.h"
#include "hosts/hosts.h"
#include "keychain/keychain.h"
#include "platform/secret_store.h"
#include "support/fake_cloud.h"
#include "support/temp_home.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

TEST(SignIn, ARedirectWithNoSignInStartedIsRefusedAndContactsNothing) {
  testkit::FakeCloud cloud;
  Desktop desktop(/*with_session_bus=*/true, /*with_keyring=*/true);
  WebDriver driver(desktop);
  // The cloud is the fake, and not switched off.
  auto s = driver.start(binary("ovel-e2e-fixture"),
                        {"-OVEL_LOCAL_ONLY", "OVEL_CLOUD_HOSTS=" + hosts::override_json(cloud.override())});
  ASSERT_TRUE(s->wait_until("return window.moduleRan === true"));
  Json listened = s->execute_async(R"(
    const done = arguments[0];
    e2e.invoke("plugin:event|listen", { event: "ovel://signed-in", target: { kind: "Any" }, handler: 1 })
      .then(() => done(true), (err) => done(err));
  )");
  ASSERT_EQ(listened, Json(true));

  Child second({binary("ovel-e2e-fixture").string(), "app.ovel.desktop://oauth/callback?code=c&state=s"},
               desktop.env(), desktop.log("second"));
  auto status = second.wait_exit(5s);
  ASSERT_TRUE(status) << "the second launch did not leave within 5 s";
  EXPECT_EQ(*status, 0);
  ASSERT_TRUE(s->wait_until("return window.events.length > 0"));
  Json events = s->execute("return window.events");
  ASSERT_EQ(events.size(), 1u) << events.dump();
  EXPECT_EQ(events[0]["event"], Json("ovel://signed-in"));
  // WebDriver hands objects back with keys in an order of its own.
  EXPECT_EQ(nlohmann::json::parse(text::dump_json(events[0]["payload"])),
            nlohmann::json::parse(R"({"ok":false,"error":"no sign-in was in progress"})"));
  EXPECT_TRUE(cloud.requests().empty());

  // Nothing was stored in the desktop's keyring.
  testkit::EnvGuard env;
  env.set("DBUS_SESSION_BUS_ADDRESS", desktop.bus_address());
  keychain::ScopedBackend store(platform::secret_service_backend());
  auto item = keychain::read(auth::kTokenService, auth::kTokenAccount);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(*item, std::nullopt);
}

}  // namespace
}  // namespace ovel::e2e
