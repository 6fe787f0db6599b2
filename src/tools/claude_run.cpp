// Running the Claude command-line tool for a tool call.
#include "tools/claude_run.h"

#include "model/cli/locate.h"
#include "text/unicode.h"

namespace ovel::tools {

// Starts the command-line program once, waits for it and hands back its cleaned output with its
// exit status. Callers look at not_started as well as the status, because a run that never started
// keeps a default status and empty texts.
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
  auto ran = rt::run(cmd, {}, tuning().one_shot, std::move(stop));
  if (!ran) {
    run.not_started = ran.error();
    return run;
  }
  // The bytes are made valid UTF-8 before trimming, and the result is copied while that temporary
  // still exists.
  run.status = ran->status;
  run.out = std::string(text::trim(text::to_valid_utf8(ran->out)));
  run.err = std::string(text::trim(text::to_valid_utf8(ran->err)));
  return run;
}

}  // namespace ovel::tools
