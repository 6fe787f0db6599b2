// The fixed patterns of the obligation rules, each written exactly as the rule
// that uses it quotes it, compiled on first use under the one-time guard of a
// function-local static and only read afterwards. A pattern that does not
// compile throws on first use, so the test that touches every cell fails
// loudly instead of a rule silently never matching.
//
// Internal to the obligations module, except `cells()`, which lists every
// cell by name for the tests that compare the engine with a second one.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "text/regex.h"

namespace ovel::obligations::patterns {

// Clauses and completion.
const text::Regex& split();
const text::Regex& opens();
const text::Regex& offer();
const text::Regex& gated();
const text::Regex& done_asks();
const text::Regex& notice();
const text::Regex& state();
const text::Regex& seconds();
const text::Regex& iso_instant();

// Debtors, speakers and machine mail.
const text::Regex& self_word();
const text::Regex& commit();
const text::Regex& speaker_asks();
const text::Regex& question();
const text::Regex& offers_to_do();
const text::Regex& optional();
const text::Regex& stake();

// One-time codes.
const text::Regex& digits();
const text::Regex& code_word();
const text::Regex& not_a_code();
const text::Regex& password();

// Due dates: the date mentions, then the counted phrases.
const text::Regex& iso_date();
const text::Regex& month_day();
const text::Regex& day_month();
const text::Regex& slash_date();
const text::Regex& today();
const text::Regex& tomorrow();
const text::Regex& weekday();
const text::Regex& month_end();
const text::Regex& same_day();

// The completion template of `reports_done`; "{}" stands for the escaped
// completed forms joined with "|".
inline constexpr std::string_view kCompletionTemplate =
    R"re((?i)\b(has|have|had|is|are|was|were|i|we|they|i['’]ve|we['’]ve|they['’]ve)\s+((now|already|just|all|finally|successfully|also)\s+)*(been\s+)?((now|already|just|successfully|also)\s+)*({})\b)re";

// The completion pattern for one verb: the template with the verb's
// completed forms, each escaped, joined with "|". Built anew on every call.
std::string completion_pattern(std::string_view verb);

struct Cell {
  std::string_view name;
  const text::Regex& (*get)();
};

// Every fixed cell of the module, the security rule included.
std::span<const Cell> cells();

}  // namespace ovel::obligations::patterns
