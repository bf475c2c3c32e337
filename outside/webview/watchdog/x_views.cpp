#include "x_views.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace watchdog {
namespace {

// Xlib reports request errors to one process-wide handler; a window that
// went away between two requests is an answer here, not a reason to exit.
int g_last_error = 0;
int OnXError(Display*, XErrorEvent* event) {
  g_last_error = event->error_code;
  return 0;
}

bool Holds(const char* text, const std::string& name) { return text && std::strstr(text, name.c_str()); }

bool Named(Display* display, Window window, const std::string& name) {
  char* wm_name = nullptr;
  if (XFetchName(display, window, &wm_name)) {
    const bool found = Holds(wm_name, name);
    XFree(wm_name);
    if (found) return true;
  }
  static Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  static Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &items, &left, &data) ==
          Success &&
      data) {
    const std::string text(reinterpret_cast<char*>(data), items);
    XFree(data);
    if (text.find(name) != std::string::npos) return true;
  }
  XClassHint hint = {};
  if (XGetClassHint(display, window, &hint)) {
    const bool found = Holds(hint.res_name, name) || Holds(hint.res_class, name);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (found) return true;
  }
  return false;
}

std::vector<Window> Children(Display* display, Window window) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> list;
  if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
    list.assign(children, children + count);
    XFree(children);
  }
  return list;
}

Window ParentOf(Display* display, Window window) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  if (children) XFree(children);
  return parent;
}

}  // namespace

XViews::~XViews() {
  if (display_) XCloseDisplay(display_);
}

bool XViews::Ready() {
  if (!tried_) {
    tried_ = true;
    XSetErrorHandler(OnXError);
    display_ = XOpenDisplay(nullptr);
  }
  return display_ != nullptr;
}

Window XViews::Find(const std::string& name) {
  if (!Ready() || name.empty()) return 0;
  g_last_error = 0;
  // A window manager, when there is one, puts each top-level window into a
  // frame of its own: look one level down too.
  for (Window top : Children(display_, DefaultRootWindow(display_))) {
    Window found = Named(display_, top, name) ? top : 0;
    for (Window inner : found ? std::vector<Window>() : Children(display_, top)) {
      if (Named(display_, inner, name)) found = inner;
    }
    // Not before the browser has shown it itself: a window shown from here
    // first is one the browser waits forever to see appear, and never paints.
    XWindowAttributes attributes;
    if (found && XGetWindowAttributes(display_, found, &attributes) && attributes.map_state != IsUnmapped) {
      wanted_[found] = Wanted();
      XSelectInput(display_, found, StructureNotifyMask | EnterWindowMask | LeaveWindowMask);
      return found;
    }
  }
  return 0;
}

std::string XViews::Finish(const char* what) {
  XSync(display_, False);
  if (g_last_error == 0) return std::string();
  char text[128] = {};
  XGetErrorText(display_, g_last_error, text, sizeof(text) - 1);
  return std::string(what) + ": " + text;
}

std::string XViews::Place(Window window, Window parent, int x, int y, int width, int height, bool show) {
  if (!Ready()) return "no display";
  if (!Ours(window)) return "not a view's window";
  g_last_error = 0;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, parent, &attributes) || g_last_error) return "no such parent";
  // The place comes in screen coordinates: the parent's frame, if a window
  // manager gave it one, is not the engine's to know.
  Window child = 0;
  if (!XTranslateCoordinates(display_, DefaultRootWindow(display_), parent, x, y, &x, &y, &child)) {
    return "parent on another screen";
  }
  Wanted& wanted = wanted_[window];
  // The host copies and flushes its own pixels over its child windows a
  // while after its windows moved (Wine draws including inferiors, and the
  // browser is not told): the browser is asked to draw again then too.
  const auto now = std::chrono::steady_clock::now();
  wanted.redraws[0] = now + std::chrono::milliseconds(250);
  wanted.redraws[1] = now + std::chrono::milliseconds(1000);
  wanted.parent = parent;
  wanted.x = x;
  wanted.y = y;
  wanted.width = std::clamp(width, 1, 16384);
  wanted.height = std::clamp(height, 1, 16384);
  wanted.show = show;
  wanted.placed = true;
  Apply(window, wanted);
  return Finish("place");
}

