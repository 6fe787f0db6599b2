// The weather lookup: the place from the time zone, then the geocoding and
// forecast requests.
#include "weather/weather.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "hosts/web.h"
#include "net/body_limits.h"
#include "net/client.h"
#include "text/codec.h"
#include "text/time.h"
#include "text/unicode.h"

namespace ovel::weather {

namespace {

// A reply's body read whole and as T; the status is not consulted, so an
// error body fails here or yields nothing.
template <class T>
Result<T> get(const net::Client& client, const std::string& url, std::stop_token stop) {
  // The reply's body is read up to kMaxListBody, and the transport, size and parse failures all
  // come back as a plain message the caller can pass on unchanged.
  auto reply = client.fetch(net::Request::get(url), net::kMaxListBody, stop);
  if (!reply) return fail(reply.error().message);
  auto record = text::read_json<T>(reply->body);
  if (!record) return fail(record.error());
  return std::move(*record);
}

// TZ may hold a rule such as "CET-1CEST" instead of a zone name. When find_zone does not know the
// text the answer is none, so zone_name moves on to its next source. ":Europe/Berlin" is looked up
// and returned as "Europe/Berlin".
std::optional<std::string> named_zone(std::string_view name) {
  if (name.starts_with(':')) name.remove_prefix(1);
  if (name.empty() || text::find_zone(name) == nullptr) return std::nullopt;
  return std::string(name);
}

}  // namespace

text::Json to_json_value(const WeatherReport& r) {
  text::Json j = text::Json::object();
  j["state"] = r.state;
  j["place"] = text::nullable(r.place);
  j["code"] = text::nullable(r.code);
  j["windKph"] = text::nullable(r.wind_kph);
  return j;
}

// Only TZ is checked against the known zones. The link target and the line of /etc/timezone are
// taken as they stand.
std::optional<std::string> zone_name() {
  if (const char* tz = std::getenv("TZ")) {
    if (auto z = named_zone(tz)) return z;
  }
  std::error_code ec;
  // With the error_code overload a plain file in place of the link sets ec instead of throwing,
  // and the search goes on to /etc/timezone.
  const auto target = std::filesystem::read_symlink("/etc/localtime", ec);
  if (!ec) {
    const std::string t = target.string();
    // The 9 is the length of "zoneinfo/". "/usr/share/zoneinfo/Europe/Berlin" gives
    // "Europe/Berlin", and a target with nothing after the marker is passed over.
    if (auto at = t.find("zoneinfo/"); at != std::string::npos && at + 9 < t.size()) return t.substr(at + 9);
  }
  std::ifstream file("/etc/timezone");
  std::string line;
  if (file && std::getline(file, line)) {
    std::string_view name = text::trim(line);
    if (!name.empty()) return std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> city_from_timezone() {
  auto zone = zone_name();
  if (!zone) return std::nullopt;
  // Cutting at the last slash handles names of three parts too: America/Argentina/Buenos_Aires
  // becomes Buenos_Aires here and "Buenos Aires" after the loop.
  std::string city = zone->substr(zone->rfind('/') == std::string::npos ? 0 : zone->rfind('/') + 1);
  for (char& c : city)
    if (c == '_') c = ' ';
  return city;
}

// Wind replaces only the clouds and clear answers: code 3 at 30 km/h gives wind, code 61 at 30
// km/h stays rain. Exactly 25 km/h does not count as windy.
std::string state_of(std::optional<std::int64_t> code, std::optional<double> wind_kph) {
  const bool windy = wind_kph && *wind_kph > 25;
  if (!code) return "clear";
  const std::int64_t c = *code;
  if (c >= 95 && c <= 99) return "storm";
  if ((c >= 71 && c <= 77) || c == 85 || c == 86) return "snow";
  if ((c >= 51 && c <= 67) || (c >= 80 && c <= 82)) return "rain";
  if (c == 2 || c == 3 || (c >= 45 && c <= 48)) return windy ? "wind" : "clouds";
  if (c == 0 || c == 1) return windy ? "wind" : "clear";
  // A code outside the ranges above, such as 10, is clear whatever the wind.
  return "clear";
}

std::string coordinate(double value) {
  // The longest fixed forms of a double run to about 330 characters, near the smallest values, so
  // 400 leaves room.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf, end);
}

Result<WeatherReport> fetch_weather(std::stop_token stop, std::chrono::milliseconds per_request) {
  auto place = city_from_timezone();
  if (!place) return fail("the time zone cannot be read");
  // Both requests share this client but each gets the whole timeout, so a lookup can take up to
  // twice per_request.
  auto client = net::Client::build({.total_timeout = per_request});
  if (!client) return fail(client.error().message);
  const hosts::Web web = hosts::web();

  auto geo = get<GeoResponse>(
      *client, fmt::format("{}/v1/search?name={}&count=1&format=json", web.geocoding, text::percent_encode(*place)),
      stop);
  if (!geo) return fail(geo.error());
  if (geo->results.empty()) return fail("no place of that name");
  // This refers into geo, which must stay alive until the report has copied the name.
  const GeoResult& hit = geo->results.front();

  auto forecast = get<ForecastResponse>(
      *client,
      fmt::format("{}/v1/forecast?latitude={}&longitude={}&current={}", web.forecast, coordinate(hit.latitude),
                  coordinate(hit.longitude), text::percent_encode("weather_code,wind_speed_10m")),
      stop);
  if (!forecast) return fail(forecast.error());
  // The code and the wind may each be absent; the lookup still succeeds, with the place set.
  const CurrentWeather& now = forecast->current;
  return WeatherReport{state_of(now.weather_code, now.wind_speed_10m), hit.name, now.weather_code,
                       now.wind_speed_10m};
}

WeatherReport weather(std::stop_token stop, std::chrono::milliseconds per_request) {
  auto report = fetch_weather(std::move(stop), per_request);
  if (!report) return WeatherReport{};
  return std::move(*report);
}

}  // namespace ovel::weather
