// Title, folder and QUEST.md of a new quest (see create.h).
#include "quests/create.h"

#include <fmt/format.h>

#include "quests/state.h"
#include "text/unicode.h"

namespace ovel::quests {
namespace {

constexpr std::size_t kTitleChars = 80;
constexpr std::size_t kSlugChars = 40;
constexpr std::size_t kIdChars = 8;

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string title(std::string_view goal) {
  std::string_view line = text::trim(goal);
  // Trimming first keeps leading blank lines from giving an empty title: "\n\nPlan trip\r\nmore"
  // gives "Plan trip". Without a line break, find returns npos and the whole text stays.
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = text::trim(line);
  if (text::code_points(line) <= kTitleChars) return std::string(line);
  // Lengths are in code points, so no character is split; 79 and the ellipsis make 80.
  return std::string(text::trim_end(text::take_code_points(line, kTitleChars - 1))) + "…";
}

std::filesystem::path folder_for(const std::filesystem::path& root, std::string_view goal, std::string_view id) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : goal) {
    if (ascii_alnum(c)) {
      // Any other byte ends a piece, including those of accented letters, so "Café menu" becomes
      // "caf-menu".
      piece += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    } else if (!piece.empty()) {
      pieces.push_back(std::move(piece));
      // A moved-from string has no promised content, so it is emptied before reuse.
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  std::string slug;
  if (pieces.empty()) {
    slug = "quest";
  } else {
    slug = pieces.front().substr(0, kSlugChars);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      // The 1 is the hyphen: a slug of 34 takes a piece of 5 to reach 40, but not one of 6.
      if (slug.size() + 1 + pieces[i].size() > kSlugChars) break;
      slug += '-';
      slug += pieces[i];
    }
  }
  // The id part keeps quests with the same goal apart.
  return root / "quests" / fmt::format("{}-{}", slug, text::take_code_points(id, kIdChars));
}

std::string quest_md(const NewQuest& quest) {
  std::string md = fmt::format("# {}\n\n{}\n", quest.title, text::trim(quest.goal));
  if (quest.done_when) {
    // A blank condition leaves the whole section out.
    if (auto done = text::trim(*quest.done_when); !done.empty()) md += fmt::format("\n## Finished means\n\n{}\n", done);
  }
  md += fmt::format(
      "\n## Limits\n\n- Time budget: {}\n- At most {} runs\n\n_Started {}. Written by Ovel; edits here are not read "
      "back._\n",
      quest.budget_ms ? duration_text(*quest.budget_ms) : std::string("none"), quest.max_runs, quest.created_at);
  return md;
}

}  // namespace ovel::quests
