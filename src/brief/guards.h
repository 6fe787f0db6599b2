// The evidence guards: a sentence of a model's answer stays only when the
// evidence it was given holds every date and every money amount it names.
//
// Dates are compared as days, whatever the notation (the conversation
// summaries' own guard, summarise::drop_unsupported_dates, decides each
// sentence). Amounts are compared in whole cents, whatever the currency:
// "$5" and "5 euros" are the same amount. Only a number with a currency sign
// before it or a currency code or word after it is a claim ("12 people" is
// not); any number of the evidence, with or without its scale, supports one,
// so "$2.5m" in the evidence makes both $2.5 and $2.5m known.
//
// Both guards answer their text re-flowed even when they remove nothing:
// white space collapsed, each paragraph one line of sentences joined by
// single blanks, paragraphs joined by "\n\n", blank paragraphs gone.
// The evidence is read by hand-written scanners of the same patterns, several
// times faster and with the same results: over the text itself when it is
// ASCII, over its ASCII image (text/ascii_image.h) otherwise. Text that is
// not well-formed UTF-8, or a digit run of over 64, goes to the patterns
// themselves. Pure functions, safe on any thread; the patterns are compiled
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace ovel::brief {

struct Guarded {
  std::string text;
  std::size_t removed = 0;  // sentences taken out
};

// The text without the sentences that name a day the evidence does not.
Guarded guard_dates(std::string_view text, std::string_view evidence);

// The days of one evidence text, read once, for guarding several texts
// against the same evidence (the narrative's content and sections).
class KnownDays {
 public:
  explicit KnownDays(std::string_view evidence);
  // As guard_dates() with this evidence.
  Guarded guard(std::string_view text) const;
  // The day forms ("3/7") the evidence names.
  const std::unordered_set<std::string>& days() const { return days_; }

 private:
  std::unordered_set<std::string> days_;
};

// The text without the sentences that name an amount the evidence does not
// hold. With an empty evidence every sentence that names an amount goes.
Guarded guard_amounts(std::string_view text, std::string_view evidence);

// The amounts of one evidence text, read once, for guarding several texts
// against the same evidence (the brief's content and its headline, the
// narrative's content and sections).
class KnownAmounts {
 public:
  explicit KnownAmounts(std::string_view evidence);
  // As guard_amounts() with this evidence.
  Guarded guard(std::string_view text) const;
  // Whether every amount the sentence claims is known (true when it claims none).
  bool supports(std::string_view sentence) const;
  // Every amount the evidence holds, in cents.
  const std::unordered_set<std::int64_t>& known() const { return known_; }

 private:
  std::unordered_set<std::int64_t> known_;
};

// What KnownAmounts(evidence).known() holds, read by the number pattern
// itself: the slower path, for the tests that hold the scanner to it.
std::unordered_set<std::int64_t> amounts_by_pattern(std::string_view evidence);

// An amount in hundredths of a unit: the number's digits with optional
// thousands commas and decimal part, times its scale ("k" a thousand, "m" or
// "mm" a million, "b" or "bn" a thousand million, in any ASCII case; any other
// word or none: one), rounded half away from zero. None when the number does
// not read (digits outside ASCII) or the product is not finite; values past
// the 64-bit range saturate. "1.005" is 100: the product lies just below 100.5.
std::optional<std::int64_t> cents(std::string_view number, std::optional<std::string_view> scale = {});

}  // namespace ovel::brief
