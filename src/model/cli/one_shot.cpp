// The Claude and Codex one-shot calls.
#include "model/cli/one_shot.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "model/cli/codex.h"
#include "model/cli/codex_parser.h"
#include "model/cli/locate.h"
#include "model/cli/sentences.h"
#include "model/cli/stream_turn.h"
#include "rt/process.h"
#include "text/json.h"
#include "text/result.h"
#include "text/unicode.h"

namespace ovel::cli {

namespace {

// The sentences name the program's own bound whatever a test puts in force.
constexpr int kOneShotSeconds = 180;

// Both the repair to valid UTF-8 and the trim finish before the copy is made, because trim yields
// a view into the repaired temporary. The std::string built here is what may outlive the
// expression.
std::string trimmed_text(std::string_view bytes) { return std::string(text::trim(text::to_valid_utf8(bytes))); }

}  // namespace

}  // namespace ovel::cli

namespace ovel::model {

namespace sentence = cli::sentence;
using Answer = std::expected<Completion, ModelError>;

// Returns one list shared by every caller. The static is built on the first call and lives until
// the program ends, so the reference stays good, and claude_args copies the words instead of
// moving them out.
const std::vector<std::string>& claude_no_tools_args() {
  // An empty tool list offers no built-in tool, and the strict MCP setting
  // keeps the founder's configured servers out, so nothing can ask.
  static const std::vector<std::string> args = {"--tools", "", "--strict-mcp-config"};
  return args;
}

std::vector<std::string> claude_args(const Request& request) {
  // The prompt must directly follow -p, as its value. The optional pairs below are added flag and
  // value together, so an unset field leaves no flag without a value.
  std::vector<std::string> args = {"-p", request.prompt};
  const auto& none = claude_no_tools_args();
  args.insert(args.end(), none.begin(), none.end());
  args.insert(args.end(), {"--output-format", "json"});
  if (request.system) args.insert(args.end(), {"--append-system-prompt", *request.system});
  if (request.model) args.insert(args.end(), {"--model", *request.model});
  return args;
}

// Reads the whole output as one JSON document. Output that does not parse becomes the answer text,
// while JSON that is not an object gives an empty reading, which claude() then turns into the
// "returned nothing" error.
ClaudeReading read_claude_json(std::string_view output) {
  auto parsed = text::parse_json(output);
  if (!parsed) return ClaudeReading{.text = std::string(output)};
  const text::Json& j = *parsed;
  ClaudeReading r;
  if (!j.is_object()) return r;
  auto result = j.find("result");
  // Kept in a flag because it is needed twice: for the answer text, and again below to decide
  // whether that text can serve as the error's wording.
  const bool result_is_text = result != j.end() && result->is_string();
  if (result_is_text) r.text = result->get<std::string>();
  // The three input counts are added into one. With 10 fresh, 200 written to the cache and 3000
  // read from it, input_tokens is 3210. A missing key or a value that is no count adds nothing, so
  // a `usage` without usable counts gives 0, while no `usage` at all leaves the field unset.
  if (auto usage = j.find("usage"); usage != j.end()) {
    std::uint64_t in = 0;
    if (usage->is_object()) {
      for (const char* key : {"input_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"}) {
        auto it = usage->find(key);
        if (it == usage->end()) continue;
        // Adds with a ceiling: when the next count would pass UINT64_MAX the sum stays there
        // instead of wrapping round to a small number.
        if (auto n = text::as_count(*it)) in = *n > UINT64_MAX - in ? UINT64_MAX : in + *n;
      }
      if (auto out = usage->find("output_tokens"); out != usage->end()) r.output_tokens = text::as_count(*out);
    }
    r.input_tokens = in;
  }
  // Only a real boolean true counts as a failure; a string "true" or a number does not. The result
  // text then explains the error, and a fixed sentence stands in when that text is missing or
  // empty.
  if (auto e = j.find("is_error"); e != j.end() && e->is_boolean() && e->get<bool>()) {
    r.error = result_is_text && !r.text.empty() ? r.text : std::string(sentence::kClaudeReportedError);
  }
  return r;
}

// Checks go from the outside in: no binary, no start, time out, bad exit, an error reported in the
// JSON, then an empty answer. The output is parsed only after a successful exit, so a Completion
// needs both a good exit and some text.
Answer claude(const Request& request, std::stop_token stop) {
  auto bin = tools::claude_bin();
  if (!bin)
    return std::unexpected(
        ModelError::unavailable(tools::claude_problem().value_or(std::string(sentence::kClaudeNotFound))));

  rt::Command cmd;
  cmd.argv.push_back(bin->string());
  auto args = claude_args(request);
  // Moves the strings out of args, which must not be read after this line. The binary's path has
  // to be in argv already, as its first word.
  cmd.argv.insert(cmd.argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  const std::string home = tools::home_text();
  cmd.cwd = home.empty() ? std::filesystem::path("/") : std::filesystem::path(home);
  cmd.in = rt::Stdio::null;

  auto ran = rt::run(cmd, {}, tools::tuning().one_shot, stop);
  if (!ran)
    return std::unexpected(
        ModelError::unavailable(fmt::format(fmt::runtime(sentence::kClaudeCannotStart), ran.error())));
  const rt::ExitStatus& status = ran->status;
  // Tested before the general exit check, so that a run ended for time gets the time-out sentence
  // and not an exit code.
  if (status.timed_out)
    return std::unexpected(
        ModelError::failed(fmt::format(fmt::runtime(sentence::kClaudeTimedOut), cli::kOneShotSeconds)));
  if (!status.success()) {
    // Ended by a signal, by a stop or for too much output: -1, as for a signal.
    const int code =
        status.code && status.overrun == rt::ExitStatus::Overrun::none && !status.stopped ? *status.code : -1;
    // Cut by code points, not bytes, so a character of several bytes is never split at the 300
    // limit.
    std::string detail(text::take_code_points(cli::trimmed_text(ran->err), 300));
    // A child that was ended from outside may have written nothing to standard error. The status
    // then describes itself, so the sentence does not end in a bare colon.
    if (detail.empty() && (status.stopped || status.overrun != rt::ExitStatus::Overrun::none))
      detail = status.describe();
    // Capacity is looked for in the shortened detail, so only words within the first 300 code
    // points count. It gives an "unavailable" error where any other bad exit gives a "failed" one.
    if (cli::out_of_capacity(detail)) {
      return std::unexpected(
          ModelError::unavailable(fmt::format(fmt::runtime(sentence::kClaudeOutOfCapacity), detail)));
    }
    return std::unexpected(ModelError::failed(fmt::format(fmt::runtime(sentence::kClaudeExited), code, detail)));
  }

  ClaudeReading reading = read_claude_json(cli::trimmed_text(ran->out));
  // A zero exit code is not enough, since the JSON can still carry is_error. This comes before the
  // empty check so that a reported error without text is not taken for an empty answer.
  if (reading.error)
    return std::unexpected(
        ModelError::failed(fmt::format(fmt::runtime(sentence::kClaudeCouldNotFinish), *reading.error)));
  std::string answer(text::trim(reading.text));
  if (answer.empty()) return std::unexpected(ModelError::empty(std::string(sentence::kClaudeNothing)));
  Completion c;
  c.text = std::move(answer);
  c.route = "claude";
  c.model = request.model.value_or(std::string(sentence::kClaudeDefaultModel));
  c.input_tokens = reading.input_tokens;
  c.output_tokens = reading.output_tokens;
  return c;
}

}  // namespace ovel::model

namespace ovel::codex {

namespace sentence = cli::sentence;

namespace {

// An empty folder under the system's temporary folder that only this user
// may enter (mkdtemp makes it 0700), removed with whatever is in it when the
// guard goes.
class PrivateFolder {
 public:
  // The name must be a writable buffer because mkdtemp replaces the six X characters in place. The
  // ec check comes before mkdtemp, so a failed lookup of the temporary folder never creates a
  // folder from a broken path.
  static Result<PrivateFolder> make() {
    std::error_code ec;
    std::string name = (std::filesystem::temp_directory_path(ec) / "ovel-codex-XXXXXX").string();
    if (ec) return fail(fmt::format("no temporary folder: {}", ec.message()));
    if (::mkdtemp(name.data()) == nullptr)
      return fail(fmt::format("cannot make a private working folder: {}", std::strerror(errno)));
    return PrivateFolder(std::move(name));
  }
  // Empties the source's path, because a moved-from path has no promised value. An empty path is
  // the destructor's sign to remove nothing, so the folder is deleted once, by its last holder.
  PrivateFolder(PrivateFolder&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  // Assignment would have to delete the folder already held before taking another, so it is ruled
  // out.
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder() {
    std::error_code ec;
    // The error_code form reports a failed removal through ec, which is ignored, instead of
    // throwing a filesystem error out of a destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

}  // namespace

// Runs the tool in a fresh private folder and lets the parser gather the answer line by line. The
// `folder` guard is a local of the whole function, so the folder exists for the entire run and
// goes on each return after it was made.
std::expected<model::Completion, model::ModelError> one_shot(const model::Request& request, std::string_view model,
                                                             std::stop_token stop) {
  using model::ModelError;
  auto bin = codex::bin();
  if (!bin) return std::unexpected(ModelError::unavailable(problem().value_or(std::string(sentence::kCodexNotFound))));

  auto folder = PrivateFolder::make();
  if (!folder)
    return std::unexpected(
        ModelError::unavailable(fmt::format(fmt::runtime(sentence::kCodexCannotStart), folder.error())));
  auto args = common_args(model, request.system.value_or(""), folder->path(), RunKind::one_shot);
  const auto& tail = one_shot_args();
  args.insert(args.end(), tail.begin(), tail.end());
  rt::Command cmd = command(*bin, args);
  cmd.max_line = cli::kMaxToolLine;

  Parser parser;
  // The events that line() returns are dropped, since nobody watches a one-shot call. What matters
  // is the state the parser builds up: text, counts, failed and last_error, read once the run is
  // over.
  auto ran = rt::run_lines(
      cmd, request.prompt, [&](std::string_view line) { (void)parser.line(text::to_valid_utf8(line)); },
      tools::tuning().one_shot, stop);
  if (!ran) {
    const auto& f = ran.error();
    // `started` picks the sentence: a child that never began "could not start", one that began and
    // then went wrong "did not run".
    return std::unexpected(ModelError::unavailable(
        fmt::format(fmt::runtime(f.started ? sentence::kCodexDidNotRun : sentence::kCodexCannotStart), f.why)));
  }
  if (ran->status.timed_out) {
    return std::unexpected(
        ModelError::failed(fmt::format(fmt::runtime(sentence::kCodexTimedOut), cli::kOneShotSeconds)));
  }
  // Output cut at a cap is not the answer, whatever it parses to.
  if (ran->status.overrun != rt::ExitStatus::Overrun::none) {
    return std::unexpected(
        ModelError::failed(fmt::format(fmt::runtime(sentence::kCodexDidNotRun), ran->status.describe())));
  }

  // A failure the parser recorded wins over any text gathered before it. After that, text wins
  // over the exit status: a run that exits with 1 but left an answer still yields a Completion.
  if (parser.failed) return std::unexpected(explain(*parser.failed));
  if (std::string text(text::trim(parser.text)); !text.empty()) {
    model::Completion c;
    c.text = std::move(text);
    c.route = "openai";
    c.model = std::string(model);
    c.input_tokens = parser.input_tokens;
    c.output_tokens = parser.output_tokens;
    return c;
  }
  // Reached only without text. A good exit means the tool had nothing to say; otherwise the
  // parser's last error is explained, and standard error serves when there is none.
  if (ran->status.success()) return std::unexpected(ModelError::empty(std::string(sentence::kCodexNothing)));
  return std::unexpected(explain(parser.last_error ? *parser.last_error : cli::trimmed_text(ran->err)));
}

}  // namespace ovel::codex
