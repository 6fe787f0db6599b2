// The browser sign-in in the real program: the redirect handed over by a
// second launch, as the desktop hands it over, and the event the page
// listens to; and the whole walk from the window's "Sign in" through a
// stand-in browser to a signed-in session, and out again.
#include <gtest/gtest.h>
#include <httplib.h>

#include "auth/sign_in.h"
#include "auth/tokens.h"
#include "harness.h"
#include "hosts/hosts.h"
#include "keychain/keychain.h"
#include "platform/secret_store.h"
#include "support/fake_cloud.h"
#include "support/stand_in_browser.h"
#include "support/temp_home.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

nlohmann::json value_of(const Json& j) { return nlohmann::json::parse(text::dump_json(j)); }

// The session item in the desktop's keyring, or none.
std::optional<std::string> stored_session(const Desktop& desktop) {
  testkit::EnvGuard env;
  env.set("DBUS_SESSION_BUS_ADDRESS", desktop.bus_address());
  keychain::ScopedBackend store(platform::secret_service_backend());
  auto item = keychain::read(auth::kTokenService, auth::kTokenAccount);
  EXPECT_TRUE(item) << item.error();
  return item ? *item : std::nullopt;
}

// Keeps every event the program pushes to the page in window.__pushed, in
// order, whatever receiver the page installs (it installs its own again at
// will): the shell calls whatever window.__ovelReceive is at the time.
constexpr const char* kRecordPushes = R"(
  window.__pushed = [];
  let inner = window.__ovelReceive;
  const record = (m) => {
    const message = typeof m === "string" ? JSON.parse(m) : m;
    if (message && typeof message.event === "string") window.__pushed.push(message);
    if (typeof inner === "function") inner(m);
  };
  Object.defineProperty(window, "__ovelReceive", { configurable: true, get: () => record, set: (r) => { inner = r; } });
  return true;
)";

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
  auto status = second.wait_exit(kMustHappen);
  ASSERT_TRUE(status) << "the second launch did not leave";
  EXPECT_EQ(*status, 0);
  ASSERT_TRUE(s->wait_until("return window.events.length > 0"));
  Json events = s->execute("return window.events");
  ASSERT_EQ(events.size(), 1u) << events.dump();
  EXPECT_EQ(events[0]["event"], Json("ovel://signed-in"));
  // WebDriver hands objects back with keys in an order of its own.
  EXPECT_EQ(nlohmann::json::parse(text::dump_json(events[0]["payload"])),
            nlohmann::json::parse(R"({"ok":false,"error":"no sign-in was in progress"})"));
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_EQ(stored_session(desktop), std::nullopt) << "nothing was stored in the desktop's keyring";
}

// The founder presses "Sign in" on the real sign-in page; the program hands
// the authorisation address to the desktop's default browser (the stand-in,
// which only records it); the fake identity service approves it at once, as
// for a founder already signed in at the browser, and the desktop starts a
// second ovel with the redirect, which hands it to the first and leaves.
TEST(SignIn, FromTheWindowThroughTheBrowserAndASecondLaunchToASessionAndOut) {
  testkit::FakeCloud cloud;
  Desktop desktop(/*with_session_bus=*/true, /*with_keyring=*/true);
  testkit::StandInBrowser browser(desktop.home());
  const std::string hosts_json = hosts::override_json(cloud.override());
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"), {"-OVEL_LOCAL_ONLY", "OVEL_CLOUD_HOSTS=" + hosts_json});
  ASSERT_EQ(s->execute(kRecordPushes), Json(true));

  // The page's first session read settles on the sign-in page, its button free.
  ASSERT_TRUE(s->wait_until(
      "const b = [...document.querySelectorAll('.signin button')]"
      ".find((e) => e.querySelector('.act-swap')?.textContent === 'Sign in');"
      "if (!b || b.disabled) return false; b.click(); return true;"))
      << s->execute("return document.body.innerText").dump();

  const auto opened = browser.wait_for(1, kMustHappen);
  ASSERT_EQ(opened.size(), 1u) << "the browser was not handed the sign-in page";
  const std::string authorize = cloud.hosts().identity + "/api/auth/oauth2/authorize?";
  ASSERT_TRUE(opened[0].starts_with(authorize)) << opened[0];
  EXPECT_NE(opened[0].find("code_challenge_method=S256"), std::string::npos) << opened[0];

  // The browser's visit: the identity service answers with the redirect.
  httplib::Client identity("127.0.0.1", cloud.port());
  auto visit = identity.Get(opened[0].substr(cloud.hosts().identity.size()), {{"Host", cloud.identity_host()}});
  ASSERT_TRUE(visit);
  ASSERT_EQ(visit->status, 302) << visit->body;
  const std::string callback = visit->get_header_value("Location");
  ASSERT_TRUE(callback.starts_with(std::string(auth::kRedirectUri) + "?code=")) << callback;

  // The second launch gets the environment the desktop gave the first.
  std::vector<std::string> env = desktop.env();
  std::erase(env, std::string("OVEL_LOCAL_ONLY=1"));
  env.push_back("OVEL_CLOUD_HOSTS=" + hosts_json);
  Child second({binary("ovel-automation").string(), callback}, env, desktop.log("second"));
  auto status = second.wait_exit(kMustHappen);
  ASSERT_TRUE(status) << "the second launch did not leave";
  EXPECT_EQ(*status, 0);

  ASSERT_TRUE(s->wait_until("return window.__pushed.some((m) => m.event === 'ovel://signed-in')"))
      << s->execute("return window.__pushed").dump();
  Json signed_in = s->execute("return window.__pushed.filter((m) => m.event === 'ovel://signed-in')");
  ASSERT_EQ(signed_in.size(), 1u) << signed_in.dump();
  EXPECT_EQ(value_of(signed_in[0]["payload"]), nlohmann::json::parse(R"({"ok":true})"));
  EXPECT_EQ(cloud.grants(), 1);
  // The window leaves the sign-in page once it has read the new session.
  EXPECT_TRUE(s->wait_until("return document.querySelector('.signin') === null"))
      << s->execute("return document.body.innerText").dump();

  Json in = s->invoke("session");
  ASSERT_TRUE(in.contains("ok")) << in.dump();
  auto session = value_of(in["ok"]);
  EXPECT_EQ(session["signedIn"], true);
  EXPECT_EQ(session["offline"], false);
  EXPECT_EQ(session["localOnly"], false);
  EXPECT_EQ(session["account"], nlohmann::json::parse(text::dump_json(testkit::FakeCloud::default_account())));
  EXPECT_NE(stored_session(desktop), std::nullopt) << "the session is kept in the desktop's keyring";

  Json out = s->invoke("sign_out");
  ASSERT_TRUE(out.contains("ok")) << out.dump();
  Json after = s->invoke("session");
  ASSERT_TRUE(after.contains("ok")) << after.dump();
  EXPECT_EQ(value_of(after["ok"])["signedIn"], false);
  EXPECT_EQ(value_of(after["ok"])["account"], nullptr);
  EXPECT_EQ(stored_session(desktop), std::nullopt) << "signing out leaves no session behind";
}

}  // namespace
}  // namespace ovel::e2e
