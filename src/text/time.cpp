#include "text/time.h"

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "text/unicode.h"

namespace ovel::text {

namespace {

using std::chrono::days;
using std::chrono::duration_cast;
using std::chrono::floor;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// An Instant spans about 1677-09-21 to 2262-04-11; whole seconds beyond that
// cannot be converted without overflowing, so conversions saturate instead.
constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
constexpr std::int64_t kMinSeconds = -kMaxSeconds;

Instant saturated(std::int64_t secs, std::int64_t nanos = 0) {
  if (secs > kMaxSeconds) return Instant::max();
  if (secs < kMinSeconds) return Instant::min();
  return Instant{seconds{secs} + nanoseconds{nanos}};
}

struct Civil {
  int year;
  unsigned month, day;
  std::int64_t hour, minute, second;  // time of day
};

Civil civil(std::chrono::sys_seconds s) {
  const auto d = floor<days>(s);
  const date::year_month_day ymd{d};
  const auto tod = s - d;
  const auto secs = tod.count();
  return {static_cast<int>(ymd.year()),
          static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day()),
          secs / 3600,
          secs / 60 % 60,
          secs % 60};
}

// "YYYY-MM-DDThh:mm:ss", the common head of every form we write.
std::string head(std::chrono::sys_seconds s) {
  const Civil c = civil(s);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

// Days since 1970-01-01, widened before anyone multiplies it.
std::int64_t day_number(const date::year_month_day& ymd) {
  return static_cast<std::int64_t>(date::sys_days{ymd}.time_since_epoch().count());
}

const date::time_zone* locate(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// "/usr/share/zoneinfo/Europe/Paris" -> "Europe/Paris"; other text unchanged.
std::string_view zone_name_of_path(std::string_view path) {
  constexpr std::string_view marker = "zoneinfo/";
  if (auto pos = path.rfind(marker); pos != std::string_view::npos) {
    auto name = path.substr(pos + marker.size());
    // Debian also ships the "posix/" and "right/" copies of every zone.
    for (std::string_view prefix : {"posix/", "right/"})
      if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
    return name;
  }
  return path;
}

// The zone a zone file stands for, named by where it lies under
// ".../zoneinfo/", following symbolic links (/etc/localtime is one, and
// TZ=:/etc/localtime is a common setting) for a few hops.
const date::time_zone* zone_of_file(std::string path) {
  for (int hop = 0; hop < 8; ++hop) {
    if (path.find("zoneinfo/") != std::string::npos)
      if (const auto* zone = locate(zone_name_of_path(path))) return zone;
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return nullptr;
    if (target.is_relative()) target = std::filesystem::path(path).parent_path() / target;
    path = target.lexically_normal().string();
  }
  return nullptr;
}

}  // namespace

std::string iso_millis(Instant t) { return iso_millis(floor<milliseconds>(t)); }

std::string iso_millis(std::chrono::sys_time<milliseconds> ms) {
  const auto s = floor<seconds>(ms);
  return fmt::format("{}.{:03}Z", head(s), (ms - s).count());
}

std::string iso_long(Instant t) {
  const auto s = floor<seconds>(t);
  const auto ns = (t - s).count();
  if (ns == 0) return head(s) + "+00:00";
  if (ns % 1'000'000 == 0) return fmt::format("{}.{:03}+00:00", head(s), ns / 1'000'000);
  if (ns % 1'000 == 0) return fmt::format("{}.{:06}+00:00", head(s), ns / 1'000);
  return fmt::format("{}.{:09}+00:00", head(s), ns);
}

std::string iso_seconds(Instant t) { return head(floor<seconds>(t)) + "Z"; }

namespace {

// Reads RFC 3339 left to right; each step names what it wanted where it
// stopped, for callers that report why a stamp was refused.
class Rfc3339Reader {
 public:
  explicit Rfc3339Reader(std::string_view s) : s_(s) {}

  Result<Instant> read() {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!number(4, year) || !literal("-") || !number(2, month) || !literal("-") ||
        !number(2, day) || !literal("Tt ", "'T' or a space") || !number(2, hour) || !literal(":") ||
        !number(2, minute) || !literal(":") || !number(2, second))
      return fail(error_);

    std::int64_t nanos = 0;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      int n = 0;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
        if (++n > 9) return fail("more than 9 fractional digits");
        nanos = nanos * 10 + (s_[pos_++] - '0');
      }
      if (n == 0) return fail(expected("a digit"));
      for (; n < 9; ++n) nanos *= 10;
    }

    std::int64_t offset = 0;  // seconds east of UTC
    if (pos_ < s_.size() && (s_[pos_] == 'Z' || s_[pos_] == 'z')) {
      ++pos_;
    } else if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) {
      const int sign = s_[pos_++] == '-' ? -1 : 1;
      int oh = 0, om = 0;
      if (!number(2, oh) || !literal(":") || !number(2, om)) return fail(error_);
      if (oh > 23 || om > 59) return fail("offset out of range");
      offset = sign * (oh * 3600 + om * 60);
    } else {
      return fail(expected("'Z' or an offset"));
    }
    if (pos_ != s_.size()) return fail(fmt::format("unexpected text at byte {}", pos_));

