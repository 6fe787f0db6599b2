// Markup removal, byte clipping and sentence splitting for model answers.
#include "brief/markup.h"

#include "text/regex.h"
#include "text/unicode.h"

namespace ovel::brief {

namespace {

// Group 1 is the label, which replaces the whole link. It needs at least one character, so "[](x)"
// stays as written, and the target ends at the first closing parenthesis.
const text::Regex& link_pattern() {
  static const text::Regex re(R"(\[([^\]]+)\]\([^)]*\))");
  return re;
}

// One line of a paragraph, its markup gone (steps after the blank test).
std::string clean_line(std::string_view line) {
  while (line.starts_with('#')) line.remove_prefix(1);
  line = text::trim_start(line);
  // Each marker includes its blank, so a line opening with "**bold**" is not taken for a bullet.
  // One marker goes at most.
  for (std::string_view bullet : {"- ", "* ", "\u2022 "}) {
    if (line.starts_with(bullet)) {
      line.remove_prefix(bullet.size());
      break;
    }
  }
  // Links go first, so underscores in their targets never reach the loop. Code points rather than
  // bytes let the underscore test see whole letters beyond ASCII.
  const std::u32string chars = text::to_u32(link_pattern().replace_all(line, "$1"));
  std::u32string out;
  out.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == U'*') {
      // A pair is copied and skipped as one, and a lone star is dropped: "***x***" becomes
      // "**x**". Stars thus leave here only in twos, which plain() relies on.
      if (i + 1 < chars.size() && chars[i + 1] == U'*') {
        out += U"**";
        ++i;
      }
    } else if (c == U'`') {
      // dropped
    } else if (c == U'_') {
      // Kept only inside a word, as in snake_case; emphasis underscores go.
      if (i > 0 && i + 1 < chars.size() && text::is_alphanumeric(chars[i - 1]) &&
          text::is_alphanumeric(chars[i + 1]))
        out += c;
    } else {
      out += c;
    }
  }
  return text::to_utf8(out);
}

}  // namespace

std::string join(const std::vector<std::string>& pieces, std::string_view between) {
  std::string out;
  for (const std::string& p : pieces) {
    // Comparing addresses finds the first piece even when it is empty or equals a later one.
    if (&p != pieces.data()) out += between;
    out += p;
  }
  return out;
}

std::optional<text::Json> json_object(std::string_view answer) {
  // Taking the first "{" to the last "}" drops prose or a code fence around the object and keeps
  // nested braces. Two separate objects give one span that does not parse, hence none.
  const auto first = answer.find('{');
  const auto last = answer.rfind('}');
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
  auto parsed = text::parse_json(answer.substr(first, last - first + 1));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::string only_bold(std::string_view text) {
  std::vector<std::string> done;
  std::optional<std::string> paragraph;  // none until a line joins it (perhaps an empty one)
  const auto close = [&] {
    if (paragraph) done.push_back(std::move(*paragraph));
    paragraph.reset();
  };
  std::size_t pos = 0;
  // The bound is inclusive so that the empty line after a final newline is visited too. The last
  // line sets pos to size + 1, which ends the loop.
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    pos = end + 1;
    line = text::trim(line);
    // Blankness is judged before the markup goes: a line of only "#" cleans to nothing but does
    // not end its paragraph.
    if (line.empty()) {
      close();
      continue;
    }
    if (paragraph) *paragraph += ' ';
    else paragraph.emplace();
    *paragraph += clean_line(line);
  }
  close();
  return join(done, "\n\n");
}

std::string plain(std::string_view text) {
  std::string s = only_bold(text);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '*' && i + 1 < s.size() && s[i + 1] == '*') {
      ++i;
      continue;
    }
    out += s[i];
  }
  return std::string(text::trim(out));
}

std::vector<std::string> sentences(std::string_view text) {
  std::string collapsed;
  collapsed.reserve(text.size());
  for (std::string_view piece : text::split_whitespace(text)) {
    if (!collapsed.empty()) collapsed += ' ';
    collapsed += piece;
  }
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < collapsed.size(); ++i) {
    const char c = collapsed[i];
    // A mark ends a sentence only before a blank or the end, so "2.5" stays whole and "Really?!
    // Yes." splits after the "!". Collapsing first means a blank is the only white space to test
    // for.
    if ((c == '.' || c == '!' || c == '?') && (i + 1 == collapsed.size() || collapsed[i + 1] == ' ')) {
      out.emplace_back(text::trim(std::string_view(collapsed).substr(start, i + 1 - start)));
      start = i + 1;
    }
  }
  // Text after the last mark counts as a sentence too, so an unfinished ending still reaches the
  // guards.
  const auto rest = text::trim(std::string_view(collapsed).substr(start));
  if (!rest.empty()) out.emplace_back(rest);
  return out;
}

// The pieces are views, so the text must outlive them. Four newlines in a row give an empty piece,
// for which sentences() returns nothing.
std::vector<std::string_view> paragraphs(std::string_view text) {
  static const text::Regex cut("\n\n");
  return cut.split(text);
}

}  // namespace ovel::brief
