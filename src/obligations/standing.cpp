// The decision log's records and their fold (see standing.h).
#include "obligations/standing.h"

#include <array>

#include "text/ruling_log.h"

namespace ovel::obligations {
namespace {

// Indexed by Source::Value, so the order must follow the enum: person is 0, ovel is 1. A new
// source needs its word here and in parse().
constexpr std::array<std::string_view, 2> kSourceNames = {"person", "ovel"};

}  // namespace

std::optional<Source> Source::parse(std::string_view word) {
  if (word == "person") return Source::person;
  if (word == "ovel") return Source::ovel;
  return std::nullopt;
}

std::string_view Source::name() const { return kSourceNames.at(value_); }

// The choice among rulings is left to text::deciding_ruling, which is told that a person's ruling
// outranks the others. The result copies the chosen decision's fields except its note, so a caller
// who wants the note must go back to the log.
std::optional<Standing> Standing::of(std::span<const Decision> log) {
  const auto deciding = text::deciding_ruling(log, Source{Source::person});
  if (!deciding.ruling) return std::nullopt;
  const Decision& d = *deciding.ruling;
  return Standing{.verdict = d.verdict,
                  .source = d.source,
                  .at = d.at,
                  .settled_by_person = deciding.by_person,
                  .housekeeping = d.housekeeping};
}

void to_json(text::Json& j, Source source) { j = source.name(); }

// The verdict and source go through their own to_json overloads and so appear as words, not enum
// numbers.
void to_json(text::Json& j, const Decision& d) {
  j = text::Json::object();
  j["verdict"] = d.verdict;
  j["source"] = d.source;
  j["at"] = d.at;
  j["note"] = text::nullable(d.note);
  j["housekeeping"] = d.housekeeping;
}

void to_json(text::Json& j, const Standing& s) {
  j = text::Json::object();
  j["verdict"] = s.verdict;
  j["source"] = s.source;
  j["at"] = s.at;
  j["settledByPerson"] = s.settled_by_person;
  j["housekeeping"] = s.housekeeping;
}

}  // namespace ovel::obligations