    if (month < 1 || month > 12) return fail("month out of range");
    const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(day)}};
    if (!ymd.ok()) return fail("day out of range");
    if (hour > 23) return fail("hour out of range");
    if (minute > 59) return fail("minute out of range");
    // A leap second (":60") has no place on this time line.
    if (second > 59) return fail("second out of range");

    const std::int64_t secs =
        day_number(ymd) * 86'400 + hour * 3600 + minute * 60 + second - offset;
    // Beyond the span an Instant holds the answer would be a clamped, wrong instant.
    if (secs < kMinSeconds || secs > kMaxSeconds) return fail("instant out of range");
    return saturated(secs, nanos);
  }

 private:
  std::string expected(std::string_view what) const {
    if (pos_ >= s_.size()) return fmt::format("expected {} at byte {}, found the end", what, pos_);
    return fmt::format("expected {} at byte {}", what, pos_);
  }

  bool number(std::size_t n, int& out) {
    for (std::size_t i = 0; i < n; ++i) {
      if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') {
        error_ = expected("a digit");
        return false;
      }
      out = (i == 0 ? 0 : out * 10) + (s_[pos_++] - '0');
    }
    return true;
  }

  bool literal(std::string_view chars, std::string_view name = {}) {
    if (pos_ < s_.size() && chars.find(s_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    error_ = expected(name.empty() ? fmt::format("'{}'", chars) : std::string(name));
    return false;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

Result<Instant> read_rfc3339(std::string_view s) { return Rfc3339Reader(s).read(); }

std::optional<Instant> parse_rfc3339(std::string_view s) {
  auto t = read_rfc3339(s);
  if (!t) return std::nullopt;
  return *t;
}

std::string_view date_part(std::string_view stamp) {
  if (stamp.size() > 10 && starts_character(stamp, 10)) return stamp.substr(0, 10);
  return stamp;
}

std::int64_t unix_millis(Instant t) { return floor<milliseconds>(t).time_since_epoch().count(); }

Instant from_unix_millis(std::int64_t ms) {
  const std::int64_t secs = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
  if (secs > kMaxSeconds || secs < kMinSeconds) return saturated(secs);
  return saturated(secs, (ms - secs * 1000) * 1'000'000);
}

Instant from_unix_seconds(std::int64_t s) { return saturated(s); }

LocalTime to_local(Instant t, const date::time_zone& zone) {
  const auto s = floor<seconds>(t);
  const auto info = zone.get_info(s);
  const auto local = s + info.offset;
  const Civil c = civil(local);
  LocalTime out;
  out.year = c.year;
  out.month = static_cast<int>(c.month);
  out.day = static_cast<int>(c.day);
  out.hour = static_cast<int>(c.hour);
  out.minute = static_cast<int>(c.minute);
  out.second = static_cast<int>(c.second);
  out.weekday = static_cast<int>(date::weekday{floor<days>(local)}.c_encoding());
  out.offset = info.offset;
  return out;
}

Instant from_local(int year, int month, int day, int hour, int minute, int second,
                   const date::time_zone& zone) {
  // Fields out of range carry over as mktime does ("March 0" is the last of
  // February), so callers can add days or months to a field directly.
  std::int64_t y = year;
  std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
  y += m0 >= 0 ? m0 / 12 : (m0 - 11) / 12;
  m0 -= (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12) * 12;
  // Far outside the zone data's years the instant saturates anyway.
  if (y < -30000) y = -30000;
  if (y > 30000) y = 30000;
  const date::year_month_day first{date::year{static_cast<int>(y)},
                                   date::month{static_cast<unsigned>(m0 + 1)}, date::day{1}};
  const std::int64_t local_secs =
      day_number(first) * 86'400 + (static_cast<std::int64_t>(day) - 1) * 86'400 +
      static_cast<std::int64_t>(hour) * 3600 + static_cast<std::int64_t>(minute) * 60 + second;
  if (local_secs < kMinSeconds || local_secs > kMaxSeconds) return saturated(local_secs);

  // For a wall time in a spring-forward gap, the offset in force before the
  // gap lands past it (02:30 in a 02:00 -> 03:00 jump reads as 03:30); for
  // one repeated by a fall-back, it gives the earlier of the two instants.
  const date::local_seconds local{seconds{local_secs}};
  const auto info = zone.get_info(local);
  return saturated(local_secs - info.first.offset.count());
}

const date::time_zone& system_zone() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string_view name = tz;
    if (name.starts_with(':')) name.remove_prefix(1);
    if (const auto* zone = name.starts_with('/') ? zone_of_file(std::string(name)) : locate(name))
      return *zone;
    // A TZ naming no known zone reads as UTC, as the C library reads it.
  } else {
    if (const auto* zone = zone_of_file("/etc/localtime")) return *zone;
    // A copied /etc/localtime carries no name; Debian also writes it down.
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line)) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
      if (const auto* zone = locate(line)) return *zone;
    }
  }
  if (const auto* zone = locate("Etc/UTC")) return *zone;
  return *date::locate_zone("UTC");
}

const date::time_zone* find_zone(std::string_view name) { return locate(name); }

}  // namespace ovel::text
