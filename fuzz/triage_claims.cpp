// Fuzz target: the triage model's answer read into claims.
//
// The answer is whatever a local model wrote, so any bytes must give claims
// or a problem sentence, never a crash, a hang or a claim that breaks the
// record's promises (blank texts, a confidence outside 0..1, claims beside a
// problem other than the wrong-shape count).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "triage/parse.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const triage::ClaimReading reading = triage::parse_claims_detail(answer);
  const bool nothing = triage::answered_nothing(answer);
  (void)triage::without_reasoning(answer);
  (void)triage::escape_raw_controls(answer);

  const bool shape_problem = reading.problem && reading.problem->ends_with("elements had the wrong shape");
  if (!reading.claims.empty() && reading.problem && !shape_problem) __builtin_trap();
  if (nothing && !reading.claims.empty()) __builtin_trap();
  for (const obligations::Claim& claim : reading.claims) {
    if (text::trim(claim.action).empty() || text::trim(claim.quote).empty() || text::trim(claim.message_id).empty()) {
      __builtin_trap();
    }
    if (!(claim.confidence >= 0.0 && claim.confidence <= 1.0)) __builtin_trap();
    if (claim.due && (text::trim(*claim.due).empty() || *claim.due == "null")) __builtin_trap();
    if (claim.due_at || claim.addressed != obligations::Addressed::unknown ||
        claim.due_source != obligations::DueSource::None) {
      __builtin_trap();
    }
  }
  return 0;
}
