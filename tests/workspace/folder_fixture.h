// A workspace folder in a temp folder, with a folder OUTSIDE beside it that
// nothing done through the workspace may read or change.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "workspace/workspace.h"

namespace ovel::workspace::testing {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    fs::create_directories(root());
    fs::create_directories(outside());
    testkit::write_file(outside() / "secret", "OUTSIDE-SECRET");
  }
  fs::path root() const { return fs::canonical(dir_.path()) / "root"; }
  fs::path outside() const { return fs::canonical(dir_.path()) / "OUTSIDE"; }
  void file(const fs::path& rel, std::string_view content = "x") const { testkit::write_file(root() / rel, content); }
  void link(const fs::path& rel, const fs::path& target) const {
    fs::create_directories((root() / rel).parent_path());
    fs::create_symlink(target, root() / rel);
  }
  Workspace open() const {
    auto w = Workspace::open(root().string());
    EXPECT_TRUE(w) << w.error();
    return std::move(*w);
  }
  // Every path under OUTSIDE and its content, to compare before and after.
  std::vector<std::string> outside_state() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(outside())) {
      std::string line = e.path().lexically_relative(outside()).string();
      if (e.is_regular_file()) line += "=" + testkit::read_file(e.path());
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  testkit::TempDir dir_{"ovel-workspace"};
};

}  // namespace ovel::workspace::testing
