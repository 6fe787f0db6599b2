// The personalisation record, its storage and its block (see personal.h).
#include "personal/personal.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "personal/sentences.h"
#include "store/settings.h"
#include "text/json.h"
#include "text/unicode.h"

namespace ovel::personal {
namespace {

// Turns a stored preference record into the system message a chat turn carries. save() tidies a
// record before writing it, while load() and block() take a record as it is, so the block follows
// whatever order and repeats its lists hold. PersonalStatus::of() and apply() both get their text
// from block(), so the two agree for equal records.
std::string trimmed_and_cut(std::string_view s, std::size_t limit) {
  return std::string(text::take_code_points(text::trim(s), limit));
}

template <class E>
void sort_unique(std::vector<E>& v) {
  // unique drops only neighbouring repeats, so the sort has to come first: {Plain, Candid, Plain}
  // becomes {Candid, Plain, Plain} and ends as {Candid, Plain}.
  std::ranges::sort(v);
  const auto [first, last] = std::ranges::unique(v);
  v.erase(first, last);
}

template <std::size_t N, class E>
std::string_view sentence_of(const std::array<std::string_view, N>& table, E value) {
  // The enumerator's number is the index, so a table must keep its enumeration's order; at()
  // throws for a value past its end.
  return table.at(static_cast<std::size_t>(value));
}

}  // namespace

Personalization Personalization::tidy() const {
  Personalization out = *this;
  out.call_me = trimmed_and_cut(call_me, kCallMeLimit);
  out.instructions = trimmed_and_cut(instructions, kInstructionsLimit);
  sort_unique(out.traits);
  sort_unique(out.avoid);
  return out;
}

PersonalStatus PersonalStatus::of(Personalization prefs) {
  // Built before the return moves prefs away.
  auto b = personal::block(prefs);
  return {std::move(prefs), std::move(b)};
}

Personalization load(store::Store& store) {
  auto stored = store::sync_get(store, kPrefsKey);
  if (!stored || !*stored) return {};
  auto read = text::read_json<Personalization>(**stored);
  if (!read) return {};
  return std::move(*read);
}

Result<Personalization> save(store::Store& store, const Personalization& prefs) {
  Personalization tidied = prefs.tidy();
  if (auto st = store::sync_set(store, kPrefsKey, text::dump_json(text::to_json(tidied))); !st)
    return fail(std::move(st.error()));
  return tidied;
}

std::optional<std::string> block(const Personalization& prefs) {
  std::vector<std::string> lines;
  if (!prefs.call_me.empty()) lines.push_back(fmt::format(fmt::runtime(sentence::kCallThem), prefs.call_me));
  for (std::string_view s : {sentence_of(sentence::kTone, prefs.tone), sentence_of(sentence::kLength, prefs.length)})
    if (!s.empty()) lines.emplace_back(s);
  for (Trait t : prefs.traits) lines.emplace_back(sentence_of(sentence::kTrait, t));
  for (Avoid a : prefs.avoid) lines.emplace_back(sentence_of(sentence::kAvoid, a));
  // Instructions alone still make a block: the lead is then followed directly by kOwnWords.
  if (lines.empty() && prefs.instructions.empty()) return std::nullopt;

  std::string out(sentence::kLead);
  for (const auto& line : lines) out += fmt::format("\n- {}", line);
  if (!prefs.instructions.empty()) {
    out += sentence::kOwnWords;
    out += prefs.instructions;
  }
  return out;
}

std::vector<harness::ChatMessage> apply(std::vector<harness::ChatMessage> messages, const Personalization& prefs) {
  auto b = block(prefs);
  if (!b) return messages;
  const auto at = std::ranges::find_if(messages, [](const harness::ChatMessage& m) { return m.role != "system"; });
  // For roles system, system, user the block lands at index 2; when no other role is found, `at`
  // is end() and the insert appends.
  messages.insert(at, harness::ChatMessage{.role = "system", .content = std::move(*b)});
  return messages;
}

}  // namespace ovel::personal
