// How completely the morning brief could read each of its four sources: the
// owed list of the ledger, the mail, the calendar and the task list. The
// brief may say that a source holds nothing only when its reading is
// complete; the record travels with the brief (stored with it, and inside the
// cloud's brief), so its JSON form is fixed: keys in the order below, no
// white space, `reason` and `as_of` left out when absent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "coverage/sentences.h"
#include "text/json_record.h"

namespace ovel::coverage {

// How far one source was read, in this order; the JSON form is the name.
enum class Reading : std::uint8_t {
  complete,     // read in full and recently: the only reading that supports "nothing there"
  partial,      // read, but not all of it
  stale,        // read, but not recently enough
  unavailable,  // the attempt to read it failed
  not_checked,  // not read at all
};

constexpr std::array<std::string_view, 5> json_variant_names(text::Tag<Reading>) {
  return {"complete", "partial", "stale", "unavailable", "not_checked"};
}

// What is known of one source.
struct SourceCoverage {
  Reading reading = Reading::not_checked;
  std::uint64_t items = 0;            // how many items of the source the brief took
  std::optional<std::string> reason;  // why the reading is not complete, quoted to the model
  std::optional<std::string> as_of;   // the time the reading rests on, as stored

  // Not read at all, or the attempt failed, for the reason given; items 0, no as_of.
  static SourceCoverage not_checked(std::string why) { return {Reading::not_checked, 0, std::move(why), {}}; }
  static SourceCoverage unavailable(std::string why) { return {Reading::unavailable, 0, std::move(why), {}}; }

  friend bool operator==(const SourceCoverage&, const SourceCoverage&) = default;
};

constexpr auto json_shape(text::Tag<SourceCoverage>) {
  using S = SourceCoverage;
  return text::shape<S>("SourceCoverage",                              //
                        text::member("reading", &S::reading),           //
                        text::member("items", &S::items),               //
                        text::member("reason", &S::reason).if_present(),  //
                        text::member("as_of", &S::as_of).if_present());
}

// One entry per source the brief draws on; all four are required.
struct BriefCoverage {
  SourceCoverage owed;
  SourceCoverage mail;
  SourceCoverage calendar;
  SourceCoverage tasks;

  // Where the brief pass starts: every source "not_checked" for "not read".
  static BriefCoverage unread() {
    const auto none = SourceCoverage::not_checked(std::string(sentence::kNotRead));
    return {none, none, none, none};
  }

  friend bool operator==(const BriefCoverage&, const BriefCoverage&) = default;
};

constexpr auto json_shape(text::Tag<BriefCoverage>) {
  using B = BriefCoverage;
  return text::shape<B>("BriefCoverage",                   //
                        text::member("owed", &B::owed),     //
                        text::member("mail", &B::mail),     //
                        text::member("calendar", &B::calendar),  //
                        text::member("tasks", &B::tasks));
}

}  // namespace ovel::coverage
