// The child-process runner over posix_spawn.
//
// Starting: the environment and the program path are worked out here, not by
// posix_spawnp, so that PATH lookup skips empty and relative entries and the
// failure can say which program was missing. Pipes are made close-on-exec;
// the child's ends are dup2'ed onto 0-2 by the spawn file actions, which then
// close everything from 3 up.
//
// Waiting: one poll loop over stdin (while input is left), stdout, stderr,
// the child's pidfd and the caller's StopFd. The child's exit is seen through
// the pidfd without reaping it (waitid with WNOWAIT), so that until we reap,
// the child's pid, which is also its group id, cannot be reused and
// signalling the group cannot reach a stranger.
#include "rt/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "rt/signals.h"
#include "rt/sleep.h"
#include "rt/stop_fd.h"
#include "text/lines.h"
#include "text/size.h"

extern char** environ;

namespace ovel::rt {
namespace {

using Steady = std::chrono::steady_clock;

constexpr std::size_t kChunk = 64 * 1024;
// How often the exit is checked where pidfds are missing.
constexpr int kExitSliceMs = 10;
// The lookup list for a child whose environment has no PATH.
constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

std::string errno_text(int err) { return std::system_category().message(err); }

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

std::string_view name_of(std::string_view assignment) { return assignment.substr(0, assignment.find('=')); }

bool valid_name(std::string_view name) { return !name.empty() && name.find('=') == std::string_view::npos; }

// This process's environment less the removed and replaced names, then the
// added variables (the last of two with one name wins).
Result<std::vector<std::string>> child_environment(const Command& cmd) {
  const std::string& program = cmd.argv[0];
  for (const auto& name : cmd.unset_env) {
    if (!valid_name(name)) {
      return fail(fmt::format("cannot start \"{}\": \"{}\" is not an environment variable name", program, name));
    }
  }
  for (const auto& [name, value] : cmd.env) {
    if (!valid_name(name)) {
      return fail(fmt::format("cannot start \"{}\": \"{}\" is not an environment variable name", program, name));
    }
  }
  auto dropped = [&](std::string_view name) {
    return std::ranges::find(cmd.unset_env, name) != cmd.unset_env.end() ||
           std::ranges::any_of(cmd.env, [&](const auto& kv) { return kv.first == name; });
  };
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view kv(*e);
    if (!dropped(name_of(kv))) env.emplace_back(kv);
  }
  for (std::size_t i = 0; i < cmd.env.size(); ++i) {
    const auto& [name, value] = cmd.env[i];
    bool replaced_later = std::any_of(cmd.env.begin() + static_cast<std::ptrdiff_t>(i) + 1, cmd.env.end(),
                                      [&](const auto& kv) { return kv.first == name; });
    if (!replaced_later) env.push_back(name + "=" + value);
  }
  return env;
}

std::string_view path_of(const std::vector<std::string>& env) {
  for (const auto& kv : env) {
    if (kv.starts_with("PATH=")) return std::string_view(kv).substr(5);
  }
  return kDefaultPath;
}

// The first executable regular file named `name` in an absolute entry of
// `path`. Empty and relative entries are skipped: they would name the
// working folder, where anything may have been put.
std::optional<std::string> find_in_path(std::string_view name, std::string_view path) {
  while (true) {
    std::size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    if (dir.starts_with('/')) {
      std::string candidate(dir);
      if (!candidate.ends_with('/')) candidate += '/';
      candidate += name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

// Moves a descriptor above 2 so that the dup2 onto one standard stream can
// never overwrite the source of another (when this process runs with a
// standard stream closed, pipe2 hands out 0, 1 or 2).
int above_stdio(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

struct Spawned {
  pid_t pid = -1;
  UniqueFd in, out, err;
};

// What the child's standard stream `target` becomes in the forked start.
constexpr int kInherit = -1;
constexpr int kNull = -2;

// The start for a child that must die with this process: fork, then in the
// child only async-signal-safe calls (every lookup was made before the
// fork) up to execve. PR_SET_PDEATHSIG cannot be asked of posix_spawn. All
// signals are blocked across the fork, so no handler of this process runs
// in the child before the dispositions are reset. A failure in the child
// reaches the parent as its errno through a close-on-exec pipe that exec
// closes.
Result<pid_t> fork_exec(const std::string& path, char* const* argv, char* const* envp,
                        const std::array<int, 3>& child_fds, const std::filesystem::path& cwd) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno_text(errno));
  UniqueFd report_read(report[0]);
  const int report_write = report[1] > 2 ? report[1] : above_stdio(report[1]);
  if (report_write < 0) return fail(errno_text(errno));
  const pid_t parent = ::getpid();
  const char* dir = cwd.empty() ? nullptr : cwd.c_str();

  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto die = [&](int err) {
      (void)!::write(report_write, &err, sizeof err);
      ::_exit(127);
    };
    if (::setpgid(0, 0) != 0) die(errno);
    for (int target = 0; target < 3; ++target) {
      int fd = child_fds[static_cast<std::size_t>(target)];
      if (fd == kInherit) continue;
      if (fd == kNull) {
        fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
        if (fd < 0) die(errno);
      }
      if (::dup2(fd, target) < 0) die(errno);
    }
    // Everything above 2 but the report pipe goes.
    if (report_write > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(report_write - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(report_write + 1), ~0u, 0u);
    if (dir != nullptr && ::chdir(dir) != 0) die(errno);
    // Through the system call itself: the C library refuses its own
    // signals, which this process may have set to be ignored.
    struct KernelSigaction {
      void* handler;
      unsigned long flags;
      void* restorer;
      unsigned long mask;
    } dfl{};
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
    }
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die(errno);
    // The parent may have died before the request was made.
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path.c_str(), argv, envp);
    die(errno);
  }
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(report_write);
  if (pid < 0) return fail(errno_text(fork_errno));
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return fail(errno_text(child_errno));
  }
  return pid;
}

