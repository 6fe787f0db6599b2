// The verdict and the excerpt of one run (see judge.h).
#include "quests/judge.h"

#include "agent_run/assess.h"
#include "quests/sentences.h"
#include "text/unicode.h"

namespace ovel::quests {
namespace {

constexpr std::size_t kExcerptChars = 600;

// The status word of the last "QUEST:" line, upper-cased; none without one.
std::optional<std::string> status_word(std::string_view output) {
  std::size_t end = output.size();
  while (true) {
    // `end` is one past the current line, and rfind includes its start position, hence the minus
    // 1. At 0 that would wrap round and search the whole text again. In "a\nQUEST: done\n" the
    // first pass sees the empty line after the final break, the second finds "QUEST: done".
    const std::size_t nl = end == 0 ? std::string_view::npos : output.rfind('\n', end - 1);
    const std::size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    std::string_view line = text::trim(output.substr(begin, end - begin));
    while (!line.empty() && (line.front() == '`' || line.front() == '*')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '`' || line.back() == '*')) line.remove_suffix(1);
    if (line.starts_with("QUEST:")) {
      // The rest of the line is kept, not just one word: "done, all sent" becomes "DONE, ALL
      // SENT", which is why judge compares only the beginning.
      std::string word(text::trim(line.substr(6)));
      for (char& c : word) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      }
      return word;
    }
    if (nl == std::string_view::npos) return std::nullopt;
    end = nl;
  }
}

}  // namespace

Verdict judge(std::string_view output) {
  auto baton = agent_run::Baton::parse(output);
  if (!baton) return Failed{std::string(sentence::kNoHandover)};
  if (baton->blocked) return Stuck{std::move(*baton)};
  // No status line gives an empty word, which matches neither test below and so ends as Continue.
  const std::string word = status_word(output).value_or("");
  if (word.starts_with("DONE")) return Done{std::move(*baton)};
  if (word.starts_with("STUCK")) return Stuck{std::move(*baton)};
  return Continue{std::move(*baton)};
}

std::string excerpt(std::string_view output, const Verdict& verdict) {
  // Declared out here because the trimmed view below points into it until the return.
  std::string source;
  if (const auto* failed = std::get_if<Failed>(&verdict)) {
    source = failed->reason;
  } else if (const agent_run::Baton* baton = baton_of(verdict); baton && !baton->did.empty()) {
    source = baton->did;
  } else {
    source = agent_run::strip_baton(output);
  }
  const std::string_view trimmed = text::trim(source);
  if (text::code_points(trimmed) <= kExcerptChars) return std::string(trimmed);
  return std::string(text::take_code_points(trimmed, kExcerptChars - 1)) + "…";
}

}  // namespace ovel::quests
