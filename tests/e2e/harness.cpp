#include "harness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "screen.h"
#include "support/http_fake.h"
#include "text/codec.h"

extern char** environ;

namespace ovel::e2e {
namespace {

std::vector<char*> c_strings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Whether process `pid` holds the socket listening on 127.0.0.1:`port`. A
// port found free can be taken by another process before ours binds it, and
// whoever holds it would answer instead.
bool listens_on(pid_t pid, int port) {
  std::vector<std::string> inodes;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fds, ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && target.starts_with("socket:[") && target.ends_with(']'))
      inodes.push_back(target.substr(8, target.size() - 9));
  }
  char local[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the column heads
  while (std::getline(tcp, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::istringstream in(line);
    std::string sl, addr, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(in >> sl >> addr >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) continue;
    if (addr == local && state == "0A" && std::ranges::find(inodes, inode) != inodes.end()) return true;
  }
  return false;
}

// Reads one line the child writes to `fd` (Xvfb's display number, the bus address).
std::string read_line(int fd, std::chrono::milliseconds limit) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  fcntl(fd, F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < deadline) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return out;
      out += c;
    } else if (n == 0) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return out;
}

}  // namespace

// ---- Child -------------------------------------------------------------------

namespace {

// Starts `argv` in a process group of its own, with stdout and stderr
// appended to `log` and, when `report_fd` is set, the write end of a pipe as
// fd 3. The child dies with the test (PR_SET_PDEATHSIG), so a test killed
// for its time-out leaves no X server or bus behind.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
            int report_fd = -1) {
  auto cargv = c_strings(argv);
  auto cenv = c_strings(env);
  int logfd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (logfd < 0) throw std::runtime_error("cannot open " + log.string());
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(logfd, 1);
    ::dup2(logfd, 2);
    if (report_fd >= 0) ::dup2(report_fd, 3);
    ::execvpe(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  ::close(logfd);
  return pid;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log)
    : pid_(spawn(argv, env, log)) {}

Child Child::adopt(pid_t pid) {
  Child c;
  c.pid_ = pid;
  return c;
}

Child::Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)), reaped_(o.reaped_) {}

Child::~Child() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(-pid_, SIGTERM);
  if (!wait_exit(std::chrono::seconds(3))) {
    ::kill(-pid_, SIGKILL);
    wait_exit(std::chrono::seconds(3));
  }
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
  if (reaped_) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool Child::running() {
  if (reaped_) return false;
  // A reaped child's pid is free for any other process: once waitpid has
  // taken the status, the destructor must not signal that pid's group.
  if (::waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

// ---- Desktop -----------------------------------------------------------------

namespace {

// Starts `argv` with the write end of a pipe as fd 3 and reads one line from it.
std::pair<std::unique_ptr<Child>, std::string> start_reporting(const std::vector<std::string>& argv,
                                                               const std::vector<std::string>& env, const fs::path& log) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid;
  try {
    pid = spawn(argv, env, log, p[1]);
  } catch (...) {
    ::close(p[0]);
    ::close(p[1]);
    throw;
  }
  ::close(p[1]);
  auto child = std::make_unique<Child>(Child::adopt(pid));
  std::string line = read_line(p[0], std::chrono::seconds(20));
  ::close(p[0]);
  return {std::move(child), line};
}

std::vector<std::string> base_env() {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") || v.starts_with("DBUS_SESSION_BUS_ADDRESS=") ||
        v.starts_with("HOME=") || v.starts_with("XDG_") || v.starts_with("OVEL_"))
      continue;
    out.emplace_back(v);
  }
  return out;
}

}  // namespace