Result<Spawned> spawn_process(const Command& cmd, bool detached) {
  ignore_sigpipe();
  if (cmd.argv.empty() || cmd.argv[0].empty()) return fail("cannot start a program: no program was given");
  const std::string& program = cmd.argv[0];
  auto cannot = [&](std::string_view why) { return fail(fmt::format("cannot start \"{}\": {}", program, why)); };

  auto env = child_environment(cmd);
  if (!env) return std::unexpected(env.error());

  std::string path;
  if (program.find('/') != std::string::npos) {
    path = program;
  } else if (auto found = find_in_path(program, path_of(*env))) {
    path = std::move(*found);
  } else {
    return cannot("no such program in the folders of PATH");
  }

  if (!cmd.cwd.empty()) {
    struct stat st {};
    if (::stat(cmd.cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return cannot(fmt::format("the working folder \"{}\" does not exist", cmd.cwd.string()));
    }
  }

  FileActions fa;
  SpawnAttr attr;
  if (!fa.ok() || !attr.ok()) return cannot(errno_text(ENOMEM));

  Spawned s;
  std::array<UniqueFd, 3> child_ends;
  std::array<int, 3> child_fds = {kInherit, kInherit, kInherit};
  const std::array<Stdio, 3> modes = {cmd.in, cmd.out, cmd.err};
  std::array<UniqueFd*, 3> parent_ends = {&s.in, &s.out, &s.err};
  for (int target = 0; target < 3; ++target) {
    Stdio mode = modes[target];
    if (detached && mode == Stdio::pipe) mode = Stdio::null;
    int rc = 0;
    if (mode == Stdio::pipe) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return cannot(fmt::format("cannot make a pipe: {}", errno_text(errno)));
      UniqueFd read_end(fds[0]), write_end(fds[1]);
      UniqueFd& child_end = target == 0 ? read_end : write_end;
      UniqueFd& parent_end = target == 0 ? write_end : read_end;
      child_end.reset(above_stdio(child_end.release()));
      if (!child_end) return cannot(fmt::format("cannot make a pipe: {}", errno_text(errno)));
      ::fcntl(parent_end.get(), F_SETFL, ::fcntl(parent_end.get(), F_GETFL) | O_NONBLOCK);
      rc = ::posix_spawn_file_actions_adddup2(fa.get(), child_end.get(), target);
      child_fds[static_cast<std::size_t>(target)] = child_end.get();
      child_ends[target] = std::move(child_end);
      *parent_ends[target] = std::move(parent_end);
    } else if (mode == Stdio::null) {
      rc = ::posix_spawn_file_actions_addopen(fa.get(), target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
      child_fds[static_cast<std::size_t>(target)] = kNull;
    }
    if (rc != 0) return cannot(errno_text(rc));
  }
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(fa.get(), 3); rc != 0) return cannot(errno_text(rc));
  if (!cmd.cwd.empty()) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(fa.get(), cmd.cwd.c_str()); rc != 0) {
      return cannot(errno_text(rc));
    }
  }

  // Every catchable signal back to its default (an ignored SIGPIPE would
  // otherwise carry over exec), nothing blocked, and a group or session of
  // its own. sigaddset refuses the C library's internal signals, which is
  // as it should be.
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
  }
  sigemptyset(&mask);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | (detached ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setsigdefault(attr.get(), &defaults);
  ::posix_spawnattr_setsigmask(attr.get(), &mask);
  ::posix_spawnattr_setpgroup(attr.get(), 0);
  ::posix_spawnattr_setflags(attr.get(), flags);

  std::vector<char*> argv;
  argv.reserve(cmd.argv.size() + 1);
  for (const auto& a : cmd.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(env->size() + 1);
  for (auto& kv : *env) envp.push_back(kv.data());
  envp.push_back(nullptr);

  if (cmd.die_with_parent && !detached) {
    auto pid = fork_exec(path, argv.data(), envp.data(), child_fds, cmd.cwd);
    if (!pid) return cannot(pid.error());
    s.pid = *pid;
    return s;
  }
  if (int rc = ::posix_spawn(&s.pid, path.c_str(), fa.get(), attr.get(), argv.data(), envp.data()); rc != 0) {
    return cannot(errno_text(rc));
  }
  return s;
}

Result<void> check_input(const Command& cmd, std::string_view input) {
  if (!input.empty() && cmd.in != Stdio::pipe) {
    return fail(fmt::format("cannot give input to \"{}\": its standard input is not a pipe",
                            cmd.argv.empty() ? std::string() : cmd.argv[0]));
  }
  return {};
}


}  // namespace

