// A stand-in for the founder's web browser, for end-to-end runs of the real
// program: a desktop entry in a home's data folder, made the default
// application for http and https links in that home's mimeapps.list, whose
// command writes each address it is handed to a file the test reads.
//
// A program started under the home with XDG_DATA_HOME and XDG_CONFIG_HOME
// unset (as the end-to-end Desktop starts it) opens its web links with it,
// through the desktop's own lookup of the default handler; nothing else is
// opened and no page is fetched.
//
//   testkit::StandInBrowser browser(desktop.home());
//   ... the program opens a link ...
//   auto urls = browser.wait_for(1, 10s);
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace ovel::testkit {

class StandInBrowser {
 public:
  // Writes the entry, the default-application list and the recording
  // command under `home`; throws when a file cannot be written.
  explicit StandInBrowser(const std::filesystem::path& home);

  // The desktop entry's id ("ovel-stand-in-browser.desktop").
  static constexpr const char* kEntry = "ovel-stand-in-browser.desktop";

  // Every address opened so far, oldest first.
  std::vector<std::string> opened() const;
  // The addresses once at least `n` were opened, or those opened when
  // `limit` ran out.
  std::vector<std::string> wait_for(std::size_t n, std::chrono::milliseconds limit) const;

 private:
  std::filesystem::path record_;
};

}  // namespace ovel::testkit
