// The two documents the brief pass writes into the index's generated
// documents: the morning brief of one local day (kind "brief", id the date
// "YYYY-MM-DD") and the founder narrative (kind "narrative", id "founder").
// The same JSON travels to the founder's other computers, so both forms are
// fixed: compact, keys in the order of the fields, standard escaping.
//
// Reading is strict: one JSON object and nothing after it, a key given twice
// fails ("duplicate field `content`"), a required key missing fails ("missing
// field `model` (in BriefData)"), other keys are skipped whatever their
// values. Readers never repair a damaged document.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "coverage/coverage.h"
#include "text/json_record.h"

namespace ovel::brief {

// Written {"headline":…,"content":…,"model":…,"prompt_version":…,"coverage":…}:
// a none headline or prompt_version as null, a none coverage left out. On
// reading, null and a missing key both give none for those three.
struct BriefData {
  std::optional<std::string> headline;  // plain text, as the output guards left it
  std::string content;                  // may be empty; only markup: **bold**
  std::string model;                    // the model that wrote it
  std::optional<std::string> prompt_version;
  std::optional<coverage::BriefCoverage> coverage;

  friend bool operator==(const BriefData&, const BriefData&) = default;
};

constexpr auto json_shape(text::Tag<BriefData>) {
  using R = BriefData;
  return text::shape<R>("BriefData",                                     //
                        text::member("headline", &R::headline),           //
                        text::member("content", &R::content),             //
                        text::member("model", &R::model),                 //
                        text::member("prompt_version", &R::prompt_version),  //
                        text::member("coverage", &R::coverage).if_present());
}

// The prompt version the brief pass writes into every brief.
inline constexpr std::string_view kPromptVersion = "ovel-desktop-brief-3";

// The narrative's sections by name, written as one object with the keys in
// ascending byte order ("business", "currentAsks", "people", "priorities",
// "relationshipMap"), so an empty one is written {}. Every value must be a
// string; any key reads.
struct Sections : std::map<std::string, std::string, std::less<>> {
  using map::map;
};

text::Read<Sections> json_read(const text::Json& v, text::Tag<Sections>);
text::Json json_write(const Sections& s);

// Written {"content":…,"sections":{…},"version":…,"confidence":…}; every key
// is required on reading. `version` must be an integer ("3.0" fails);
// `confidence` is any number ("1" reads 1.0).
struct NarrativeData {
  std::string content;  // never empty, at most 32,768 bytes, as read_narrative makes it
  Sections sections;    // only the five section names, each non-empty, at most 4,096 bytes
  std::int64_t version = 0;
  double confidence = 0;  // 0 to 1

  friend bool operator==(const NarrativeData&, const NarrativeData&) = default;
};

constexpr auto json_shape(text::Tag<NarrativeData>) {
  using R = NarrativeData;
  return text::shape<R>("NarrativeData",                         //
                        text::member("content", &R::content),     //
                        text::member("sections", &R::sections),   //
                        text::member("version", &R::version),     //
                        text::member("confidence", &R::confidence));
}

}  // namespace ovel::brief
