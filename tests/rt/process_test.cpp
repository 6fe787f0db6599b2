/*
 * Starts real child processes, mostly small shell scripts, and checks their output, their end and
 * their limits. `run` collects both streams whole, `run_streaming` passes them to callbacks as
 * pieces or lines, and `run_lines` passes on lines and keeps only the start of the error output.
 * `Child` is the handle for driving one child step by step, and `spawn_detached` starts one that
 * is left to itself. A signal, stop, time-out or overrun is told in the ExitStatus, while a
 * failure to start is an error sentence. The checks lean on Linux features such as pidfds and
 * /proc.
 */
#include "rt/process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "rt/signals.h"
#include "rt/task.h"
#include "support/temp_home.h"

namespace ovel::rt {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;
using testkit::TempDir;

Command sh(const std::string& script) { return Command{.argv = {"/bin/sh", "-c", script}}; }

// True when `pid` has ended (exited, or a zombie nobody reaped) within
// `limit`: SIGKILL is delivered asynchronously, so a process signalled a
// moment ago may take a moment to go.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  UniqueFd fd = open_pidfd(pid);
  // No process with this pid means it has already gone. Any other failure counts as not ended, so
  // the caller's check fails instead of passing by mistake.
  if (!fd) return errno == ESRCH;
  pollfd p{fd.get(), POLLIN, 0};
  // A pidfd becomes readable when its process ends. Unlike waitpid this also works for a
  // grandchild, and a limit of 0 just asks whether it has ended by now.
  return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

void make_executable(const fs::path& p, const std::string& body) {
  testkit::write_file(p, body);
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

TEST(Run, OutputExitCodesAndSignals) {
  // `code` is empty when a signal ended the child, and `signal` is 0 when it exited by itself. The
  // last case shows that output written before the kill is kept.
  struct Case {
    const char* script;
    std::string input, out, err;
    std::optional<int> code;
    int signal;
    const char* describe;
  };
  const Case cases[] = {
      {"echo out; echo err >&2", "", "out\n", "err\n", 0, 0, "exited with code 0"},
      {"exit 3", "", "", "", 3, 0, "exited with code 3"},
      {"cat", "hello\nworld", "hello\nworld", "", 0, 0, "exited with code 0"},
      {"kill -TERM $$", "", "", "", std::nullopt, SIGTERM, "was killed by signal 15 (SIGTERM)"},
      {"printf partial; kill -KILL $$", "", "partial", "", std::nullopt, SIGKILL, "was killed by signal 9 (SIGKILL)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto r = run(sh(c.script), c.input);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
    EXPECT_EQ(r->status.code, c.code);
    EXPECT_EQ(r->status.signal, c.signal);
    EXPECT_EQ(r->status.describe(), c.describe);
    // An empty code never equals 0, so a child killed by a signal must not count as a success.
    EXPECT_EQ(r->status.success(), c.code == 0);
  }
}

TEST(Run, AMebibyteEachWayDoesNotDeadlock) {
  // A mebibyte is far more than a pipe holds by default. Writing all the input before reading any
  // output would leave parent and child each waiting for the other.
  std::string input(1 << 20, '\0');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
  // stderr is written by a background job while cat echoes stdin to stdout,
  // so all three pipes are busy at once.
  auto r = run(sh("head -c 1048576 /dev/zero >&2 & cat; wait"), input, 60s);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->status.success()) << r->status.describe();
  EXPECT_EQ(r->out.size(), input.size());
  // Compared inside EXPECT_TRUE, so a mismatch does not print a megabyte of text.
  EXPECT_TRUE(r->out == input);
  EXPECT_EQ(r->err, std::string(1 << 20, '\0'));
}

TEST(Run, AChildThatDoesNotReadItsInputIsNoError) {
  const std::string input(1 << 20, 'x');
  // `true` ends without reading, so most of the input has nowhere to go. The exit status still
  // decides the result, not the failed write.
  auto r = run(Command{.argv = {"true"}}, input);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->status.success());

  // Reads one byte and leaves while the rest is still being written.
  r = run(Command{.argv = {"head", "-c", "1"}}, input);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->status.success());
  EXPECT_EQ(r->out, "x");

