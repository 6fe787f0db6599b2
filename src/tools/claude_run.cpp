// Running the Claude command-line tool for a tool call.
#include "tools/claude_run.h"

#include <chrono>

#include "model/cli/locate.h"
#include "text/unicode.h"

namespace ovel::tools {

int ClaudeRun::code() const {
  return status.code && !status.timed_out && !status.stopped && status.overrun == rt::ExitStatus::Overrun::none
             ? *status.code
             : -1;
}

ClaudeRun run_claude(const std::vector<std::string>& args, const std::filesystem::path& cwd, std::stop_token stop) {
  rt::Command cmd;
  auto bin = claude_bin();
  cmd.argv.push_back(bin ? bin->string() : std::string("claude"));
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.cwd = cwd;
  cmd.in = rt::Stdio::null;

  ClaudeRun run;
  const auto deadline = std::chrono::steady_clock::now() + tuning().one_shot;
  auto child = rt::Child::start(cmd);
  if (!child) {
    run.not_started = child.error();
    return run;
  }
  std::string out, err;
  auto status = child->communicate(
      {}, [&](std::string_view s) { out.append(s); }, [&](std::string_view s) { err.append(s); }, deadline, stop);
  if (!status) {
    run.not_started = status.error();
    return run;
  }
  run.status = *status;
  run.out = std::string(text::trim(text::to_valid_utf8(out)));
  run.err = std::string(text::trim(text::to_valid_utf8(err)));
  return run;
}

}  // namespace ovel::tools
