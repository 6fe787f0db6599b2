// The weather lookup against a loopback stand-in of both weather APIs: the
// place from the time zone, the two requests, the one word, and the
// neutral report for every failure.
#include "weather/weather.h"

#include <chrono>

#include <gtest/gtest.h>

#include "hosts/web.h"
#include "support/http_fake.h"
#include "support/temp_home.h"

namespace ovel::weather {
namespace {

using namespace std::chrono_literals;
using testkit::CannedReply;

// Compared as a whole, so a failed lookup may not keep a place, a code or a wind speed it had
// already found.
const WeatherReport kFallback{"clear", std::nullopt, std::nullopt, std::nullopt};

CannedReply json(std::string body) { return {.body = std::move(body), .content_type = "application/json"}; }

class Weather : public ::testing::Test {
 protected:
  // The defaults describe a lookup that succeeds, so a test replaces only the answer it wants to
  // spoil.
  void SetUp() override {
    env_.set("TZ", "Pacific/Port_Moresby");
    // Every host points to the same fake; the request path alone tells the place search from the
    // forecast.
    ASSERT_TRUE(hosts::set_web_override(hosts::Web{fake_.base_url(), fake_.base_url(), fake_.base_url(), {}}));
    geo(R"({"results":[{"name":"Port Moresby","latitude":52.0,"longitude":-0.5,"country":"PG"}]})");
    now(R"({"current":{"weather_code":3,"wind_speed_10m":30}})");
  }
  // The override would otherwise outlast fake_, which goes away with the fixture, and later
  // lookups would be sent to a server that is gone.
  void TearDown() override { ASSERT_TRUE(hosts::set_web_override(std::nullopt)); }

  void geo(std::string body) { fake_.reply("GET", "/v1/search", json(std::move(body))); }
  void now(std::string body) { fake_.reply("GET", "/v1/forecast", json(std::move(body))); }

  testkit::EnvGuard env_;
  testkit::HttpFake fake_;
};

TEST_F(Weather, ThePlaceOfTheTimeZoneIsLookedUpThenItsWeather) {
  EXPECT_EQ(weather(), (WeatherReport{"wind", "Port Moresby", 3, 30.0}));
  // Taken before weather() is called again below, which would add further requests to the count.
  const auto sent = fake_.requests();
  ASSERT_EQ(sent.size(), 2u);
  // The city comes from TZ: "Port_Moresby" loses its underscore, and the space is then
  // percent-encoded.
  EXPECT_EQ(sent[0].target, "/v1/search?name=Port%20Moresby&count=1&format=json");
  EXPECT_EQ(sent[1].target, "/v1/forecast?latitude=52&longitude=-0.5&current=weather_code%2Cwind_speed_10m");
  // The wind arrives as the integer 30 but is written as 30.0, since the report holds a double.
  EXPECT_EQ(text::dump_json(to_json_value(weather())), R"({"state":"wind","place":"Port Moresby","code":3,"windKph":30.0})");
  EXPECT_EQ(text::dump_json(to_json_value(kFallback)), R"({"state":"clear","place":null,"code":null,"windKph":null})");
}

TEST_F(Weather, EveryFailureIsTheNeutralReport) {
  // No results key, an empty list, a place without a latitude, and text that is not JSON.
  const char* geos[] = {R"({})", R"({"results":[]})", R"({"results":[{"name":"X","longitude":1}]})", "not json"};
  for (const char* body : geos) {
    geo(body);
    EXPECT_EQ(weather(), kFallback) << body;
  }
  geo(R"({"results":[{"name":"X","latitude":1,"longitude":2}]})");
  now(R"({"hourly":{}})");
  // The place was found this time, yet without `current` the report drops it too.
  EXPECT_EQ(weather(), kFallback);
  now(R"({"current":{"wind_speed_10m":12.5}})");
  // A missing code alone is no failure: the place and the wind are kept and only the state falls
  // back to clear.
  EXPECT_EQ(weather(), (WeatherReport{"clear", "X", std::nullopt, 12.5}));

  fake_.hang("GET", "/v1/forecast");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(weather({}, 300ms), kFallback);
  // The bound is far above the 300 ms limit so that a slow machine does not fail the test, yet a
  // lookup that ignored its limit would.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// For code 3, wind takes over above 25: 25 is still clouds, while code 0 with 26 is wind. Rain and
// snow keep their state however hard it blows, and a missing or unknown code such as 10 stays
// clear even at 40.
TEST(WeatherWords, CodesAndWind) {
  struct Case {
    std::optional<std::int64_t> code;
    std::optional<double> wind;
    std::string state;
  } cases[] = {
      {3, 30, "wind"},    {3, 25, "clouds"},  {3, std::nullopt, "clouds"}, {0, 26, "wind"},   {1, 5, "clear"},
      {61, 40, "rain"},   {80, 0, "rain"},    {96, 0, "storm"},            {85, 0, "snow"},   {71, 50, "snow"},
      {45, 40, "wind"},   {78, 0, "clear"},   {10, 40, "clear"},           {-1, 40, "clear"}, {std::nullopt, 90, "clear"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(state_of(c.code, c.wind), c.state) << c.code.value_or(-99) << " " << c.wind.value_or(-1);
}

TEST(WeatherWords, CoordinatesAndCities) {
  // Coordinates go into the URL in their shortest plain form: no trailing ".0", and no exponent
  // even for 1e-7.
  EXPECT_EQ(coordinate(52.0), "52");
  EXPECT_EQ(coordinate(-0.5), "-0.5");
  EXPECT_EQ(coordinate(0.1), "0.1");
  EXPECT_EQ(coordinate(1e-7), "0.0000001");
  EXPECT_EQ(coordinate(-33.8688), "-33.8688");

  testkit::EnvGuard env;
  struct Case {
    const char* tz;
    // A leading colon is dropped, the part after the last slash is taken, and underscores become
    // spaces while hyphens stay. A name without a slash is used whole.
    const char* city;
  } cases[] = {
      {"America/New_York", "New York"},
      {":America/Argentina/Buenos_Aires", "Buenos Aires"},
      {"America/Port-au-Prince", "Port-au-Prince"},
      {"UTC", "UTC"},
  };
  for (const Case& c : cases) {
    env.set("TZ", c.tz);
    EXPECT_EQ(city_from_timezone(), c.city) << c.tz;
  }
}

}  // namespace
}  // namespace ovel::weather
