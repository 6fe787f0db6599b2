// The end-to-end harness: a private X server (Xvfb), a private session bus,
// a temporary home, and WebKitGTK's WebDriver driving the real program with
// automation compiled in. Everything started here is stopped when its
// object goes away; nothing outside loopback is ever reached.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/keyring.h"
#include "text/json.h"

namespace ovel::e2e {

using Json = text::Json;
namespace fs = std::filesystem;

// How long a test waits for what must happen: the program's answer, a page
// drawn, a process gone. Generous, so that a machine busy with the rest of
// the suite cannot outlast it; a failing wait costs it, a passing one not.
inline constexpr std::chrono::seconds kMustHappen{60};

// A child process in its own process group, killed with it on destruction.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log);
  Child(Child&&) noexcept;
  ~Child();
  pid_t pid() const { return pid_; }
  // The exit status when the child ended within `limit`, else nullopt.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  bool running();
  // Takes charge of a process already started in its own group.
  static Child adopt(pid_t pid);

 private:
  Child() = default;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A temporary home, an X server and a session bus, and the environment a
// program started under them gets. With a keyring, the test kit's Secret
// Service (gnome-keyring, unlocked) answers on that bus, its files under the
// home. The home holds the log of every process started here; when the test
// failed, the home is kept and the logs (the program's, the WebDriver's, the
// second launch's, the X server's and the bus's) are printed
// into the test's output.
class Desktop {
 public:
  explicit Desktop(bool with_session_bus = true, bool with_keyring = false);
  ~Desktop();
  const fs::path& home() const { return home_; }
  // Where the program keeps its index under this home.
  fs::path index_file() const { return home_ / ".local/share/app.ovel.desktop/index.sqlite3"; }
  // The session bus's address; empty without one.
  const std::string& bus_address() const { return bus_address_; }
  // HOME, DISPLAY, the bus, OVEL_LOCAL_ONLY=1 and what GTK needs under Xvfb.
  std::vector<std::string> env() const;
  fs::path log(const std::string& name) const { return home_ / (name + ".log"); }

 private:
  // Prints each log, after a line for the X server or the bus when it had
  // ended before the desktop went (its exit code, or 128 + the signal).
  void print_logs(const std::vector<std::string>& ended) const;

  fs::path home_;
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> bus_;
  std::unique_ptr<testkit::Keyring> keyring_;
  int display_ = -1;
  std::string bus_address_;
};

class Session;

class WebDriver {
 public:
  explicit WebDriver(const Desktop& desktop);
  ~WebDriver();
  // Starts `binary --automation` and attaches to its window. The program's
  // output goes to the desktop's log "program", apart from the driver's own.
  // `env` changes the program's environment from the desktop's: "NAME=value"
  // sets a variable, "-NAME" removes one.
  // The program and a driver attached to it go with the session.
  std::unique_ptr<Session> start(const fs::path& binary, const std::vector<std::string>& env = {});
  int port() const { return port_; }

 private:
  const Desktop& desktop_;
  int port_ = 0;
};

class Session {
 public:
  // `display` (":N") is the X server the program's window is on.
  Session(int port, std::string id, std::string display = {});
  ~Session();
  // The WebDriver command's "value"; a WebDriver error fails the test.
  Json get(const std::string& path);
  Json post(const std::string& path, const Json& body);
  Json execute(const std::string& script, const Json& args = Json::array());
  // The script gets a callback as its last argument.
  Json execute_async(const std::string& script, const Json& args = Json::array());
  // Calls a command through the page's own bridge and answers {"ok"|"err": ...}.
  Json invoke(const std::string& cmd, const Json& args = Json::object());
  // Calls a command that streams on an `onEvent` channel (added to `args`)
  // and answers {"answer": {"ok"|"err": ...}, "seen": [the channel's
  // messages in order]}.
  Json invoke_streaming(const std::string& cmd, Json args);
  // Polls `script` (which returns true or false) until true or `limit`, and
  // once more at the limit: a poll the machine held up past it still counts.
  // The default is for what must happen; a wait for what may happen names
  // its own short limit.
  bool wait_until(const std::string& script, std::chrono::milliseconds limit = kMustHappen);
  // Writes what the window shows to `file` as a PNG (its folder made), once
  // the page's animations have ended (at most three seconds), read from the
  // X server: the driver's own screenshot is not answered while the web view
  // draws without acceleration. False when no window could be read or the
  // file not written.
  bool screenshot(const fs::path& file);
  // The program's exit status once it has ended within `limit`, else nullopt.
  std::optional<int> program_exit(std::chrono::milliseconds limit) { return program_->wait_exit(limit); }
  // The X display (":N") the program's window is on.
  const std::string& display() const { return display_; }
  // The program and the driver this session ends with them.
  void own(std::unique_ptr<Child> program, std::unique_ptr<Child> driver);

 private:
  int port_;
  std::string id_;
  std::string display_;
  std::unique_ptr<Child> program_;
  std::unique_ptr<Child> driver_;
};

// The executable of a variant built beside the tests.
fs::path binary(const std::string& name);

// Opens `view` from the rail item whose label starts with `rail_label`, as a
// person would, and waits until it is shown with `ready` (a script that
// returns true or false) true; false at the limit. The item is pressed again
// only while the view is not shown, since each press mounts the view afresh:
// Set up, which opens by itself once over the day, may take the column in
// the moment of a press, or never open at all, and either way the view comes.
bool open_from_rail(Session& s, const std::string& rail_label, const std::string& view, const std::string& ready);

}  // namespace ovel::e2e
