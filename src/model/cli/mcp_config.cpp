// Writing the Claude tool's MCP configuration file and deleting it again.
#include "model/cli/mcp_config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "rt/fd.h"
#include "text/codec.h"
#include "text/json.h"

namespace ovel::claude {

namespace fs = std::filesystem;

// Provides a private configuration file that lasts as long as its guard. mcp_config_folder picks
// the folder, write_mcp_config creates the file there, fills it with the text of mcp_config_json
// and returns an RmOnDrop owning the path. Assigning to a guard deletes the file it held before it
// takes over the other's, and a moved-from guard owns nothing.
RmOnDrop& RmOnDrop::operator=(RmOnDrop&& o) noexcept {
  if (this != &o) {
    remove();
    path_ = std::exchange(o.path_, std::nullopt);
  }
  return *this;
}

RmOnDrop::~RmOnDrop() { remove(); }

void RmOnDrop::remove() noexcept {
  if (path_) ::unlink(path_->c_str());
  // Clearing the path makes a second call do nothing.
  path_.reset();
}

std::string mcp_config_json(std::string_view url, std::string_view token) {
  text::Json headers = text::Json::object();
  headers["Authorization"] = fmt::format("Bearer {}", token);
  text::Json ovel = text::Json::object();
  ovel["headers"] = std::move(headers);
  ovel["type"] = "http";
  ovel["url"] = std::string(url);
  text::Json servers = text::Json::object();
  servers["ovel"] = std::move(ovel);
  text::Json root = text::Json::object();
  root["mcpServers"] = std::move(servers);
  return text::dump_json(root);
}

Result<fs::path> mcp_config_folder(const fs::path& data_dir) {
  // An unset, empty or relative value falls through to the data folder.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    struct stat st {};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return fs::path(runtime);
  }
  const fs::path run = data_dir / "run";
  std::error_code ec;
  // The error code is not examined here; if data_dir is still missing, the mkdir below fails and
  // reports it.
  fs::create_directories(data_dir, ec);
  if (::mkdir(run.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(fmt::format("cannot make the folder {}: {}", run.string(), std::strerror(errno)));
  }
  struct stat st {};
  // An existing `run` passed the mkdir, so it is examined here; lstat does not follow a link,
  // which therefore fails the folder test.
  if (::lstat(run.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return fail(fmt::format("{} is not a folder of this user's own", run.string()));
  }
  // Mode 0755 leaves 0055 under the mask and is narrowed; 0700 leaves 0 and needs no chmod.
  if ((st.st_mode & 0077) != 0 && ::chmod(run.c_str(), 0700) != 0) {
    return fail(fmt::format("cannot close the folder {} to others: {}", run.string(), std::strerror(errno)));
  }
  return run;
}

Result<RmOnDrop> write_mcp_config(const fs::path& folder, std::string_view url, std::string_view token) {
  const fs::path path = folder / fmt::format("ovel-mcp-{}.json", text::random_hex(16));
  rt::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(fmt::format("cannot create {}: {}", path.string(), std::strerror(errno)));
  // Made only after the exclusive open succeeded, so a name that already existed is never deleted.
  RmOnDrop guard(path);  // from here on, a failure leaves nothing behind
  // The umask can only narrow 0600, but a file system may ignore the mode.
  if (::fchmod(fd.get(), 0600) != 0)
    return fail(fmt::format("cannot close {} to others: {}", path.string(), std::strerror(errno)));
  const std::string body = mcp_config_json(url, token);
  std::string_view rest = body;
  // write may take only part of the text, so rest shrinks by what was written; an interrupted call
  // is simply repeated.
  while (!rest.empty()) {
    ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Closed by hand because close can report a late write error; release() keeps fd from closing
  // the descriptor again.
  if (::close(fd.release()) != 0) return fail(fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
  return guard;
}

}  // namespace ovel::claude
