// The founder's morning brief as the cloud keeps it (GET /v1/brief), and the
// corrections the founder made to the program's picture of them (GET
// /v1/narrative/corrections). A brief written on this machine is carried in
// the same record, with the id "local:" and the local date and `is_today`
// true, so every user sees one shape whichever side wrote it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "coverage/coverage.h"
#include "text/json_record.h"

namespace ovel::cloud {

// Written with every key, `headline` null when none, except `coverage`,
// which is left out when the writer recorded nothing. A coverage that breaks
// its own rules fails the whole brief.
struct Brief {
  std::string id;
  std::string for_date;  // YYYY-MM-DD
  std::optional<std::string> headline;
  std::string content;
  std::string generated_at;  // RFC 3339
  bool is_today = false;
  std::optional<coverage::BriefCoverage> coverage;

  friend bool operator==(const Brief&, const Brief&) = default;
};

constexpr auto json_shape(text::Tag<Brief>) {
  using R = Brief;
  return text::shape<R>("Brief",                                         //
                        text::member("id", &R::id),                       //
                        text::member("for_date", &R::for_date),           //
                        text::member("headline", &R::headline),           //
                        text::member("content", &R::content),             //
                        text::member("generated_at", &R::generated_at),   //
                        text::member("is_today", &R::is_today),           //
                        text::member("coverage", &R::coverage).if_present());
}

// Answer of GET /v1/brief; read only. No brief (absent or null) when the
// cloud has none to give.
struct BriefEnvelope {
  std::optional<Brief> brief;

  friend bool operator==(const BriefEnvelope&, const BriefEnvelope&) = default;
};

constexpr auto json_shape(text::Tag<BriefEnvelope>) {
  using R = BriefEnvelope;
  return text::shape<R>("BriefEnvelope", text::member("brief", &R::brief)).reading_only();
}

// One correction; read only. Every member is required, even those the
// program does not use, so a correction without `source` fails its page.
struct Correction {
  std::string topic;    // may be empty
  std::string insight;  // a blank insight is not used
  std::string source;
  std::string learned_at;

  friend bool operator==(const Correction&, const Correction&) = default;
};

constexpr auto json_shape(text::Tag<Correction>) {
  using R = Correction;
  return text::shape<R>("Correction",                         //
                        text::member("topic", &R::topic),      //
                        text::member("insight", &R::insight),  //
                        text::member("source", &R::source),    //
                        text::member("learned_at", &R::learned_at))
      .reading_only();
}

// Answer of GET /v1/narrative/corrections; read only.
struct CorrectionsPage {
  std::vector<Correction> corrections;
  std::optional<std::string> latest_at;  // sent back as `since` for what came later
  bool has_more = false;                 // absent gives false

  friend bool operator==(const CorrectionsPage&, const CorrectionsPage&) = default;
};

constexpr auto json_shape(text::Tag<CorrectionsPage>) {
  using R = CorrectionsPage;
  return text::shape<R>("CorrectionsPage",                            //
                        text::member("corrections", &R::corrections),  //
                        text::member("latest_at", &R::latest_at),      //
                        text::member("has_more", &R::has_more).or_default())
      .reading_only();
}

}  // namespace ovel::cloud