  // The write that found no reader was EPIPE, not a signal to this process.
  struct sigaction sa {};
  // With no new action given, sigaction only reports the current one. SIGPIPE has to be ignored
  // here, since its default action would end this whole process.
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &sa), 0);
  EXPECT_EQ(sa.sa_handler, SIG_IGN);
}

TEST(Run, TheChildGetsDefaultSignalsWhateverThisProcessIgnores) {
  ignore_sigpipe();
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR1, &ign, nullptr), 0);
  // An ignored signal stays ignored across exec, so the child would inherit it unless it is reset.
  // A real-time signal is included to show that the reset goes beyond the classic ones.
  ASSERT_EQ(::sigaction(SIGRTMIN + 2, &ign, nullptr), 0);
  auto r = run(Command{.argv = {"grep", "^SigIgn:", "/proc/self/status"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->out.starts_with("SigIgn:")) << r->out;
  // Bit n-1 stands for signal n. The C library's two internal signals (32
  // and 33) are its own business and may arrive ignored from outside.
  unsigned long long ignored = std::stoull(r->out.substr(7), nullptr, 16);
  // 3 shifted by 31 sets bits 31 and 32, which stand for signals 32 and 33, and these are masked
  // out.
  EXPECT_EQ(ignored & ~(3ULL << 31), 0u) << r->out;
}

TEST(Run, StopEndsTheWholeGroupPromptly) {
  std::stop_source stop;
  pid_t grandchild = 0;
  Steady::time_point stopped_at;
  // The script first prints the pid of its background sleep. The stop is asked for from inside the
  // callback, so the time measured starts at the request and leaves out the start of the shell.
  Streams streams{.on_stdout =
                      [&](std::string_view line) {
                        grandchild = std::stoi(std::string(line));
                        stopped_at = Steady::now();
                        stop.request_stop();
                      },
                  .lines = true};
  auto status = run_streaming(sh("sleep 30 & echo $!; sleep 30"), "", streams, 60s, stop.get_token());
  auto took = Steady::now() - stopped_at;
  ASSERT_TRUE(status.has_value()) << status.error();
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(status->stopped);
  EXPECT_FALSE(status->timed_out);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_EQ(status->describe(), "was stopped");
  // The background sleep holds the output pipe open too. If only the shell were killed, reading to
  // the end of the output could take the full 30 seconds.
  EXPECT_LT(took, 500ms);
  EXPECT_TRUE(ends_within(grandchild, 1000ms));
}

TEST(Run, TimeOutEndsTheWholeGroupPromptly) {
  TempDir dir;
  // The pid goes into a file in the working folder, so it can be read after the time-out.
  Command cmd = sh("sleep 30 & echo $! > gc; sleep 30");
  cmd.cwd = dir.path();
  auto start = Steady::now();
  auto r = run(cmd, "", 100ms);
  auto took = Steady::now() - start;
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->status.timed_out);
  EXPECT_EQ(r->status.describe(), "did not finish in time");
  // The lower bound shows that the limit was waited out, the upper one that the 30-second sleeps
  // were not.
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 500ms);
  pid_t grandchild = std::stoi(testkit::read_file(dir / "gc"));
  EXPECT_TRUE(ends_within(grandchild, 1000ms));
}

