// The weather where the founder is, in one word, for the window.
//
// The place is the last part of the machine's time-zone name (Europe/Berlin
// gives Berlin); the geocoding API turns it into coordinates and the
// forecast API gives the current weather code and wind there. Nothing is
// cached and nothing is logged: each lookup builds its own client, sends two
// plain requests one after the other (10 s each at most) and keeps nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "text/json.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::weather {

// What the window is told. `place` is null exactly when the lookup failed.
struct WeatherReport {
  std::string state = "clear";  // clear, clouds, rain, snow, storm or wind
  std::optional<std::string> place;
  std::optional<std::int64_t> code;
  std::optional<double> wind_kph;

  friend bool operator==(const WeatherReport&, const WeatherReport&) = default;
};

// {"state","place","code","windKph"} in that order, absent values as null.
text::Json to_json_value(const WeatherReport& r);

// The replies' records; members not listed are ignored.
struct GeoResult {
  std::string name;
  double latitude = 0;
  double longitude = 0;
};
struct GeoResponse {
  std::vector<GeoResult> results;
};
struct CurrentWeather {
  std::optional<std::int64_t> weather_code;
  std::optional<double> wind_speed_10m;
};
struct ForecastResponse {
  CurrentWeather current;
};

constexpr auto json_shape(text::Tag<GeoResult>) {
  using R = GeoResult;
  return text::shape<R>("GeoResult", text::member("name", &R::name), text::member("latitude", &R::latitude),
                        text::member("longitude", &R::longitude))
      .reading_only();
}
constexpr auto json_shape(text::Tag<GeoResponse>) {
  using R = GeoResponse;
  return text::shape<R>("GeoResponse", text::member("results", &R::results).or_default()).reading_only();
}
constexpr auto json_shape(text::Tag<CurrentWeather>) {
  using R = CurrentWeather;
  return text::shape<R>("CurrentWeather", text::member("weather_code", &R::weather_code),
                        text::member("wind_speed_10m", &R::wind_speed_10m))
      .reading_only();
}
constexpr auto json_shape(text::Tag<ForecastResponse>) {
  using R = ForecastResponse;
  return text::shape<R>("ForecastResponse", text::member("current", &R::current)).reading_only();
}

// The machine's IANA time-zone name: $TZ when it names a zone (a leading ':'
// dropped), else /etc/localtime's link target after "zoneinfo/", else the
// first line of /etc/timezone; none when none of them gives a name.
std::optional<std::string> zone_name();

// The place the time zone names: the part after its last '/', underscores
// as spaces (America/New_York gives New York, UTC stays UTC); none without a
// time zone.
std::optional<std::string> city_from_timezone();

// The one word for a weather code and wind speed (km/h): storm, snow, rain,
// clouds or clear, with wind above 25 km/h turning clouds and clear into
// wind; no code is clear.
std::string state_of(std::optional<std::int64_t> code, std::optional<double> wind_kph);

// A coordinate as the forecast query writes it: the shortest decimal that
// reads back to the same number, never in exponent form, a whole number
// without a point (52.0 gives "52", -0.5 gives "-0.5").
std::string coordinate(double value);

// Each request's bound: the whole exchange, from sending to the body's end.
inline constexpr std::chrono::milliseconds kPerRequest{10'000};

// The lookup; the first step that fails ends it with the reason. Tests pass
// a shorter bound.
[[nodiscard]] Result<WeatherReport> fetch_weather(std::stop_token stop = {},
                                                  std::chrono::milliseconds per_request = kPerRequest);

// fetch_weather, any failure turned into the report {clear, null, null,
// null}. Never fails.
WeatherReport weather(std::stop_token stop = {}, std::chrono::milliseconds per_request = kPerRequest);

}  // namespace ovel::weather
