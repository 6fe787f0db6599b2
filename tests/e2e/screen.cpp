// Reads a window's pixels from the X server (see screen.h).
#include "screen.h"

#include <chrono>
#include <cstdio>
#include <thread>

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

std::optional<std::string> clipboard_text(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return std::nullopt;
  const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  const Atom into = XInternAtom(dpy, "OVEL_TEST_CLIPBOARD", False);
  std::optional<std::string> out;
  if (XGetSelectionOwner(dpy, clipboard) != 0) {
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(dpy, clipboard, utf8, into, w, CurrentTime);
    XFlush(dpy);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      XEvent ev;
      if (!XCheckTypedWindowEvent(dpy, w, SelectionNotify, &ev)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      if (ev.xselection.property == 0) break;  // the owner had no text to give
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy, w, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items, &left, &data) ==
              Success &&
          data) {
        if (format == 8) out = std::string(reinterpret_cast<char*>(data), items);
        XFree(data);
      }
      break;
    }
    XDestroyWindow(dpy, w);
  }
  XCloseDisplay(dpy);
  return out;
}

std::string display_of(const std::vector<std::string>& env) {
  for (const auto& v : env)
    if (v.starts_with("DISPLAY=")) return v.substr(8);
  return {};
}

}  // namespace ovel::e2e