Desktop::Desktop(bool with_session_bus, bool with_keyring) {
  home_ = fs::temp_directory_path() / ("ovel-e2e-" + text::random_hex(6));
  fs::create_directories(home_);
  auto env = base_env();
  env.push_back("HOME=" + home_.string());
  auto [x, display] = start_reporting({"Xvfb", "-displayfd", "3", "-screen", "0", "1400x1000x24", "-nolisten", "tcp"},
                                      env, log("xvfb"));
  xvfb_ = std::move(x);
  if (display.empty()) throw std::runtime_error("Xvfb did not start (see " + log("xvfb").string() + ")");
  display_ = std::stoi(display);
  if (with_session_bus) {
    auto [b, address] = start_reporting({"dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=3"},
                                        env, log("bus"));
    bus_ = std::move(b);
    if (address.empty()) throw std::runtime_error("dbus-daemon did not start");
    bus_address_ = address;
  }
  if (with_keyring) {
    if (bus_address_.empty()) throw std::runtime_error("a keyring needs the session bus");
    fs::create_directory(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    keyring_ = std::make_unique<testkit::Keyring>(bus_address_, home_, home_ / "run");
  }
}

Desktop::~Desktop() {
  // A server that ended on its own before the test was over says why the
  // program lost its display or its bus: it is noted before they are stopped.
  std::vector<std::string> ended;
  for (auto [name, child] : {std::pair{"the X server", xvfb_.get()}, std::pair{"the session bus", bus_.get()}}) {
    if (!child) continue;
    if (auto code = child->wait_exit(std::chrono::milliseconds(0)))
      ended.push_back(std::string(name) + " had ended with " + std::to_string(*code));
  }
  keyring_.reset();
  bus_.reset();
  xvfb_.reset();
  // An exception on its way out of the test body is a failure gtest has
  // not recorded yet.
  if (::testing::Test::HasFailure() || std::uncaught_exceptions() > 0) {
    print_logs(ended);
    return;
  }
  std::error_code ec;
  fs::remove_all(home_, ec);
}

void Desktop::print_logs(const std::vector<std::string>& ended) const {
  // The program's and the driver's first: they say why a page call failed.
  std::vector<std::string> names = {"program", "webdriver", "second", "xvfb", "bus"};
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(home_, ec)) {
    std::string stem = entry.path().stem().string();
    if (entry.path().extension() == ".log" && std::find(names.begin(), names.end(), stem) == names.end())
      names.push_back(stem);
  }
  std::printf("The test failed; its home is kept in %s.\n", home_.c_str());
  for (const auto& line : ended) std::printf("%s (128 + N: signal N).\n", line.c_str());
  std::printf("Its logs:\n");
  for (const auto& name : names) {
    std::ifstream in(log(name), std::ios::binary);
    if (!in) continue;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t kMost = 64 * 1024;  // the end of a log says the most
    std::printf("---- %s.log (%zu bytes%s) ----\n", name.c_str(), text.size(),
                text.size() > kMost ? ", the last 64 KiB" : "");
    std::fwrite(text.data() + (text.size() > kMost ? text.size() - kMost : 0), 1, std::min(text.size(), kMost), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
  }
  std::printf("---- end of the logs ----\n");
  std::fflush(stdout);
}

std::vector<std::string> Desktop::env() const {
  auto env = base_env();
  env.push_back("HOME=" + home_.string());
  env.push_back("DISPLAY=:" + std::to_string(display_));
  env.push_back("OVEL_LOCAL_ONLY=1");
  env.push_back("GDK_BACKEND=x11");
  env.push_back("NO_AT_BRIDGE=1");
  env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
  // No bus address: GLib then finds none and the program runs alone.
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + (bus_address_.empty() ? std::string("disabled:") : bus_address_));
  return env;
}

// ---- WebDriver -----------------------------------------------------------------

