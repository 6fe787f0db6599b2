// The verdict words (see verdict.h).
#include "obligations/verdict.h"

#include <array>

namespace ovel::obligations {
namespace {

// Indexed by Verdict::Value, so the order must follow the enum.
constexpr std::array<std::string_view, 3> kVerdictNames = {"open", "done", "not_owed"};

}  // namespace

// Synonyms are not kept: "resolved" parses to done, and name() then gives "done". Each word in
// kVerdictNames must parse here, or stored verdicts would not read back.
std::optional<Verdict> Verdict::parse(std::string_view word) {
  if (word == "open") return Verdict::open;
  if (word == "done" || word == "resolved" || word == "completed") return Verdict::done;
  if (word == "not_owed" || word == "not owed") return Verdict::not_owed;
  return std::nullopt;
}

std::string_view Verdict::name() const { return kVerdictNames.at(value_); }

void to_json(text::Json& j, Verdict verdict) { j = verdict.name(); }

}  // namespace ovel::obligations
