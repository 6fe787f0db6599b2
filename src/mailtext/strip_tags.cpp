// Tag removal for readable(): a single forward walk over HTML that keeps the
// text between tags, turns block tags into line feeds and skips whole
// style, script and comment sections.
//
// The walk only ever moves forward: each "<" finds its ">" from where it
// stands, and a skipped section searches for its end from where the section
// began, so a body of many unclosed openers costs one scan, not one per
// opener. Every delimiter is ASCII, and in UTF-8 an ASCII byte is never part
// of a longer character, so working on bytes cuts no character in two.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "mailtext/readable.h"

namespace ovel::mailtext {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// White space that may stand between a closing tag's name and its ">".
bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// What a tag does to the walk.
enum class TagKind { other, line_break, raw_text };

// The longest tag name that matters ("script"): a longer name is some other
// tag, whatever its letters.
constexpr std::size_t kLongestName = 6;

struct Name {
  std::array<char, kLongestName> buf{};
  std::size_t len = 0;
  std::string_view view() const { return {buf.data(), len}; }
};

// The tag's name: after every leading "/", the longest run of ASCII letters
// and digits, lower-cased. A comment, a declaration ("<!DOCTYPE") or a
// processing instruction has an empty name. Names longer than any that
// matters come back empty too, which classifies them the same way.
Name tag_name(std::string_view tag) {
  std::size_t i = 0;
  while (i < tag.size() && tag[i] == '/') ++i;
  Name name;
  std::size_t j = i;
  while (j < tag.size() && is_ascii_alnum(tag[j])) ++j;
  if (j - i > kLongestName) return name;
  for (; i < j; ++i) name.buf[name.len++] = lower_ascii(tag[i]);
  return name;
}

TagKind kind_of(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kLineBreaks = {"p",  "br", "tr", "li", "h1",  "h2",
                                                                   "h3", "h4", "h5", "h6", "div", "table"};
  if (name.empty()) return TagKind::other;
  for (std::string_view n : kLineBreaks) {
    if (n == name) return TagKind::line_break;
  }
  if (name == "style" || name == "script") return TagKind::raw_text;
  return TagKind::other;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower_ascii(text[i]) != lower[i]) return false;
  }
  return true;
}

// The offset just past the first closing tag "</{name}>" at or after `from`,
// with the name in any letter case and optional white space before the ">"
// ("</script >", "</STYLE\n>"); npos when there is none. Scans forward only:
// a candidate that turns out not to close resumes the search past what it
// examined, which can hold no "<".
std::size_t closing_tag_end(std::string_view html, std::size_t from, std::string_view name) {
  while (true) {
    const std::size_t open = html.find("</", from);
    if (open == npos) return npos;
    std::size_t i = open + 2;
    if (!equals_ignoring_ascii_case(html.substr(i, name.size()), name)) {
      from = i;
      continue;
    }
    i += name.size();
    while (i < html.size() && is_tag_space(html[i])) ++i;
    if (i < html.size() && html[i] == '>') return i + 1;
    from = i;
  }
}

}  // namespace

std::string strip_tags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    if (lt == npos) {
      out.append(html.substr(i));
      break;
    }
    out.append(html.substr(i, lt - i));

    // A comment ends at the first "-->" after its opener, whatever tags it
    // holds ("<!-- <b>x</b> -->" would otherwise leak " -->").
    if (html.substr(lt, 4) == "<!--") {
      const std::size_t end = html.find("-->", lt + 4);
      if (end == npos) break;
      i = end + 3;
      continue;
    }

    const std::size_t gt = html.find('>', lt + 1);
    if (gt == npos) break;  // a "<" that never closes swallows the rest
    const Name name = tag_name(html.substr(lt + 1, gt - lt - 1));
    i = gt + 1;
    switch (kind_of(name.view())) {
      case TagKind::line_break:
        out.push_back('\n');
        break;
      case TagKind::raw_text: {
        // Style rules and scripts are not text. A stray closing tag skips to
        // the next closing tag just as an opening one does.
        const std::size_t end = closing_tag_end(html, i, name.view());
        if (end == npos) return out;
        i = end;
        break;
      }
      case TagKind::other:
        break;
    }
  }
  return out;
}

}  // namespace ovel::mailtext
