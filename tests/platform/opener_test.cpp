// Which links open_uri hands to the desktop. Only refusals are exercised
// through open_uri itself: an admitted link would start the founder's
// browser or mail program.
#include "platform/opener.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace ovel::platform {
namespace {

namespace fs = std::filesystem;

// Joins the path as it is, with no percent-encoding. An absolute path brings the third slash
// itself.
std::string file_url(const fs::path& p) { return "file://" + p.string(); }

// check_openable() decides without opening anything, so admitted links can be tested through it;
// refused ones go through open_uri() as well and must give the same message.
TEST(Opener, WebAndMailLinksAndFilesInTheProgramsOwnFoldersOnly) {
  testkit::TempDir tmp;
  const fs::path own = tmp / "own";
  const fs::path mine = own / "quest" / "report.md";
  testkit::write_file(mine, "# Report");
  // The folder's name begins with "own", so a plain comparison of text prefixes would wrongly
  // admit it.
  testkit::write_file(tmp / "own-not" / "x.md", "look-alike sibling");
  testkit::write_file(tmp / "elsewhere.txt", "not ours");
  // The link lies inside the own folder but leads out of it, so it is where the file really is
  // that counts.
  fs::create_symlink(tmp / "elsewhere.txt", own / "link-out.txt");
  // Must come before the checks: file links are admitted only below a folder noted here.
  note_own_folder(own);

  // Messages show a path as it was given, with ".." kept and links unresolved, but a scheme in
  // lower case. A host other than localhost is refused even though the path exists here, and a
  // missing file inside the own folder gets its own message.
  struct Case {
    std::string uri;
    std::string refusal;  // "" when admitted
  } cases[] = {
      {"https://example.com/a?b=c", ""},
      {"HTTP://example.com/", ""},
      {"mailto:ada@example.com?subject=Hi", ""},
      {file_url(mine), ""},
      {file_url(own), ""},
      {"file://localhost" + mine.string(), ""},
      {"javascript:alert(1)", "only https, http and mailto links are opened, not javascript links"},
      {"SMB://server/share", "only https, http and mailto links are opened, not smb links"},
      {"app.ovel.desktop://oauth/callback", "only https, http and mailto links are opened, not app.ovel.desktop links"},
      {"ftp://example.com/file", "only https, http and mailto links are opened, not ftp links"},
      {"file:///etc/hostname", "only files in Ovel's own folders are opened, and /etc/hostname is not in one"},
      {file_url(tmp / "own-not" / "x.md"),
       "only files in Ovel's own folders are opened, and " + (tmp / "own-not" / "x.md").string() + " is not in one"},
      {file_url(own / "link-out.txt"),
       "only files in Ovel's own folders are opened, and " + (own / "link-out.txt").string() + " is not in one"},
      {file_url(own / "quest" / ".." / ".." / "elsewhere.txt"),
       "only files in Ovel's own folders are opened, and " + (own / "quest" / ".." / ".." / "elsewhere.txt").string() +
           " is not in one"},
      {file_url(own / "gone.md"), "there is no file " + (own / "gone.md").string() + " to open"},
      {"file://server" + mine.string(), "only files on this computer are opened"},
      {"www.example.com", "that is not a link that can be opened"},
      {" https://example.com/", "that is not a link that can be opened"},
      {"", "that is not a link that can be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    Status s = check_openable(c.uri);
    // Admitted links stop here and never reach open_uri() below.
    if (c.refusal.empty()) {
      EXPECT_TRUE(s) << s.error();
      continue;
    }
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), c.refusal);
    // Refused before the desktop is asked.
    Status opened = open_uri(c.uri);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.refusal);
  }
}

}  // namespace
}  // namespace ovel::platform
