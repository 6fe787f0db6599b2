// The Claude locator, the cached lookup and the folder search.
#include "model/cli/locate.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include <sys/stat.h>

#include <fmt/format.h>

#include "model/cli/sentences.h"
#include "rt/process.h"
#include "text/unicode.h"

namespace ovel::tools {

namespace fs = std::filesystem;

namespace {

// Finds the Claude tool and holds the process-wide state the search depends on: the tuning, the
// chosen path and the search cache, each behind its own mutex. claude_bin reads the chosen path
// first and only without one goes through cached_or, which runs the `--version` probe and then
// find_in over the candidate folders. set_claude_override changes the choice and empties the
// cache, so the next lookup without a chosen path searches anew.
std::mutex& tuning_mutex() {
  static std::mutex m;
  return m;
}
Tuning& tuning_value() {
  static Tuning t;
  return t;
}

struct Chosen {
  std::shared_mutex mutex;
  std::optional<std::string> path;
};
Chosen& claude_override() {
  static Chosen c;
  return c;
}

}  // namespace

Tuning tuning() {
  std::lock_guard lock(tuning_mutex());
  return tuning_value();
}

// The destructor puts previous_ back, so nested scopes must end in reverse order of their making.
ScopedTuning::ScopedTuning(Tuning t) {
  std::lock_guard lock(tuning_mutex());
  previous_ = std::exchange(tuning_value(), std::move(t));
}

ScopedTuning::~ScopedTuning() {
  std::lock_guard lock(tuning_mutex());
  tuning_value() = std::move(previous_);
}

std::optional<fs::path> cached_or(ToolCache& cache, const std::function<std::optional<fs::path>()>& search) {
  {
    std::shared_lock lock(cache.mutex_);
    // Tests searched_ rather than found_, so a search that found nothing is also answered from
    // here.
    if (cache.searched_) return cache.found_;
  }
  // The shared lock is gone by now: the search may wait on a child process, and the exclusive lock
  // below could not be taken while this thread still held the shared one.
  auto found = search();
  std::unique_lock lock(cache.mutex_);
  cache.searched_ = true;
  cache.found_ = found;
  return found;
}

void forget(ToolCache& cache) {
  std::unique_lock lock(cache.mutex_);
  cache.searched_ = false;
  cache.found_.reset();
}

bool searched(ToolCache& cache) {
  std::shared_lock lock(cache.mutex_);
  return cache.searched_;
}

bool usable_file(const fs::path& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  // One execute bit of any class is enough: mode 0755 passes, 0644 does not.
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool answers_version(std::string_view name) {
  rt::Command cmd;
  cmd.argv = {std::string(name), "--version"};
  cmd.in = cmd.out = cmd.err = rt::Stdio::null;
  auto ran = rt::run(cmd, {}, tuning().probe);
  // False both when the run gave no result and when the tool exited with a failure.
  return ran && ran->status.success();
}

std::string home_text() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !text::is_valid_utf8(home)) return {};
  return home;
}

ToolCache& claude_discovered() {
  static ToolCache cache;
  return cache;
}

std::vector<fs::path> claude_folders() {
  // A HOME that is unset reads as the empty text, so the home folders start
  // at the root, as a plain join of the texts would give.
  const fs::path root = tuning().system_root;
  const std::string home = home_text();
  // The parts joined to root have no leading slash, because joining an absolute path would discard
  // root: "/tmp/x" gives "/tmp/x/opt/homebrew/bin".
  return {
      root.empty() ? fs::path("/opt/homebrew/bin") : root / "opt/homebrew/bin",
      root.empty() ? fs::path("/usr/local/bin") : root / "usr/local/bin",
      fs::path(home + "/.local/bin"),
      fs::path(home + "/.bun/bin"),
      fs::path(home + "/.claude/local"),
  };
}

std::optional<fs::path> claude_bin() {
  std::optional<std::string> chosen;
  {
    // The choice is copied out, so the file check below runs with no lock held.
    std::shared_lock lock(claude_override().mutex);
    chosen = claude_override().path;
  }
  if (chosen) {
    if (usable_file(*chosen)) return fs::path(*chosen);
    return std::nullopt;
  }
  return cached_or(claude_discovered(), []() -> std::optional<fs::path> {
    if (answers_version("claude")) return fs::path("claude");
    return codex::find_in(claude_folders(), {"claude"});
  });
}

std::optional<std::string> claude_problem() {
  std::optional<std::string> chosen;
  {
    std::shared_lock lock(claude_override().mutex);
    chosen = claude_override().path;
  }
  if (!chosen || usable_file(*chosen)) return std::nullopt;
  return fmt::format(fmt::runtime(cli::sentence::kClaudeChosenUnusable), *chosen);
}

void set_claude_override(std::optional<std::string> path) {
  {
    // The inner block releases this lock before forget() takes the cache's, so the two are never
    // held together.
    std::unique_lock lock(claude_override().mutex);
    claude_override().path = std::move(path);
  }
  forget(claude_discovered());
}

}  // namespace ovel::tools

namespace ovel::codex {

std::optional<std::filesystem::path> find_in(const std::vector<std::filesystem::path>& folders,
                                             const std::vector<std::string>& names) {
  // Folder order outweighs name order: folders A, B with names x, y are tried as A/x, A/y, B/x,
  // B/y.
  for (const auto& folder : folders) {
    for (const auto& name : names) {
      auto candidate = folder / name;
      if (tools::usable_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace ovel::codex
