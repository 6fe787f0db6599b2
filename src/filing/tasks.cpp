// Matching, new tasks and the run's report (see tasks.h).
#include "filing/tasks.h"

#include <chrono>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "filing/title.h"
#include "obligations/merge.h"
#include "text/time.h"
#include "text/unicode.h"

namespace ovel::filing {
namespace {

constexpr std::chrono::seconds kBefore{86'400};
constexpr std::chrono::seconds kAfter{259'200};

// Both sides are sets, so a word repeated in a title still counts once.
std::size_t shared(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::size_t n = 0;
  for (const std::string& w : a) n += b.contains(w) ? 1 : 0;
  return n;
}

bool near_in_time(const Candidate& c, const ServerTask& t) {
  const auto received = text::parse_rfc3339(c.received_at);
  const auto created = text::parse_rfc3339(t.created_at);
  // A timestamp that does not parse closes only the time route; match_task can still match such a
  // task by its title.
  if (!received || !created) return false;
  // Both ends are included. For mail received on the 10th at 12:00, a task created from the 9th at
  // 12:00 through the 13th at 12:00 qualifies.
  return *created >= *received - kBefore && *created <= *received + kAfter;
}

// Whether `a` comes before `b` among the matches.
bool ranks_before(const ServerTask& a, const ServerTask& b) {
  if (a.closed() != b.closed()) return !a.closed();
  // Compared as text, which follows time order when the timestamps share one format and offset.
  return a.created_at > b.created_at;
}

}  // namespace

std::optional<std::string> due_date(const std::optional<std::string>& due_at) {
  if (!due_at || due_at->size() < 10) return std::nullopt;
  const std::string_view head = std::string_view(*due_at).substr(0, 10);
  // Only the encoding is checked, so that the cut at byte 10 does not split a character:
  // "2025-03-01T09:00:00Z" gives "2025-03-01".
  const bool whole = text::is_valid_utf8(head) && text::starts_character(*due_at, 10);
  return whole ? std::optional<std::string>(head) : std::nullopt;
}

ServerTask server_task(const cloud::TaskListItem& item) {
  return ServerTask{.id = item.id,
                    .title = item.title,
                    .status = item.status,
                    .created_at = item.created_at,
                    .updated_at = item.updated_at,
                    .source = item.source};
}

const ServerTask* match_task(const Candidate& candidate, std::span<const ServerTask> tasks) {
  std::set<std::string> words = topic_words(candidate.action_text);
  if (candidate.subject) words.merge(topic_words(*candidate.subject));
  const ServerTask* best = nullptr;
  for (const ServerTask& t : tasks) {
    // The title test needs neither time nor source. In the second route an absent source compares
    // unequal to "manual", so a task without one is treated as not typed by hand.
    const bool matches = obligations::same_obligation(t.title, candidate.action_text) ||
                         (t.source != "manual" && near_in_time(candidate, t) && shared(topic_words(t.title), words) >= 2);
    // The ranking is strict, so of two equally ranked matches the one earlier in the list is kept.
    if (matches && (!best || ranks_before(t, *best))) best = &t;
  }
  return best;
}

cloud::NewTask new_task(const Candidate& candidate, std::string id) {
  // Held in a local because title() receives a view into it.
  const std::optional<std::string> name =
      display_name(candidate.from_name ? std::optional<std::string_view>(*candidate.from_name) : std::nullopt,
                   candidate.from_email);
  return cloud::NewTask{
      .id = std::move(id),
      .title = title(candidate.action_text, name ? std::optional<std::string_view>(*name) : std::nullopt,
                     candidate.subject ? std::optional<std::string_view>(*candidate.subject) : std::nullopt),
      .description = std::nullopt,
      .priority = std::nullopt,
      .due_date = due_date(candidate.due_at)};
}

Tally tally(std::span<const std::pair<const Candidate*, Held>> held) {
  // The map gives the ascending word order that Tally promises and adds up reasons that share a
  // word.
  std::map<std::string, std::uint64_t> counts;
  for (const auto& [candidate, why] : held) ++counts[std::string(word(why))];
  return Tally(counts.begin(), counts.end());
}

std::string Report::says() const {
  std::vector<std::string> parts;
  if (taken_back == 1) parts.emplace_back("took back 1 task Ovel should not have added");
  if (taken_back > 1) parts.push_back(fmt::format("took back {} tasks Ovel should not have added", taken_back));
  // Both counts go into one clause. With only matches the wording changes, since "already there"
  // would have nothing to refer to.
  if (added > 0 && matched > 0) {
    parts.push_back(fmt::format("added {} to your tasks, matched {} already there", added, matched));
  } else if (added > 0) {
    parts.push_back(fmt::format("added {} to your tasks", added));
  } else if (matched > 0) {
    parts.push_back(fmt::format("matched {} to tasks already on your list", matched));
  }
  // Joining no parts gives the empty string, the answer when nothing was added, matched or taken
  // back.
  return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace ovel::filing
