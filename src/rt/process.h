// Child processes: started from an argument vector (never a shell string),
// fed and drained without deadlock, and ended as a whole group.
//
// Each child leads its own process group, and ending it (on stop, on
// time-out, or when the Child handle goes) signals the whole group, so a
// shell's background jobs go with it. Every descriptor this process opens is
// close-on-exec and the child closes every descriptor above 2 before exec,
// so a child sees only its three standard streams. A bare program name is
// looked up only in absolute PATH entries: an empty or relative entry never
// finds a program in the working folder. The child gets the default
// disposition of every signal and an empty signal mask, whatever this
// process ignores or blocks (SIGPIPE in particular).
//
// spawn_detached is for long-lived servers: its own session, no pipes, never
// killed by this process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rt/fd.h"
#include "text/result.h"

namespace ovel::rt {

// Where one of the child's standard streams goes.
enum class Stdio {
  pipe,     // a pipe to this process
  null,     // /dev/null
  inherit,  // this process's own stream
};

struct Command {
  // argv[0] is the program: a path with a '/' (relative to the working
  // folder), or a bare name looked up in the child's PATH.
  std::vector<std::string> argv;
  // The child's working folder; empty for this process's.
  std::filesystem::path cwd;
  // The child's environment is this process's, less `unset_env`, plus `env`
  // (which replaces variables of the same name).
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset_env;
  Stdio in = Stdio::pipe;
  Stdio out = Stdio::pipe;
  Stdio err = Stdio::pipe;
  // Ending the child sends SIGTERM to the group and SIGKILL after this
  // grace; zero sends SIGKILL at once.
  std::chrono::milliseconds term_grace{0};
  // The most bytes the child may write to its piped stdout and stderr
  // together, and the longest line the line-wise mode collects (without its
  // "\n"). A child that passes one is ended as on a time-out, the bytes past
  // the cap (and all of an overlong line) reach no sink, and its status says
  // which cap it passed. Zero: no cap.
  std::size_t max_output = std::size_t{64} << 20;
  std::size_t max_line = std::size_t{4} << 20;
  // The child is killed (SIGKILL) when the thread that started it ends, the
  // process included, so a crash never leaves it running unwatched. Start
  // it on a thread that outlives it (the one that waits for it). Ignored by
  // spawn_detached.
  bool die_with_parent = false;
};

struct ExitStatus {
  // A cap of the Command that the child's output passed.
  enum class Overrun { none, output, line };

  // The exit code, when the child exited.
  std::optional<int> code;
  // The signal that ended the child, 0 when it exited.
  int signal = 0;
  // This process ended the child: its time limit passed, or stop was asked.
  bool timed_out = false;
  bool stopped = false;
  // This process ended the child because its output passed this cap, of
  // `cap_bytes` bytes.
  Overrun overrun = Overrun::none;
  std::size_t cap_bytes = 0;

  bool success() const { return code == 0 && !timed_out && !stopped && overrun == Overrun::none; }
  // "exited with code 3", "was killed by signal 9 (SIGKILL)",
  // "did not finish in time", "was stopped", "wrote more output than the
  // limit of 64 MiB", "wrote a line longer than the limit of 4 MiB".
  std::string describe() const;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// One piece of a child's output, as read (or one line, in line-wise mode).
using Sink = std::function<void(std::string_view)>;

struct Streams;
struct LinesRun;
struct LinesFailure;
class LineFeed;

// A started child. One thread uses a Child at a time; the sinks run on it.
class Child {
 public:
  // Starts the command. The failure is a sentence naming the program:
  // "cannot start \"tool\": no such program in the folders of PATH".
  [[nodiscard]] static Result<Child> start(const Command& cmd);

  Child() = default;
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  // Ends the whole group (see kill) unless the child has been reaped.
  ~Child();

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !reaped_; }

  // Writes `input` to the child's stdin and closes it, while handing every
  // piece of stdout and stderr to the sinks (an empty sink drops them),
  // until the child exits; then reads what it left in the pipes, ends the
  // rest of its group and reaps it. Past `deadline`, or on a stop of
  // `token`, ends the group and reports timed_out or stopped (with the
  // output read until then). Output past the Command's max_output ends the
  // group the same way and reports the overrun. A child that stops reading
  // its stdin (or never reads it) is not an error. Called once; later calls
  // return the status.
  [[nodiscard]] Result<ExitStatus> communicate(std::string_view input, const Sink& on_out, const Sink& on_err,
                                               std::optional<std::chrono::steady_clock::time_point> deadline = {},
                                               std::stop_token token = {});

