// Speed of the window host on the game's main skin (a per-pixel-alpha
// layered window of 1400x800), beside a baseline measured in the same run:
// one UpdateLayeredWindow of a 1400x800 surface.
// - first present: from creating the window from "main.xml" (skin archive
//   lookup, parse, build, attach) to the end of its first WM_PAINT, which
//   lays out and presents the whole surface. Goal: within 20 ms.
// - later full repaint: invalidate the whole window and paint it again.
//   Goal: within 2x the plain UpdateLayeredWindow.
// Needs an X display (DISPLAY); medians of several runs.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "skinui/ui_render.h"
#include "skinui/ui_window.h"

namespace {

using namespace SkinUI;
using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::wstring WindowsPath(const char* linux_path) {
  std::wstring path = base::Utf8ToWide(linux_path);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return L"Z:" + path;
}

class MainSkinWindow : public WindowImplBase {
 public:
  Clock::time_point first_present;
  bool presented = false;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"WindowBenchMain"; }
  std::wstring GetSkinFile() override { return L"main.xml"; }
  int GetSourceKind() const override { return kSourceArchive; }
  std::wstring GetSkinArchiveName() override { return L"ui.ui"; }
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    LRESULT result = WindowImplBase::HandleMessage(msg, wparam, lparam);
    if (msg == WM_PAINT && !presented) {
      first_present = Clock::now();
      presented = true;
    }
    return result;
  }
};

void Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

}  // namespace

int wmain() {
  CUIManager::SetResourceFolder(WindowsPath(NQ_SKIN_ARCHIVE_DIR));

  // ---- Baseline: one UpdateLayeredWindow of a 1400x800 surface ----
  HWND layered = ::CreateWindowExW(WS_EX_LAYERED, L"STATIC", L"", WS_POPUP, 0, 0, 1400, 800,
                                   nullptr, nullptr, nullptr, nullptr);
  uint32_t* bits = nullptr;
  base::ScopedGdiObject surface(CUIRender::CreateSurface(1400, 800, &bits));
  std::fill(bits, bits + 1400 * 800, 0x80402010u);
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, surface.Get());
  ::ShowWindow(layered, SW_SHOWNOACTIVATE);
  std::vector<double> ulw;
  for (int i = 0; i < 41; ++i) {
    auto start = Clock::now();
    CUIRender::PresentLayered(layered, dc, 1400, 800);
    ulw.push_back(Micros(start, Clock::now()));
  }
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  ::DestroyWindow(layered);
  double baseline = Median(ulw);

  // ---- First present and later full repaints ----
  std::vector<double> first, created, shown, repaint;
  for (int run = 0; run < 7; ++run) {
    auto* window = new MainSkinWindow();
    window->SetUseShadow(false);
    auto start = Clock::now();
    HWND hwnd = window->Create(nullptr, L"bench", WS_POPUP, 0, 0, 0, 0, 0);
    if (!hwnd) {
      std::fprintf(stderr, "no window\n");
      return 1;
    }
    created.push_back(Micros(start, Clock::now()));
    window->ShowWindow(true, false);
    shown.push_back(Micros(start, Clock::now()));
    ::UpdateWindow(hwnd);
    if (!window->presented) Pump();
    first.push_back(Micros(start, window->first_present));
    for (int i = 0; i < 10; ++i) {
      auto t = Clock::now();
      ::InvalidateRect(hwnd, nullptr, FALSE);
      ::UpdateWindow(hwnd);
      repaint.push_back(Micros(t, Clock::now()));
    }
    ::DestroyWindow(hwnd);
    delete window;
    Pump();
  }
  double first_ms = Median(first) / 1000;
  double repaint_us = Median(repaint);
  std::printf("UpdateLayeredWindow 1400x800 (baseline)  %8.1f us\n", baseline);
  std::printf("create main.xml (native window + tree)   %8.2f ms\n", Median(created) / 1000);
  std::printf("  ... and shown (mapped on the display)  %8.2f ms\n", Median(shown) / 1000);
  std::printf("create main.xml -> first present         %8.2f ms  (goal <= 20 ms)  %s\n", first_ms,
              first_ms <= 20 ? "ok" : "MISSED");
  std::printf("later full repaint                       %8.1f us  (%.2fx baseline, goal <= 2x)  %s\n",
              repaint_us, repaint_us / baseline, repaint_us <= 2 * baseline ? "ok" : "MISSED");
  return 0;
}