namespace {

// A path as one word of a shell command.
std::string shell_quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Waits until `child` holds the socket listening on 127.0.0.1:`port`:
// "listening", "ended" when it exited first, "silent" past `limit`.
std::string_view await_listening(Child& child, int port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (child.wait_exit(std::chrono::milliseconds(0))) return "ended";
    if (listens_on(child.pid(), port)) return "listening";
    if (std::chrono::steady_clock::now() >= deadline) return "silent";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

WebDriver::WebDriver(const Desktop& desktop) : desktop_(desktop) {}

WebDriver::~WebDriver() = default;

// The program is started here, listening for the driver on a port of our
// choosing, and the driver is pointed at it (--target): when the driver
// starts the program itself, it picks that port with a bind to port 0 and
// releases it, and another process can take it before the program binds it
// (another test's driver then reaches our program, or ours reaches nothing).
// Each port is taken only once its process is seen listening on it.
std::unique_ptr<Session> WebDriver::start(const fs::path& binary, const std::vector<std::string>& env) {
  // A launcher in the home gives the program a log of its own and applies
  // `env` to the desktop's environment.
  const fs::path launcher = desktop_.home() / ("launch-" + binary.filename().string());
  {
    std::ofstream out(launcher);
    out << "#!/bin/sh\nexec env";
    for (const std::string& change : env)
      out << (change.starts_with('-') ? " -u " + shell_quoted(change.substr(1)) : " " + shell_quoted(change));
    out << " " << shell_quoted(binary) << " \"$@\" >>" << shell_quoted(desktop_.log("program")) << " 2>&1\n";
  }
  fs::permissions(launcher, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  std::unique_ptr<Child> program;
  int inspector = 0;
  for (int attempt = 0; attempt < 5 && !program; ++attempt) {
    inspector = testkit::free_loopback_port();
    auto program_env = desktop_.env();
    program_env.push_back("WEBKIT_INSPECTOR_SERVER=127.0.0.1:" + std::to_string(inspector));
    auto started = std::make_unique<Child>(std::vector<std::string>{launcher.string(), "--automation"}, program_env,
                                           desktop_.log("program"));
    const auto state = await_listening(*started, inspector, std::chrono::seconds(60));
    if (state == "ended") throw std::runtime_error("the program ended before it listened for the driver");
    if (state == "listening") program = std::move(started);
    // Silent: another process holds the port; the next one is tried.
  }
  if (!program) throw std::runtime_error("the program never listened for the driver");

  std::unique_ptr<Child> driver;
  for (int attempt = 0; attempt < 5 && !driver; ++attempt) {
    port_ = testkit::free_loopback_port();
    auto started = std::make_unique<Child>(
        std::vector<std::string>{"WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(port_),
                                 "--target=127.0.0.1:" + std::to_string(inspector)},
        desktop_.env(), desktop_.log("webdriver"));
    const auto state = await_listening(*started, port_, std::chrono::seconds(10));
    if (state == "silent") throw std::runtime_error("WebKitWebDriver did not listen");
    if (state == "listening") driver = std::move(started);
    // Ended: another process took the port first; the next one is tried.
  }
  if (!driver) throw std::runtime_error("WebKitWebDriver did not answer");

  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(std::chrono::seconds(60));
  auto r = c.Post("/session", R"({"capabilities":{}})", "application/json");
  if (!r) throw std::runtime_error("no answer to the new session");
  auto body = text::parse_json(r->body);
  if (!body || !(*body)["value"].contains("sessionId")) throw std::runtime_error("no session: " + r->body);
  auto session = std::make_unique<Session>(port_, (*body)["value"]["sessionId"].get<std::string>(),
                                           display_of(desktop_.env()));
  session->own(std::move(program), std::move(driver));
  // The session opens with the window; the page loads once set-up ran.
  if (!session->wait_until("return location.protocol === 'ovelapp:' && document.readyState === 'complete' && "
                           "typeof window.__ovelReceive === 'function'"))
    throw std::runtime_error("the page did not load");
  return session;
}

// ---- Session -------------------------------------------------------------------

Session::Session(int port, std::string id, std::string display)
    : port_(port), id_(std::move(id)), display_(std::move(display)) {}

Session::~Session() {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(std::chrono::seconds(10));
  c.Delete("/session/" + id_);
  // The program goes with its session, as when the driver had started it,
  // so that a later start on this desktop is a fresh instance.
  driver_.reset();
  program_.reset();
}

void Session::own(std::unique_ptr<Child> program, std::unique_ptr<Child> driver) {
  program_ = std::move(program);
  driver_ = std::move(driver);
}

namespace {
Json value_of(const httplib::Result& r, const std::string& what) {
  if (!r) {
    ADD_FAILURE() << what << ": no answer";
    return nullptr;
  }
  auto body = text::parse_json(r->body);
  if (!body) {
    ADD_FAILURE() << what << ": " << r->body;
    return nullptr;
  }
  if (r->status != 200) ADD_FAILURE() << what << " failed: " << r->body;
  return (*body)["value"];
}
}  // namespace

Json Session::get(const std::string& path) {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(std::chrono::seconds(60));
  return value_of(c.Get("/session/" + id_ + path), path);
}

Json Session::post(const std::string& path, const Json& body) {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(std::chrono::seconds(60));
  return value_of(c.Post("/session/" + id_ + path, text::dump_json(body), "application/json"), path);
}

Json Session::execute(const std::string& script, const Json& args) {
  return post("/execute/sync", {{"script", script}, {"args", args}});
}

Json Session::execute_async(const std::string& script, const Json& args) {
  return post("/execute/async", {{"script", script}, {"args", args}});
}

Json Session::invoke(const std::string& cmd, const Json& args) {
  // Through the page's own bridge, with an id that is not a number and so
  // never one of the page's: the page hands the answer to its
  // unclaimed-answer event, which is where it is taken from here. The
  // receiver itself is left alone, since the page installs it again at will.
  return execute_async(R"(
    const [cmd, args, done] = arguments;
    const id = "e2e-" + Math.random().toString(36).slice(2);
    const take = (e) => {
      if (!e.detail || e.detail.id !== id) return;
      window.removeEventListener("ovel:unclaimed-answer", take);
      done(e.detail);
    };
    window.addEventListener("ovel:unclaimed-answer", take);
    window.webkit.messageHandlers.ovel.postMessage(JSON.stringify({ id, cmd, args }));
  )",
                       Json::array({cmd, args}));
}

Json Session::invoke_streaming(const std::string& cmd, Json args) {
  // A receiver in front of the page's own keeps the messages of the call's
  // channel and hands everything on, even when the page installs its
  // receiver again.
  const int channel = 900000 + static_cast<int>(std::random_device{}() % 90000);
  args["onEvent"] = {{"channel", channel}};
  return execute_async(R"(
    const [cmd, args, channel, done] = arguments;
    const seen = [];
    let inner = window.__ovelReceive;
    const wrap = (raw) => {
      let m = raw;
      if (typeof raw === "string") { try { m = JSON.parse(raw); } catch (e) {} }
      if (m && m.channel === channel) seen.push(m.message);
      return inner(raw);
    };
    Object.defineProperty(window, "__ovelReceive", {
      configurable: true, get: () => wrap, set: (v) => { if (v !== wrap) inner = v; } });
    const id = "e2e-" + Math.random().toString(36).slice(2);
    window.addEventListener("ovel:unclaimed-answer", (e) => {
      if (e.detail && e.detail.id === id) done({ answer: e.detail, seen });
    });
    window.webkit.messageHandlers.ovel.postMessage(JSON.stringify({ id, cmd, args }));
  )",
                       Json::array({cmd, args, channel}));
}

bool Session::wait_until(const std::string& script, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (execute(script) == Json(true)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return execute(script) == Json(true);
}

bool Session::screenshot(const fs::path& file) {
  // What the page is still fading or sliding in is let finish first (up to
  // three seconds; endless animations do not count), and two frames drawn.
  execute_async(R"(
    const done = arguments[arguments.length - 1];
    const until = Date.now() + 3000;
    const moving = () => document.getAnimations().some((a) => a.playState === 'running' &&
        a.effect && a.effect.getComputedTiming().iterations !== Infinity);
    const tick = () => {
      if (moving() && Date.now() < until) return setTimeout(tick, 30);
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
    };
    tick();
  )");
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  return !display_.empty() && window_png(display_, file);
}

fs::path binary(const std::string& name) { return fs::path(OVEL_BIN_DIR) / name; }

bool open_from_rail(Session& s, const std::string& rail_label, const std::string& view, const std::string& ready) {
  return s.wait_until("if (document.querySelector('.colscroll')?.dataset.view !== " + text::dump_json(Json(view)) +
                      ") {"
                      "  [...document.querySelectorAll('.rail .lens')].find((b) => b.textContent.startsWith(" +
                      text::dump_json(Json(rail_label)) + "))?.click();"
                      "  return false;"
                      "}"
                      "return (() => { " + ready + " })();");
}

}  // namespace ovel::e2e
