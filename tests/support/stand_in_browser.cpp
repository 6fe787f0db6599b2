#include "support/stand_in_browser.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "support/temp_home.h"

namespace ovel::testkit {

namespace fs = std::filesystem;

namespace {

// A path as one word of a shell command.
std::string shell_quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A path as a quoted argument of a desktop entry's Exec key. The characters
// that need escapes of two kinds there (and '%', a field code) are refused
// rather than escaped: the test homes never hold them.
std::string exec_quoted(const fs::path& p) {
  const std::string s = p.string();
  if (s.find_first_of("\"`$\\%\n") != std::string::npos)
    throw std::invalid_argument(fmt::format("a stand-in browser cannot live under {}", s));
  return fmt::format("\"{}\"", s);
}

}  // namespace

StandInBrowser::StandInBrowser(const fs::path& home) : record_(home / "stand-in-browser.opened") {
  const fs::path command = home / "stand-in-browser";
  // One write per address, so that a reader never sees half of one.
  write_file(command, fmt::format("#!/bin/sh\nprintf '%s\\n' \"$1\" >>{}\n", shell_quoted(record_)));
  fs::permissions(command, fs::perms::owner_all);
  write_file(home / ".local/share/applications" / kEntry,
             fmt::format("[Desktop Entry]\nType=Application\nName=Stand-in browser\nNoDisplay=true\n"
                         "Exec={} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n",
                         exec_quoted(command)));
  write_file(home / ".config/mimeapps.list",
             fmt::format("[Default Applications]\nx-scheme-handler/http={0}\nx-scheme-handler/https={0}\n", kEntry));
}

std::vector<std::string> StandInBrowser::opened() const {
  std::vector<std::string> out;
  std::ifstream in(record_, std::ios::binary);
  if (!in) return out;
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  // Only whole lines: an address being written is taken on the next look.
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

std::vector<std::string> StandInBrowser::wait_for(std::size_t n, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto got = opened();
    if (got.size() >= n || std::chrono::steady_clock::now() >= deadline) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace ovel::testkit
