// Test tool: does to a top-level window what a window manager would.
//   x11-window info TITLE    prints "width height viewable" of the window with that title
//   x11-window close TITLE   sends it WM_DELETE_WINDOW, as a window manager does on Alt+F4
//   x11-window painted TITLE prints how many of its pixels show the view's dark background
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::string window_title(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    std::string title(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  return {};
}

Window find(Display* display, Window root, const std::string& title) {
  Window parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (window_title(display, children[i]) == title) found = children[i];
    if (!found) found = find(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x11-window info|close TITLE\n");
    return 2;
  }
  std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return 3;
  Window window = find(display.get(), DefaultRootWindow(display.get()), argv[2]);
  if (!window) {
    std::fprintf(stderr, "no window titled %s\n", argv[2]);
    return 1;
  }
  if (std::strcmp(argv[1], "info") == 0) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display.get(), window, &attributes);
    std::printf("%d %d %d\n", attributes.width, attributes.height,
                attributes.map_state == IsViewable ? 1 : 0);
    return 0;
  }
  if (std::strcmp(argv[1], "painted") == 0) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display.get(), window, &attributes);
    if (attributes.map_state != IsViewable) return std::puts("0") < 0;
    // XDestroyImage is a macro, so it needs a wrapper to serve as a deleter.
    auto destroy = [](XImage* image) { XDestroyImage(image); };
    std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display.get(), window, 0, 0, attributes.width, attributes.height, AllPlanes,
                  ZPixmap),
        destroy);
    long count = 0;
    for (int y = 0; image && y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) {
        unsigned long pixel = XGetPixel(image.get(), x, y);
        int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
        // The page's backdrop: very dark, tinted blue. Neither toolkit chrome nor an unpainted
        // (transparent black) window looks like this.
        if (b > r + 4 && b > g && b < 80 && r < 40) ++count;
      }
    }
    std::printf("%ld\n", count);
    return 0;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display.get(), window, False, NoEventMask, &event);
  XFlush(display.get());
  return 0;
}
