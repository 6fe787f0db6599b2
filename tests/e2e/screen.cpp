// Reads a window's pixels from the X server (see screen.h).
#include "screen.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace ovel::e2e {

namespace {

// The largest mapped top-level window that is not a pop-up, and its
// attributes; 0 when none is mapped.
std::pair<Window, XWindowAttributes> main_window(Display* dpy) {
  // Looks only at direct children of the root window. The comparison is strict, so of two equally
  // large windows the first listed is kept, and a result of 0 comes with zeroed attributes that
  // callers must not use.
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
  return {best, best_attrs};
}

// One channel of a pixel, scaled to 8 bits from the image's mask.
unsigned channel(unsigned long px, unsigned long mask) {
  // Shifts the mask down to bit 0, then counts its ones. For mask 0xff00 and pixel 0x123456 the
  // shift is 8 and the value 0x34.
  int shift = 0, bits = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++shift;
  for (unsigned long m = mask; m & 1; m >>= 1) ++bits;
  const unsigned v = static_cast<unsigned>((px >> shift) & mask);
  // Wide channels lose their low bits: ten bits of 0x3ff become 0xff. Narrow ones are stretched,
  // so a full six-bit 63 becomes 63 * 255 / 63 = 255. An empty mask gives 0 and avoids dividing by
  // zero.
  return bits >= 8 ? v >> (bits - 8) : (bits ? v * 255 / mask : 0);
}

}  // namespace

// Reads the middle column, with rows counted from 1 at the bottom: in a window 600 high, 1 means
// row 599. A distance of the full height or more gives none.
std::optional<std::string> window_pixel(const std::string& display, int from_bottom) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return std::nullopt;
  const auto [best, best_attrs] = main_window(dpy);
  std::optional<std::string> out;
  if (best && from_bottom < best_attrs.height) {
    if (XImage* image = XGetImage(dpy, best, best_attrs.width / 2, best_attrs.height - from_bottom, 1, 1, AllPlanes, ZPixmap)) {
      const unsigned long px = XGetPixel(image, 0, 0);
      // Room for "#rrggbb" and its terminator; `channel` stays within 255, so two digits each are
      // enough.
      char text[8];
      std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(px, image->red_mask), channel(px, image->green_mask),
                    channel(px, image->blue_mask));
      out = text;
      XDestroyImage(image);
    }
  }
  XCloseDisplay(dpy);
  return out;
}

std::optional<Picture> window_picture(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return std::nullopt;
  const auto [best, attrs] = main_window(dpy);
  std::optional<Picture> out;
  if (best) {
    if (XImage* image = XGetImage(dpy, best, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap)) {
      Picture picture{attrs.width, attrs.height, {}};
      // Rows are packed without padding, three bytes a pixel. Widening before the multiplication
      // keeps the size out of int arithmetic.
      picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
      for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
          const unsigned long px = XGetPixel(image, x, y);
          // At width 100, pixel x = 5 of row 2 starts at byte (2 * 100 + 5) * 3 = 615.
          unsigned char* at = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
          at[0] = static_cast<unsigned char>(channel(px, image->red_mask));
          at[1] = static_cast<unsigned char>(channel(px, image->green_mask));
          at[2] = static_cast<unsigned char>(channel(px, image->blue_mask));
        }
      }
      XDestroyImage(image);
      out = std::move(picture);
    }
  }
  XCloseDisplay(dpy);
  return out;
}

bool window_png(const std::string& display, const std::filesystem::path& file) {
  auto picture = window_picture(display);
  if (!picture) return false;
  const int w = picture->width, h = picture->height;
  // The pixbuf borrows the bytes and has no function to free them, so `picture` must outlive it.
  // The row stride of w * 3 matches the packing done by `window_picture`.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(picture->rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, w, h, w * 3, nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = pixbuf && gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  if (error) g_error_free(error);
  if (pixbuf) g_object_unref(pixbuf);
  return saved;
}

std::optional<std::string> clipboard_text(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return std::nullopt;
  const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  const Atom into = XInternAtom(dpy, "OVEL_TEST_CLIPBOARD", False);
  std::optional<std::string> out;
  // With no owner there is nobody to answer, so the wait is skipped and the result is none.
  if (XGetSelectionOwner(dpy, clipboard) != 0) {
    // Never shown: it exists only to receive the reply, which the owner writes as a property on
    // the requesting window.
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(dpy, clipboard, utf8, into, w, CurrentTime);
    XFlush(dpy);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The owner is another client and answers in its own time, or not at all; after two seconds
    // the result stays none.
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
      // The length counts 32-bit units, so up to 4 MiB is read. True deletes the property once it
      // has been read to its end.
      if (XGetWindowProperty(dpy, w, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items, &left, &data) ==
              Success &&
          data) {
        // Format 8 means bytes, so `items` is the length in bytes. Empty text gives an empty
        // string, which differs from none.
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

bool close_window(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  const Window w = main_window(dpy).first;
  if (w) {
    // Asks the window to close as a window manager would, so the program can run its own closing
    // steps. The true returned means that a window was found and asked, not that it has gone.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
  }
  XCloseDisplay(dpy);
  return w != 0;
}

bool press_keys(const std::string& display, const std::vector<std::string>& keysyms) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  std::vector<KeyCode> codes;
  for (const std::string& name : keysyms) {
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    // A name that is unknown or has no key on this keyboard is left out, and the size comparison
    // below then refuses the whole chord, so no part of it is pressed.
    if (code != 0) codes.push_back(code);
  }
  const Window w = main_window(dpy).first;
  const bool ok = w != 0 && codes.size() == keysyms.size();
  if (ok) {
    // Without a window manager nobody gives the window the keyboard. The
    // server sends the window its focus before the keys that follow.
    XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
    // Keys go down in the given order and up in reverse: for Control_L and c, Control is held
    // until c has been released.
    for (KeyCode c : codes) XTestFakeKeyEvent(dpy, c, True, CurrentTime);
    for (auto c = codes.rbegin(); c != codes.rend(); ++c) XTestFakeKeyEvent(dpy, *c, False, CurrentTime);
    // Waits until the server has handled the queued requests before the connection closes.
    XSync(dpy, False);
  }
  XCloseDisplay(dpy);
  return ok;
}

// The first match wins: "DISPLAY=:99" gives ":99", as the prefix is 8 characters long. Without one
// the result is empty.
std::string display_of(const std::vector<std::string>& env) {
  for (const auto& v : env)
    if (v.starts_with("DISPLAY=")) return v.substr(8);
  return {};
}

}  // namespace ovel::e2e
