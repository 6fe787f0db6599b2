// The Claude and Codex streamed turns.
#include "model/cli/stream_turn.h"

#include <fmt/format.h>

#include "model/cli/claude_parser.h"
#include "model/cli/codex.h"
#include "model/cli/codex_parser.h"
#include "model/cli/locate.h"
#include "model/cli/mcp_config.h"
#include "model/answer_limits.h"
#include "model/cli/sentences.h"
#include "net/stream_limits.h"
#include "platform/data_dir.h"
#include "providers/actions.h"
#include "rt/process.h"
#include "text/unicode.h"
#include "usage/usage.h"

namespace ovel::cli {
namespace {

// Of the standard error only the start is ever quoted; the rest is drained
// and dropped so that a chatty tool never stalls on a full pipe.
constexpr std::size_t kErrKept = 64 * 1024;
constexpr std::size_t kExcerpt = 300;
// A turn's output in all: far above what a turn writes, tool results
// included; a tool writing without end is ended there.
constexpr std::size_t kMaxTurnOutput = std::size_t{256} << 20;

// Splits the output into lines (a trailing '\r' dropped) and hands each to
// `on_line`; the last line without '\n' comes from finish(). A line longer
// than kMaxToolLine is not handed out: `on_overlong` runs once and nothing
// more is read.
class LineSplitter {
 public:
  LineSplitter(std::function<void(std::string_view)> on_line, std::function<void()> on_overlong)
      : on_line_(std::move(on_line)), on_overlong_(std::move(on_overlong)) {}

  void feed(std::string_view bytes) {
    while (!bytes.empty() && !overlong_) {
      const std::size_t nl = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, nl);
      if (buffer_.size() + piece.size() > kMaxToolLine) {
        overlong_ = true;
        buffer_.clear();
        buffer_.shrink_to_fit();
        on_overlong_();
        return;
      }
      buffer_.append(piece);
      if (nl == std::string_view::npos) return;
      emit();
      bytes.remove_prefix(nl + 1);
    }
  }
  void finish() {
    if (!buffer_.empty() && !overlong_) emit();
  }

 private:
  void emit() {
    std::string_view line = buffer_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    on_line_(line);
    buffer_.clear();
  }

  std::function<void(std::string_view)> on_line_;
  std::function<void()> on_overlong_;
  std::string buffer_;
  bool overlong_ = false;
};

struct Ran {
  rt::ExitStatus status;
  std::string err;  // the first kErrKept bytes
};

struct RunFailure {
  bool started = false;
  std::string why;
};

struct ForwardStop {
  std::stop_source* to;
  void operator()() const { to->request_stop(); }
};

// Starts `cmd`, feeds it `input`, hands every stdout line to `on_line` as it
// arrives and keeps the start of stderr, until the child exits, `stop`, the
// turn's time (tools::tuning().turn) runs out or a line passes kMaxToolLine;
// the status then says timed_out, or the line overrun.
std::expected<Ran, RunFailure> stream(const rt::Command& cmd, std::string_view input,
                                      const std::function<void(std::string_view)>& on_line, std::stop_token stop) {
  auto child = rt::Child::start(cmd);
  if (!child) return std::unexpected(RunFailure{false, child.error()});
  Ran ran;
  std::stop_source ending;
  std::stop_callback<ForwardStop> forward(stop, ForwardStop{&ending});
  bool overlong = false;
  LineSplitter lines(on_line, [&] {
    overlong = true;
    ending.request_stop();
  });
  auto status = child->communicate(
      input, [&](std::string_view s) { lines.feed(s); },
      [&](std::string_view s) {
        if (ran.err.size() < kErrKept) ran.err.append(s.substr(0, kErrKept - ran.err.size()));
      },
      std::chrono::steady_clock::now() + tools::tuning().turn, ending.get_token());
  lines.finish();
  if (!status) return std::unexpected(RunFailure{true, status.error()});
  ran.status = *status;
  if (overlong && !stop.stop_requested()) {
    ran.status.stopped = false;
    ran.status.overrun = rt::ExitStatus::Overrun::line;
    ran.status.cap_bytes = kMaxToolLine;
  }
  return ran;
}

// What Ovel ended the run for, when it did (a bound it passed): "wrote a line
// longer than 64 MiB without ending it"; none otherwise.
std::optional<std::string> bound_passed(const rt::ExitStatus& s) {
  using Overrun = rt::ExitStatus::Overrun;
  if (s.overrun == Overrun::line)
    return fmt::format("wrote a line longer than {} without ending it", net::size_text(s.cap_bytes));
  if (s.overrun == Overrun::output) return fmt::format("wrote more than {} in one turn", net::size_text(s.cap_bytes));
  if (s.timed_out) return fmt::format("did not finish the turn within {}", model::duration_text(tools::tuning().turn));
  return std::nullopt;
}

// The exit code; -1 when the child was ended by a signal or by this process.
int exit_code(const rt::ExitStatus& s) { return s.code && !s.stopped && !s.timed_out ? *s.code : -1; }

std::string trimmed(std::string_view bytes) { return std::string(text::trim(text::to_valid_utf8(bytes))); }

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

bool ends_turn(const harness::StreamEvent& e) {
  return std::holds_alternative<harness::Done>(e) || std::holds_alternative<harness::Error>(e);
}

}  // namespace
}  // namespace ovel::cli