TEST(Run, TermGraceLetsTheChildFinishOrEndsItWithKill) {
  std::stop_source stop;
  // "ready" is printed only after the trap is set, and the stop waits for that line; an earlier
  // TERM would simply end the shell. The short sleeps let the shell get to its trap soon.
  Command polite = sh("trap 'echo bye; exit 0' TERM; echo ready; while :; do sleep 0.05; done");
  polite.term_grace = 5s;
  std::string out;
  Streams streams{.on_stdout = [&](std::string_view line) {
                    out += std::string(line) + ";";
                    if (line == "ready") stop.request_stop();
                  },
                  .lines = true};
  auto status = run_streaming(polite, "", streams, 60s, stop.get_token());
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_TRUE(status->stopped);
  // The child was stopped and yet has the exit code of its own trap, so `stopped` does not imply a
  // signal.
  EXPECT_EQ(status->code, 0);
  // Output written during the grace time is still passed on.
  EXPECT_EQ(out, "ready;bye;");

  // An ignored TERM is inherited by the sleep as well, so only the KILL after the grace time can
  // end them.
  Command stubborn = sh("trap '' TERM; sleep 30");
  stubborn.term_grace = 100ms;
  auto start = Steady::now();
  auto r = run(stubborn, "", 50ms);
  auto took = Steady::now() - start;
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->status.timed_out);
  EXPECT_EQ(r->status.signal, SIGKILL);
  // 50 ms until the time-out plus 100 ms of grace: no KILL may come before 150 ms.
  EXPECT_GE(took, 150ms);
  EXPECT_LT(took, 2s);
}

TEST(Child, DroppingTheHandleEndsTheWholeGroup) {
  pid_t leader = 0, grandchild = 0;
  {
    auto child = Child::start(sh("sleep 30 & echo $!; sleep 30"));
    ASSERT_TRUE(child.has_value()) << child.error();
    leader = child->pid();
    // A sink that throws leaves communicate; the handle still cleans up.
    EXPECT_THROW((void)child->communicate(
                     "",
                     [&](std::string_view s) {
                       grandchild = std::stoi(std::string(s));
                       throw std::runtime_error("seen enough");
                     },
                     nullptr),
                 std::runtime_error);
    // The exception left the child as it was. Ending it is the work of the handle, at the close of
    // this block.
    EXPECT_TRUE(child->running());
  }
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(ends_within(grandchild, 1000ms));
  // Signal 0 sends nothing and only asks whether the pid exists. It would still succeed for a
  // zombie, so the failure proves that the child was reaped.
  EXPECT_EQ(::kill(leader, 0), -1);  // reaped, not a zombie
  EXPECT_EQ(errno, ESRCH);

  auto child = Child::start(Command{.argv = {"sleep", "30"}});
  ASSERT_TRUE(child.has_value());
  ExitStatus s = child->kill();
  EXPECT_EQ(s.signal, SIGKILL);
  EXPECT_FALSE(child->running());
  // Once the child has ended, its status is kept: killing it again or calling communicate gives
  // the same answer and does not fail.
  EXPECT_EQ(child->kill(), s);
  auto again = child->communicate("", nullptr, nullptr);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, s);
}

TEST(Child, SeesOnlyItsStandardStreams) {
  // A descriptor this process leaks on purpose (no close-on-exec).
  UniqueFd leaked(::fcntl(0, F_DUPFD, 50));
  ASSERT_TRUE(leaked);
  // 0, 1, 2 and the one ls opens on the folder it lists.
  for (Stdio in : {Stdio::pipe, Stdio::null, Stdio::inherit}) {
    Command cmd{.argv = {"ls", "/proc/self/fd"}, .in = in};
    auto r = run(cmd);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->out, "0\n1\n2\n3\n");
  }
}

