// Speed of the skinned UI on the game's own skin, each figure beside a
// baseline measured in the same run:
// - parse + build of "main.xml" from the open skin archive (a fresh manager
//   each time, fonts included), beside the bare archive lookup of the same
//   entry (index search + inflate). Goal: under 1 ms.
// - one full paint of the play page into a 1400x800 32-bit surface, beside
//   one AlphaBlend of a 1400x800 bitmap onto it. Goal: within 3x the blend.
// The skin archive is the packaged one of the build (packages/client/ui.ui).
// Each figure is the median of many runs.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "skinui/skin_builder.h"
#include "skinui/skin_markup.h"
#include "skinui/ui_control.h"
#include "skinui/ui_manager.h"
#include "skinui/ui_render.h"

namespace {

using namespace SkinUI;

double MedianMicros(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  body();  // warm-up: caches, first allocations
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::wstring WindowsPath(const char* linux_path) {
  std::wstring path = base::Utf8ToWide(linux_path);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return L"Z:" + path;
}

}  // namespace

int wmain() {
  CUIManager::SetResourceFolder(WindowsPath(NQ_SKIN_ARCHIVE_DIR));
  CUIManager::SetSkinArchive(L"ui.ui", true);
  if (!CUIManager::IsSkinArchiveOpen()) {
    std::fprintf(stderr, "skin archive missing in %s\n", NQ_SKIN_ARCHIVE_DIR);
    return 1;
  }

  // ---- Parse + build ----
  std::vector<uint8_t> bytes;
  double lookup = MedianMicros(500, [&] { CUIManager::LoadFile(L"main.xml", nullptr, 1u << 22, &bytes); });
  double parse = MedianMicros(500, [&] {
    CSkinMarkup markup;
    markup.Load(bytes.data(), bytes.size());
  });
  double build = MedianMicros(500, [] {
    CUIManager manager;
    CSkinBuilder builder;
    manager.AttachDialog(builder.Create(L"main.xml", nullptr, nullptr, &manager));
  });
  std::printf("main.xml lookup (baseline)   %8.1f us\n", lookup);
  std::printf("main.xml parse only          %8.1f us\n", parse);
  std::printf("main.xml lookup+parse+build  %8.1f us  (goal < 1000 us)  %s\n", build,
              build < 1000 ? "ok" : "MISSED");

  // ---- Full paint of the play page ----
  // A hidden window lets the skin's Window attributes apply, so the page is
  // painted as the client paints it (transparent background).
  HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1400, 800, nullptr, nullptr,
                                  nullptr, nullptr);
  CUIManager manager;
  manager.Init(window);
  CSkinBuilder builder;
  CControlUI* root = builder.Create(L"main.xml", nullptr, nullptr, &manager);
  if (!root) {
    std::fprintf(stderr, "main.xml: %ls\n", builder.GetErrorMessage().c_str());
    return 1;
  }
  manager.AttachDialog(root);
  manager.FindControl(L"main_wnd")->SetVisible(false);
  manager.FindControl(L"play_wnd")->SetVisible(true);
  root->SetBkColor(0xFF000000);
  RECT client = {0, 0, 1400, 800};
  manager.LayoutRoot(client, true);

  uint32_t* bits = nullptr;
  base::ScopedGdiObject surface(CUIRender::CreateSurface(1400, 800, &bits));
  uint32_t* source_bits = nullptr;
  base::ScopedGdiObject source(CUIRender::CreateSurface(1400, 800, &source_bits));
  std::fill(source_bits, source_bits + 1400 * 800, 0x80402010u);
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, surface.Get());
  HDC src = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old_src = ::SelectObject(src, source.Get());

  double blend = MedianMicros(100, [&] {
    BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::AlphaBlend(dc, 0, 0, 1400, 800, src, 0, 0, 1400, 800, bf);
    ::GdiFlush();
  });
  double paint = MedianMicros(100, [&] {
    root->DoPaint(dc, client);
    ::GdiFlush();
  });
  std::printf("one AlphaBlend 1400x800 (baseline)  %8.1f us\n", blend);
  std::printf("full paint of the play page         %8.1f us  = %.2f x the blend (goal <= 3)  %s\n",
              paint, paint / blend, paint <= 3 * blend ? "ok" : "MISSED");

  ::SelectObject(src, old_src);
  ::DeleteDC(src);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  manager.AttachDialog(nullptr);
  ::DestroyWindow(window);
  return 0;
}
