// Attaching a workspace folder from the page of the real program, with a
// stand-in Claude tool on the program's PATH.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

TEST(Workspace, AttachFromThePagePreparesTheFolderAndFindsClaude) {
  Desktop desktop;
  const fs::path bin = desktop.home() / "tools";
  testkit::write_file(bin / "claude", "#!/bin/sh\necho 'stand-in 1.0'\n");
  fs::permissions(bin / "claude", fs::perms::owner_exec, fs::perm_options::add);
  const fs::path folder = desktop.home() / "Business";
  fs::create_directories(folder);

  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"), {"PATH=" + bin.string() + ":/usr/bin:/bin"});
  Json info = s->invoke("attach_workspace", {{"path", folder.string()}, {"today", "2026-12-27"}});
  ASSERT_TRUE(info.contains("ok")) << info.dump();
  EXPECT_EQ(info["ok"]["claude"], Json(true));
  EXPECT_EQ(info["ok"]["path"], Json(fs::canonical(folder).string()));
  EXPECT_EQ(info["ok"]["readable"], Json(1));
  EXPECT_TRUE(fs::is_directory(folder / "docs"));
  EXPECT_EQ(fs::file_size(folder / "README.md"), 642u);
}

}  // namespace
}  // namespace ovel::e2e