TEST(Child, EnvironmentWorkingFolderAndStreams) {
  TempDir dir;
  ASSERT_EQ(::setenv("OVEL_TEST_GONE", "still here", 1), 0);
  ASSERT_EQ(::setenv("OVEL_TEST_KEPT", "kept", 1), 0);
  // `${NAME-unset}` prints "unset" only for a variable that does not exist, so one that was merely
  // emptied would show as nothing.
  Command cmd = sh("echo \"$OVEL_TEST_KEPT|${OVEL_TEST_GONE-unset}|$OVEL_TEST_NEW\"; pwd -P");
  // The same name twice: the later value wins.
  cmd.env = {{"OVEL_TEST_NEW", "first"}, {"OVEL_TEST_NEW", "second"}};
  cmd.unset_env = {"OVEL_TEST_GONE"};
  cmd.cwd = dir.path();
  auto r = run(cmd);
  ASSERT_TRUE(r.has_value()) << r.error();
  // `pwd -P` prints the path with links resolved, so the expected path is made canonical as well.
  EXPECT_EQ(r->out, "kept|unset|second\n" + fs::canonical(dir.path()).string() + "\n");

  Command quiet = sh("cat; echo to-err >&2; echo to-out");
  // With a null input `cat` meets the end at once and the script goes on to its two echoes.
  quiet.in = Stdio::null;
  quiet.err = Stdio::null;
  r = run(quiet);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, "to-out\n");
  EXPECT_EQ(r->err, "");

  // The error stream is still null from above, so now nothing comes back, and the exit status is
  // all there is to check.
  quiet.out = Stdio::null;
  r = run(quiet);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, "");
  EXPECT_TRUE(r->status.success());
}

TEST(Child, DieWithParentStartsAlikeAndDiesWithTheThreadThatStartedIt) {
  // Started the other way, the child sees the same streams, folder and
  // environment, its own group, and the default signals.
  TempDir dir;
  UniqueFd leaked(::fcntl(0, F_DUPFD, 50));
  ignore_sigpipe();
  // Prints one fact per line, in the order read below. Its `cat` sends the input to stderr, which
  // tests those two pipes. Field 5 of the stat file is the process group; when it equals the
  // shell's own pid, the shell leads its group.
  Command same = sh("ls /proc/self/fd | tr '\\n' ' '; echo; pwd -P; echo \"$OVEL_TEST_NEW\"; cat >&2; "
                    "cut -d' ' -f5 /proc/$$/stat; echo $$; grep SigIgn /proc/self/status");
  same.cwd = dir.path();
  same.env = {{"OVEL_TEST_NEW", "here"}};
  same.die_with_parent = true;
  auto r = run(same, "to-err");
  ASSERT_TRUE(r.has_value()) << r.error();
  std::istringstream lines(r->out);
  std::string fds, cwd, env, pgid, pid, ign;
  std::getline(lines, fds);
  std::getline(lines, cwd);
  std::getline(lines, env);
  std::getline(lines, pgid);
  std::getline(lines, pid);
  std::getline(lines, ign);
  EXPECT_EQ(fds, "0 1 2 3 ");
  EXPECT_EQ(cwd, fs::canonical(dir.path()).string());
  EXPECT_EQ(env, "here");
  EXPECT_EQ(pgid, pid);
  // No mask is applied here: not one signal may arrive ignored.
  EXPECT_EQ(ign, "SigIgn:\t0000000000000000");
  EXPECT_EQ(r->err, "to-err");

  // A program that can't be started must be reported to the caller in this mode too, with the same
  // sentence as in the other.
  auto missing = Child::start(Command{.argv = {(dir / "absent").string()}, .die_with_parent = true});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), fmt::format("cannot start \"{}\": No such file or directory", (dir / "absent").string()));

  // The handle outlives the thread that started the child: the child is
  // killed as that thread ends.
  std::optional<Child> child;
  // The child is tied to the thread that started it, not to the whole process. Code that sets
  // `die_with_parent` must therefore start the child from a thread that lives as long as the child
  // should.
  std::thread([&] {
    auto started = Child::start(Command{.argv = {"sleep", "30"}, .in = Stdio::null, .out = Stdio::null,
                                        .err = Stdio::null, .die_with_parent = true});
    if (started) child.emplace(std::move(*started));
  }).join();
  ASSERT_TRUE(child.has_value());
  // The deadline is well short of the 30-second sleep. SIGKILL without `timed_out` shows that the
  // end of the thread killed the child, not this deadline.
  auto status = child->communicate("", {}, {}, Steady::now() + 10s);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_FALSE(status->timed_out);
}

