// The Claude and Codex streamed turns.
#include "model/cli/stream_turn.h"

#include <fmt/format.h>

#include "model/cli/claude_parser.h"
#include "model/cli/codex.h"
#include "model/cli/codex_parser.h"
#include "model/cli/locate.h"
#include "model/cli/mcp_config.h"
#include "vocabulary/answer_limits.h"
#include "model/cli/sentences.h"
#include "platform/data_dir.h"
#include "providers/actions.h"
#include "rt/process.h"
#include "text/size.h"
#include "text/unicode.h"
#include "usage/usage.h"

namespace ovel::cli {
namespace {

// Counted in code points, the same length the one-shot Claude call keeps of its detail.
constexpr std::size_t kExcerpt = 300;
// A turn's output in all: far above what a turn writes, tool results
// included; a tool writing without end is ended there.
constexpr std::size_t kMaxTurnOutput = std::size_t{256} << 20;

// What Ovel ended the run for, when it did (a bound it passed): "wrote a line
// longer than 64 MiB without ending it"; none otherwise.
std::optional<std::string> bound_passed(const rt::ExitStatus& s) {
  using Overrun = rt::ExitStatus::Overrun;
  // An overrun is tested before the time limit, so it names the cause if both are set. With the
  // line cap at 64 << 20, that is 67108864 bytes, the phrase reads "wrote a line longer than 64
  // MiB without ending it".
  if (s.overrun == Overrun::line)
    return fmt::format("wrote a line longer than {} without ending it", text::size_text(s.cap_bytes));
  if (s.overrun == Overrun::output) return fmt::format("wrote more than {} in one turn", text::size_text(s.cap_bytes));
  if (s.timed_out) return fmt::format("did not finish the turn within {}", model::duration_text(tools::tuning().turn));
  return std::nullopt;
}

// The copy is needed because trim returns a view into the repaired string, which is gone after
// this statement.
std::string trimmed(std::string_view bytes) { return std::string(text::trim(text::to_valid_utf8(bytes))); }

std::string excerpt(std::string_view bytes) { return std::string(text::take_code_points(trimmed(bytes), kExcerpt)); }

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// An Error closes a turn just as Done does. stream_turn for Claude relies on this to avoid sending
// a second error after one the tool reported itself.
bool ends_turn(const harness::StreamEvent& e) {
  return std::holds_alternative<harness::Done>(e) || std::holds_alternative<harness::Error>(e);
}

}  // namespace

// Looks for fixed lower-case phrases anywhere in the text. The one-shot Claude call uses the same
// test, so a phrase added here changes both paths.
bool out_of_capacity(std::string_view said) {
  return contains(said, "usage limit") || contains(said, "rate limit") || contains(said, "quota");
}

// A passed bound comes first, since what the tool wrote before it was ended does not explain the
// end. Then come the capacity words, and last the exit code with the excerpt.
std::string claude_unfinished(const rt::ExitStatus& status, std::string_view err) {
  if (auto bound = bound_passed(status)) return fmt::format(fmt::runtime(sentence::kClaudeStoppedTurn), *bound);
  const std::string said = excerpt(err);
  if (out_of_capacity(said)) return fmt::format(fmt::runtime(sentence::kClaudeOutOfCapacity), said);
  return fmt::format(fmt::runtime(sentence::kClaudeUnfinished), status.code.value_or(-1), said);
}

std::string codex_unfinished(const rt::ExitStatus& status, const std::optional<std::string>& last_error,
                             std::string_view err) {
  if (auto bound = bound_passed(status)) return fmt::format(fmt::runtime(sentence::kCodexStoppedTurn), *bound);
  const std::string detail = last_error ? *last_error : trimmed(err);
  // explain() sorts the detail. An "unavailable" result already carries a whole sentence for the
  // user and is returned as it is; for any other kind only the verdict is used, and the sentence
  // is built from the exit code and a short excerpt.
  model::ModelError why = codex::explain(detail);
  if (why.kind == model::ModelError::Kind::Unavailable) return std::move(why.message);
  return fmt::format(fmt::runtime(sentence::kCodexUnfinished), status.code.value_or(-1), excerpt(detail));
}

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
  // An empty system text adds no flag here, unlike claude_args, which passes an empty one on.
  if (!system.empty()) args.insert(args.end(), {"--append-system-prompt", system});
  if (model) args.insert(args.end(), {"--model", *model});
  if (mcp_config) args.insert(args.end(), {"--mcp-config", mcp_config->string()});
  // The strict setting limits the tool to the servers named by --mcp-config, so an isolated run
  // still reaches the link's endpoint when a file was written.
  if (isolated) args.insert(args.end(), {"--setting-sources", "", "--strict-mcp-config"});
  return args;
}

