// The weather command of the real program, with the weather APIs pointed at
// a loopback stand-in and the time zone set for the place.
#include <gtest/gtest.h>

#include "harness.h"
#include "hosts/web.h"
#include "support/http_fake.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

TEST(Weather, AnswersThePlaceOfTheTimeZoneFromTheWeatherApis) {
  testkit::HttpFake fake;
  fake.reply("GET", "/v1/search",
             {.body = R"({"results":[{"name":"Port Moresby","latitude":-9.44,"longitude":147.18}]})",
              .content_type = "application/json"});
  fake.reply("GET", "/v1/forecast",
             {.body = R"({"current":{"weather_code":61,"wind_speed_10m":12}})", .content_type = "application/json"});
  const hosts::Web web{fake.base_url(), fake.base_url(), fake.base_url(), {}};

  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"),
                        {"TZ=Pacific/Port_Moresby", std::string(hosts::kWebOverrideVariable) + "=" + hosts::web_override_json(web)});
  Json answer = s->invoke("weather");
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const Json& ok = answer["ok"];
  EXPECT_EQ(ok["state"], "rain");
  EXPECT_EQ(ok["place"], "Port Moresby");
  EXPECT_EQ(ok["code"], 61);
  EXPECT_EQ(ok["windKph"], 12);
  // The window asks for the weather itself on start as well: every request
  // is one of the two lookups.
  for (const auto& r : fake.requests()) EXPECT_TRUE(r.path == "/v1/search" || r.path == "/v1/forecast") << r.path;
}

}  // namespace
}  // namespace ovel::e2e