// Hands a line-wise sink the lines of one stream, fed piece by piece; a
// line past the cap asks the child's communicate() to end the group.
class LineFeed {
 public:
  LineFeed(Child& child, const Sink& sink) : child_(child), sink_(sink), lines_(child.max_line_) {}

  void operator()(std::string_view piece) {
    lines_.append(piece);
    while (auto line = lines_.next()) sink_(*line);
    if (lines_.overlong()) child_.end_for(ExitStatus::Overrun::line, child_.max_line_);
  }
  // An unfinished last line is handed out, unless a cap cut the output.
  void finish(const ExitStatus& status) {
    if (status.overrun != ExitStatus::Overrun::none) return;
    if (auto last = lines_.rest()) sink_(*last);
  }

 private:
  Child& child_;
  const Sink& sink_;
  text::LineSplitter lines_;
};

std::string ExitStatus::describe() const {
  if (overrun == Overrun::output) return fmt::format("wrote more output than the limit of {}", text::size_text(cap_bytes));
  if (overrun == Overrun::line) return fmt::format("wrote a line longer than the limit of {}", text::size_text(cap_bytes));
  if (timed_out) return "did not finish in time";
  if (stopped) return "was stopped";
  if (code) return fmt::format("exited with code {}", *code);
  if (signal != 0) {
    if (const char* abbrev = ::sigabbrev_np(signal)) return fmt::format("was killed by signal {} (SIG{})", signal, abbrev);
    return fmt::format("was killed by signal {}", signal);
  }
  return "ended in an unknown way";
}

