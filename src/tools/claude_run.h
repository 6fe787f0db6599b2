// One run of the Claude command-line tool for the tools that hand it a
// task (search_web without a key, ask_claude): the located program or the
// bare name "claude", empty stdin, both outputs captured whole, bounded by
// the tools' one-shot limit and ended, with its whole group, when the call
// stops waiting.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "rt/process.h"

namespace ovel::tools {

// The sentences name the program's own bound whatever a test puts in force.
inline constexpr int kClaudeSeconds = 180;

struct ClaudeRun {
  std::optional<std::string> not_started;  // why it could not start
  rt::ExitStatus status;
  std::string out;  // valid UTF-8, trimmed
  std::string err;  // valid UTF-8, trimmed

  // The exit code, -1 when it did not exit by itself.
  int code() const;
};

ClaudeRun run_claude(const std::vector<std::string>& args, const std::filesystem::path& cwd, std::stop_token stop);

}  // namespace ovel::tools
