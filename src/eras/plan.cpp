// The eras call's prompt and the reading of its answer (see pass.h).
#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "eras/pass.h"
#include "fence/fence.h"
#include "text/codec.h"
#include "text/json.h"
#include "text/unicode.h"

namespace ovel::eras {

// Writes the user text of a model call from offered conversations and existing eras, and turns the
// model's answer back into a plan. build_prompt numbers both lists from 1 as C and E labels, and
// reconcile resolves those labels by position, so both functions need the same spans in the same
// order. Reconcile works in three steps: "new" becomes proposals plus a table of keys, "assign"
// fills one slot per conversation, and unused proposals are dropped and the rest renumbered. No
// state is kept between calls.
const std::string_view kErasSystemPrompt =
    "You group a founder's email conversations into the phases of their work. A phase is one project, one "
    "relationship or one theme over a span of time, such as \"Raising the seed round\" or \"Hiring a designer\". "
    "Several can run at once.\n"
    "\n"
    "For each CONVERSATION decide: it belongs to an EXISTING phase (give its E label), to a NEW phase you define "
    "(give it a key like N1, and several conversations may share one), or to no phase (null): a receipt, a "
    "newsletter, a one-off. Prefer an existing phase when it is clearly the same work. Never merge unrelated work "
    "because it shares a person or a word.\n"
    "\n"
    "Do not write dates. Name the subject (the person, company or project it is a phase of), a short title, and one "
    "sentence of summary.\n"
    "\n"
    "Answer with only a JSON object: {\"new\": [{\"key\": \"N1\", \"kind\": \"project|person|theme\", \"subject\": "
    "string, \"title\": string, \"summary\": string}], \"assign\": [{\"conversation\": \"C1\", \"phase\": \"E2\" | "
    "\"N1\" | null}]}";

namespace {

// Limits are counted in code points. This one shortens the summary shown in the prompt; the next
// three shorten what the model proposed.
constexpr std::size_t kSummaryChars = 600;
constexpr std::size_t kSubjectChars = 80;
constexpr std::size_t kTitleChars = 120;
constexpr std::size_t kProposedSummaryChars = 400;

std::string cut(std::string_view s, std::size_t n) { return std::string(text::take_code_points(s, n)); }

// A member read as trimmed text; missing or not a string reads as empty.
std::string member(const text::Json& element, const char* name) {
  const auto it = element.find(name);
  // A null phase, a number and an absent member all come back empty. Reconcile then leaves the
  // conversation unplaced or skips the proposal.
  if (it == element.end() || !it->is_string()) return {};
  return std::string(text::trim(it->get_ref<const std::string&>()));
}

// A decimal number in [1, count] ("+" in front allowed when `plus`).
std::optional<std::size_t> ordinal(std::string_view digits, std::size_t count, bool plus) {
  // Strips one sign at most: "+3" reads as 3, while "++3" fails because from_chars accepts no
  // plus.
  if (plus && digits.starts_with('+')) digits.remove_prefix(1);
  // Nine digits fit even a 32-bit size_t, so the parse cannot overflow. Leading zeros count
  // towards the nine.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The end check refuses trailing text, so "2a" is no number rather than 2.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Callers index with the result minus one, so zero must be refused here.
  if (n < 1 || n > count) return std::nullopt;
  return n;
}

// What a key of the answer's "new" list stands for: an existing era, or a
// proposal by its position in the answer (before unused ones are dropped).
using KeyTarget = std::variant<Existing, std::size_t>;

}  // namespace

std::string build_prompt(std::span<const Offered> offered, std::span<const EraView> existing) {
  std::string out = "EXISTING PHASES:\n";
  if (existing.empty()) out += "(none yet)\n";
  for (std::size_t n = 0; n < existing.size(); ++n) {
    const EraView& e = existing[n];
    // header_field turns line breaks into spaces, so a subject or title cannot start a line of its
    // own that reads like another E label.
    out += fmt::format("E{}: {}: {} ({}){}\n", n + 1, fence::header_field(e.subject), fence::header_field(e.title),
                       e.kind, e.ended_at ? " [ended]" : "");
  }
  out += "\nCONVERSATIONS:\n";
  for (std::size_t n = 0; n < offered.size(); ++n) {
    std::string summary = offered[n].summary;
    // Works on a copy, so the offered summary keeps its line breaks while the prompt shows it on
    // one indented line.
    std::ranges::replace(summary, '\n', ' ');
    // Trimming comes before the cut, so white space at the front uses up none of the 600 code
    // points.
    out += fmt::format("C{}: {}\n  {}\n", n + 1, text::trim(fence::header_field(offered[n].title)),
                       text::take_code_points(text::trim(summary), kSummaryChars));
  }
  out += "\nAnswer with the JSON object your instructions describe.";
  return out;
}

std::optional<Plan> reconcile(std::string_view answer, std::span<const Offered> offered,
                              std::span<const EraView> existing) {
  // Taking the outermost braces drops prose or a code fence around the object. Two separate
  // objects in one answer would be taken as a single span.
  const auto open = answer.find('{');
  const auto close = answer.rfind('}');
  // For "} {" open is 2 and close is 0; without the last test the unsigned length below would
  // wrap.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  auto parsed = text::parse_json_noting_repeats(answer.substr(open, close - open + 1));
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  const text::Json& root = parsed->value;

  std::unordered_map<std::string, std::string> open_by_subject;
  std::unordered_map<std::string, std::string> ended_by_subject;
  // Eras are split by whether they have ended: an open one can be reused, an ended one can only be
  // followed. If several in one map share a normalised subject, the last in `existing` is kept.
  for (const EraView& e : existing) (e.ended_at ? ended_by_subject : open_by_subject)[norm(e.subject)] = e.id;

  std::vector<NewEra> proposals;
  std::unordered_map<std::string, std::size_t> proposed_by_subject;
  std::map<std::string, KeyTarget> keys;
  if (const auto it = root.find("new"); it != root.end() && it->is_array()) {
    for (const text::Json& element : *it) {
      if (!element.is_object()) continue;
      const std::string key = member(element, "key");
      const std::string kind = text::to_lower(member(element, "kind"));
      const std::string subject = member(element, "subject");
      const std::string title = member(element, "title");
      // Key, subject and title are required. A missing summary is allowed and is stored as absent.
      if (key.empty() || subject.empty() || title.empty()) continue;
      if (kind != "project" && kind != "person" && kind != "theme") continue;
      // The full subject is normalised, before the cut to 80 code points, so two long subjects
      // that differ only after the cut stay separate proposals.
      const std::string s = norm(subject);
      // An open era with this subject takes the key, so the model cannot create a second one by
      // listing known work as new.
      if (const auto found = open_by_subject.find(s); found != open_by_subject.end()) {
        keys[key] = Existing{found->second};
      } else if (const auto again = proposed_by_subject.find(s); again != proposed_by_subject.end()) {
        // A repeated subject shares the first proposal: with N1 and N2 on one subject, both keys
        // lead to N1's title and summary.
        keys[key] = again->second;
      } else {
        const std::string summary = cut(member(element, "summary"), kProposedSummaryChars);
        NewEra era{.proposed = {.kind = kind,
                                .subject = cut(subject, kSubjectChars),
                                .title = cut(title, kTitleChars),
                                .summary = summary.empty() ? std::nullopt : std::optional(summary)}};
        // An ended era does not absorb the proposal; the new era records its id as the one it
        // follows.
        if (const auto ended = ended_by_subject.find(s); ended != ended_by_subject.end()) {
          era.follows_id = ended->second;
        }
        // The size before push_back is the position the new proposal is about to take.
        proposed_by_subject[s] = proposals.size();
        keys[key] = proposals.size();
        proposals.push_back(std::move(era));
      }
    }
  }

  // By offered position: the placement, with New holding the answer's
  // proposal position until the unused proposals are dropped.
  std::vector<std::optional<Placement>> placed(offered.size());
  if (const auto it = root.find("assign"); it != root.end() && it->is_array()) {
    for (const text::Json& element : *it) {
      if (!element.is_object()) continue;
      const std::string label = member(element, "conversation");
      if (!label.starts_with('C')) continue;
      const auto n = ordinal(std::string_view(label).substr(1), offered.size(), true);
      // The first readable assignment for a conversation wins; later ones for the same label are
      // ignored.
      if (!n || placed[*n - 1]) continue;
      Placement where = Unplaced{};
      const std::string phase = member(element, "phase");
      // A phase starting with "E" is read only as a label of a shown era, so a key of the "new"
      // list that starts with "E" is never looked up.
      if (phase.starts_with('E')) {
        // With one era shown, "E2" is out of range and the conversation stays Unplaced.
        if (const auto e = ordinal(std::string_view(phase).substr(1), existing.size(), false)) {
          where = Existing{existing[*e - 1].id};
        }
      } else if (!phase.empty()) {
        if (const auto found = keys.find(phase); found != keys.end()) {
          // A key can lead to an existing era when its proposal named an open subject.
          if (const auto* era = std::get_if<Existing>(&found->second)) {
            where = *era;
          } else {
            where = New{std::get<std::size_t>(found->second)};
          }
        }
      }
      // Filled even when the phase was null or unknown, so a later element cannot replace that
      // answer.
      placed[*n - 1] = std::move(where);
    }
  }

  Plan plan;
  std::vector<std::optional<std::size_t>> renumbered(proposals.size());
  for (const auto& p : placed) {
    // Zero is only a mark for "used" here; the next loop writes the real position.
    if (const New* fresh = p ? std::get_if<New>(&*p) : nullptr) renumbered[fresh->index] = 0;
  }
  // If proposals 0 and 2 of three are used, renumbered becomes {0, none, 1} and fresh holds two
  // eras in the model's order.
  for (std::size_t i = 0; i < proposals.size(); ++i) {
    if (!renumbered[i]) continue;
    renumbered[i] = plan.fresh.size();
    plan.fresh.push_back(std::move(proposals[i]));
  }
  for (std::size_t i = 0; i < offered.size(); ++i) {
    // Conversations the answer never mentioned become Unplaced, so each offered one gets a
    // placement.
    Placement where = placed[i].value_or(Unplaced{});
    // The dereference holds because the marking loop visited the same slots, so each index found
    // here has a new number.
    if (New* fresh = std::get_if<New>(&where)) fresh->index = *renumbered[fresh->index];
    plan.placements.push_back({offered[i].id, std::move(where)});
  }
  return plan;
}

std::string era_id(std::string_view account, std::string_view subject, std::string_view first_chain_id) {
  std::string material(account);
  // The NUL keeps the parts apart; without it "ab" with "c" and "a" with "bc" would hash alike.
  material += '\0';
  // Normalising makes spellings that norm treats as equal give the same id for the same mailbox
  // and first conversation.
  material += norm(subject);
  material += '\0';
  material += first_chain_id;
  return text::sha256_hex(material).substr(0, 32);
}

}  // namespace ovel::eras
