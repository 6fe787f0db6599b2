// Names and debug forms of intents, courts and refusals.
#include "intent/intent.h"

#include <fmt/format.h>

namespace ovel::intent {
namespace {

std::string field_text(const DayRange& range) { return when::debug_form(range); }

std::string field_text(Court court) { return std::string(name(court)); }

std::string field_text(const Who& who) {
  return fmt::format("{}({})", who.form == Who::Form::Address ? "Address" : "Name", who.text);
}

// The quotes set plain text apart from a Who or an enum name; the text itself is not escaped.
std::string field_text(const std::string& text) { return fmt::format("\"{}\"", text); }

std::string field_text(std::uint32_t n) { return std::to_string(n); }

std::string field_text(const MemoryScope& scope) {
  if (const auto* about = std::get_if<MemoryScope::About>(&scope.form)) {
    return fmt::format("About({})", field_text(about->who));
  }
  if (const auto* kind = std::get_if<MemoryScope::Kind>(&scope.form)) return fmt::format("Kind({})", kind->label);
  return "Everything";
}

// The overloads for the wrapped types must stay above this template: argument-dependent lookup
// would not find them for std::string or std::uint32_t.
template <class T>
std::string field_text(const std::optional<T>& field) {
  return field ? field_text(*field) : "-";
}

}  // namespace

// With no default label, compilers that check enum switches can point out a new Refusal that lacks
// a word here.
std::string_view word(Refusal refusal) {
  switch (refusal) {
    case Refusal::Long: return "long";
    case Refusal::Conjunction: return "conjunction";
    case Refusal::ActVerb: return "act_verb";
    case Refusal::NoPattern: return "no_pattern";
    case Refusal::DateUnknown: return "date_unknown";
    case Refusal::PersonSlot: break;
  }
  return "person_slot";
}

std::string_view name(Court court) {
  switch (court) {
    case Court::Mine: return "Mine";
    case Court::Theirs: return "Theirs";
    case Court::All: break;
  }
  return "All";
}

std::string_view name(const Intent& intent) {
  // The visitor's parameter is a const reference, so decay_t strips it to the plain type before
  // the static kName is read.
  return std::visit([](const auto& kind) { return std::decay_t<decltype(kind)>::kName; }, intent);
}

std::string debug_form(const Intent& intent) {
  return std::visit(
      [](const auto& kind) {
        std::string out(kind.kName);
        // The comma fold runs left to right, so fields print in the order fields() lists them:
        // ObligationsWith gives "obligations_with Name(sam) Mine". For an intent without fields
        // the fold is empty and the name stands alone.
        std::apply([&](const auto&... field) { ((out += ' ', out += field_text(field)), ...); }, kind.fields());
        return out;
      },
      intent);
}

std::string debug_form(const Parsed& parsed) {
  return parsed ? debug_form(*parsed) : std::string(word(parsed.error()));
}

}  // namespace ovel::intent
