// The Claude and Codex streamed turns.
#include "model/cli/stream_turn.h"

#include <fmt/format.h>

#include "model/cli/claude_parser.h"
#include "model/cli/codex.h"
#include "model/cli/codex_parser.h"
#include "model/cli/locate.h"
#include "model/cli/mcp_config.h"
#include "model/cli/sentences.h"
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
// A line longer than this cannot be one the parsers read; it is skipped.
constexpr std::size_t kMaxLine = std::size_t{64} << 20;
constexpr std::size_t kExcerpt = 300;

// Splits the output into lines (a trailing '\r' dropped) and hands each to
// `on_line`; the last line without '\n' comes from finish().
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(std::string_view)> on_line) : on_line_(std::move(on_line)) {}

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t nl = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, nl);
      if (!overlong_) {
        if (buffer_.size() + piece.size() > kMaxLine) {
          overlong_ = true;
          buffer_.clear();
        } else {
          buffer_.append(piece);
        }
      }
      if (nl == std::string_view::npos) return;
      emit();
      bytes.remove_prefix(nl + 1);
    }
  }
  void finish() {
    if (!buffer_.empty() || overlong_) emit();
  }

 private:
  void emit() {
    if (!overlong_) {
      std::string_view line = buffer_;
      if (line.ends_with('\r')) line.remove_suffix(1);
      on_line_(line);
    }
    buffer_.clear();
    overlong_ = false;
  }

  std::function<void(std::string_view)> on_line_;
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

// Starts `cmd`, feeds it `input`, hands every stdout line to `on_line` as it
// arrives and keeps the start of stderr, until the child exits or `stop`.
std::expected<Ran, RunFailure> stream(const rt::Command& cmd, std::string_view input,
                                      const std::function<void(std::string_view)>& on_line, std::stop_token stop) {
  auto child = rt::Child::start(cmd);
  if (!child) return std::unexpected(RunFailure{false, child.error()});
  Ran ran;
  LineSplitter lines(on_line);
  auto status = child->communicate(
      input, [&](std::string_view s) { lines.feed(s); },
      [&](std::string_view s) {
        if (ran.err.size() < kErrKept) ran.err.append(s.substr(0, kErrKept - ran.err.size()));
      },
      std::nullopt, stop);
  lines.finish();
  if (!status) return std::unexpected(RunFailure{true, status.error()});
  ran.status = *status;
  return ran;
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
  cmd.max_output = 0;  // a turn may run long; stdout is read as it comes and stderr kept only in part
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
    if (cli::contains(excerpt, "usage limit") || cli::contains(excerpt, "rate limit") ||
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
  cmd.max_output = 0;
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
    if (why.kind == model::ModelError::Kind::Unavailable) {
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
