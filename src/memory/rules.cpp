// Namespaces, addresses, the comparison form and the standing of an entry.
#include <algorithm>
#include <array>

#include "memory/memory.h"
#include "text/ruling_log.h"
#include "text/unicode.h"

namespace ovel::memory {
namespace {

// The order must match the enumerators of Namespace::Value: parse turns an index here into a Value
// and text() goes the other way, so a new namespace goes at the same place in both lists.
constexpr std::array<std::string_view, 4> kNamespaceWords = {"you", "people", "areas",
                                                             "preferences"};

std::string_view strip_slashes_front(std::string_view s) {
  while (s.starts_with('/')) s.remove_prefix(1);
  return s;
}

std::string_view strip_slashes(std::string_view s) {
  s = strip_slashes_front(s);
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<Namespace> Namespace::parse(std::string_view word) {
  const std::string lowered = text::to_lower(text::trim(word));
  for (std::size_t i = 0; i < kNamespaceWords.size(); ++i) {
    // " Areas " is trimmed and lowered to "areas", found at index 2, and so becomes
    // Namespace::areas.
    if (lowered == kNamespaceWords[i]) return Namespace(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::string_view Namespace::text() const { return kNamespaceWords.at(value_); }

Result<std::string> normalise_path(Namespace ns, std::string_view path) {
  std::string lowered = text::to_lower(text::trim(path));
  std::ranges::replace(lowered, ' ', '-');
  std::ranges::replace(lowered, '_', '-');

  // Slashes in front go before the prefix test, otherwise "/people/x" would keep "people" as a
  // name segment.
  std::string_view rest = strip_slashes_front(lowered);
  const std::string prefix = std::string(ns.text()) + "/";
  // The prefix is removed once and only with its slash. Under people, "people/" leaves nothing and
  // is refused for want of a name, while "people" alone is taken as the name and gives
  // "people/people".
  if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  rest = strip_slashes(rest);
  if (rest.empty()) return fail(std::string(kNeedsName));

  std::size_t pos = 0;
  // The last segment ends at rest.size(), which puts pos one past it and ends the loop. In "a//b"
  // the second round starts and ends at index 2, so its segment is empty and the path is refused.
  while (pos <= rest.size()) {
    auto end = rest.find('/', pos);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view segment = rest.substr(pos, end - pos);
    if (segment.empty() || segment == "." || segment == "..") return fail(std::string(kBadSegment));
    pos = end + 1;
  }
  return prefix + std::string(rest);
}

std::string fold(std::string_view text) {
  std::string joined;
  for (const std::string_view piece : text::split_whitespace(text)) {
    // The space goes in before each piece but the first, so none is left at the end.
    if (!joined.empty()) joined.push_back(' ');
    joined.append(piece);
  }
  return text::to_lower(joined);
}

std::string_view name(Source source) { return source == Source::person ? "person" : "ovel"; }

std::string_view name(State state) {
  switch (state) {
    case State::observed:
      return "observed";
    case State::stated:
      return "stated";
    case State::rejected:
      return "rejected";
  }
  return "observed";  // unreachable for a valid enumerator
}

std::optional<Source> parse_source(std::string_view stored) {
  if (stored == "person") return Source::person;
  if (stored == "ovel") return Source::ovel;
  return std::nullopt;
}

std::optional<State> parse_state(std::string_view stored) {
  // Comparing with name() keeps reading and writing on one set of spellings.
  for (const State s : {State::observed, State::stated, State::rejected}) {
    if (stored == name(s)) return s;
  }
  return std::nullopt;
}

std::optional<Standing> Standing::of(std::span<const Decision> log) {
  // Passing Source::person makes a person's decisions outrank the others, and by_person reports
  // whether one of them settled the matter.
  const auto deciding = text::deciding_ruling(log, Source::person);
  if (!deciding.ruling) return std::nullopt;
  return Standing{.state = deciding.ruling->state,
                  .source = deciding.ruling->source,
                  .at = deciding.ruling->at,
                  .settled_by_person = deciding.by_person};
}

}  // namespace ovel::memory
