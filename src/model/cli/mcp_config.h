// The temporary MCP configuration file that points the Claude tool at the
// local MCP endpoint for one turn, and the guard that deletes it.
//
// The file carries the turn's bearer token, so it is made readable and
// writable by this user alone, in a folder of this user's own: the session's
// runtime folder ($XDG_RUNTIME_DIR), else `run/` (mode 0700) under the data
// folder. It is created exclusively and never through a link, under a name
// with 16 random bytes in hex (never the token). Its bytes, compact, no
// line break at the end:
//   {"mcpServers":{"ovel":{"headers":{"Authorization":"Bearer T"},"type":"http","url":"U"}}}
//
//   auto folder = claude::mcp_config_folder(*platform::data_dir(id));
//   claude::RmOnDrop guard = folder ? claude::write_mcp_config(*folder, url, token).value_or(RmOnDrop{}) : RmOnDrop{};
//   if (guard.path()) args.insert(args.end(), {"--mcp-config", guard.path()->string()});
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "text/result.h"

namespace ovel::claude {

// Holds an optional file path and deletes that file when it goes; a failed
// deletion (already gone, no permission) is ignored. Move-only.
class RmOnDrop {
 public:
  RmOnDrop() = default;
  explicit RmOnDrop(std::filesystem::path path) : path_(std::move(path)) {}
  RmOnDrop(RmOnDrop&& o) noexcept : path_(std::exchange(o.path_, std::nullopt)) {}
  RmOnDrop& operator=(RmOnDrop&& o) noexcept;
  RmOnDrop(const RmOnDrop&) = delete;
  RmOnDrop& operator=(const RmOnDrop&) = delete;
  ~RmOnDrop();

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  void remove() noexcept;
  std::optional<std::filesystem::path> path_;
};

// The compact JSON text of the file.
std::string mcp_config_json(std::string_view url, std::string_view token);

// $XDG_RUNTIME_DIR when it is an absolute folder; else `data_dir/run`,
// made with mode 0700 when missing (a link there, or a folder of another
// user, is refused).
[[nodiscard]] Result<std::filesystem::path> mcp_config_folder(const std::filesystem::path& data_dir);

// Writes a fresh `ovel-mcp-<32 hex>.json` in `folder` (mode 0600) and
// returns its guard; on failure nothing is left behind.
[[nodiscard]] Result<RmOnDrop> write_mcp_config(const std::filesystem::path& folder, std::string_view url,
                                                std::string_view token);

}  // namespace ovel::claude