// Renders the conversation, runs the child and passes on each event as its line arrives. A
// returned failure means the run itself broke; a turn that merely ended early is told through the
// channel, so callers must watch both.
Status stream_turn(const Channel& events, std::span<const harness::ChatMessage> conversation,
                   const std::optional<std::string>& model, const std::optional<std::filesystem::path>& folder,
                   const std::optional<McpLink>& link, bool isolated, std::stop_token stop) {
  const Transcript rendered = render_transcript(conversation);

  // Without a file the tool still runs, only without the assistant's tools.
  RmOnDrop config;
  // Each step may fail without ending the turn, and config then stays without a file. It is
  // declared outside this block because the file must still be there while the child runs.
  if (link) {
    if (auto data = platform::data_dir(platform::kAppFolder))
      if (auto dir = mcp_config_folder(*data))
        if (auto written = write_mcp_config(*dir, link->url, link->token)) config = std::move(*written);
  }

  rt::Command cmd;
  const auto bin = tools::claude_bin();
  // Without a located binary the bare name is tried, where the one-shot call gives up. If that
  // fails too, the cannot-start sentence below reports it.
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
  cmd.max_line = cli::kMaxToolLine;

  Parser parser;
  bool finished = false;
  auto ran = rt::run_lines(
      cmd, {},
      [&](std::string_view line) {
        // One line can yield several events, which are sent in order. `finished` is set before the
        // send and stays set, so it tells after the run whether the turn was ever closed.
        for (harness::StreamEvent& e : parser.line(line)) {
          if (cli::ends_turn(e)) finished = true;
          events(e);
        }
      },
      tools::tuning().turn, stop);
  // A child that never started used no tokens, so this return stands before the booking.
  if (!ran && !ran.error().started)
    return std::unexpected(fmt::format(fmt::runtime(sentence::kClaudeCannotStart), ran.error().why));
  // Booked before the remaining checks, so a turn that was stopped, failed to exit or ended
  // unfinished still counts what the parser saw. A missing count is booked as 0.
  usage::record(providers::Provider::claude, providers::Flavour::cli, parser.input_tokens.value_or(0),
                parser.output_tokens.value_or(0));
  if (!ran) return std::unexpected(fmt::format(fmt::runtime(sentence::kClaudeDidNotExit), ran.error().why));
  if (ran->status.stopped) return {};  // the caller dropped the turn; nobody reads more events
  // Gives the reader an end to the turn when the tool sent neither Done nor Error, for example
  // after it was killed for passing a bound.
  if (!finished) events(harness::Error{cli::claude_unfinished(ran->status, ran->err)});
  return {};
}

}  // namespace ovel::claude

namespace ovel::codex {

namespace sentence = cli::sentence;

// Follows the Claude turn with three differences: a missing binary fails at once, the transcript
// goes to standard input, and the parser itself keeps track of whether the turn finished.
Status stream_turn(const claude::Channel& events, std::span<const harness::ChatMessage> conversation,
                   std::string_view model, const std::optional<std::filesystem::path>& folder,
                   const std::optional<claude::McpLink>& link, bool isolated, std::stop_token stop) {
  const auto program = bin();
  if (!program) return std::unexpected(problem().value_or(std::string(sentence::kCodexNotFound)));
  const claude::Transcript rendered = claude::render_transcript(conversation);

  const std::filesystem::path where = folder ? *folder : home();
  // Only the address goes into the arguments. The token travels in the environment instead, so it
  // does not show in the process's argument list.
  std::optional<std::string> address;
  if (link) address = link->url;
  rt::Command cmd = command(*program, turn_args(model, rendered.system, where, isolated, address));
  if (link) cmd.env.emplace_back("OVEL_MCP_TOKEN", link->token);
  cmd.max_output = cli::kMaxTurnOutput;
  cmd.max_line = cli::kMaxToolLine;

  Parser parser;
  auto ran = rt::run_lines(
      cmd, rendered.transcript,
      [&](std::string_view line) {
        for (harness::StreamEvent& e : parser.line(line)) events(e);
      },
      tools::tuning().turn, stop);
  if (!ran) {
    if (!ran.error().started)
      return std::unexpected(fmt::format(fmt::runtime(sentence::kCodexCannotStart), ran.error().why));
    return std::unexpected(fmt::format(fmt::runtime(sentence::kCodexDidNotExit), ran.error().why));
  }
  // A stopped turn gets no error event, as its caller has already let go of it. The parser's
  // last_error is handed on so that the tool's own words come before standard error.
  if (!parser.finished && !ran->status.stopped)
    events(harness::Error{cli::codex_unfinished(ran->status, parser.last_error, ran->err)});
  // Also reached by stopped and unfinished turns, so the tokens they used are booked as well.
  usage::record(providers::Provider::openai, providers::Flavour::cli, parser.input_tokens.value_or(0),
                parser.output_tokens.value_or(0));
  return {};
}

}  // namespace ovel::codex
