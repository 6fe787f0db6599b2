// Test-mail subjects.
#include "noise/simulated.h"

#include <array>

#include "text/unicode.h"

namespace ovel::noise {
namespace {

// Decides from the front of a subject alone whether it is test mail: simulated() peels thread
// prefixes and bracketed tags off a view of the text until a tag matches the first table or
// something else stands in front. Both tables must stay in lower case, since only the subject's
// side is folded before the comparison.
constexpr std::array<std::string_view, 6> kTestTags = {"test",      "sandbox",   "testmode",
                                                       "test mode", "simulated", "simulation"};

constexpr std::array<std::string_view, 6> kThreadPrefixes = {
    "re:", "fw:", "fwd:", "aw:", "tr:", "rv:"};

bool starts_with_ascii_nocase(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool simulated(std::string_view subject) {
  std::string_view rest = text::trim(subject);
  // Each turn consumes a bracketed tag or a prefix, so the loop ends.
  while (!rest.empty()) {
    if (rest.front() == '[') {
      const std::size_t close = rest.find(']', 1);
      if (close == std::string_view::npos) return false;
      // In "Re: [ Sandbox ] Order #12" the prefix goes on the first turn; the second cuts the tag
      // to "sandbox", which matches.
      const std::string tag = text::to_lower_ascii(text::trim(rest.substr(1, close - 1)));
      for (std::string_view test_tag : kTestTags) {
        if (tag == test_tag) return true;
      }
      rest = text::trim_start(rest.substr(close + 1));
      continue;
    }
    bool skipped = false;
    for (std::string_view prefix : kThreadPrefixes) {
      if (starts_with_ascii_nocase(rest, prefix)) {
        rest = text::trim_start(rest.substr(prefix.size()));
        skipped = true;
        break;
      }
    }
    // Ordinary text ends the search, so "Order [test]" is not test mail.
    if (!skipped) return false;
  }
  return false;
}

}  // namespace ovel::noise
