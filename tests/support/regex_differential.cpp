// The second-engine comparison of fixed patterns (see regex_differential.h).
#include "support/regex_differential.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rt/process.h"

namespace ovel::testkit {
namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
using LineSpans = std::map<std::size_t, Spans>;  // by 1-based line number

// Keys are i + 1 because ripgrep numbers lines from 1: a match in lines[0] is stored under 1. A
// line without matches gets no entry, which the comparison reads as an empty span list.
LineSpans our_spans(const text::Regex& re, const std::vector<std::string>& lines) {
  LineSpans out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Spans spans;
    for (const text::Match& m : re.find_all(lines[i])) spans.emplace_back(m.begin(), m.end());
    if (!spans.empty()) out[i + 1] = std::move(spans);
  }
  return out;
}

// ripgrep's spans of `pattern` over the corpus, line by line.
LineSpans ripgrep_spans(const std::string& rg, std::string_view pattern, const std::filesystem::path& corpus) {
  // --no-config keeps a user's ripgrep settings from changing the result, and --text keeps a NUL
  // byte in the corpus from having it treated as binary. The raised limits let large patterns
  // compile. -e and -- keep a pattern or path that starts with a dash from being taken for an
  // option.
  rt::Command cmd{.argv = {rg, "--json", "--no-config", "--text", "--regex-size-limit", "1G", "--dfa-size-limit",
                           "1G", "-e", std::string(pattern), "--", corpus.string()}};
  const auto run = rt::run(cmd, {}, std::chrono::seconds(30));
  EXPECT_TRUE(run.has_value()) << (run ? "" : run.error());
  // EXPECT_TRUE records the failure but does not return, so this guard keeps the code below from
  // reading a result that is not there.
  if (!run) return {};
  // 0: matches, 1: none; anything else is a refusal of the pattern.
  EXPECT_TRUE(run->status.code == 0 || run->status.code == 1) << pattern << "\n" << run->err;
  LineSpans out;
  std::istringstream lines(run->out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    // ripgrep also emits begin, end and summary events; only match events carry the line number
    // and submatches read below.
    if (event.at("type") != "match") continue;
    const nlohmann::json& data = event.at("data");
    Spans& spans = out[data.at("line_number").get<std::size_t>()];
    for (const nlohmann::json& sub : data.at("submatches")) {
      spans.emplace_back(sub.at("start").get<std::size_t>(), sub.at("end").get<std::size_t>());
    }
  }
  return out;
}

// `pattern` is compared with the name the caller passes, not with the regex text. The line matches
// by prefix, so one entry covers every corpus line that starts with line_start.
const KnownDifference* known_for(std::span<const KnownDifference> known, std::string_view pattern,
                                 const std::string& line) {
  for (const KnownDifference& d : known) {
    if (d.pattern == pattern && line.starts_with(d.line_start)) return &d;
  }
  return nullptr;
}

}  // namespace

// A file that cannot be opened gives an empty list, which expect_same_spans_as_ripgrep turns into
// a failure.
std::vector<std::string> corpus_lines(const std::filesystem::path& corpus) {
  std::ifstream in(corpus, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<std::string> ripgrep() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const std::filesystem::path p = std::filesystem::path(dir) / "rg";
    if (std::filesystem::exists(p)) return p.string();
  }
  return std::nullopt;
}

// Only the exact value "true" counts; CI=1 gives false.
bool ripgrep_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

void expect_same_spans_as_ripgrep(const std::string& rg, std::span<const NamedPattern> patterns,
                                  const std::filesystem::path& corpus, std::span<const KnownDifference> known,
                                  Coverage coverage) {
  const std::vector<std::string> lines = corpus_lines(corpus);
  ASSERT_FALSE(lines.empty()) << corpus;
  std::set<std::string_view> matched_somewhere;
  for (const NamedPattern& p : patterns) {
    const LineSpans ours = our_spans(p.regex, lines);
    const LineSpans theirs = ripgrep_spans(rg, p.regex.pattern(), corpus);
    if (!ours.empty()) matched_somewhere.insert(p.name);
    // Goes by line number rather than by map entries, so a line that only one engine matches is
    // compared too: {(0, 4)} against no entry becomes {(0, 4)} against {}, and fails.
    for (std::size_t n = 1; n <= lines.size(); ++n) {
      const auto a = ours.find(n);
      const auto b = theirs.find(n);
      const Spans mine = a == ours.end() ? Spans{} : a->second;
      const Spans other = b == theirs.end() ? Spans{} : b->second;
      if (const KnownDifference* d = known_for(known, p.name, lines[n - 1])) {
        EXPECT_NE(mine, other) << p.name << " now agrees on line " << n << ": " << lines[n - 1]
                               << "; the listed reason no longer holds: " << d->reason;
        continue;
      }
      EXPECT_EQ(mine, other) << p.name << " on line " << n << ": " << lines[n - 1];
    }
  }
  if (coverage == Coverage::MayMiss) return;
  for (const NamedPattern& p : patterns) EXPECT_TRUE(matched_somewhere.contains(p.name)) << p.name << " matches nowhere in " << corpus;
}

}  // namespace ovel::testkit