TEST(Child, BareNamesResolveOnlyThroughAbsolutePathEntries) {
  TempDir dir;
  // A copy stands in the working folder and another in `sub`, each printing where it was found, so
  // a wrong lookup would succeed and show itself.
  make_executable(dir / "ovel-probe-tool", "#!/bin/sh\necho found-in-cwd\n");
  make_executable(dir / "sub" / "ovel-probe-tool", "#!/bin/sh\necho found-in-sub\n");
  const std::string not_found = "cannot start \"ovel-probe-tool\": no such program in the folders of PATH";
  // By custom an empty entry in PATH means the working folder, as in ":" or between two colons.
  // Here empty and relative entries are passed over, so none of these finds the copies.
  for (std::string path : {"", ":", ".", "./", "sub", "./sub", "/nonexistent::/also-missing", "/nonexistent:.:sub"}) {
    SCOPED_TRACE("PATH=" + path);
    // The search goes by the PATH given to the child, not by the one of this process.
    Command cmd{.argv = {"ovel-probe-tool"}, .cwd = dir.path(), .env = {{"PATH", path}}};
    auto r = run(cmd);
    ASSERT_FALSE(r.has_value()) << r->out;
    EXPECT_EQ(r.error(), not_found);
  }

  // A folder that does not exist is skipped and the search goes on to the next entry.
  Command absolute{.argv = {"ovel-probe-tool"}, .cwd = "/", .env = {{"PATH", "/nonexistent:" + (dir / "sub").string()}}};
  auto r = run(absolute);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, "found-in-sub\n");

  // A name with a slash is a path, relative to the working folder.
  Command relative{.argv = {"./ovel-probe-tool"}, .cwd = dir.path()};
  r = run(relative);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, "found-in-cwd\n");

  // Without PATH the usual system folders are searched.
  Command no_path{.argv = {"sh", "-c", "echo ok"}, .unset_env = {"PATH"}};
  r = run(no_path);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, "ok\n");
}

