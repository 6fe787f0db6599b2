// The narrative's evidence: its selection of conversations, the correction
// lines and the evidence and prompt texts.
#include "brief/narrative.h"

#include <fmt/format.h>

#include <algorithm>

#include "brief/evidence_parts.h"
#include "brief/prompts.h"
#include "text/unicode.h"

namespace ovel::brief {

namespace {

// Chooses the conversations the narrative's model is told about and lays them out as text with the
// corrections, the memory and the phases. recent_for_narrative() and correction_lines() prepare
// values that go into NarrativeInputs, and the two text functions only format them.
// build_narrative_prompt() appends narrative_evidence() whole, so for the same inputs the evidence
// is a verbatim part of the prompt. No state is kept between calls.
constexpr std::size_t kRecentMost = 30;
constexpr auto kDay = std::chrono::hours(24);

// Counts whole blocks of 24 elapsed hours, not calendar days, because the division drops the rest:
// 23 hours give "today", 47 hours "1 day ago", 48 hours "2 days ago".
std::string age_text(const store::StoredChain& c, text::Instant now) {
  const auto last = detail::last_message(c);
  if (!last) return std::string(prompt::kAgeUnknown);
  const auto days = detail::age(*last, now) / kDay;
  if (days == 0) return std::string(prompt::kAgeToday);
  if (days == 1) return std::string(prompt::kAgeOneDay);
  return fmt::format(fmt::runtime(prompt::kAgeDays), days);
}

// Keeps a summary of several lines within its single list line.
std::string one_line(std::string_view summary) {
  std::string out(summary);
  std::ranges::replace(out, '\n', ' ');
  return out;
}

}  // namespace

std::vector<store::StoredChain> recent_for_narrative(std::span<const store::StoredChain> chains,
                                                     const Simulated& simulated, text::Instant now) {
  struct Picked {
    text::Instant last;
    const store::StoredChain* chain;
  };
  std::vector<Picked> picked;
  for (const store::StoredChain& c : chains) {
    if (!c.summary || text::trim(*c.summary).empty() || wholly_simulated(c, simulated)) continue;
    const auto last = detail::last_message(c);
    // The limit is 14 times 24 hours, so an age of exactly 336 hours passes and anything above it
    // is dropped.
    if (!last || detail::age(*last, now) > kRecentDays * kDay) continue;
    picked.push_back({*last, &c});
  }
  // The sort must come before the cut: with 35 picked, the five oldest go. Only the small Picked
  // records move, and their pointers lead into the caller's span.
  std::ranges::stable_sort(picked, std::ranges::greater{}, &Picked::last);
  if (picked.size() > kRecentMost) picked.resize(kRecentMost);
  std::vector<store::StoredChain> out;
  out.reserve(picked.size());
  for (const Picked& p : picked) out.push_back(*p.chain);
  return out;
}

std::vector<std::string> correction_lines(std::span<const cloud::Correction> corrections) {
  std::vector<std::string> out;
  for (const cloud::Correction& c : corrections) {
    const auto insight = text::trim(c.insight);
    if (insight.empty()) continue;
    const auto topic = text::trim(c.topic);
    out.push_back(topic.empty() ? std::string(insight) : fmt::format(fmt::runtime(prompt::kCorrection), topic, insight));
  }
  return out;
}

std::string narrative_evidence(const NarrativeInputs& in) {
  std::string out = fmt::format(fmt::runtime(prompt::kToday), in.today);
  if (!in.corrections.empty()) {
    out += prompt::kCorrectionsHeader;
    for (const std::string& line : in.corrections)
      out += fmt::format(fmt::runtime(prompt::kListLine), text::trim(line));
  }
  out += prompt::kMemoryHeader;
  if (in.memory.empty()) out += prompt::kNothingYet;
  for (const store::MemoryEntry& m : in.memory)
    out += fmt::format(fmt::runtime(prompt::kMemoryLine), m.path, text::trim(m.summary));

  out += fmt::format(fmt::runtime(prompt::kRecentHeader), kRecentDays);
  if (in.recent.empty()) out += fmt::format(fmt::runtime(prompt::kNoRecent), kRecentDays);
  for (const store::StoredChain& c : in.recent) {
    const std::string_view latest =
        c.last_message_at ? text::take_code_points(*c.last_message_at, 10) : prompt::kUnknown;
    // kRecentLine has no separator between the age and the two notes, so each note brings its own.
    // fmt::runtime puts off the template check to run time, so the arguments must keep the order
    // of the placeholders in prompts.h.
    out += fmt::format(fmt::runtime(prompt::kRecentLine), detail::title_of(c), latest, age_text(c, in.now),
                       coverage(c), detail::test_note(c, in.simulated), one_line(c.summary.value_or("")));
  }
  return out;
}

std::string build_narrative_prompt(const NarrativeInputs& in) {
  std::string out = fmt::format(fmt::runtime(prompt::kToday), in.today);
  out += in.previous_from ? fmt::format(fmt::runtime(prompt::kPreviousFrom), *in.previous_from)
                          : std::string(prompt::kPrevious);
  // A stored narrative of white space alone counts as none.
  const auto previous = in.previous ? text::trim(*in.previous) : std::string_view();
  out += previous.empty() ? prompt::kNoPrevious : previous;
  out += '\n';
  if (!in.eras.empty()) {
    out += prompt::kPhasesHeader;
    for (const std::string& line : in.eras) {
      out += line;
      out += '\n';
    }
  }
  // The evidence opens with its own today line, so that line stands twice in the prompt.
  out += narrative_evidence(in);
  out += prompt::kWriteNarrative;
  return out;
}

}  // namespace ovel::brief
