// The computer's name and time zone read from given sources: which source
// wins, what counts as none, and how a zone is found through links.
#include "platform/computer.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace ovel::platform {
namespace {

namespace fs = std::filesystem;

// The kernel's name wins unless it is absent or empty, and it is not trimmed. The UTF-8 check
// comes after the choice: a kernel name with a bad byte gives no name at all, even with a good
// file at hand.
TEST(ComputerName, TheKernelsNameElseTheHostnameFileInValidUtf8Only) {
  testkit::TempDir dir("ovel-computer");
  const fs::path file = dir / "hostname";
  const fs::path missing = dir / "missing";
  // The second line shows that only the first one is taken as the name.
  testkit::write_file(file, "from-file\nsecond line\n");
  const fs::path bad = dir / "bad";
  // In UTF-8 the byte e9 opens a three-byte sequence, so followed by a newline it is invalid.
  testkit::write_file(bad, "caf\xe9\n");

  struct Case {
    const char* what;
    std::optional<std::string> kernel;
    fs::path file;
    std::optional<std::string> want;
  };
  // The last name is split into two literals because a hex escape takes in every hex digit after
  // it: the "e" would otherwise become part of \xa9.
  const Case cases[] = {
      {"the kernel's name, as it is", std::string(" Studio "), file, std::string(" Studio ")},
      {"an empty kernel name", std::string(), file, std::string("from-file")},
      {"gethostname failed", std::nullopt, file, std::string("from-file")},
      {"neither source", std::nullopt, missing, std::nullopt},
      {"a kernel name not in UTF-8", std::string("caf\xe9"), file, std::nullopt},
      {"a file not in UTF-8", std::nullopt, bad, std::nullopt},
      {"UTF-8 beyond ASCII", std::string("Ren\xc3\xa9" "e's laptop"), missing, std::string("Ren\xc3\xa9" "e's laptop")},
  };
  for (const Case& c : cases) EXPECT_EQ(computer_name_from(c.kernel, c.file), c.want) << c.what;
  // The real name differs from machine to machine, so this only rules out an empty string; having
  // no name is a valid answer.
  EXPECT_NE(computer_name(), std::optional<std::string>(""));
}

// The first source that names a zone wins, and one that names none passes the search on instead of
// ending it. All three are passed in, so the cases do not depend on the machine's own settings.
TEST(TimezoneName, TzThenTheLocaltimeLinkThenTheTimezoneFile) {
  testkit::TempDir dir("ovel-zone");
  const fs::path zoneinfo = dir / "usr/share/zoneinfo";
  testkit::write_file(zoneinfo / "Europe/Paris", "TZif");
  fs::create_directories(dir / "etc");
  const fs::path linked = dir / "etc/localtime";
  // A relative target counts from the folder of the link, here etc, not from the working
  // directory.
  fs::create_symlink("../usr/share/zoneinfo/Europe/Paris", linked);
  // A link to a link: the first name under zoneinfo/ that names a zone.
  const fs::path hop = dir / "etc/localtime-hop";
  // The first hop leads to etc/localtime, which is not under zoneinfo, so the search has to follow
  // one link more.
  fs::create_symlink(linked, hop);
  const fs::path posix = dir / "etc/localtime-posix";
  // Nothing exists at this target, so the zone can only come from the link's text, with "posix/"
  // dropped: Asia/Tokyo.
  fs::create_symlink(zoneinfo / "posix/Asia/Tokyo", posix);
  const fs::path copied = dir / "etc/localtime-copy";
  // A regular file has no target to take a name from, so the timezone file decides.
  testkit::write_file(copied, "TZif");
  const fs::path nowhere = dir / "etc/localtime-none";
  // The target lies under zoneinfo but names no zone, so being in that folder is not enough.
  fs::create_symlink(zoneinfo / "Not/AZone", nowhere);
  const fs::path timezone = dir / "etc/timezone";
  testkit::write_file(timezone, " America/New_York \n");
  const fs::path bad_timezone = dir / "etc/timezone-bad";
  testkit::write_file(bad_timezone, "Mars/Olympus\n");
  const fs::path missing = dir / "missing";

  // An unset TZ is nullopt and an empty one is "". They are separate cases, though both move on to
  // the localtime link.
  struct Case {
    const char* what;
    std::optional<std::string_view> tz;
    fs::path localtime, timezone;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"TZ names a zone", "Europe/London", linked, timezone, std::string("Europe/London")},
      {"a leading colon", ":Europe/London", linked, timezone, std::string("Europe/London")},
      {"a path under zoneinfo", ":/usr/share/zoneinfo/Asia/Tokyo", missing, missing, std::string("Asia/Tokyo")},
      {"TZ naming no zone", "Nowhere/Atall", linked, timezone, std::string("Europe/Paris")},
      {"TZ empty", "", linked, timezone, std::string("Europe/Paris")},
      {"TZ unset", std::nullopt, linked, timezone, std::string("Europe/Paris")},
      {"two hops", std::nullopt, hop, timezone, std::string("Europe/Paris")},
      {"a posix copy", std::nullopt, posix, timezone, std::string("Asia/Tokyo")},
      {"a copied file", std::nullopt, copied, timezone, std::string("America/New_York")},
      {"a link to no zone", std::nullopt, nowhere, timezone, std::string("America/New_York")},
      {"no localtime", std::nullopt, missing, timezone, std::string("America/New_York")},
      {"a timezone file naming no zone", std::nullopt, copied, bad_timezone, std::nullopt},
      {"nothing", std::nullopt, missing, missing, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(timezone_name_from(c.tz, c.localtime, c.timezone), c.want) << c.what;
}

}  // namespace
}  // namespace ovel::platform