TEST(Child, FailuresToStartNameTheProgram) {
  TempDir dir;
  testkit::write_file(dir / "not-executable", "#!/bin/sh\n");
  // Executable but with no "#!" line. A shell would fall back to running it as a script; here the
  // system's refusal is reported as it is.
  make_executable(dir / "no-interpreter", "echo no shebang line\n");
  struct Case {
    Command cmd;
    std::string input;
    std::string error;
  };
  // An empty program name counts as no program. A missing working folder is named as the cause, so
  // it isn't mistaken for a missing program. Input for a child without an input pipe is refused,
  // not silently dropped.
  const std::vector<Case> cases = {
      {Command{}, "", "cannot start a program: no program was given"},
      {Command{.argv = {""}}, "", "cannot start a program: no program was given"},
      {Command{.argv = {"ovel-no-such-program"}}, "",
       "cannot start \"ovel-no-such-program\": no such program in the folders of PATH"},
      {Command{.argv = {"/nonexistent/tool"}}, "", "cannot start \"/nonexistent/tool\": No such file or directory"},
      {Command{.argv = {(dir / "not-executable").string()}}, "",
       "cannot start \"" + (dir / "not-executable").string() + "\": Permission denied"},
      {Command{.argv = {(dir / "no-interpreter").string()}}, "",
       "cannot start \"" + (dir / "no-interpreter").string() + "\": Exec format error"},
      {Command{.argv = {"sh"}, .cwd = "/nonexistent"}, "",
       "cannot start \"sh\": the working folder \"/nonexistent\" does not exist"},
      {Command{.argv = {"sh"}, .env = {{"A=B", "c"}}}, "", "cannot start \"sh\": \"A=B\" is not an environment variable name"},
      {Command{.argv = {"sh"}, .unset_env = {""}}, "", "cannot start \"sh\": \"\" is not an environment variable name"},
      {Command{.argv = {"cat"}, .in = Stdio::null}, "data",
       "cannot give input to \"cat\": its standard input is not a pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto r = run(c.cmd, c.input);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(RunStreaming, PiecesOrLines) {
  Command cmd = sh("printf 'a\\nbb\\n\\nccc'; printf 'e1\\ne2' >&2");
  std::vector<std::string> out, err;
  Streams lines{.on_stdout = [&](std::string_view l) { out.emplace_back(l); },
                .on_stderr = [&](std::string_view l) { err.emplace_back(l); },
                .lines = true};
  auto status = run_streaming(cmd, "", lines);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_TRUE(status->success());
  // Lines come without their line end, an empty line is kept, and a last line with no line end is
  // still handed out.
  EXPECT_EQ(out, (std::vector<std::string>{"a", "bb", "", "ccc"}));
  EXPECT_EQ(err, (std::vector<std::string>{"e1", "e2"}));

  // A line split across many small writes arrives whole.
  out.clear();
  Streams stdout_only{.on_stdout = [&](std::string_view l) { out.emplace_back(l); }, .lines = true};
  status = run_streaming(sh("for i in 1 2 3 4 5; do printf $i; done; echo; echo end"), "", stdout_only);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(out, (std::vector<std::string>{"12345", "end"}));

  std::string whole;
  // Pieces may be cut anywhere, so only their sum is compared.
  Streams pieces{.on_stdout = [&](std::string_view p) { whole.append(p); }};
  status = run_streaming(Command{.argv = {"cat"}}, std::string(200000, 'z'), pieces);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(whole, std::string(200000, 'z'));
}

// The reader of a streaming tool: its input in, its lines out as they come,
// only the start of its error output kept however much it writes.
TEST(RunLines, LinesOutAndTheStartOfTheErrorOutputKept) {
  std::vector<std::string> out;
  // About a mebibyte goes to stderr, with a capital E as its first byte to mark the start. The
  // input also mixes both kinds of line end and leaves its last line open.
  auto ran = run_lines(sh("cat; printf 'E' >&2; head -c 1048576 /dev/zero | tr '\\0' e >&2"), "one\r\ntwo\nthree",
                       [&](std::string_view l) { out.emplace_back(l); }, 30s);
  ASSERT_TRUE(ran.has_value()) << ran.error().why;
  EXPECT_TRUE(ran->status.success()) << ran->status.describe();
  EXPECT_EQ(out, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(ran->err.size(), kErrKept);
  // Searches from the second byte: after the E there may be nothing but e, so the text kept is one
  // unbroken stretch from the start.
  EXPECT_EQ(ran->err.find_first_not_of('e', 1), std::string::npos);
  EXPECT_TRUE(ran->err.starts_with("Ee"));

  auto missing = run_lines(Command{.argv = {"/nonexistent/tool"}}, "", [](std::string_view) {});
  ASSERT_FALSE(missing.has_value());
  // `started` tells a program that could not be started from one that failed later.
  EXPECT_FALSE(missing.error().started);
  EXPECT_TRUE(missing.error().why.starts_with("cannot start \"/nonexistent/tool\"")) << missing.error().why;
}

TEST(Run, OutputPastItsCapEndsTheChildWithASentence) {
  struct Case {
    const char* name;
    // The first and third scripts would never end by themselves. The second writes 200,000 bytes
    // and may already have exited when the cap is noticed, but it must still be reported as an
    // overrun.
    std::string script;  // output that passes 64 KiB, with stdout and stderr together
  } cases[] = {
      {"a child that would never stop", "yes"},
      {"a child that exits at once", "head -c 200000 /dev/zero"},
      {"both streams together", "yes out & yes err >&2; wait"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Command cmd = sh(c.script);
    cmd.max_output = 64 * 1024;
    const auto start = Steady::now();
    auto r = run(cmd, "", 30s);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_LT(Steady::now() - start, 5s);
    EXPECT_EQ(r->status.overrun, ExitStatus::Overrun::output);
    EXPECT_FALSE(r->status.success());
    EXPECT_FALSE(r->status.timed_out);
    EXPECT_EQ(r->status.describe(), "wrote more output than the limit of 64 KiB");
    // The cap is shared by both streams, and what arrived up to it is kept: 65,536 bytes in all,
    // however they are divided.
    EXPECT_EQ(r->out.size() + r->err.size(), 64u * 1024);
  }
  // Output within the cap is no overrun.
  Command fits = sh("head -c 65536 /dev/zero");
  // Exactly 65,536 bytes still fit; it takes one more to overrun.
  fits.max_output = 64 * 1024;
  auto r = run(fits);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->status.success()) << r->status.describe();
  EXPECT_EQ(r->out.size(), 65536u);
}

TEST(RunStreaming, ALineLongerThanItsCapEndsTheChildAndIsNotHandedOut) {
  struct Case {
    const char* name;
    std::string script;
    // The line end does not count towards the cap, so 1,000 bytes pass and 1,001 do not. Lines
    // before the long one are still handed out, but neither the long one nor any after it, so "b"
    // is missing from the second case.
    std::vector<std::string> lines;  // handed out
    bool over;
  } cases[] = {
      {"a line of exactly the cap", "echo a; head -c 1000 /dev/zero | tr '\\0' x; echo; echo b",
       {"a", std::string(1000, 'x'), "b"}, false},
      {"a line one byte over", "echo a; head -c 1001 /dev/zero | tr '\\0' x; echo; echo b", {"a"}, true},
      {"an unfinished last line over the cap", "echo a; head -c 5000 /dev/zero | tr '\\0' x", {"a"}, true},
      {"a line that never ends", "echo a; tr -d '\\n' < /dev/zero", {"a"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Command cmd = sh(c.script);
    // The cap also applies to a line still being read; otherwise the last script, which never
    // writes a line end, would run until the time-out.
    cmd.max_line = 1000;
    std::vector<std::string> out;
    Streams lines{.on_stdout = [&](std::string_view l) { out.emplace_back(l); }, .lines = true};
    auto status = run_streaming(cmd, "", lines, 30s);
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(out, c.lines);
    if (c.over) {
      EXPECT_EQ(status->overrun, ExitStatus::Overrun::line);
      EXPECT_EQ(status->describe(), "wrote a line longer than the limit of 1000 bytes");
    } else {
      EXPECT_TRUE(status->success()) << status->describe();
    }
  }
}

TEST(SpawnDetached, OwnSessionOnlyStandardStreamsAndOutlivesTheCaller) {
  auto pid = spawn_detached(Command{.argv = {"sleep", "30"}});
  ASSERT_TRUE(pid.has_value()) << pid.error();
  // A session id equal to the pid means the child leads its own session, away from the caller's.
  EXPECT_EQ(::getsid(*pid), *pid);
  EXPECT_EQ(::getpgid(*pid), *pid);
  EXPECT_FALSE(ends_within(*pid, 0ms));
  ::kill(*pid, SIGKILL);
  EXPECT_TRUE(ends_within(*pid, 1000ms));

  TempDir dir;
  UniqueFd leaked(::fcntl(0, F_DUPFD, 50));
  // The list is written under another name and then renamed, so `fds` exists only when it is
  // complete.
  Command lister = sh("ls /proc/self/fd > fds.tmp; mv fds.tmp fds");
  lister.cwd = dir.path();
  auto lister_pid = spawn_detached(lister);
  ASSERT_TRUE(lister_pid.has_value()) << lister_pid.error();
  // There is no handle to wait on, so the end of the process is awaited by its pid before the file
  // is read.
  ASSERT_TRUE(ends_within(*lister_pid, 10000ms));
  EXPECT_EQ(testkit::read_file(dir / "fds"), "0\n1\n2\n3\n");

  // Even a detached start reports a missing program to the caller at once.
  auto missing = spawn_detached(Command{.argv = {"ovel-no-such-program"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "cannot start \"ovel-no-such-program\": no such program in the folders of PATH");
}

}  // namespace
}  // namespace ovel::rt
