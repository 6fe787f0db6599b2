// How the founder wants to be spoken to: what to call them, a tone, a reply
// length, a few traits, a few things to avoid and instructions in their own
// words. The record lives in the settings under one key as compact JSON, and
// becomes a short system block of plain sentences that a chat turn carries
// after its leading system messages.
//
// The block changes the voice only, and its first sentence tells the model
// so. Every turn reads the record afresh; there is no history and no variant
// per agent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/stream_event.h"
#include "store/store.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::personal {

// The settings key the record is stored under.
inline constexpr std::string_view kPrefsKey = "personal.prefs";
// The limits of the two texts, in Unicode scalar values.
inline constexpr std::size_t kCallMeLimit = 60;
inline constexpr std::size_t kInstructionsLimit = 1500;

// Each enumeration's declaration order is its sort order.
enum class Tone : std::uint8_t { Default, Direct, Warm, Formal, Playful };
enum class Length : std::uint8_t { Default, Brief, Thorough };
enum class Trait : std::uint8_t { Candid, Skeptical, Humor, ForwardLooking, Encouraging, Plain };
enum class Avoid : std::uint8_t { EmDashes, Emoji, ClosingQuestions };

constexpr std::array<std::string_view, 5> json_variant_names(text::Tag<Tone>) {
  return {"default", "direct", "warm", "formal", "playful"};
}
constexpr std::array<std::string_view, 3> json_variant_names(text::Tag<Length>) {
  return {"default", "brief", "thorough"};
}
constexpr std::array<std::string_view, 6> json_variant_names(text::Tag<Trait>) {
  return {"candid", "skeptical", "humor", "forward_looking", "encouraging", "plain"};
}
constexpr std::array<std::string_view, 3> json_variant_names(text::Tag<Avoid>) {
  return {"em_dashes", "emoji", "closing_questions"};
}

struct Personalization {
  std::string call_me;
  Tone tone = Tone::Default;
  Length length = Length::Default;
  std::vector<Trait> traits;
  std::vector<Avoid> avoid;
  std::string instructions;

  // The record as it is stored: both texts trimmed of Unicode white space
  // and cut to their limits (a cut is not trimmed again), traits and avoid
  // sorted into declaration order without repeats.
  [[nodiscard]] Personalization tidy() const;

  friend bool operator==(const Personalization&, const Personalization&) = default;
};

// {"callMe","tone","length","traits","avoid","instructions"}, every key
// written. Read with each key optional (absent takes the default), unknown
// keys skipped, and a repeated key, a wrong type or a word outside its table
// refused.
constexpr auto json_shape(text::Tag<Personalization>) {
  using R = Personalization;
  return text::shape<R>("Personalization",                                   //
                        text::member("callMe", &R::call_me).or_default(),     //
                        text::member("tone", &R::tone).or_default(),          //
                        text::member("length", &R::length).or_default(),      //
                        text::member("traits", &R::traits).or_default(),      //
                        text::member("avoid", &R::avoid).or_default(),        //
                        text::member("instructions", &R::instructions).or_default());
}

// What both commands answer: the record and the block it gives (null when
// it asks for nothing).
struct PersonalStatus {
  Personalization prefs;
  std::optional<std::string> block;

  static PersonalStatus of(Personalization prefs);
  friend bool operator==(const PersonalStatus&, const PersonalStatus&) = default;
};

constexpr auto json_shape(text::Tag<PersonalStatus>) {
  using R = PersonalStatus;
  return text::shape<R>("PersonalStatus", text::member("prefs", &R::prefs), text::member("block", &R::block));
}

// The stored record as it was stored, untidied; the default record when the
// key is absent, cannot be read, or holds anything but one valid record.
// Never fails and reports nothing.
[[nodiscard]] Personalization load(store::Store& store);

// Tidies the record, stores it as compact JSON in place of any earlier one
// and answers the tidied record; a failed write answers the store's text
// and leaves the earlier value.
[[nodiscard]] Result<Personalization> save(store::Store& store, const Personalization& prefs);

// The system block of the record: the lead sentence, then one "\n- " line
// each for the name, tone, length, traits and avoid in that order, then
// "\n\nIn their own words:\n" and the instructions as stored. None when the
// record asks for nothing. No line break at the end.
[[nodiscard]] std::optional<std::string> block(const Personalization& prefs);

// The messages with the record's block inserted as a system message after
// the leading run of messages whose role is exactly "system" (first when
// there are none, last when all are); unchanged when there is no block.
[[nodiscard]] std::vector<harness::ChatMessage> apply(std::vector<harness::ChatMessage> messages,
                                                      const Personalization& prefs);

}  // namespace ovel::personal
