// The parts of the shell that need no window.
#include "platform/webview_shell.h"

#include <gtest/gtest.h>

namespace ovel::platform {
namespace {

TEST(WebviewShell, ARefusedNavigationIsLoggedByItsSchemeAndHostOnly) {
  struct Case {
    const char* uri;
    const char* logged;
  } cases[] = {
      {"https://Bank.Example:8443/reset?token=s3cret#x", "https://bank.example"},
      {"http://user:pass@127.0.0.1:4000/page?code=1", "http://127.0.0.1"},
      {"mailto:ada@example.com?subject=s3cret", "mailto:"},
      {"JavaScript:alert(document.cookie)", "javascript:"},
      {"/relative/path?token=s3cret", "an address that is not a URL"},
      {"", "an address that is not a URL"},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation_for_log(c.uri), c.logged) << c.uri;
}

}  // namespace
}  // namespace ovel::platform
