/*
 * Checks the path from text to instant and back, the conversions to and from Unix counts, and the
 * change between instants and wall time in a named zone. One base instant serves the format,
 * round-trip and Unix tests. The zone tests state their instants as text and go through the same
 * parser and formatters, so a fault there shows up in them too. They also need time zone data on
 * the machine, and the last one changes the TZ variable.
 */
#include "text/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <date/tz.h>

#include "support/temp_home.h"

namespace ovel::text {
namespace {

using namespace std::chrono;

// 2026-03-01T08:30:00Z
constexpr Instant kBase{seconds{1'772'353'800}};

TEST(TimeFormat, WritesEachForm) {
  struct Case {
    nanoseconds after;
    const char *millis, *long_form, *secs;
  };
  // The three forms differ in their fraction: iso_millis writes exactly three digits, iso_seconds
  // none, and iso_long none, three, six or nine, as few as hold the value. So 1us reads ".000",
  // nothing and ".000001".
  const Case cases[] = {
      {0ns, "2026-03-01T08:30:00.000Z", "2026-03-01T08:30:00+00:00", "2026-03-01T08:30:00Z"},
      {120ms, "2026-03-01T08:30:00.120Z", "2026-03-01T08:30:00.120+00:00", "2026-03-01T08:30:00Z"},
      {1us, "2026-03-01T08:30:00.000Z", "2026-03-01T08:30:00.000001+00:00", "2026-03-01T08:30:00Z"},
      {123'456us, "2026-03-01T08:30:00.123Z", "2026-03-01T08:30:00.123456+00:00",
       "2026-03-01T08:30:00Z"},
      // Truncated, never rounded up into the next millisecond or second.
      {999'999'999ns, "2026-03-01T08:30:00.999Z", "2026-03-01T08:30:00.999999999+00:00",
       "2026-03-01T08:30:00Z"},
      {1ns, "2026-03-01T08:30:00.000Z", "2026-03-01T08:30:00.000000001+00:00",
       "2026-03-01T08:30:00Z"},
  };
  for (const auto& c : cases) {
    // The sum must keep nanoseconds, or the 1ns case would be lost before any formatter saw it.
    const Instant t = kBase + c.after;
    EXPECT_EQ(iso_millis(t), c.millis);
    EXPECT_EQ(iso_long(t), c.long_form);
    EXPECT_EQ(iso_seconds(t), c.secs);
  }
}

TEST(TimeFormat, BeforeTheEpochAndAtTheEdges) {
  // Truncation goes toward the past, so text order stays time order.
  EXPECT_EQ(iso_millis(Instant{-1ns}), "1969-12-31T23:59:59.999Z");
  // A negative instant counts its fraction forward from the second below: -1ms is second -1 plus
  // 999 ms.
  EXPECT_EQ(iso_long(Instant{-1ms}), "1969-12-31T23:59:59.999+00:00");
  EXPECT_EQ(iso_millis(Instant{}), "1970-01-01T00:00:00.000Z");
  // The range is that of a signed 64-bit count of nanoseconds, about 9,223,372,036.854 seconds to
  // either side of 1970.
  EXPECT_EQ(iso_millis(Instant::max()), "2262-04-11T23:47:16.854Z");
  // The exact value ends in 43.145224192 seconds, and rounding down keeps .145 where rounding
  // toward zero would give .146. The rounded value lies just below Instant::min(), so it cannot be
  // held in nanoseconds again.
  EXPECT_EQ(iso_millis(Instant::min()), "1677-09-21T00:12:43.145Z");
}

TEST(TimeFormat, DatePartOfAStoredStamp) {
  EXPECT_EQ(date_part("2026-03-31T16:00:00Z"), "2026-03-31");
  // Text shorter than a date comes back whole, with no padding and no error.
  EXPECT_EQ(date_part("2026"), "2026");
  // The "é" fills bytes 9 and 10, so a cut after ten bytes would split it; the whole text is
  // returned instead.
  EXPECT_EQ(date_part("123456789é"), "123456789é");  // byte ten continues a character
}

TEST(ParseRfc3339, AcceptsTheFormsAndConvertsToUtc) {
  struct Case {
    const char* text;
    const char* utc;  // iso_long of the result
  };
  // UTC is the written time minus the offset: 10:30 at +02:00 is 08:30, and 22:00 on 28 February
  // at -10:30 is 08:30 on 1 March. The offset "-00:00" counts as zero.
  const Case cases[] = {
      {"2026-03-01T10:30:00+02:00", "2026-03-01T08:30:00+00:00"},
      {"2026-03-01T08:30:00Z", "2026-03-01T08:30:00+00:00"},
      {"2026-03-01t08:30:00z", "2026-03-01T08:30:00+00:00"},
      {"2026-03-01 08:30:00.5Z", "2026-03-01T08:30:00.500+00:00"},
      {"2026-03-01T08:30:00.123456789Z", "2026-03-01T08:30:00.123456789+00:00"},
      {"2026-03-01T08:30:00.000+00:00", "2026-03-01T08:30:00+00:00"},
      {"2026-03-01T08:30:00-00:00", "2026-03-01T08:30:00+00:00"},
      {"2026-02-28T22:00:00-10:30", "2026-03-01T08:30:00+00:00"},  // across a month end
      {"2026-01-01T00:15:00+05:45", "2025-12-31T18:30:00+00:00"},  // across a year end
      {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00+00:00"},       // leap day
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    // The assertion stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(iso_long(*t), c.utc) << c.text;
  }
  EXPECT_EQ(iso_millis(*parse_rfc3339("2026-03-01T10:30:00+02:00")), "2026-03-01T08:30:00.000Z");
}

TEST(ParseRfc3339, RejectsEverythingElse) {
  // Some of these differ from a valid stamp only by the calendar: 1900 is divisible by 100 but not
  // by 400, so it has no 29 February, while 2000 has one. Others would pass a lenient number
  // reader, such as the sign in ".+1". Second 60 is refused even though leap seconds exist.
  const char* cases[] = {
      "",
      "2026-03-01",
      "2026-03-01T08:30Z",              // no seconds
      "2026-03-01T08:30:00",            // no offset
      "2026-03-01T08:30:00.Z",          // '.' without digits
      "2026-03-01T08:30:00.1234567891Z",  // ten fractional digits
      "2026-03-01X08:30:00Z",
      "2026-3-01T08:30:00Z",
      "26-03-01T08:30:00Z",
      "2026-03-01T08:30:00+0200",
      "2026-03-01T08:30:00+02",
      "2026-03-01T08:30:00+24:00",
      "2026-03-01T08:30:00+02:60",
      "2026-03-01T08:30:00Z ",          // trailing text
      " 2026-03-01T08:30:00Z",
      "2026-03-01T08:30:00ZZ",
      "2026-02-29T08:30:00Z",           // not a leap year
      "1900-02-29T08:30:00Z",
      "2026-04-31T08:30:00Z",
      "2026-13-01T08:30:00Z",
      "2026-00-10T08:30:00Z",
      "2026-03-00T08:30:00Z",
      "2026-03-01T24:00:00Z",
      "2026-03-01T08:60:00Z",
      "2026-03-01T08:30:60Z",
      "2026-03-01T08:30:00.+1Z",
      "9999-12-31T23:59:59Z",           // past what an instant can hold
      "1000-01-01T00:00:00Z",
      "2026-03-01T08:30:00\xef\xbc\xba",  // a full-width Z
  };
  for (const char* c : cases) EXPECT_EQ(parse_rfc3339(c), std::nullopt) << c;
}

TEST(ParseRfc3339, SaysWhyATextIsRefused) {
  struct Case {
    const char *text, *reason;
  };
  // Byte positions count from zero: "2026-03-01T08:30" is 16 bytes long, so the missing ":"
  // belongs at byte 16. "found the end" is added only where the text has run out. In the last case
  // each field is valid by itself and only the resulting instant does not fit.
  const Case cases[] = {
      {"", "expected a digit at byte 0, found the end"},
      {"2026-03-01T08:30", "expected ':' at byte 16, found the end"},
      {"2026/03/01T08:30:00Z", "expected '-' at byte 4"},
      {"2026-03-01_08:30:00Z", "expected 'T' or a space at byte 10"},
      {"2026-03-01T08:30:00", "expected 'Z' or an offset at byte 19, found the end"},
      {"2026-03-01T08:30:00.Z", "expected a digit at byte 20"},
      {"2026-03-01T08:30:00.1234567890Z", "more than 9 fractional digits"},
      {"2026-03-01T08:30:00+2:00", "expected a digit at byte 21"},
      {"2026-03-01T08:30:00Z trailing", "unexpected text at byte 20"},
      {"2026-03-01T08:30:00+24:00", "offset out of range"},
      {"2026-13-01T08:30:00Z", "month out of range"},
      {"2026-02-29T08:30:00Z", "day out of range"},
      {"2026-03-01T24:00:00Z", "hour out of range"},
      {"2026-03-01T08:60:00Z", "minute out of range"},
      {"2026-03-01T08:30:60Z", "second out of range"},
      {"9999-12-31T23:59:59Z", "instant out of range"},
  };
  for (const auto& c : cases) {
    auto t = read_rfc3339(c.text);
    // The reason may be read only when there is no value, so a text that parses must end the test
    // here.
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error(), c.reason) << c.text;
  }
  EXPECT_EQ(read_rfc3339("2026-03-01T10:30:00+02:00").value(), kBase);
}

TEST(ParseRfc3339, ReadsBackWhatTheFormattersWrite) {
  // The set covers no fraction, milliseconds, full nanoseconds and a time before 1970. Only
  // iso_long keeps every digit; the shorter forms read back as the instant rounded down, so -1ms
  // returns from iso_seconds as -1s.
  for (Instant t : {kBase, kBase + 7ms, kBase + 123'456'789ns, Instant{-1ms}}) {
    EXPECT_EQ(parse_rfc3339(iso_long(t)), t);
    EXPECT_EQ(parse_rfc3339(iso_millis(t)), floor<milliseconds>(t));
    EXPECT_EQ(parse_rfc3339(iso_seconds(t)), floor<seconds>(t));
  }
}

TEST(UnixTime, ConvertsBothWays) {
  // The 999us are dropped, not rounded up to a 121st millisecond.
  EXPECT_EQ(unix_millis(kBase + 120ms + 999us), 1'772'353'800'120);
  EXPECT_EQ(from_unix_millis(1'772'353'800'120), kBase + 120ms);
  EXPECT_EQ(from_unix_seconds(1'772'353'800), kBase);
  // Rounding goes down here as well: -1ns belongs to millisecond -1, where rounding toward zero
  // would give 0.
  EXPECT_EQ(unix_millis(Instant{-1ns}), -1);
  EXPECT_EQ(from_unix_millis(-1), Instant{-1ms});
  EXPECT_EQ(from_unix_millis(-1'001), Instant{-1'001ms});
  // Far beyond the span of an Instant, values pin to its ends rather than wrap.
  EXPECT_EQ(from_unix_millis(INT64_MAX), Instant::max());
  // Multiplying such a count by a million to reach nanoseconds does not fit in 64 bits, so the
  // limit has to be checked before the conversion.
  EXPECT_EQ(from_unix_millis(INT64_MIN), Instant::min());
  EXPECT_EQ(from_unix_seconds(INT64_MAX), Instant::max());
}

// Turns a failed lookup into an exception that carries the zone name, so a machine without the
// zone reports which one is missing instead of dereferencing null.
const date::time_zone& zone(const char* name) {
  const auto* z = find_zone(name);
  if (z == nullptr) throw std::runtime_error(std::string("no zone ") + name);
  return *z;
}

TEST(LocalTime, ConvertsAnInstantToWallTime) {
  struct Case {
    const char* zone;
    const char* utc;
    int year, month, day, hour, minute, second, weekday;
    seconds offset;
  };
  // Weekdays count from Sunday as 0: 1 March 2026 is a Sunday, and 28 February in New York a
  // Saturday, 6. Offsets are positive east of Greenwich. Paris appears in winter and in summer,
  // and Kolkata has an offset that is not a whole hour and crosses into a new year.
  const Case cases[] = {
      {"Europe/Paris", "2026-03-01T08:30:00Z", 2026, 3, 1, 9, 30, 0, 0, 1h},
      {"Europe/Paris", "2026-07-01T08:30:05Z", 2026, 7, 1, 10, 30, 5, 3, 2h},
      {"America/New_York", "2026-03-01T03:00:00Z", 2026, 2, 28, 22, 0, 0, 6, -5h},
      {"Asia/Kolkata", "2025-12-31T18:30:00Z", 2026, 1, 1, 0, 0, 0, 4, 5h + 30min},
      {"UTC", "2026-03-01T08:30:00Z", 2026, 3, 1, 8, 30, 0, 0, 0s},
  };
  for (const auto& c : cases) {
    const LocalTime l = to_local(*parse_rfc3339(c.utc), zone(c.zone));
    EXPECT_EQ(l.year, c.year) << c.zone << " " << c.utc;
    EXPECT_EQ(l.month, c.month) << c.zone << " " << c.utc;
    EXPECT_EQ(l.day, c.day) << c.zone << " " << c.utc;
    EXPECT_EQ(l.hour, c.hour) << c.zone << " " << c.utc;
    EXPECT_EQ(l.minute, c.minute) << c.zone << " " << c.utc;
    EXPECT_EQ(l.second, c.second) << c.zone << " " << c.utc;
    EXPECT_EQ(l.weekday, c.weekday) << c.zone << " " << c.utc;
    EXPECT_EQ(l.offset, c.offset) << c.zone << " " << c.utc;
  }
}

TEST(LocalTime, FromWallTimeAcrossDaylightSavingChanges) {
  struct Case {
    const char* zone;
    int year, month, day, hour, minute;
    const char* utc;
  };
  // Both daylight saving rules amount to using the offset in force before the change. In March
  // 02:30 at +01:00 is 01:30Z; in October 02:30 at +02:00 is 00:30Z, and the later reading would
  // be 01:30Z. Carrying works downward too: day 0 of March is 28 February, and month 0 of 2026 is
  // December 2025.
  const Case cases[] = {
      {"Europe/Paris", 2026, 3, 1, 9, 30, "2026-03-01T08:30:00Z"},
      // 2026-03-29 02:00 -> 03:00 in Paris: a skipped time lands past the gap.
      {"Europe/Paris", 2026, 3, 29, 2, 30, "2026-03-29T01:30:00Z"},  // 03:30 CEST
      {"Europe/Paris", 2026, 3, 29, 3, 0, "2026-03-29T01:00:00Z"},
      // 2026-10-25 03:00 -> 02:00: 02:30 happens twice; the earlier one wins.
      {"Europe/Paris", 2026, 10, 25, 2, 30, "2026-10-25T00:30:00Z"},  // 02:30 CEST
      {"Europe/Paris", 2026, 10, 25, 3, 0, "2026-10-25T02:00:00Z"},
      {"America/New_York", 2026, 3, 8, 2, 15, "2026-03-08T07:15:00Z"},  // 03:15 EDT
      {"America/New_York", 2026, 11, 1, 1, 30, "2026-11-01T05:30:00Z"},  // 01:30 EDT
      // Fields out of range carry over.
      {"UTC", 2026, 3, 0, 12, 0, "2026-02-28T12:00:00Z"},
      {"UTC", 2026, 13, 1, 0, 0, "2027-01-01T00:00:00Z"},
      {"UTC", 2026, 0, 1, 0, 0, "2025-12-01T00:00:00Z"},
      {"UTC", 2026, 1, 1, 24, 0, "2026-01-02T00:00:00Z"},
  };
  for (const auto& c : cases) {
    const Instant t = from_local(c.year, c.month, c.day, c.hour, c.minute, 0, zone(c.zone));
    // Comparing as text lets a failure show two readable times instead of raw counts.
    EXPECT_EQ(iso_seconds(t), c.utc) << c.zone << " " << c.month << "/" << c.day << " " << c.hour
                                     << ":" << c.minute;
  }
}

TEST(Zones, FindsByNameAndReadsTheSystemZone) {
  EXPECT_NE(find_zone("Europe/Paris"), nullptr);
  EXPECT_EQ(find_zone("Not/AZone"), nullptr);
  EXPECT_EQ(find_zone(""), nullptr);

  // Each test case runs in a process of its own, so TZ can be changed here.
  testkit::TempDir dir;
  std::filesystem::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", dir / "localtime");
  std::filesystem::create_symlink(dir / "localtime", dir / "link-to-link");
  // A relative target is resolved from the directory that holds the link, so it is computed from
  // dir and not from the working directory.
  std::filesystem::create_symlink(
      std::filesystem::relative("/usr/share/zoneinfo/Europe/Paris", dir.path()), dir / "relative");
  testkit::write_file(dir / "plain", "not a zone");

  struct Case {
    std::string tz;
    std::string expected;
  };
  // A leading colon is ignored, and links are followed to the zone file that gives the name. An
  // unknown name or a file that is no zone falls back to Etc/UTC without an error.
  const Case cases[] = {
      {"Asia/Tokyo", "Asia/Tokyo"},
      {":Europe/Paris", "Europe/Paris"},
      {"/usr/share/zoneinfo/America/New_York", "America/New_York"},
      {":" + (dir / "localtime").string(), "Asia/Tokyo"},
      {(dir / "link-to-link").string(), "Asia/Tokyo"},
      {(dir / "relative").string(), "Europe/Paris"},
      {"Nowhere/Special", "Etc/UTC"},
      {(dir / "plain").string(), "Etc/UTC"},
  };
  testkit::EnvGuard env;
  for (const auto& c : cases) {
    env.set("TZ", c.tz);
    // The answer has to follow each change of TZ; a zone cached on the first call would already
    // fail the second case.
    EXPECT_EQ(system_zone().name(), c.expected) << c.tz;
  }
  // The loop leaves TZ naming the plain file, which would decide the answer, so it has to go
  // before the machine's setting can be read.
  env.unset("TZ");
  // Without TZ the machine's own setting is read; whatever it is, it is a zone.
  EXPECT_FALSE(system_zone().name().empty());
}

}  // namespace
}  // namespace ovel::text
