// The folder, document and model tools over the workspace.
#include "tools/folder_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "text/unicode.h"
#include "tools/args.h"
#include "tools/claude_run.h"
#include "tools/sentences.h"
#include "workspace/confined.h"

namespace ovel::tools {

namespace {

// Serves file listing and reading, the document tools and questions to Claude, all within one
// workspace folder. list_files and read_file are called directly, while workspace_dispatch picks
// the other four by name. Path and document name rules are left to the Workspace, whose errors are
// passed on unchanged; the code here adds argument checks, size and text checks and the reply
// sentences.
constexpr std::uint64_t kMaxFileBytes = 40'000;
// Counted in code points, so cutting the error text cannot split a multi-byte character.
constexpr std::size_t kErrChars = 300;

Outcome cannot_read(std::string_view given, int err) {
  return Outcome::err(fmt::format(kCannotReadFile, given, workspace::confined::reason(err)));
}

// Trimming is only for the emptiness test; the content is written with its outer blanks intact.
// The reply counts whitespace-separated words, so "a b\n c" counts as 3.
Outcome write_doc(const workspace::Workspace& w, const text::Json& arguments) {
  const std::string name = args::text(arguments, "name");
  const std::string content = args::text(arguments, "content");
  if (text::trim(content).empty()) return Outcome::err(kEmptyDoc);
  auto rel = w.write_doc(name, content);
  if (!rel) return Outcome::err(rel.error());
  return Outcome::done(fmt::format(kWritten, *rel, text::split_whitespace(content).size()),
                       fmt::format(kWroteSummary, *rel));
}

Outcome read_doc(const workspace::Workspace& w, const text::Json& arguments) {
  const std::string name = args::text(arguments, "name");
  auto doc = w.read_doc(name);
  if (!doc) return Outcome::err(doc.error());
  return Outcome::done(std::move(*doc), fmt::format(kReadDocSummary, name));
}

Outcome list_docs(const workspace::Workspace& w) {
  const auto names = w.list_docs();
  if (names.empty()) return Outcome::done(std::string(kNoDocs), std::string(kNoDocsSummary));
  std::string text;
  for (const auto& n : names) {
    if (!text.empty()) text += '\n';
    text += n;
  }
  return Outcome::done(std::move(text), fmt::format(kListedDocs, names.size()));
}

Outcome ask_claude(const workspace::Workspace& w, const text::Json& arguments,
                   const std::optional<std::string>& model, std::stop_token stop) {
  const std::string question = args::text(arguments, "question");
  if (text::trim(question).empty()) return Outcome::err(kAskNeedsQuestion);
  // The question is one argument of its own. Each tool list runs up to the next option, so a model
  // added at the end begins with "--model" and is not read as another tool name.
  std::vector<std::string> args = {"-p",   question, "--allowed-tools", "Read", "Glob", "Grep", "Write",
                                   "--disallowed-tools", "Bash", "WebFetch", "WebSearch"};
  if (model) args.insert(args.end(), {"--model", *model});
  const ClaudeRun run = run_claude(args, w.root(), std::move(stop));
  // Tested before the general failure, which would otherwise report a timeout merely as exit code
  // -1.
  if (run.status.timed_out) return Outcome::err(fmt::format(kClaudeTimedOut, kClaudeSeconds));
  if (run.not_started) return Outcome::err(fmt::format(kCannotStartClaude, *run.not_started));
  if (!run.status.success()) {
    std::string detail(text::trim(text::take_code_points(run.err, kErrChars)));
    // A stopped run may have written nothing to its error output, so the status description fills
    // the gap.
    if (detail.empty() && run.status.stopped) detail = run.status.describe();
    return Outcome::err(fmt::format(kClaudeExited, run.code(), detail));
  }
  // The output is already trimmed, so a successful run that printed only blanks also counts as no
  // answer.
  if (run.out.empty()) return Outcome::err(kClaudeNothing);
  return Outcome::done(run.out, std::string(kAskedClaude));
}

}  // namespace

Outcome list_files(const workspace::Workspace& folder, const text::Json& arguments) {
  const std::string sub(text::trim(args::text(arguments, "subfolder")));
  // A blank subfolder means the whole folder. The view points into sub, which outlives the call.
  auto files = folder.readable(sub.empty() ? std::nullopt : std::optional<std::string_view>(sub));
  if (!files) return Outcome::err(files.error());
  if (files->empty()) return Outcome::done(std::string(kFolderEmpty), std::string(kFolderEmptySummary));
  std::vector<std::string> lines;
  for (const auto& f : *files) lines.push_back(fmt::format(kFileLine, f.path, f.bytes));
  std::sort(lines.begin(), lines.end());
  // A listing that reaches the cap exactly also gets the notice, which stands before the first
  // line.
  std::string text = lines.size() >= workspace::kReadableCap ? fmt::format(kMoreFiles, workspace::kReadableCap)
                                                             : std::string();
  // The index decides on the break, since text may already hold the notice.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return Outcome::done(std::move(text), fmt::format(kListedFiles, lines.size()));
}

// Opens the file first and then examines the descriptor, so the type, the size and the bytes all
// belong to the same file even if the path is changed meanwhile. Messages quote the path as given;
// lookup and source use the trimmed one.
Outcome read_file(const workspace::Workspace& folder, const text::Json& arguments) {
  const std::string given = args::text(arguments, "path");
  const std::string rel(text::trim(given));
  auto path = folder.resolve(rel);
  if (!path) return Outcome::err(path.error());
  // Without O_NONBLOCK, opening a named pipe that has no writer would wait indefinitely.
  auto fd = folder.open_inside(*path, O_RDONLY | O_NONBLOCK);
  if (!fd) return cannot_read(given, fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return cannot_read(given, errno);
  if (S_ISDIR(st.st_mode)) return Outcome::err(fmt::format(kIsFolder, given));
  // Exactly 40,000 bytes pass and 40,001 are refused, here before anything is read.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes)
    return Outcome::err(fmt::format(kFileTooLarge, given, st.st_size));
  std::string bytes;
  char buf[8192];
  for (;;) {
    const ssize_t got = ::read(fd->get(), buf, sizeof buf);
    if (got < 0) {
      // A read interrupted by a signal is tried again and not reported as a failure.
      if (errno == EINTR) continue;
      return cannot_read(given, errno);
    }
    if (got == 0) break;
    bytes.append(buf, static_cast<std::size_t>(got));
    // A file that grew past the bound since its size was read.
    if (bytes.size() > kMaxFileBytes) return Outcome::err(fmt::format(kFileTooLarge, given, bytes.size()));
  }
  // Checked on the whole text, because a character can straddle two 8192-byte reads.
  if (!text::is_valid_utf8(bytes)) return Outcome::err(fmt::format(kNotText, given));
  return Outcome::done(std::move(bytes), fmt::format(kReadFileSummary, given), {Source{"file", rel, rel, std::nullopt}});
}

// Only ask_claude uses the model and the stop token. Names are matched exactly, and any other name
// gets the no-such-tool failure.
Outcome workspace_dispatch(const workspace::Workspace& folder, std::string_view name, const text::Json& arguments,
                           const std::optional<std::string>& claude_model, std::stop_token stop) {
  if (name == "write_doc") return write_doc(folder, arguments);
  if (name == "read_doc") return read_doc(folder, arguments);
  if (name == "list_docs") return list_docs(folder);
  if (name == "ask_claude") return ask_claude(folder, arguments, claude_model, std::move(stop));
  return Outcome::err(fmt::format(kNoSuchTool, name));
}

}  // namespace ovel::tools
