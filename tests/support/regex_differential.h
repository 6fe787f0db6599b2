// The fixed patterns of a rule module checked against a second regex engine.
//
// Each pattern runs over every line of a corpus of English, accented,
// decomposed and non-Latin sentences in our engine and in ripgrep's, and the
// match spans must be equal, so that a change of engine, flags or pattern
// text cannot silently change what the rules see. Where the two engines read
// Unicode differently, the module lists the (pattern, line) pair with its
// reason; a listed pair must stay different, so the list never goes stale.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/regex.h"

namespace ovel::testkit {

struct NamedPattern {
  std::string_view name;
  const text::Regex& regex;
};

struct KnownDifference {
  std::string_view pattern;
  std::string_view line_start;  // the corpus line, by its first bytes
  std::string_view reason;
};

// The lines of a corpus file, without their line feeds.
std::vector<std::string> corpus_lines(const std::filesystem::path& corpus);

// ripgrep's path, or none when it is not installed.
std::optional<std::string> ripgrep();

// True when a missing ripgrep must fail the test (under CI), not skip it.
bool ripgrep_required();

// Records a test failure for every line where a pattern's spans differ from
// ripgrep's (outside the known differences), for every known difference that
// no longer differs, and for every pattern that matches nowhere in the
// corpus (such a corpus proves nothing about it) unless the corpus was
// written for other patterns (MayMiss).
enum class Coverage { EveryPatternMatches, MayMiss };
void expect_same_spans_as_ripgrep(const std::string& rg, std::span<const NamedPattern> patterns,
                                  const std::filesystem::path& corpus, std::span<const KnownDifference> known,
                                  Coverage coverage = Coverage::EveryPatternMatches);

}  // namespace ovel::testkit
