// The Claude and Codex quest runs (see tool_run.h).
#include "quest_run/tool_run.h"

#include <fmt/format.h>

#include "model/cli/claude_parser.h"
#include "model/cli/codex.h"
#include "model/cli/codex_parser.h"
#include "model/cli/locate.h"
#include "model/cli/sentences.h"
#include "model/cli/stream_turn.h"
#include "net/stream_limits.h"
#include "quest_run/sentences.h"
#include "rt/process.h"
#include "text/unicode.h"
#include "usage/usage.h"

namespace ovel::quests {
namespace {

namespace fs = std::filesystem;

// The bearer token the chat road hands the Codex tool; a quest run gets none.
constexpr std::string_view kMcpTokenVariable = "OVEL_MCP_TOKEN";
constexpr std::size_t kStderrKept = 64 * 1024;
constexpr std::size_t kQuoted = 300;
// A run streams for up to 40 minutes; its output is bounded well above
// what one run writes.
constexpr std::size_t kMaxOutput = std::size_t{512} << 20;

// Cuts standard output into lines (a "\r" before "\n" dropped) for `on_line`.
// A line longer than cli::kMaxToolLine is not handed out: from then on
// overlong() holds and nothing more is read.
class Lines {
 public:
  explicit Lines(std::function<void(std::string_view)> on_line) : on_line_(std::move(on_line)) {}
  void feed(std::string_view piece) {
    if (overlong_) return;
    std::size_t nl;
    while ((nl = piece.find('\n')) != std::string_view::npos) {
      if (too_long(nl)) return;
      partial_.append(piece.substr(0, nl));
      emit();
      piece.remove_prefix(nl + 1);
    }
    if (too_long(piece.size())) return;
    partial_.append(piece);
  }
  void finish() {
    if (!partial_.empty() && !overlong_) emit();
  }
  bool overlong() const { return overlong_; }

 private:
  void emit() {
    std::string_view line = partial_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    on_line_(line);
    partial_.clear();
  }
  bool too_long(std::size_t more) {
    if (partial_.size() + more <= cli::kMaxToolLine) return false;
    overlong_ = true;
    partial_.clear();
    partial_.shrink_to_fit();
    return true;
  }