  // Ends the whole group now (SIGTERM, the grace, then SIGKILL), closes the
  // pipes and reaps the child. Returns the status; harmless once reaped.
  ExitStatus kill();

 private:
  friend class LineFeed;
  // Asks the communicate() under way, from one of its sinks, to end the
  // group for this overrun at its next turn.
  void end_for(ExitStatus::Overrun overrun, std::size_t cap);

  bool has_exited() const;
  void signal_group(int sig) const;
  void wait_exit_until(std::chrono::steady_clock::time_point t) const;
  void reap();

  std::string name_;  // argv[0], for sentences
  pid_t pid_ = -1;
  UniqueFd pidfd_;  // readable once the child exits; empty where pidfds are missing
  UniqueFd in_, out_, err_;
  std::chrono::milliseconds grace_{0};
  std::size_t max_output_ = 0;
  std::size_t max_line_ = 0;
  ExitStatus::Overrun overrun_asked_ = ExitStatus::Overrun::none;
  std::size_t overrun_cap_ = 0;
  bool reaped_ = false;
  ExitStatus status_;
};

struct RunOutput {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs the command to its end (see Child::communicate) and collects both
// streams. `limit` counts from the start. A child that could not start is
// the error; one that failed, was killed, or timed out is a status.
[[nodiscard]] Result<RunOutput> run(const Command& cmd, std::string_view input = {},
                                    std::optional<std::chrono::nanoseconds> limit = std::nullopt,
                                    std::stop_token token = {});

struct Streams {
  Sink on_stdout;
  Sink on_stderr;
  // Hand out whole lines without their "\n" (nor a "\r" before it); a last
  // line with no "\n" arrives when the stream ends. A line longer than the
  // Command's max_line is not handed out: the child is ended with the line
  // overrun.
  bool lines = false;
};

// As run, handing the output to the sinks as it comes, on the calling thread.
[[nodiscard]] Result<ExitStatus> run_streaming(const Command& cmd, std::string_view input, const Streams& streams,
                                               std::optional<std::chrono::nanoseconds> limit = std::nullopt,
                                               std::stop_token token = {});

// What run_lines kept of a child's run besides the lines it handed out.
struct LinesRun {
  ExitStatus status;
  std::string err;  // the first kErrKept bytes of standard error
};

// Why run_lines ran nothing: the child could not be started (`started`
// false), or it could not be waited for.
struct LinesFailure {
  bool started = false;
  std::string why;
};

// Of a tool's standard error only the start is ever quoted.
inline constexpr std::size_t kErrKept = 64 * 1024;

// The reader of a command-line tool that streams its answer as lines: runs
// the command (see Child::communicate) with `input` on its stdin, hands each
// stdout line to `on_line` as it completes (without its "\n", nor a "\r"
// before it; a last line without "\n" when the stream ends, unless a cap cut
// the output), and keeps the first kErrKept bytes of stderr, the rest
// drained and dropped so that a chatty tool never stalls on a full pipe. A
// line longer than the Command's max_line is not handed out, nor anything
// after it: the child is ended and its status says the line overrun.
// `limit` counts from the start.
[[nodiscard]] std::expected<LinesRun, LinesFailure> run_lines(
    const Command& cmd, std::string_view input, const Sink& on_line,
    std::optional<std::chrono::nanoseconds> limit = std::nullopt, std::stop_token token = {});

// A pidfd for `pid` (close-on-exec): readable (POLLIN) once the process has
// ended, reaped or not. Empty when there is no such process (errno ESRCH) or
// the kernel has no pidfds.
UniqueFd open_pidfd(pid_t pid);

// Starts a long-lived server in its own session and returns its pid. Its
// piped streams become /dev/null. It is never killed by this process; when
// it exits, a thread of this process reaps it, so the pid may be reused
// after that.
[[nodiscard]] Result<pid_t> spawn_detached(const Command& cmd);

}  // namespace ovel::rt
