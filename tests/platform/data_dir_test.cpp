/*
 * Checks that data_dir appends the application id to XDG_DATA_HOME when that is an absolute path,
 * falls back to .local/share under HOME otherwise, and fails when neither is absolute. Each case
 * sets both variables through scoped guards, which restore the earlier values before the next
 * case.
 */
#include "platform/data_dir.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ovel::platform {
namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied, because the setenv or unsetenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Not copied, so the name must outlive the guard; the literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataDir, FollowsTheXdgRules) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::string> want;
  } cases[] = {
      {"/data/x", "/home/f", "/data/x/app.ovel.desktop"},
      {std::nullopt, "/home/f", "/home/f/.local/share/app.ovel.desktop"},
      {"", "/home/f", "/home/f/.local/share/app.ovel.desktop"},
      {"relative/dir", "/home/f", "/home/f/.local/share/app.ovel.desktop"},  // relative values are ignored
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "not/absolute", std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto got = data_dir("app.ovel.desktop");
    if (c.want) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->string(), *c.want);
    } else {
      EXPECT_FALSE(got);
    }
  }
}

}  // namespace
}  // namespace ovel::platform
