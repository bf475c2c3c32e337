// The Wine side of the frame bench (bench/frame_bench.sh drives it): serves
// the two test pages on a free loopback port and, unless told to only serve,
// shows one engine view filling a plain top-level window at the screen's top
// left, navigated to one of them. What reaches the X screen is measured by
// the native sampler (bench/frame_sampler.cpp); nothing is timed here.
//
// Both pages count their own animation frames and paint the count into a
// row of 32 px cells at the view's top left, so a reader of the screen sees
// the page's rate and every frame that was delivered:
//   magenta | high 6 bits | low 6 bits | check | marker
// A code cell holds 2 bits a channel as one of 0, 85, 170, 255 (far apart
// enough to survive JPEG and scaling); the check cell is high ^ low ^ 42, so
// a half-drawn, black or blank block never reads as a count. The marker is
// the number of key and mouse button presses the page has had (mod 64) in
// the same code, so a press that shows late is never taken for the next one.
//
// Usage: frame_bench.exe DIR WIDTH HEIGHT flat|textured [--serve-only]
//   writes DIR\url (the page's address) once serving, DIR\ready once the
//   view's page has loaded, and ends when DIR\stop appears.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

#include "base/string_util.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"
#include "web/webview_library.h"

namespace {

using namespace ZovWebView;

// Long enough for the slowest case on a loaded machine; a driver that died
// must not leave the browser running for ever.
constexpr unsigned kLifetimeMs = 10 * 60 * 1000;

const char kPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>frame bench</title><style>
html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; background: #000; }
canvas { position: fixed; left: 0; top: 0; }
#code { position: fixed; left: 0; top: 0; display: flex; z-index: 1; }
#code div { width: 32px; height: 32px; }
</style></head><body><canvas id="tex"></canvas>
<div id="code"><div style="background: #f0f"></div><div id="hi"></div><div id="lo"></div><div id="ck"></div>
<div id="mk" style="background: #000"></div></div>
<script>
var kind = 'KIND', count = 0, presses = 0, levels = [0, 85, 170, 255];
function Rgb(v) { return 'rgb(' + levels[(v >> 4) & 3] + ',' + levels[(v >> 2) & 3] + ',' + levels[v & 3] + ')'; }
function Press() { presses = (presses + 1) & 63; mk.style.background = Rgb(presses); }
addEventListener('keydown', function (e) { if (!e.repeat) Press(); });
addEventListener('mousedown', Press);
addEventListener('contextmenu', function (e) { e.preventDefault(); });

// A noise tile, drawn shifted over the whole view every frame: nothing of
// one frame survives into the next, as in a scrolling game scene.
var tex = document.getElementById('tex'), ctx = tex.getContext('2d'), pattern = null;
if (kind == 'textured') {
  var tile = document.createElement('canvas');
  tile.width = tile.height = 256;
  var tctx = tile.getContext('2d'), noise = tctx.createImageData(256, 256);
  for (var i = 0; i < noise.data.length; i += 4) {
    noise.data[i] = Math.random() * 256; noise.data[i + 1] = Math.random() * 256;
    noise.data[i + 2] = Math.random() * 256; noise.data[i + 3] = 255;
  }
  tctx.putImageData(noise, 0, 0);
  pattern = ctx.createPattern(tile, 'repeat');
}
function Fit() { tex.width = innerWidth; tex.height = innerHeight; }
addEventListener('resize', Fit);
Fit();

function Frame() {
  count = (count + 1) & 4095;
  hi.style.background = Rgb(count >> 6);
  lo.style.background = Rgb(count & 63);
  ck.style.background = Rgb((count >> 6) ^ (count & 63) ^ 42);
  if (pattern) {
    ctx.setTransform(1, 0, 0, 1, -(count * 7 % 256), -(count * 3 % 256));
    ctx.fillStyle = pattern;
    ctx.fillRect(0, 0, tex.width + 256, tex.height + 256);
  } else {
    // Green never drops below 64: the background can never pass for the
    // magenta cell the sampler looks for.
    document.body.style.background =
        'rgb(' + (count * 5 & 255) + ',' + ((count * 3 & 127) + 64) + ',' + (255 - (count * 5 & 255)) + ')';
  }
  requestAnimationFrame(Frame);
}
requestAnimationFrame(Frame);
</script></body></html>)";

std::string Page(const char* kind) {
  std::string page = kPage;
  page.replace(page.find("KIND"), 4, kind);
  return page;
}

