// Reading the brief and narrative answers: the order of the steps matters,
// since each guard sees the text the one before it left.
#include "brief/answers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "brief/guards.h"
#include "brief/markup.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace ovel::brief {

namespace {

// The view points into `object`, which must outlive it. A missing key and a value of another type
// both read as empty, so callers treat them as blank text.
std::string_view string_member(const text::Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// Markers on the first five bold spans only; an unpaired "**" loses its marker.
std::string cap_bold(std::string_view content) {
  static const text::Regex marker(R"(\*\*)");
  // Splitting at the markers puts text between a pair at odd indexes: "a **b** c" gives "a ", "b",
  // " c".
  const auto pieces = marker.split(content);
  std::string out;
  std::size_t spans = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // An even number of pieces means an odd number of markers, so the last piece follows an opener
    // with no partner. In "a **b" the piece "b" has index 1 but is not bold.
    const bool unpaired = pieces.size() % 2 == 0 && i + 1 == pieces.size();
    const bool bold = i % 2 == 1 && !unpaired;
    if (bold && spans < kBoldSpans) {
      out += "**";
      out += pieces[i];
      out += "**";
      ++spans;
    } else {
      // From the sixth span on only the markers go; the words stay.
      out += pieces[i];
    }
  }
  return out;
}

double confidence_of(const text::Json& object) {
  const auto it = object.find("confidence");
  if (it == object.end() || !it->is_number()) return kDefaultConfidence;
  const double c = it->get<double>();
  // std::clamp would hand a NaN back unchanged, so non-finite values take the default before it.
  if (!std::isfinite(c)) return kDefaultConfidence;
  return std::clamp(c, 0.0, 1.0);
}

}  // namespace

std::optional<ReadBrief> read_brief(std::string_view answer, std::string_view evidence) {
  const auto object = json_object(answer);
  if (!object || !object->is_object()) return std::nullopt;

  std::optional<std::string> headline;
  if (const auto it = object->find("headline"); it != object->end() && it->is_string()) {
    // The cap comes after plain(), so markup that is stripped uses up none of the headline's
    // bytes.
    std::string h(text::cap_bytes(plain(it->get_ref<const std::string&>()), kHeadlineBytes));
    if (!h.empty()) headline = std::move(h);
  }

  const KnownAmounts amounts(evidence);
  // Markup is reduced first, then sentences with unknown dates go, then those with unknown
  // amounts.
  const auto dated = guard_dates(only_bold(string_member(*object, "content")), evidence);
  const auto priced = amounts.guard(dated.text);
  ReadBrief out;
  out.removed = dated.removed + priced.removed;
  // Bold is capped after both guards, so spans in removed sentences do not count toward the five.
  // The byte cap comes last and counts the markers that cap_bold wrote back.
  out.content = std::string(text::cap_bytes(cap_bold(priced.text), kContentBytes));

  // One unknown amount drops the whole headline rather than leaving a part of it.
  if (headline && amounts.guard(*headline).removed > 0) headline.reset();

  if (!text::trim(out.content).empty()) {
    out.headline = std::move(headline);
    return out;
  }
  if (!headline) return std::nullopt;
  // `removed` keeps its count here, so a caller can still see that content sentences were taken
  // out although the headline now fills the content.
  out.content = std::move(*headline);
  return out;
}

std::optional<NarrativeData> read_narrative(std::string_view answer, std::string_view date_evidence,
                                            std::string_view amount_evidence, std::int64_t previous_version) {
  const auto object = json_object(answer);
  if (!object || !object->is_object()) return std::nullopt;

  // Each evidence is read once for the content and every section.
  const KnownAmounts amounts(amount_evidence);
  const KnownDays days(date_evidence);
  std::optional<KnownDays> ask_days;  // the amount evidence's days, for currentAsks alone
  // Trimming comes before the byte cap, so blanks at the edges cost no room. The guards' counts
  // are dropped, since a narrative does not report removals.
  const auto guarded = [&](std::string cleaned, const KnownDays& dates_from, std::size_t limit) {
    const auto dated = dates_from.guard(cleaned);
    return std::string(text::cap_bytes(text::trim(amounts.guard(dated.text).text), limit));
  };

  NarrativeData out;
  out.content = guarded(only_bold(string_member(*object, "content")), days, kNarrativeBytes);
  // Content can also become blank because the guards emptied it; the sections are then not read at
  // all.
  if (out.content.empty()) return std::nullopt;

  if (const auto it = object->find("sections"); it != object->end() && it->is_object()) {
    // Walking the known names rather than the answer's keys leaves out sections the program does
    // not know.
    for (std::string_view name : kSectionNames) {
      const auto value = it->find(name);
      if (value == it->end() || !value->is_string()) continue;
      // Built at most once, and only when the answer holds currentAsks as a string.
      if (name == "currentAsks" && !ask_days) ask_days.emplace(amount_evidence);
      const KnownDays& dates_from = name == "currentAsks" ? *ask_days : days;
      auto section = guarded(plain(value->get_ref<const std::string&>()), dates_from, kSectionBytes);
      if (!section.empty()) out.sections.emplace(name, std::move(section));
    }
  }
  out.confidence = confidence_of(*object);
  // Adding one to the largest value would be signed overflow, which is undefined, so the version
  // stays there.
  out.version = previous_version == std::numeric_limits<std::int64_t>::max() ? previous_version
                                                                              : previous_version + 1;
  return out;
}

}  // namespace ovel::brief