void XViews::Apply(Window window, const Wanted& wanted) {
  if (ParentOf(display_, window) != wanted.parent) XReparentWindow(display_, window, wanted.parent, wanted.x, wanted.y);
  XMoveResizeWindow(display_, window, wanted.x, wanted.y, static_cast<unsigned>(wanted.width),
                    static_cast<unsigned>(wanted.height));
  if (wanted.show) {
    XMapRaised(display_, window);
    // Whatever covered the window meanwhile (the host draws over its child
    // windows too) is drawn again by the browser.
    XClearArea(display_, window, 0, 0, 0, 0, True);
  } else {
    XUnmapWindow(display_, window);
  }
}

void XViews::OnEvents() {
  if (!display_) return;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    Window window = 0;
    bool off = false;
    switch (event.type) {
      case ConfigureNotify:
        window = event.xconfigure.window;
        if (Ours(window)) {
          const Wanted& w = wanted_[window];
          off = event.xconfigure.x != w.x || event.xconfigure.y != w.y || event.xconfigure.width != w.width ||
                event.xconfigure.height != w.height;
        }
        break;
      case ReparentNotify:
        window = event.xreparent.window;
        off = Ours(window) && event.xreparent.parent != wanted_[window].parent;
        break;
      case MapNotify:
        window = event.xmap.window;
        off = Ours(window) && !wanted_[window].show;
        break;
      case UnmapNotify:
        window = event.xunmap.window;
        off = Ours(window) && wanted_[window].show;
        break;
      case DestroyNotify:
        wanted_.erase(event.xdestroywindow.window);
        break;
      case EnterNotify:
      case LeaveNotify:
        // Moves within the window's own children are not crossings of it,
        // and neither are grabs: the browser grabs the pointer for the popup
        // it opens, and telling it it went inactive then closes that popup.
        if (Ours(event.xcrossing.window) && event.xcrossing.detail != NotifyInferior &&
            event.xcrossing.mode == NotifyNormal) {
          Tell(event.xcrossing.window, event.type == EnterNotify);
        }
        break;
    }
    if (!off) continue;
    Wanted& wanted = wanted_[window];
    if (!wanted.placed) continue;
    const auto now = std::chrono::steady_clock::now();
    if (now - wanted.second > std::chrono::seconds(1)) {
      wanted.second = now;
      wanted.restores = 0;
    }
    if (++wanted.restores > 20) continue;
    std::fprintf(stderr, "nqwatchdog: window 0x%lx put back (event %d: %d,%d %dx%d)\n", window, event.type,
                 event.xconfigure.x, event.xconfigure.y, event.xconfigure.width, event.xconfigure.height);
    g_last_error = 0;
    Apply(window, wanted);
  }
  XFlush(display_);
}

// The browser opens popups (a <select>'s list, menus) only in a window it
// believes active. The keyboard's real focus stays where the engine's side
// keeps it (taking it would make the host believe it lost activation, its
// window being a stranger's to it): the browser is told instead, with the
// event it would get. Keys reach it anyway while the pointer is over it, as
// the X server hands them to the window under the pointer within the focus.
void XViews::Tell(Window window, bool focus_in) {
  XEvent event = {};
  event.xfocus.type = focus_in ? FocusIn : FocusOut;
  event.xfocus.display = display_;
  event.xfocus.window = window;
  event.xfocus.mode = NotifyNormal;
  event.xfocus.detail = NotifyNonlinear;
  XSendEvent(display_, window, False, FocusChangeMask, &event);
}

int XViews::Redraw() {
  if (!display_) return -1;
  const auto now = std::chrono::steady_clock::now();
  long next = -1;
  for (auto& entry : wanted_) {
    for (auto& at : entry.second.redraws) {
      if (at.time_since_epoch().count() == 0) continue;
      if (at <= now) {
        at = {};
        if (entry.second.show) XClearArea(display_, entry.first, 0, 0, 0, 0, True);
        continue;
      }
      const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count());
      next = next < 0 ? left : std::min(next, left);
    }
  }
  XFlush(display_);
  return static_cast<int>(next);
}

std::string XViews::Focus(Window window) {
  if (!Ready()) return "no display";
  if (!Ours(window)) return "not a view's window";
  g_last_error = 0;
  Tell(window, true);
  return Finish("focus");
}

std::string XViews::Release(Window window) {
  if (!Ready()) return "no display";
  if (!Ours(window)) return "not a view's window";
  g_last_error = 0;
  XUnmapWindow(display_, window);
  wanted_.erase(window);
  XReparentWindow(display_, window, DefaultRootWindow(display_), -10000, -10000);
  return Finish("release");
}

}  // namespace watchdog
