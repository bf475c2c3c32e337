// Watches the screen for the client start bench (bench/client_start.py):
// finds a top-level window by class and title, then reports when given
// screen points inside it first show the expected colours. Runs in the same
// Wine prefix as the program it watches and reads the screen as the user
// sees it, so it times what reaches the display, not what a program thinks
// it drew.
//
//   client_start_probe <class> <title> <timeout ms> <name>:<x>,<y>:<rrggbb>[~<tol>] ...
//
// Prints "ready <µs>" once it watches. For each probe point, in the order given, prints "<name> <µs since 1970>"
// when the pixel at (x, y) relative to the window's top-left corner is
// within |tol| (default 24) of the colour in each channel; points are
// awaited one after the other. Prints "found <µs>" when the window is first
// visible and "timeout <name>" when the time runs out. With the title "-" any
// title matches. Exit code 0 when every point was seen.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

long long NowMicros() {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  const long long ticks = (static_cast<long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (ticks - 116444736000000000LL) / 10;  // 100-ns ticks since 1601 → µs since 1970
}

struct Point {
  std::wstring name;
  int x = 0;
  int y = 0;
  COLORREF colour = 0;
  int tolerance = 24;
};

bool ParsePoint(const std::wstring& text, Point* p) {
  const size_t colon = text.find(L':');
  const size_t second = text.find(L':', colon + 1);
  if (colon == std::wstring::npos || second == std::wstring::npos) return false;
  p->name = text.substr(0, colon);
  if (std::swscanf(text.c_str() + colon + 1, L"%d,%d", &p->x, &p->y) != 2) return false;
  unsigned rgb = 0;
  if (std::swscanf(text.c_str() + second + 1, L"%6x", &rgb) != 1) return false;
  p->colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  const size_t tilde = text.find(L'~', second);
  if (tilde != std::wstring::npos) p->tolerance = std::wcstol(text.c_str() + tilde + 1, nullptr, 10);
  return true;
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
         std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: client_start_probe <class> <title> <timeout ms> <name>:<x>,<y>:<rrggbb>[~tol] ...\n");
    return 2;
  }
  const std::wstring windowClass = argv[1];
  const std::wstring title = argv[2];
  const DWORD timeout = std::wcstoul(argv[3], nullptr, 10);
  std::vector<Point> points;
  for (int i = 4; i < argc; ++i) {
    Point p;
    if (!ParsePoint(argv[i], &p)) {
      std::fprintf(stderr, "bad point %ls\n", argv[i]);
      return 2;
    }
    points.push_back(p);
  }

  std::printf("ready %lld\n", NowMicros());
  std::fflush(stdout);
  const DWORD start = ::GetTickCount();
  HWND window = nullptr;
  size_t next = 0;
  HDC screen = ::GetDC(nullptr);
  while (next < points.size() && ::GetTickCount() - start < timeout) {
    if (!window) {
      HWND found = ::FindWindowW(windowClass.c_str(), title == L"-" ? nullptr : title.c_str());
      if (found && ::IsWindowVisible(found)) {
        window = found;
        std::printf("found %lld\n", NowMicros());
        std::fflush(stdout);
      }
    }
    if (window) {
      RECT r;
      if (!::GetWindowRect(window, &r)) {
        window = nullptr;  // gone again; wait for the next one
        continue;
      }
      const Point& p = points[next];
      const COLORREF seen = ::GetPixel(screen, r.left + p.x, r.top + p.y);
      if (seen != CLR_INVALID && Near(seen, p.colour, p.tolerance)) {
        std::printf("%ls %lld\n", p.name.c_str(), NowMicros());
        std::fflush(stdout);
        ++next;
        continue;
      }
    }
    ::Sleep(1);
  }
  ::ReleaseDC(nullptr, screen);
  if (next < points.size()) {
    std::printf("timeout %ls\n", points[next].name.c_str());
    return 1;
  }
  return 0;
}
