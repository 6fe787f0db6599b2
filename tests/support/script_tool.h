// Stand-ins for command-line programs.
//
// ScriptTool writes a small /bin/sh program (mode 0755) that records each run
// (its arguments, its standard input, its working folder and its environment)
// and then runs the shell text the test gave it, which decides what the
// stand-in prints and how it exits. A run is recorded completely before the
// body starts, and appears in runs() only once complete, so a test can read
// it while the body still runs.
//
// The body sees the recorded standard input in the file named by
// $ovel_stdin (the program's own stdin has been read to the end). The
// recorder calls its helpers by absolute path, so it works under any PATH.
// A stdin that is a terminal is not read (it would never end).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ovel::testkit {

struct ScriptRun {
  std::vector<std::string> argv;  // argv[0] is the name the program was started by
  std::string stdin_bytes;
  std::filesystem::path cwd;      // physical path (symbolic links resolved)
  std::map<std::string, std::string> env;

  // argv without argv[0].
  std::vector<std::string> args() const;
};

class ScriptTool {
 public:
  // Writes `folder/name`. `body` is shell text, for example
  //   "echo '{\"ok\":true}'; exit 0"   or   "cat \"$ovel_stdin\" >&2; exit 3".
  ScriptTool(const std::filesystem::path& folder, const std::string& name, const std::string& body = "");

  const std::filesystem::path& path() const { return path_; }
  // Rewrites the program with another body; recorded runs are kept.
  void set_body(const std::string& body);

  // Completed recordings, oldest first.
  std::vector<ScriptRun> runs() const;
  std::size_t run_count() const;
  // The newest run; throws std::logic_error when there was none.
  ScriptRun last_run() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path records_;
};

// Shell-quotes `s` with single quotes, for bodies that embed test data.
std::string shell_quote(const std::string& s);

// Whether process `pid` has ended (gone, or a zombie no one has reaped yet:
// an orphan waits for the machine's init), waiting up to `wait` for it.
bool process_ended(int pid, std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

}  // namespace ovel::testkit
