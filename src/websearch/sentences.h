// The sentences of the web search, in one place.
#pragma once

#include <string_view>

namespace ovel::websearch::sentence {

inline constexpr std::string_view kNeedsQuery = "a search needs a query";
// The sentences without a {} are returned as they are; the others are format strings, each filled
// with one argument by search or render.
inline constexpr std::string_view kNoKey = "no search key is set";
inline constexpr std::string_view kNoClient = "could not build the search client: {}";
inline constexpr std::string_view kUnreachable = "could not reach the search provider: {}";
inline constexpr std::string_view kKeyRefused = "the search key was refused \u2014 check or replace it";
inline constexpr std::string_view kRateLimited = "the search provider is rate-limiting this key";
// The {} takes the HTTP status, so 500 reads "the search provider returned 500".
inline constexpr std::string_view kReturned = "the search provider returned {}";
inline constexpr std::string_view kUnreadable = "could not read the search results: {}";

inline constexpr std::string_view kNoResults = "No results for \u201c{}\u201d.";
inline constexpr std::string_view kResultsFor = "Results for \u201c{}\u201d:\n";
// The leading line break leaves a blank line after the last hit, whose own text already ends in
// one.
inline constexpr std::string_view kCaution =
    "\nThese are search results, not verified facts. Use fetch_url to read one.";

}  // namespace ovel::websearch::sentence
