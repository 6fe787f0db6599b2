// Due dates of obligations: how a due instant was arrived at, and the rules
// that turn the model's due words into one.
//
// The ledger keeps the due words unparsed beside the instant, because "by
// end of week" says more than a time stamp; the source says whether the
// sender named the date or it was counted from the message's day. A due
// instant is always a calendar day at 23:59:59.000 UTC.
#pragma once

#include <cstdint>
#include <string_view>

namespace ovel::obligations {

// How a due instant was reached. The order is the numeric code.
enum class DueSource : std::uint8_t {
  Explicit = 0,  // the words named exactly one calendar date
  Relative = 1,  // counted from the message day: today, tomorrow, end of day, a clock time
  Weekday = 2,   // counted from the message day by a weekday name
  MonthEnd = 3,  // the last day of the message day's month
  None = 4,      // no instant
};

// "explicit", "relative", "weekday", "month_end" or "none": the word the
// ledger stores in due_at_source and the JSON the front end reads.
constexpr std::string_view as_str(DueSource source) {
  switch (source) {
    case DueSource::Explicit: return "explicit";
    case DueSource::Relative: return "relative";
    case DueSource::Weekday: return "weekday";
    case DueSource::MonthEnd: return "month_end";
    case DueSource::None: break;
  }
  return "none";
}

}  // namespace ovel::obligations
