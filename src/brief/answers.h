// The model's answers to the brief and narrative prompts, read into records
// the program trusts: the JSON object taken out of the answer, markup
// reduced, every sentence held to its evidence by the date and amount
// guards, lengths capped. A reader that finds nothing usable answers none;
// the caller decides what that means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brief/records.h"

namespace ovel::brief {

// The most the brief keeps: bytes of headline and content, and bold spans.
inline constexpr std::size_t kHeadlineBytes = 300;
inline constexpr std::size_t kContentBytes = 32'768;
inline constexpr std::size_t kBoldSpans = 5;
// The narrative's content and each of its sections, in bytes.
inline constexpr std::size_t kNarrativeBytes = 32'768;
inline constexpr std::size_t kSectionBytes = 4'096;
// The confidence a narrative gets when the answer gives none it can use.
inline constexpr double kDefaultConfidence = 0.1;

// The section names a narrative keeps, in the order they are looked up.
inline constexpr std::string_view kSectionNames[] = {"business", "people", "priorities", "currentAsks",
                                                     "relationshipMap"};

struct ReadBrief {
  std::string content;                  // never blank; bold alone as markup
  std::optional<std::string> headline;  // plain text
  std::size_t removed = 0;  // sentences of the content the date and amount guards took out
};

// The brief in the answer, checked against the brief evidence. The headline
// is plain text of at most 300 bytes and is dropped (uncounted) when it
// names an amount the evidence does not hold; the date guard does not run
// over it. The content keeps at most five bold spans and 32,768 bytes. A
// blank content gives way to the headline, which then stands alone as the
// content; with neither there is no brief.
std::optional<ReadBrief> read_brief(std::string_view answer, std::string_view evidence);

// The narrative in the answer. Dates are held to `date_evidence` (the whole
// narrative prompt), amounts to `amount_evidence` (its evidence text), and
// the section of current asks holds its dates to the amount evidence too: an
// ask must stand in the evidence, not only in the earlier narrative. Missing
// or blank content gives none. The version is one more than the previous;
// a confidence that is not a number gives 0.1, others are clamped to 0..1.
std::optional<NarrativeData> read_narrative(std::string_view answer, std::string_view date_evidence,
                                            std::string_view amount_evidence, std::int64_t previous_version);

}  // namespace ovel::brief
