// The browser's windows drawn straight into the engine's views: each view's
// page runs in a top-level browser window that is found on the X display by
// a name its page was given, then reparented into the X window behind the
// engine's view and kept at the view's place, size and visibility. The
// browser paints and takes input there itself, at the display's rate.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <map>
#include <string>

namespace watchdog {

class XViews {
 public:
  XViews() = default;
  ~XViews();
  XViews(const XViews&) = delete;
  XViews& operator=(const XViews&) = delete;

  // Opens the display named by DISPLAY once; false when there is none.
  bool Ready();
  // The top-level window whose name (or class) holds |name|, 0 while there
  // is none. A window found is ours to place from then on.
  Window Find(const std::string& name);
  // Puts one of our windows into |parent| at the given place (in root
  // window coordinates); an empty string or what went wrong.
  std::string Place(Window window, Window parent, int x, int y, int width, int height, bool show);
  // Tells one of our windows it is active (as it is told, too, while the
  // pointer is over it).
  std::string Focus(Window window);
  // Takes one of our windows out of its parent (which may be about to go)
  // and hides it.
  std::string Release(Window window);

  // The display's connection, to be watched for reading; -1 without one.
  int fd() const { return display_ ? ConnectionNumber(display_) : -1; }
  // Handles what the display reported: a window of ours that the browser
  // moved, resized, showed, hid or took out of its parent (its own idea of
  // its bounds, a page's resizeTo) is put back.
  void OnEvents();
  // Asks for the redraws that are due (see Apply); returns how soon the
  // next one is, in milliseconds, or -1.
  int Redraw();

 private:
  // Where one of our windows belongs, in its parent's coordinates.
  struct Wanted {
    Window parent = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool show = false;
    bool placed = false;  // not before the engine first placed it
    std::chrono::steady_clock::time_point second{};
    int restores = 0;  // within that second: a browser that fights back is not fought forever
    std::chrono::steady_clock::time_point redraws[2]{};  // redraws asked for after the last placement
  };

  bool Ours(Window window) const { return wanted_.count(window) != 0; }
  void Apply(Window window, const Wanted& wanted);
  void Tell(Window window, bool focus_in);
  std::string Finish(const char* what);

  Display* display_ = nullptr;
  bool tried_ = false;
  std::map<Window, Wanted> wanted_;
};

}  // namespace watchdog
