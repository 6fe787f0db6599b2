// A real Secret Service for tests: gnome-keyring-daemon with its secrets
// component only, on a session bus of the test's own, its files under a
// temporary home.
//
// The keyring runs in the foreground on that bus and is given its password
// on standard input, which creates and unlocks the login collection (the
// default one); a keyring that daemonises loses that unlock. The bus is a
// dbus-daemon with a configuration of its own that activates nothing, so no
// other keyring or prompter of this machine can answer in its place. The
// constructor returns once the keyring owns org.freedesktop.secrets and
// throws std::runtime_error (with the daemons' own words) when it does not
// within a few seconds. Both daemons are killed when the object goes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace ovel::testkit {

class Keyring {
 public:
  // The login collection's password.
  static constexpr std::string_view kPassword = "ovel-test-keyring";

  // A private bus and the keyring on it, with HOME and the XDG folders of
  // `home`; DBUS_SESSION_BUS_ADDRESS of this process points at the bus until
  // `home` restores its variables.
  explicit Keyring(TempHome& home);
  // The keyring alone, on the bus at `bus_address` (one a test harness
  // started), keeping its files under `home` and its sockets under
  // `runtime_dir`. This process's environment is left alone.
  Keyring(std::string bus_address, const std::filesystem::path& home, const std::filesystem::path& runtime_dir);
  ~Keyring();
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  // The bus the keyring answers on, as DBUS_SESSION_BUS_ADDRESS takes it.
  const std::string& bus_address() const;

 private:
  struct Daemons;
  std::unique_ptr<Daemons> daemons_;
};

// A gtest fixture: a temporary home with a keyring on its own bus.
class KeyringTest : public ::testing::Test {
 protected:
  TempHome home_;
  Keyring keyring_{home_};
};

}  // namespace ovel::testkit
