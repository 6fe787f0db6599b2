// Throw-away folders and a private home for one test.
//
// TempDir makes a fresh folder under $TMPDIR (or /tmp) and removes it, with
// everything in it, when it goes. TempHome builds a home inside one and points
// HOME, the XDG base folders and PATH at it for the life of the object; every
// variable it (or set_env) touched is put back as it was, unset ones unset.
//
// The environment is process-wide: make a TempHome before starting threads
// that read it, and have one at a time. CTest runs each test case in a process
// of its own, so cases never see each other's environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace ovel::testkit {

class TempDir {
 public:
  // `prefix` starts the folder's name ("ovel-test-abc123").
  explicit TempDir(const std::string& prefix = "ovel-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path` (creating parent folders); throws on failure.
void write_file(const std::filesystem::path& path, std::string_view content);
// The whole file; throws when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Sets and unsets environment variables and restores them on destruction.
class EnvGuard {
 public:
  EnvGuard() = default;
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class TempHome {
 public:
  // Creates root/home with .config, .cache, .local/share and .local/state,
  // root/run (mode 0700) and root/bin, then sets
  //   HOME=root/home  XDG_CONFIG_HOME  XDG_CACHE_HOME  XDG_DATA_HOME
  //   XDG_STATE_HOME  XDG_RUNTIME_DIR=root/run  PATH=root/bin:<old PATH>
  TempHome();
  ~TempHome() = default;

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path config_home() const { return home() / ".config"; }
  std::filesystem::path cache_home() const { return home() / ".cache"; }
  std::filesystem::path data_home() const { return home() / ".local" / "share"; }
  std::filesystem::path state_home() const { return home() / ".local" / "state"; }
  std::filesystem::path runtime_dir() const { return root() / "run"; }
  // First on PATH: script tools written here are found by name.
  std::filesystem::path bin() const { return root() / "bin"; }

  // PATH becomes bin() alone, so that only the test's own tools are found.
  void isolate_path();
  // Any other variable, restored with the rest.
  void set_env(const std::string& name, const std::string& value) { env_.set(name, value); }
  void unset_env(const std::string& name) { env_.unset(name); }

 private:
  TempDir dir_{"ovel-home"};
  EnvGuard env_;  // declared after dir_: restored before the folder goes
};

// A gtest fixture holding a TempHome for each test.
class TempHomeTest : public ::testing::Test {
 protected:
  TempHome home_;
};

}  // namespace ovel::testkit
