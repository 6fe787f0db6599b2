// The grade of a due instant against the time of a read, and the names of the
// two enumerations as the ledger writes them.
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "obligations/due_trust.h"
#include "text/json.h"

namespace ovel::obligations {
namespace {

constexpr std::string_view kNow = "2026-06-30T12:00:00.000Z";

TEST(DueTrust, GradesTheDueInstantAgainstTheReference) {
  struct Case {
    std::optional<std::string_view> due;
    std::string_view reference;
    DueTrust expected;
  };
  const Case cases[] = {
      // 121 days before 2026-06-30T12:00Z is 2026-03-01T12:00Z.
      {"2026-03-01T12:00:00.000Z", kNow, DueTrust::TooOld},
      {"2026-03-01T12:00:01.000Z", kNow, DueTrust::Passed},
      // Half a second short of 121 days: the fraction is dropped, not rounded up.
      {"2026-03-01T12:00:00.500Z", kNow, DueTrust::Passed},
      {"2025-01-01T00:00:00.000Z", kNow, DueTrust::TooOld},
      {kNow, kNow, DueTrust::Ahead},
      {"2026-06-30T12:00:00.001Z", kNow, DueTrust::Ahead},
      {"2026-06-30T11:59:59.999Z", kNow, DueTrust::Passed},
      // Offsets are applied: 13:30+02:00 is 11:30Z, before the reference.
      {"2026-06-30T13:30:00+02:00", kNow, DueTrust::Passed},
      {"2026-06-30T12:00:00-00:30", kNow, DueTrust::Ahead},
      {std::nullopt, kNow, DueTrust::None},
      {"", kNow, DueTrust::None},
      {"next Friday", kNow, DueTrust::None},
      {"2026-02-30T12:00:00.000Z", kNow, DueTrust::None},
      {"2026-06-01T12:00:00.000Z", "not a time", DueTrust::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DueTrust::of(c.due, c.reference), c.expected)
        << c.due.value_or("<absent>") << " against " << c.reference;
  }
}

TEST(DueTrust, NamesAreTheStoredAndJsonWords) {
  text::Json j = text::Json::array();
  for (DueSource s : {DueSource::Explicit, DueSource::Relative, DueSource::Weekday, DueSource::MonthEnd,
                      DueSource::None}) {
    j.push_back(s);
  }
  for (DueTrust t : {DueTrust::None, DueTrust::Ahead, DueTrust::Passed, DueTrust::TooOld}) j.push_back(t);
  EXPECT_EQ(text::dump_json(j),
            R"(["explicit","relative","weekday","month_end","none","none","ahead","passed","too_old"])");
}

}  // namespace
}  // namespace ovel::obligations