class Listener final : public IWebViewListener {
 public:
  int ready = 0;
  IWebView* view = nullptr;
  std::wstring url;
  void OnViewCreated(IWebView*) override { view->Navigate(url.c_str(), L""); }
  void OnViewShown(IWebView*) override {}
  void OnViewClosing(IWebView*) override {}
  void OnViewClosed(IWebView*) override {}
  void OnLoadProgress(IWebView*, int, int) override {}
  void OnDocumentReady(IWebView*) override { ++ready; }
  void OnUrlChanged(IWebView*, const wchar_t*) override {}
  void OnTitleChanged(IWebView*, const wchar_t*) override {}
  void OnNewView(IWebView*, const wchar_t*) override {}
};

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ERASEBKGND) return 1;  // the view covers all of it
  return ::DefWindowProcW(window, message, wparam, lparam);
}

HWND CreateHost(int width, int height) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"NqFrameBenchHost";
  ::RegisterClassW(&wc);
  // A popup has no frame: its client area is the whole window, at 0,0.
  return ::CreateWindowExW(0, wc.lpszClassName, L"frame bench", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                           nullptr, wc.hInstance, nullptr);
}

// The driver acts as soon as a file appears: it must never see half of one.
void Publish(const std::wstring& path, const std::string& text) {
  const std::wstring partial = path + L".part";
  if (test_support::WriteFileBytes(partial, text)) {
    ::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::printf("usage: frame_bench.exe DIR WIDTH HEIGHT flat|textured [--serve-only]\n"
                "(bench/frame_bench.sh runs it with the sampler)\n");
    return 2;
  }
  const std::wstring dir = argv[1];
  const int width = _wtoi(argv[2]), height = _wtoi(argv[3]);
  const std::string kind = base::WideToUtf8(argv[4]);
  const bool serve_only = argc > 5 && std::wcscmp(argv[5], L"--serve-only") == 0;
  if (width < 64 || height < 64 || width > 8192 || height > 8192 || (kind != "flat" && kind != "textured")) {
    std::printf("frame_bench: bad size or page kind\n");
    return 2;
  }

  test_support::HttpTestServer server;
  if (!server.Start()) {
    std::printf("frame_bench: cannot listen on the loopback\n");
    return 1;
  }
  server.Serve("/" + kind + ".html", {200, Page(kind.c_str()), "text/html"});
  const std::wstring url = server.BaseUrl() + L"/" + base::Utf8ToWide(kind) + L".html";
  // Looked at a few times a second only: the host's own CPU time is measured.
  ULONGLONG next_look = 0;
  const auto stopped = [&] {
    if (::GetTickCount64() < next_look) return false;
    next_look = ::GetTickCount64() + 200;
    return test_support::FileExists(dir + L"\\stop");
  };

  if (serve_only) {
    Publish(dir + L"\\url", base::WideToUtf8(url));
    test_support::PumpUntil(stopped, kLifetimeMs);
    server.Stop();
    return 0;
  }

  std::wstring dll_dir = L"Z:" + base::Utf8ToWide(NQ_WEBVIEW_DIR);
  std::replace(dll_dir.begin(), dll_dir.end(), L'/', L'\\');
  WebViewLibrary library;
  if (!library.Load(dll_dir) || !library.GetFactory()) {
    std::printf("frame_bench: no engine library in %ls\n", dll_dir.c_str());
    return 1;
  }
  HWND host = CreateHost(width, height);
  IWebView* view =
      library.GetFactory()->CreateView(kEngineChromium, host, RECT{0, 0, width, height}, L"about:blank", L"");
  if (!host || !view) {
    std::printf("frame_bench: no window or no view\n");
    return 1;
  }
  Listener listener;
  listener.view = view;
  listener.url = url;
  view->Show(true);
  view->SetListener(&listener);
  ::SetForegroundWindow(host);
  Publish(dir + L"\\url", base::WideToUtf8(url));
  int rc = 0;
  if (test_support::PumpUntil([&] { return listener.ready > 0 || stopped(); }, kLifetimeMs) && listener.ready > 0) {
    test_support::WriteFileBytes(dir + L"\\ready", "");
    test_support::PumpUntil(stopped, kLifetimeMs);
  } else {
    std::printf("frame_bench: the page did not load\n");
    rc = 1;
  }
  view->SetListener(nullptr);
  view->Detach(0);
  view->Release();
  ::DestroyWindow(host);
  server.Stop();
  return rc;
}