  std::function<void(std::string_view)> on_line_;
  std::string partial_;
  bool overlong_ = false;
};

rt::Command quest_command(rt::Command cmd, const fs::path& folder) {
  cmd.cwd = folder;
  cmd.unset_env.emplace_back(kMcpTokenVariable);
  cmd.die_with_parent = true;
  cmd.max_output = kMaxOutput;
  cmd.max_line = 0;
  return cmd;
}

struct Ran {
  rt::ExitStatus status;
  std::string err;  // the first kStderrKept bytes
  bool overlong = false;  // ended for a line longer than cli::kMaxToolLine
};

struct ForwardStop {
  std::stop_source* to;
  void operator()() const { to->request_stop(); }
};

// Starts the child and hands each stdout line to `on_line` until it ends.
Result<Ran> drive(const rt::Command& cmd, std::string_view input, const std::function<void(std::string_view)>& on_line,
                  std::chrono::milliseconds limit, std::stop_token stop) {
  auto child = rt::Child::start(cmd);
  if (!child) return std::unexpected(child.error());
  Ran ran;
  Lines lines(on_line);
  std::stop_source ending;
  std::stop_callback<ForwardStop> forward(stop, ForwardStop{&ending});
  auto status = child->communicate(
      input,
      [&](std::string_view piece) {
        lines.feed(piece);
        if (lines.overlong()) ending.request_stop();
      },
      [&](std::string_view piece) {
        if (ran.err.size() < kStderrKept) ran.err.append(piece.substr(0, kStderrKept - ran.err.size()));
      },
      std::chrono::steady_clock::now() + limit, ending.get_token());
  lines.finish();
  if (!status) return std::unexpected(status.error());
  ran.status = *status;
  ran.overlong = lines.overlong() && !stop.stop_requested();
  return ran;
}

int exit_code(const rt::ExitStatus& status) { return status.code.value_or(-1); }

std::string first_chars(std::string_view text) { return std::string(text::take_code_points(text::trim(text), kQuoted)); }

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string overlong_line() {
  return fmt::format("wrote a line longer than {} without ending it", net::size_text(cli::kMaxToolLine));
}

}  // namespace

ToolRun run_claude(const fs::path& folder, std::span<const harness::ChatMessage> messages,
                   const std::optional<std::string>& model, const Events& events, std::chrono::milliseconds limit,
                   std::stop_token stop) {
  const claude::Transcript t = claude::render_transcript(messages);
  const auto bin = tools::claude_bin();
  rt::Command cmd;
  // The chat's own turn arguments, isolated and without an MCP server.
  cmd.argv = claude::turn_args(t.transcript, t.system, model, std::nullopt, true);
  cmd.argv.insert(cmd.argv.begin(), bin ? bin->string() : std::string("claude"));
  cmd.in = rt::Stdio::null;
  cmd = quest_command(std::move(cmd), folder);

  claude::Parser parser;
  bool finished = false;
  auto ran = drive(
      cmd, {},
      [&](std::string_view line) {
        for (harness::StreamEvent& e : parser.line(line)) {
          if (std::holds_alternative<harness::Done>(e) || std::holds_alternative<harness::Error>(e)) finished = true;
          events(e);
        }
      },
      limit, stop);
  if (!ran) return {ToolRun::End::failed, fmt::format(fmt::runtime(cli::sentence::kClaudeCannotStart), ran.error())};
  usage::record(providers::Provider::claude, providers::Flavour::cli, parser.input_tokens.value_or(0),
                parser.output_tokens.value_or(0));
  if (ran->overlong) {
    events(harness::Error{fmt::format(fmt::runtime(cli::sentence::kClaudeStoppedTurn), overlong_line())});
    return {};
  }
  if (ran->status.stopped) return {ToolRun::End::stopped, {}};
  if (ran->status.timed_out) return {ToolRun::End::timed_out, {}};
  if (!finished) {
    const std::string err = first_chars(ran->err);
    if (contains(err, "usage limit") || contains(err, "rate limit") || contains(err, "quota")) {
      events(harness::Error{fmt::format(fmt::runtime(cli::sentence::kClaudeOutOfCapacity), err)});
    } else {
      events(harness::Error{fmt::format(fmt::runtime(sentence::kClaudeUnfinished), exit_code(ran->status), err)});
    }
  }
  return {};
}

ToolRun run_codex(const fs::path& folder, std::span<const harness::ChatMessage> messages, const std::string& model,
                  const Events& events, std::chrono::milliseconds limit, std::stop_token stop) {
  const auto bin = codex::bin();
  if (!bin) return {ToolRun::End::failed, codex::problem().value_or(std::string(cli::sentence::kCodexNotFound))};
  const claude::Transcript t = claude::render_transcript(messages);
  rt::Command cmd = quest_command(codex::command(*bin, codex::turn_args(model, t.system, folder, true, std::nullopt)),
                                  folder);

  codex::Parser parser;
  auto ran = drive(
      cmd, t.transcript,
      [&](std::string_view line) {
        for (harness::StreamEvent& e : parser.line(line)) events(e);
      },
      limit, stop);
  if (!ran) return {ToolRun::End::failed, fmt::format(fmt::runtime(cli::sentence::kCodexCannotStart), ran.error())};
  usage::record(providers::Provider::openai, providers::Flavour::cli, parser.input_tokens.value_or(0),
                parser.output_tokens.value_or(0));
  if (ran->overlong) {
    events(harness::Error{fmt::format(fmt::runtime(cli::sentence::kCodexStoppedTurn), overlong_line())});
    return {};
  }
  if (ran->status.stopped) return {ToolRun::End::stopped, {}};
  if (ran->status.timed_out) return {ToolRun::End::timed_out, {}};
  if (!parser.finished) {
    const std::string failure = parser.last_error.value_or(std::string(text::trim(ran->err)));
    const model::ModelError explained = codex::explain(failure);
    if (explained.kind == model::ModelError::Kind::Unavailable) {
      events(harness::Error{explained.message});
    } else {
      events(harness::Error{
          fmt::format(fmt::runtime(sentence::kCodexUnfinished), exit_code(ran->status), first_chars(failure))});
    }
  }
  return {};
}

}  // namespace ovel::quests
