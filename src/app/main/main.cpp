// Process entry. The window comes with the desktop shell; until then the
// program says what it is and leaves.
#include <cstdio>
#include <cstdlib>

int main() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
    std::fputs("ovel: no display to open a window on (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
    return 0;
  }
  std::fputs("ovel: the window is not built yet\n", stderr);
  return 0;
}
