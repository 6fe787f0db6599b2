// What the X server shows, read from the server itself: the driver's
// screenshot is not answered while the web view draws the page into one
// surface rather than compositing it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ovel::e2e {

// The colour ("#rrggbb") of the pixel in the middle of the largest mapped
// top-level window on `display` (":N"), `from_bottom` rows above its bottom
// edge; nullopt when no window is mapped or the server cannot be reached.
std::optional<std::string> window_pixel(const std::string& display, int from_bottom);

// What a window shows: `rgb` holds three bytes a pixel, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

// What the largest mapped top-level window on `display` shows, as read from
// the X server; nullopt when no window is mapped or the server cannot be
// reached.
std::optional<Picture> window_picture(const std::string& display);

// Writes what the largest mapped top-level window on `display` shows, as
// read from the X server, to `file` as a PNG; false when no window is
// mapped or the file cannot be written.
bool window_png(const std::string& display, const std::filesystem::path& file);

// The text the CLIPBOARD selection of `display` holds, asked of its owner as
// UTF-8; nullopt when nobody owns it or the owner gives no text within two
// seconds.
std::optional<std::string> clipboard_text(const std::string& display);

// Asks the largest mapped top-level window on `display` to close, as a
// window manager's close button does (a WM_DELETE_WINDOW message); false
// when no window is mapped or the server cannot be reached.
bool close_window(const std::string& display);

// Presses the keys named by `keysyms` (X key names: "Control_L", "q") one
// after the other on the keyboard of `display`, with the largest mapped
// top-level window focused, and lets them go in the reverse order: real
// key events, which reach the window as a person's typing does (the
// driver's own key actions go to the web view directly, past the window).
// False when no window is mapped, the server cannot be reached or a name
// is no key.
bool press_keys(const std::string& display, const std::vector<std::string>& keysyms);

// The X display (":N") of an environment the desktop gave; empty without one.
std::string display_of(const std::vector<std::string>& env);

}  // namespace ovel::e2e
