// Failure texts as error classes: the only form in which a failure reaches
// the facts (as the name of a command_failed or model_failed fact, or the
// outcome of the trace export).
#pragma once

#include <string_view>

namespace ovel::telemetry {

// The class of a failure text, decided by the first rule whose phrase occurs
// in the lower-cased text: not_signed_in ("not signed in", "sign in", "401"),
// missing_scope ("scope"), model_not_installed ("ollama does not have",
// "ollama pull"), keychain ("keychain"), unreachable ("not answering",
// "cannot reach", "could not reach", "connect"), timeout ("timed out", "did
// not finish"), rate_limited (both "rate" and "limit"), not_found ("no such",
// "not found", "404"), signature ("signature"), else other. The order decides:
// "could not reach … 404" is unreachable. The answer is static text.
std::string_view classify(std::string_view failure);

}  // namespace ovel::telemetry
