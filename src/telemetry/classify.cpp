// Error classes (see classify.h).
#include "telemetry/classify.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "text/unicode.h"

namespace ovel::telemetry {
namespace {

// Maps a failure's free text to a fixed class name by testing it against an ordered table of
// phrase rules. The text is lower-cased once and the phrases are not, so a phrase added here must
// be in lower case to match.
struct Rule {
  std::string_view cls;
  std::initializer_list<std::string_view> any;  // one of these occurs
  std::string_view also = {};                   // and, when set, this too
};

// In the order they are tried.
const Rule kRules[] = {
    {"not_signed_in", {"not signed in", "sign in", "401"}},
    {"missing_scope", {"scope"}},
    {"model_not_installed", {"ollama does not have", "ollama pull"}},
    {"keychain", {"keychain"}},
    {"unreachable", {"not answering", "cannot reach", "could not reach", "connect"}},
    {"timeout", {"timed out", "did not finish"}},
    {"rate_limited", {"rate"}, "limit"},
    {"not_found", {"no such", "not found", "404"}},
    {"signature", {"signature"}},
};

}  // namespace

std::string_view classify(std::string_view failure) {
  const std::string lower = text::to_lower(failure);
  const auto has = [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; };
  for (const Rule& rule : kRules) {
    // Phrases match as plain substrings, even inside longer words: "generate" contains "rate",
    // which is why that rule also asks for "limit".
    if (std::ranges::any_of(rule.any, has) && (rule.also.empty() || has(rule.also))) return rule.cls;
  }
  return "other";
}

}  // namespace ovel::telemetry