Result<Child> Child::start(const Command& cmd) {
  auto s = spawn_process(cmd, false);
  if (!s) return std::unexpected(s.error());
  Child c;
  c.name_ = cmd.argv[0];
  c.pid_ = s->pid;
  c.pidfd_ = open_pidfd(s->pid);
  c.in_ = std::move(s->in);
  c.out_ = std::move(s->out);
  c.err_ = std::move(s->err);
  c.grace_ = cmd.term_grace;
  c.max_output_ = cmd.max_output;
  c.max_line_ = cmd.max_line;
  return c;
}

Child::Child(Child&& o) noexcept
    : name_(std::move(o.name_)),
      pid_(std::exchange(o.pid_, -1)),
      pidfd_(std::move(o.pidfd_)),
      in_(std::move(o.in_)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)),
      grace_(o.grace_),
      max_output_(o.max_output_),
      max_line_(o.max_line_),
      overrun_asked_(o.overrun_asked_),
      overrun_cap_(o.overrun_cap_),
      reaped_(o.reaped_),
      status_(o.status_) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    if (running()) kill();
    name_ = std::move(o.name_);
    pid_ = std::exchange(o.pid_, -1);
    pidfd_ = std::move(o.pidfd_);
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
    grace_ = o.grace_;
    max_output_ = o.max_output_;
    max_line_ = o.max_line_;
    overrun_asked_ = o.overrun_asked_;
    overrun_cap_ = o.overrun_cap_;
    reaped_ = o.reaped_;
    status_ = o.status_;
  }
  return *this;
}

Child::~Child() {
  if (running()) kill();
}

// True once the child has exited (and is a zombie waiting for reap), or when
// it is not ours to wait for any more.
bool Child::has_exited() const {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return info.si_pid == pid_;
}

// The child is not reaped yet, so its pid still names its group.
void Child::signal_group(int sig) const {
  if (running()) ::kill(-pid_, sig);
}

void Child::wait_exit_until(Steady::time_point t) const {
  while (!has_exited()) {
    int timeout = poll_ms_until(t);
    if (timeout == 0) return;
    if (pidfd_) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      ::poll(&p, 1, timeout);
    } else {
      ::poll(nullptr, 0, std::min(timeout, kExitSliceMs));
    }
  }
}

void Child::reap() {
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    if (WIFEXITED(st)) status_.code = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) status_.signal = WTERMSIG(st);
  }
  reaped_ = true;
  pidfd_.reset();
  in_.reset();
  out_.reset();
  err_.reset();
}

void Child::end_for(ExitStatus::Overrun overrun, std::size_t cap) {
  if (overrun_asked_ != ExitStatus::Overrun::none) return;
  overrun_asked_ = overrun;
  overrun_cap_ = cap;
}

ExitStatus Child::kill() {
  if (!running()) return status_;
  in_.reset();
  if (grace_ > std::chrono::milliseconds::zero()) {
    signal_group(SIGTERM);
    wait_exit_until(deadline_after(grace_));
  }
  signal_group(SIGKILL);
  reap();
  return status_;
}