namespace ovel::claude {

namespace sentence = cli::sentence;

std::vector<std::string> turn_args(const std::string& transcript, const std::string& system,
                                   const std::optional<std::string>& model,
                                   const std::optional<std::filesystem::path>& mcp_config, bool isolated) {
  std::vector<std::string> args = {"-p",
                                    transcript,
                                    "--output-format",
                                    "stream-json",
                                    "--verbose",
                                    "--include-partial-messages",
                                    "--dangerously-skip-permissions",
                                    "--disallowed-tools",
                                    "Task"};
  if (!system.empty()) args.insert(args.end(), {"--append-system-prompt", system});
  if (model) args.insert(args.end(), {"--model", *model});
  if (mcp_config) args.insert(args.end(), {"--mcp-config", mcp_config->string()});
  if (isolated) args.insert(args.end(), {"--setting-sources", "", "--strict-mcp-config"});
  return args;
}

Status stream_turn(const Channel& events, std::span<const harness::ChatMessage> conversation,
                   const std::optional<std::string>& model, const std::optional<std::filesystem::path>& folder,
                   const std::optional<McpLink>& link, bool isolated, std::stop_token stop) {
  const Transcript rendered = render_transcript(conversation);

  // Without a file the tool still runs, only without the assistant's tools.
  RmOnDrop config;
  if (link) {
    if (auto data = platform::data_dir(platform::kAppFolder))
      if (auto dir = mcp_config_folder(*data))
        if (auto written = write_mcp_config(*dir, link->url, link->token)) config = std::move(*written);
  }

  rt::Command cmd;
  const auto bin = tools::claude_bin();
  cmd.argv.push_back(bin ? bin->string() : std::string("claude"));
  auto args = turn_args(rendered.transcript, rendered.system, model, config.path(), isolated);
  cmd.argv.insert(cmd.argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  if (folder) {
    cmd.cwd = *folder;
  } else {
    const std::string home = tools::home_text();
    cmd.cwd = home.empty() ? std::filesystem::path("/") : std::filesystem::path(home);
  }
  cmd.in = rt::Stdio::null;
  cmd.max_output = cli::kMaxTurnOutput;  // stdout is read as it comes and stderr kept only in part
  cmd.max_line = 0;

  Parser parser;
  bool finished = false;
  auto ran = cli::stream(
      cmd, {},
      [&](std::string_view line) {
        for (harness::StreamEvent& e : parser.line(line)) {
          if (cli::ends_turn(e)) finished = true;
          events(e);
        }
      },
      stop);
  if (!ran && !ran.error().started)
    return std::unexpected(fmt::format(fmt::runtime(sentence::kClaudeCannotStart), ran.error().why));
  usage::record(providers::Provider::claude, providers::Flavour::cli, parser.input_tokens.value_or(0),
                parser.output_tokens.value_or(0));
  if (!ran) return std::unexpected(fmt::format(fmt::runtime(sentence::kClaudeDidNotExit), ran.error().why));
  if (ran->status.stopped) return {};  // the caller dropped the turn; nobody reads more events

  if (!finished) {
    const std::string excerpt(text::take_code_points(cli::trimmed(ran->err), cli::kExcerpt));
    if (auto bound = cli::bound_passed(ran->status)) {
      events(harness::Error{fmt::format(fmt::runtime(sentence::kClaudeStoppedTurn), *bound)});
    } else if (cli::contains(excerpt, "usage limit") || cli::contains(excerpt, "rate limit") ||
        cli::contains(excerpt, "quota")) {
      events(harness::Error{fmt::format(fmt::runtime(sentence::kClaudeOutOfCapacity), excerpt)});
    } else {
      events(harness::Error{
          fmt::format(fmt::runtime(sentence::kClaudeUnfinished), cli::exit_code(ran->status), excerpt)});
    }
  }
  return {};
}

}  // namespace ovel::claude

namespace ovel::codex {

namespace sentence = cli::sentence;

Status stream_turn(const claude::Channel& events, std::span<const harness::ChatMessage> conversation,
                   std::string_view model, const std::optional<std::filesystem::path>& folder,
                   const std::optional<claude::McpLink>& link, bool isolated, std::stop_token stop) {
  const auto program = bin();
  if (!program) return std::unexpected(problem().value_or(std::string(sentence::kCodexNotFound)));
  const claude::Transcript rendered = claude::render_transcript(conversation);

  const std::filesystem::path where = folder ? *folder : home();
  std::optional<std::string> address;
  if (link) address = link->url;
  rt::Command cmd = command(*program, turn_args(model, rendered.system, where, isolated, address));
  if (link) cmd.env.emplace_back("OVEL_MCP_TOKEN", link->token);
  cmd.max_output = cli::kMaxTurnOutput;
  cmd.max_line = 0;

  Parser parser;
  auto ran = cli::stream(
      cmd, rendered.transcript,
      [&](std::string_view line) {
        for (harness::StreamEvent& e : parser.line(line)) events(e);
      },
      stop);
  if (!ran) {
    if (!ran.error().started)
      return std::unexpected(fmt::format(fmt::runtime(sentence::kCodexCannotStart), ran.error().why));
    return std::unexpected(fmt::format(fmt::runtime(sentence::kCodexDidNotExit), ran.error().why));
  }

  if (!parser.finished && !ran->status.stopped) {
    const std::string detail = parser.last_error ? *parser.last_error : cli::trimmed(ran->err);
    model::ModelError why = explain(detail);
    if (auto bound = cli::bound_passed(ran->status)) {
      events(harness::Error{fmt::format(fmt::runtime(sentence::kCodexStoppedTurn), *bound)});
    } else if (why.kind == model::ModelError::Kind::Unavailable) {
      events(harness::Error{std::move(why.message)});
    } else {
      events(harness::Error{fmt::format(fmt::runtime(sentence::kCodexUnfinished), cli::exit_code(ran->status),
                                        text::take_code_points(text::to_valid_utf8(detail), cli::kExcerpt))});
    }
  }
  usage::record(providers::Provider::openai, providers::Flavour::cli, parser.input_tokens.value_or(0),
                parser.output_tokens.value_or(0));
  return {};
}

}  // namespace ovel::codex
