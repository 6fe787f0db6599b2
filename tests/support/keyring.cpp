#include "support/keyring.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "rt/process.h"
#include "rt/task.h"

namespace ovel::testkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A session bus that activates nothing: no service files, so a name is
// owned only by a program the test started.
constexpr std::string_view kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// One long-lived program, fed `input` on stdin and drained on a task of its
// own until it exits or the object goes (which kills its process group).
class Daemon {
 public:
  Daemon(rt::Command cmd, std::string input) : shared_(std::make_shared<Shared>()) {
    task_ = rt::spawn([shared = shared_, cmd = std::move(cmd), input = std::move(input)](std::stop_token stop) {
      auto child = rt::Child::start(cmd);
      if (!child) {
        shared->finish(child.error());
        return;
      }
      auto status = child->communicate(
          input, [&](std::string_view s) { shared->append(shared->out, s); },
          [&](std::string_view s) { shared->append(shared->err, s); }, std::nullopt, stop);
      shared->finish(status ? cmd.argv[0] + " " + status->describe() : status.error());
    });
  }

  // The first line the program wrote to stdout, once it has; none when it
  // ended first or `limit` passed.
  std::optional<std::string> first_line(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mu);
    shared_->cv.wait_for(lock, limit, [&] { return shared_->out.find('\n') != std::string::npos || shared_->ended; });
    const auto nl = shared_->out.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    return shared_->out.substr(0, nl);
  }

  // What it said on stderr, and how it ended if it did.
  std::string report() {
    std::lock_guard lock(shared_->mu);
    return shared_->err + (shared_->ended ? "\n" + shared_->end : "");
  }

 private:
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::string out, err, end;
    bool ended = false;

    void append(std::string& to, std::string_view s) {
      {
        std::lock_guard lock(mu);
        if (to.size() < 64 * 1024) to.append(s);
      }
      cv.notify_all();
    }
    void finish(std::string how) {
      {
        std::lock_guard lock(mu);
        ended = true;
        end = std::move(how);
      }
      cv.notify_all();
    }
  };
  std::shared_ptr<Shared> shared_;
  rt::Task<void> task_;  // last: stopped and joined before shared_ goes
};

// True once the Secret Service on `address` has a default collection, which
// the unlock on stdin creates. Asked on a private connection, so this
// process's shared session bus connection is not made early.
bool default_collection_ready(const std::string& address, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  GDBusConnection* conn = nullptr;
  while (!conn && std::chrono::steady_clock::now() < deadline) {
    conn = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!conn) std::this_thread::sleep_for(10ms);
  }
  bool ready = false;
  while (conn && !ready && std::chrono::steady_clock::now() < deadline) {
    GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                              "org.freedesktop.Secret.Service", "ReadAlias",
                                              g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    if (r) {
      const gchar* path = nullptr;
      g_variant_get(r, "(&o)", &path);
      ready = path && std::string_view(path) != "/";
      g_variant_unref(r);
    }
    if (!ready) std::this_thread::sleep_for(10ms);
  }
  if (conn) {
    g_dbus_connection_close_sync(conn, nullptr, nullptr);
    g_object_unref(conn);
  }
  return ready;
}

}  // namespace

struct Keyring::Daemons {
  std::string address;
  std::optional<Daemon> bus;
  std::optional<Daemon> keyring;  // after bus: it goes first

  void start_keyring(const fs::path& home, const fs::path& runtime_dir) {
    rt::Command cmd{.argv = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}};
    cmd.env = {{"DBUS_SESSION_BUS_ADDRESS", address},
               {"HOME", home.string()},
               {"XDG_DATA_HOME", (home / ".local" / "share").string()},
               {"XDG_CONFIG_HOME", (home / ".config").string()},
               {"XDG_CACHE_HOME", (home / ".cache").string()},
               {"XDG_RUNTIME_DIR", runtime_dir.string()}};
    cmd.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"};
    cmd.out = rt::Stdio::null;
    keyring.emplace(std::move(cmd), std::string(kPassword));
    if (!default_collection_ready(address, 10s))
      throw std::runtime_error("gnome-keyring-daemon did not open its login collection: " + keyring->report());
  }
};

Keyring::Keyring(TempHome& home) : daemons_(std::make_unique<Daemons>()) {
  const fs::path config = home.root() / "session-bus.conf";
  write_file(config, kBusConfig);
  rt::Command cmd{.argv = {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nosyslog",
                           "--print-address=1"}};
  cmd.in = rt::Stdio::null;
  daemons_->bus.emplace(std::move(cmd), "");
  auto address = daemons_->bus->first_line(10s);
  if (!address || address->empty())
    throw std::runtime_error("dbus-daemon did not start: " + daemons_->bus->report());
  daemons_->address = *address;
  home.set_env("DBUS_SESSION_BUS_ADDRESS", daemons_->address);
  daemons_->start_keyring(home.home(), home.runtime_dir());
}

Keyring::Keyring(std::string bus_address, const fs::path& home, const fs::path& runtime_dir)
    : daemons_(std::make_unique<Daemons>()) {
  daemons_->address = std::move(bus_address);
  daemons_->start_keyring(home, runtime_dir);
}

Keyring::~Keyring() = default;

const std::string& Keyring::bus_address() const { return daemons_->address; }

}  // namespace ovel::testkit