Result<ExitStatus> Child::communicate(std::string_view input, const Sink& on_out, const Sink& on_err,
                                      std::optional<Steady::time_point> deadline, std::stop_token token) {
  if (pid_ <= 0) return fail("there is no child process to wait for");
  if (reaped_) return status_;
  if (!input.empty() && !in_) {
    return fail(fmt::format("cannot give input to \"{}\": its standard input is not a pipe", name_));
  }
  if (input.empty()) in_.reset();

  StopFd stop(std::move(token));
  std::unique_ptr<char[]> buf(new char[kChunk]);
  std::size_t written = 0;
  std::size_t read_total = 0;             // of stdout and stderr, for max_output
  bool ending = false;                    // the group has been signalled
  std::optional<Steady::time_point> kill_at;  // SIGKILL after the SIGTERM grace

  // One read; the stream is closed at its end or on a read error. Past the
  // output cap the bytes go to no sink, and the group is ended at the next
  // turn of the loop.
  auto read_some = [&](UniqueFd& fd, const Sink& sink) {
    ssize_t n = ::read(fd.get(), buf.get(), kChunk);
    if (n > 0) {
      std::size_t take = static_cast<std::size_t>(n);
      const bool over = max_output_ != 0 && read_total + take > max_output_;
      if (over) take = read_total < max_output_ ? max_output_ - read_total : 0;
      read_total += static_cast<std::size_t>(n);
      if (sink && take > 0 && overrun_asked_ == ExitStatus::Overrun::none) sink(std::string_view(buf.get(), take));
      if (over) end_for(ExitStatus::Overrun::output, max_output_);
      return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) fd.reset();
    return false;
  };
  auto drain = [&](UniqueFd& fd, const Sink& sink) {
    while (fd && read_some(fd, sink)) {
    }
  };
  enum class Why { timed_out, stopped, overrun };
  auto end_group = [&](Why why) {
    ending = true;
    if (why == Why::timed_out) status_.timed_out = true;
    if (why == Why::stopped) status_.stopped = true;
    if (why == Why::overrun) {
      status_.overrun = overrun_asked_;
      status_.cap_bytes = overrun_cap_;
    }
    in_.reset();
    if (grace_ > std::chrono::milliseconds::zero()) {
      signal_group(SIGTERM);
      kill_at = deadline_after(grace_);
    } else {
      signal_group(SIGKILL);
    }
  };

  bool exited = false;
  while (!exited) {
    const auto now = Steady::now();
    if (!ending && overrun_asked_ != ExitStatus::Overrun::none) end_group(Why::overrun);
    if (!ending && stop.stop_requested()) end_group(Why::stopped);
    if (!ending && deadline && now >= *deadline) end_group(Why::timed_out);
    if (kill_at && now >= *kill_at) {
      signal_group(SIGKILL);
      kill_at.reset();
    }

    std::array<pollfd, 5> fds{};
    nfds_t n = 0;
    auto add = [&](const UniqueFd& fd, short events) -> int {
      if (!fd) return -1;
      fds[n] = {fd.get(), events, 0};
      return static_cast<int>(n++);
    };
    const int i_in = add(in_, POLLOUT);
    const int i_out = add(out_, POLLIN);
    const int i_err = add(err_, POLLIN);
    const int i_pid = add(pidfd_, POLLIN);
    if (!ending && stop.fd() >= 0) fds[n++] = {stop.fd(), POLLIN, 0};

    int timeout = poll_ms_until(ending ? kill_at : deadline);
    if (!ending) timeout = stop.poll_timeout(timeout);
    if (!pidfd_) timeout = timeout < 0 ? kExitSliceMs : std::min(timeout, kExitSliceMs);
    if (::poll(fds.data(), n, timeout) < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      kill();
      return fail(fmt::format("cannot wait for \"{}\": {}", name_, errno_text(e)));
    }

    if (i_out >= 0 && fds[i_out].revents != 0) read_some(out_, on_out);
    if (i_err >= 0 && fds[i_err].revents != 0) read_some(err_, on_err);
    if (i_in >= 0 && fds[i_in].revents != 0) {
      // POLLERR on the write end of a pipe: the child closed its end.
      if ((fds[i_in].revents & (POLLERR | POLLHUP)) != 0) {
        in_.reset();
      } else {
        std::size_t len = std::min(input.size() - written, kChunk);
        ssize_t w = ::write(in_.get(), input.data() + written, len);
        if (w > 0) {
          written += static_cast<std::size_t>(w);
          if (written == input.size()) in_.reset();
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
          in_.reset();  // EPIPE: the child has stopped reading
        }
      }
    }
    exited = i_pid >= 0 ? fds[i_pid].revents != 0 && has_exited() : has_exited();
  }

  // What the child wrote before it exited is all in the pipes now. Anything
  // it left running in its group goes first, so that nothing keeps writing
  // while the pipes are drained.
  signal_group(SIGKILL);
  drain(out_, on_out);
  drain(err_, on_err);
  // A cap passed only by what was left in the pipes cut the output all the same.
  if (status_.overrun == ExitStatus::Overrun::none && overrun_asked_ != ExitStatus::Overrun::none) {
    status_.overrun = overrun_asked_;
    status_.cap_bytes = overrun_cap_;
  }
  reap();
  return status_;
}

