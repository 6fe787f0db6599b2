// Finding the Claude command-line tool, and the two routines the Codex
// locator shares with it: the search of candidate folders and the cached
// lookup.
//
// A path the founder chose always wins, and one that does not work means
// "not found" until the founder changes or clears it; it is never replaced
// by a search result. Without a chosen path the tool is first run by its
// bare name with `--version` (through the program's own PATH, absolute
// entries only; stdin on the null device; bounded, an overrun counts as a
// failed probe); exit 0 answers the bare name. Otherwise the first usable
// file in the candidate folders answers. The search runs once per process
// (or once per change of the chosen path): found or not, its answer is
// cached, and a later install is not noticed until the path is set again.
//
// No lock is held while a child runs or the file system is examined; two
// first lookups at once may both search, and the later answer is kept.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ovel::tools {

// The limits and the system folder prefix the tools' paths use. The
// defaults are the program's; a test puts others in force with ScopedTuning.
struct Tuning {
  std::chrono::milliseconds probe{10'000};      // one `--version` probe
  std::chrono::milliseconds one_shot{180'000};  // one one-shot answer, start to collection
  std::chrono::milliseconds turn{1'800'000};    // one streamed chat turn, start to exit
  // Prefixed to the fixed system folders (/opt/homebrew/bin, /usr/local/bin);
  // empty: the real ones.
  std::filesystem::path system_root;
};
Tuning tuning();

// Puts `t` in force for this process until it goes (then the previous).
class ScopedTuning {
 public:
  explicit ScopedTuning(Tuning t);
  ~ScopedTuning();
  ScopedTuning(const ScopedTuning&) = delete;
  ScopedTuning& operator=(const ScopedTuning&) = delete;

 private:
  Tuning previous_;
};

// One tool's search cache: not searched yet, searched and not found, or
// found with a path.
class ToolCache {
 public:
  ToolCache() = default;
  ToolCache(const ToolCache&) = delete;
  ToolCache& operator=(const ToolCache&) = delete;

 private:
  friend std::optional<std::filesystem::path> cached_or(ToolCache&,
                                                        const std::function<std::optional<std::filesystem::path>()>&);
  friend void forget(ToolCache&);
  friend bool searched(ToolCache&);

  std::shared_mutex mutex_;
  bool searched_ = false;
  std::optional<std::filesystem::path> found_;
};

// The cached answer; when there is none yet, runs `search` with no lock held
// and caches what it answers (found or not).
std::optional<std::filesystem::path> cached_or(ToolCache& cache,
                                               const std::function<std::optional<std::filesystem::path>()>& search);
// Drops the cached answer: the next lookup searches again.
void forget(ToolCache& cache);
// Whether the cache holds an answer (tests and diagnostics).
bool searched(ToolCache& cache);

// A regular file, after following symbolic links, with at least one execute
// bit. Missing, a folder, no execute bit, or unreadable status: false.
bool usable_file(const std::filesystem::path& path);

// Runs `name --version` by bare name, stdin and output on the null device,
// within tuning().probe; true when it started and exited 0.
bool answers_version(std::string_view name);

// The value of HOME as text, or the empty text when it is unset or not
// valid UTF-8.
std::string home_text();

// The Claude search cache, and the folders it searches, in order.
ToolCache& claude_discovered();
std::vector<std::filesystem::path> claude_folders();

// The path to run the Claude tool with: the chosen one when usable, none
// when a chosen one is not; else the cached search.
std::optional<std::filesystem::path> claude_bin();
// None when no path is chosen or the chosen one is usable; else the sentence
// naming the chosen path unchanged.
std::optional<std::string> claude_problem();
// Replaces the chosen path (none clears it), then forgets the search.
void set_claude_override(std::optional<std::string> path);

}  // namespace ovel::tools

namespace ovel::codex {

// The first `folder / name` that is a usable file: folders in order, and
// within a folder the names in order. None when there is none.
std::optional<std::filesystem::path> find_in(const std::vector<std::filesystem::path>& folders,
                                             const std::vector<std::string>& names);

}  // namespace ovel::codex
