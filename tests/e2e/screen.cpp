// Reads a window's pixels from the X server (see screen.h).
#include "screen.h"

#include <cstdio>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ovel::e2e {

std::optional<std::string> window_pixel(const std::string& display, int from_bottom) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return std::nullopt;
  Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr, best = 0;
  unsigned count = 0;
  long best_area = 0;
  XWindowAttributes best_attrs{};
  if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable || a.override_redirect) continue;
      if (long area = static_cast<long>(a.width) * a.height; area > best_area) {
        best_area = area;
        best = children[i];
        best_attrs = a;
      }
    }
    if (children) XFree(children);
  }
  std::optional<std::string> out;
  if (best && from_bottom < best_attrs.height) {
    if (XImage* image = XGetImage(dpy, best, best_attrs.width / 2, best_attrs.height - from_bottom, 1, 1, AllPlanes, ZPixmap)) {
      const unsigned long px = XGetPixel(image, 0, 0);
      auto channel = [&](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++shift;
        return static_cast<unsigned>((px >> shift) & mask);
      };
      char text[8];
      std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(image->red_mask), channel(image->green_mask),
                    channel(image->blue_mask));
      out = text;
      XDestroyImage(image);
    }
  }
  XCloseDisplay(dpy);
  return out;
}

}  // namespace ovel::e2e