Result<RunOutput> run(const Command& cmd, std::string_view input, std::optional<std::chrono::nanoseconds> limit,
                      std::stop_token token) {
  std::optional<Steady::time_point> deadline;
  if (limit) deadline = deadline_after(*limit);
  if (auto ok = check_input(cmd, input); !ok) return std::unexpected(ok.error());
  auto child = Child::start(cmd);
  if (!child) return std::unexpected(child.error());
  RunOutput r;
  auto status = child->communicate(
      input, [&r](std::string_view s) { r.out.append(s); }, [&r](std::string_view s) { r.err.append(s); }, deadline,
      std::move(token));
  if (!status) return std::unexpected(status.error());
  r.status = *status;
  return r;
}

Result<ExitStatus> run_streaming(const Command& cmd, std::string_view input, const Streams& streams,
                                 std::optional<std::chrono::nanoseconds> limit, std::stop_token token) {
  std::optional<Steady::time_point> deadline;
  if (limit) deadline = deadline_after(*limit);
  if (auto ok = check_input(cmd, input); !ok) return std::unexpected(ok.error());
  auto child = Child::start(cmd);
  if (!child) return std::unexpected(child.error());
  if (!streams.lines) return child->communicate(input, streams.on_stdout, streams.on_stderr, deadline, std::move(token));

  std::optional<LineFeed> out_lines, err_lines;
  Sink on_out, on_err;
  if (streams.on_stdout) {
    out_lines.emplace(*child, streams.on_stdout);
    on_out = std::ref(*out_lines);
  }
  if (streams.on_stderr) {
    err_lines.emplace(*child, streams.on_stderr);
    on_err = std::ref(*err_lines);
  }
  auto status = child->communicate(input, on_out, on_err, deadline, std::move(token));
  if (status) {
    if (out_lines) out_lines->finish(*status);
    if (err_lines) err_lines->finish(*status);
  }
  return status;
}

std::expected<LinesRun, LinesFailure> run_lines(const Command& cmd, std::string_view input, const Sink& on_line,
                                                std::optional<std::chrono::nanoseconds> limit, std::stop_token token) {
  std::optional<Steady::time_point> deadline;
  if (limit) deadline = deadline_after(*limit);
  auto child = Child::start(cmd);
  if (!child) return std::unexpected(LinesFailure{false, child.error()});
  LinesRun run;
  LineFeed lines(*child, on_line);
  auto status = child->communicate(
      input, std::ref(lines),
      [&](std::string_view s) {
        if (run.err.size() < kErrKept) run.err.append(s.substr(0, kErrKept - run.err.size()));
      },
      deadline, std::move(token));
  if (!status) return std::unexpected(LinesFailure{true, status.error()});
  lines.finish(*status);
  run.status = *status;
  return run;
}

// Through syscall(): the C library's header for pidfd_open lacks C linkage
// for C++ callers in the version this runs on.
UniqueFd open_pidfd(pid_t pid) { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

Result<pid_t> spawn_detached(const Command& cmd) {
  auto s = spawn_process(cmd, true);
  if (!s) return std::unexpected(s.error());
  const pid_t pid = s->pid;
  // Someone has to reap it when it ends, or it stays a zombie for the life
  // of this process. Without a thread it stays one; it still runs.
  try {
    std::thread([pid] {
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  return pid;
}

}  // namespace ovel::rt
