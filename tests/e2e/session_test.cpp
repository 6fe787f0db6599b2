// The session and sign-in commands in the real program, in local-only mode:
// the window learns it runs without an account, and sign-in is refused
// before anything is contacted.
#include <gtest/gtest.h>

#include "harness.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

nlohmann::json value_of(const Json& j) { return nlohmann::json::parse(text::dump_json(j)); }

TEST(SessionInTheProgram, LocalOnlyAnswersWithoutAnAccountAndRefusesSignIn) {
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));

  Json got = s->invoke("session");
  ASSERT_TRUE(got.contains("ok")) << got.dump();
  EXPECT_EQ(value_of(got["ok"]), nlohmann::json::parse(
                                     R"({"signedIn":false,"account":null,"offline":false,"wantedScopes":["openid",)"
                                     R"("email","profile","offline_access","ovel.me.read","ovel.chat","ovel.brief.read",)"
                                     R"("ovel.email.read","ovel.calendar.read","ovel.contacts.read","ovel.tasks.read",)"
                                     R"("ovel.tasks.write","ovel.agents.read","ovel.agents.write","ovel.devices.read",)"
                                     R"("ovel.devices.write","ovel.sync.read","ovel.sync.write"],"localOnly":true})"));
  Json refused = s->invoke("sign_in");
  ASSERT_TRUE(refused.contains("err")) << refused.dump();
  EXPECT_EQ(value_of(refused["err"]), "This Ovel runs in local-only mode. Unset OVEL_LOCAL_ONLY and restart to sign in.");
}

}  // namespace
}  // namespace ovel::e2e
