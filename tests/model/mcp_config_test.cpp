// The Claude tool's temporary MCP configuration file: its bytes, mode, name
// and folder, and that its guard removes it however the turn ends.
#include "model/cli/mcp_config.h"

#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>

#include "rt/sleep.h"
#include "rt/task.h"
#include "support/temp_home.h"

namespace ovel::claude {
namespace {

namespace fs = std::filesystem;

class McpConfig : public testkit::TempHomeTest {};

TEST_F(McpConfig, BytesModeAndName) {
  // The argument is the application's data folder, but while a runtime folder is set that one is
  // chosen and the data folder plays no part.
  auto folder = mcp_config_folder(home_.data_home() / "app.ovel.desktop");
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(*folder, home_.runtime_dir());

  // The quote in the token shows that it is escaped when written into the JSON. The search for
  // "tok" in the file name can't match by chance, as the random part holds only hex digits.
  const std::string token = "tok\"en";
  auto guard = write_mcp_config(*folder, "http://127.0.0.1:4711/mcp", token);
  ASSERT_TRUE(guard.has_value()) << guard.error();
  const fs::path path = *guard->path();
  EXPECT_EQ(path.parent_path(), home_.runtime_dir());
  EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("ovel-mcp-[0-9a-f]{32}\\.json")))
      << path.filename();
  EXPECT_EQ(path.filename().string().find("tok"), std::string::npos);
  EXPECT_EQ(testkit::read_file(path),
            R"({"mcpServers":{"ovel":{"headers":{"Authorization":"Bearer tok\"en"},"type":"http",)"
            R"("url":"http://127.0.0.1:4711/mcp"}}})");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask takes in the set-id and sticky bits too, so the mode must be exactly read and write
  // for the owner: the file holds the bearer token.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  auto second = write_mcp_config(*folder, "u", "t");
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second->path(), path) << "each turn gets a file of its own";

  // Ownership of the file goes with the move, so the guard left behind must not remove it.
  // Assigning an empty guard then deletes the file at once, without waiting for a destructor.
  RmOnDrop moved = std::move(*guard);
  EXPECT_TRUE(fs::exists(path)) << "a move hands the file on";
  moved = RmOnDrop{};
  EXPECT_FALSE(fs::exists(path));

  EXPECT_FALSE(write_mcp_config(home_.root() / "no such folder", "u", "t").has_value());
}

TEST_F(McpConfig, WithoutARuntimeFolderAPrivateOneUnderTheData) {
  home_.unset_env("XDG_RUNTIME_DIR");
  const fs::path data = home_.data_home() / "app.ovel.desktop";
  auto folder = mcp_config_folder(data);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(*folder, data / "run");
  struct stat st {};
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder left open to others is closed; a link in its place is refused.
  fs::permissions(*folder, fs::perms::all);
  // The second call finds the folder already there with mode 0777 and has to bring it back to
  // 0700, not merely accept it.
  ASSERT_TRUE(mcp_config_folder(data).has_value());
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove(*folder);
  fs::create_directories(home_.root() / "elsewhere");
  // The link leads to a real folder, so the refusal is due to the link itself and not to a missing
  // target.
  fs::create_directory_symlink(home_.root() / "elsewhere", data / "run");
  EXPECT_FALSE(mcp_config_folder(data).has_value());
}

TEST_F(McpConfig, GoneWhenTheTurnIsStoppedAndQuietWhenAlreadyGone) {
  fs::path path;
  std::atomic<bool> written = false;
  auto task = rt::spawn([&](std::stop_token stop) {
    auto guard = write_mcp_config(home_.runtime_dir(), "u", "t");
    if (!guard) throw std::runtime_error(guard.error());
    // The path is stored before the flag is set, and the test reads it only after seeing the flag,
    // so the atomic orders the two threads.
    path = *guard->path();
    written = true;
    // Keeps the guard in scope until the stop cuts the hour short. The file goes as the lambda is
    // left, which is why the test waits for the task before it looks.
    rt::sleep_for(std::chrono::hours(1), stop);
  });
  while (!written) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(fs::exists(path));
  task.request_stop();
  EXPECT_TRUE(task.wait().has_value());
  EXPECT_FALSE(fs::exists(path));

  {
    auto guard = write_mcp_config(home_.runtime_dir(), "u", "t");
    ASSERT_TRUE(guard.has_value());
    fs::remove(*guard->path());  // someone else removed it first
  }
  RmOnDrop none;  // a turn without a file: nothing to do
  EXPECT_EQ(none.path(), std::nullopt);
}

}  // namespace
}  // namespace ovel::claude
