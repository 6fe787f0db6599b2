/*
 * Gives each test throw-away folders, whole-file helpers and an environment that is put back
 * afterwards. TempHome ties them together: it builds its folders inside a TempDir, then points the
 * variables at them through an EnvGuard, which notes each old value just before the first change.
 * On the way out the variables are restored first and the folder removed after. Failures throw
 * while a test is being set up, but the destructors stay quiet.
 */
#include "support/temp_home.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace ovel::testkit {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
  // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and it
  // holds the real folder name afterwards.
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    throw std::system_error(errno, std::generic_category(), "cannot make a temp folder in " + base.string());
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads keep a failed removal from throwing out of a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (!ec) return;
  // A test may leave folders without write or search rights (tests of
  // permission failures do); give them back and try once more.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  // The walk above visits only what lies inside the folder, so the folder's own rights are given
  // back separately.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the check that
  // follows.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

EnvGuard::~EnvGuard() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

// Only the first value seen for a name is kept. TempHome sets PATH and isolate_path() sets it
// again, yet the destructor restores the PATH from before both.
void EnvGuard::remember(const std::string& name) {
  for (const auto& [n, v] : saved_) {
    if (n == name) return;
  }
  const char* old = std::getenv(name.c_str());
  // nullopt records a variable that was not set, which is restored differently from one set to an
  // empty string.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void EnvGuard::set(const std::string& name, const std::string& value) {
  remember(name);
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot set " + name);
  }
}

void EnvGuard::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

TempHome::TempHome() {
  for (const fs::path& p : {config_home(), cache_home(), data_home(), state_home(), bin()}) {
    fs::create_directories(p);
  }
  fs::create_directory(runtime_dir());
  // Replacing the rights gives exactly 0700, whatever the umask left.
  fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);

  env_.set("HOME", home().string());
  env_.set("XDG_CONFIG_HOME", config_home().string());
  env_.set("XDG_CACHE_HOME", cache_home().string());
  env_.set("XDG_DATA_HOME", data_home().string());
  env_.set("XDG_STATE_HOME", state_home().string());
  env_.set("XDG_RUNTIME_DIR", runtime_dir().string());
  const char* path = std::getenv("PATH");
  std::string rest = (path && *path) ? path : "/usr/local/bin:/usr/bin:/bin";
  env_.set("PATH", bin().string() + ":" + rest);
}

void TempHome::isolate_path() { env_.set("PATH", bin().string()); }

}  // namespace ovel::testkit
