#include "support/script_tool.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/temp_home.h"

namespace ovel::testkit {

namespace fs = std::filesystem;

namespace {

// Each run records into a hidden folder, then renames it to a name that sorts
// by start time (nanoseconds since the epoch, then the pid), so that a reader
// never sees half a record.
constexpr std::string_view kRecorder = R"(#!/bin/sh
ovel_runs={records}
ovel_run="$ovel_runs/.partial.$$"
/bin/mkdir -p "$ovel_run" || exit 121
ovel_i=0
for ovel_a in "$0" "$@"; do
  printf '%s' "$ovel_a" > "$ovel_run/arg.$ovel_i"
  ovel_i=$((ovel_i + 1))
done
printf '%s' "$ovel_i" > "$ovel_run/argc"
pwd -P > "$ovel_run/cwd"
/usr/bin/env -0 > "$ovel_run/env"
if [ -t 0 ]; then : > "$ovel_run/stdin"; else /bin/cat > "$ovel_run/stdin"; fi
ovel_done="$ovel_runs/$(/bin/date +%s%N).$$"
/bin/mv "$ovel_run" "$ovel_done" || exit 121
ovel_stdin="$ovel_done/stdin"
unset ovel_runs ovel_run ovel_i ovel_a ovel_done
)";

ScriptRun read_run(const fs::path& dir) {
  ScriptRun run;
  std::size_t argc = std::stoul(read_file(dir / "argc"));
  for (std::size_t i = 0; i < argc; ++i) run.argv.push_back(read_file(dir / fmt::format("arg.{}", i)));
  std::string cwd = read_file(dir / "cwd");
  if (!cwd.empty() && cwd.back() == '\n') cwd.pop_back();
  run.cwd = cwd;
  run.stdin_bytes = read_file(dir / "stdin");
  std::string env = read_file(dir / "env");
  std::size_t start = 0;
  while (start < env.size()) {
    std::size_t end = env.find('\0', start);
    if (end == std::string::npos) end = env.size();
    std::string_view entry(env.data() + start, end - start);
    if (auto eq = entry.find('='); eq != std::string_view::npos) {
      run.env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    start = end + 1;
  }
  return run;
}

}  // namespace

std::vector<std::string> ScriptRun::args() const {
  if (argv.empty()) return {};
  return {argv.begin() + 1, argv.end()};
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

bool process_ended(int pid, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  const fs::path stat = fs::path("/proc") / std::to_string(pid) / "stat";
  for (;;) {
    std::string line;
    try {
      line = read_file(stat);
    } catch (const std::exception&) {
      return true;  // no such process
    }
    // "pid (comm) S ...": the state follows the last ')'.
    if (auto close = line.rfind(')'); close != std::string::npos && close + 2 < line.size()) {
      char state = line[close + 2];
      if (state == 'Z' || state == 'X') return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ScriptTool::ScriptTool(const fs::path& folder, const std::string& name, const std::string& body)
    : path_(folder / name), records_(folder / ("." + name + ".runs")) {
  fs::create_directories(records_);
  set_body(body);
}

void ScriptTool::set_body(const std::string& body) {
  std::string text = fmt::format(fmt::runtime(kRecorder), fmt::arg("records", shell_quote(records_.string())));
  text += body;
  text += '\n';
  // Written beside and renamed over, so that a run starting meanwhile reads
  // one whole program or the other. The descriptor is close-on-exec: a child
  // forked by another thread while it is open would hold the file open for
  // writing, and exec of it would then fail with ETXTBSY.
  fs::path tmp = path_;
  tmp += ".new";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + tmp.string());
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw std::system_error(err, std::generic_category(), "cannot write " + tmp.string());
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::fchmod(fd, 0755);  // the umask may have narrowed the mode given to open
  ::close(fd);
  fs::rename(tmp, path_);
}

std::vector<ScriptRun> ScriptTool::runs() const {
  std::vector<fs::path> dirs;
  for (const auto& entry : fs::directory_iterator(records_)) {
    if (entry.path().filename().string().starts_with(".")) continue;
    dirs.push_back(entry.path());
  }
  std::sort(dirs.begin(), dirs.end());
  std::vector<ScriptRun> out;
  out.reserve(dirs.size());
  for (const auto& d : dirs) out.push_back(read_run(d));
  return out;
}

std::size_t ScriptTool::run_count() const {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(records_)) {
    if (!entry.path().filename().string().starts_with(".")) ++n;
  }
  return n;
}

ScriptRun ScriptTool::last_run() const {
  auto all = runs();
  if (all.empty()) throw std::logic_error(path_.string() + " has not been run");
  return all.back();
}

}  // namespace ovel::testkit
