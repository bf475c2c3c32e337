// The engine stand-in's latencies with real Chromium: a synchronous page ->
// native -> page call (timed in the page), CallPageFunction to its callback,
// and Navigate of a local page to its first painted frame. The baseline, in
// the same run, is an empty Winsock loopback round trip.
// Needs an X display (run it like the tests, under wine64 with DISPLAY set).
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/string_util.h"
#include "tests/support/http_test_server.h"
#include "web/webview_library.h"

namespace {

using namespace ZovWebView;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* name, std::vector<double> samples, const char* goal) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) {
    std::printf("%-40s no samples\n", name);
    return;
  }
  const double median = samples[samples.size() / 2];
  const double p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
  std::printf("%-40s median %7.3f ms  p95 %7.3f ms  (n=%zu)  %s\n", name, median, p95, samples.size(), goal);
}

bool Pump(const std::function<bool()>& done, unsigned timeout_ms = 30000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  return true;
}

std::vector<double> LoopbackRoundTrips(int count) {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof(addr);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread echo([listener] {
    SOCKET peer = ::accept(listener, nullptr, nullptr);
    char byte;
    while (::recv(peer, &byte, 1, 0) == 1) ::send(peer, &byte, 1, 0);
    ::closesocket(peer);
  });
  SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  BOOL no_delay = TRUE;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof(no_delay));
  ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    char byte = 'x';
    const auto start = Clock::now();
    ::send(client, &byte, 1, 0);
    ::recv(client, &byte, 1, 0);
    samples.push_back(Ms(Clock::now() - start));
  }
  ::closesocket(client);
  echo.join();
  ::closesocket(listener);
  return samples;
}

class Listener final : public IWebViewListener {
 public:
  bool created = false;
  int ready = 0;
  std::function<void()> on_created;
  void OnViewCreated(IWebView*) override {
    created = true;
    if (on_created) on_created();
  }
  void OnViewShown(IWebView*) override {}
  void OnViewClosing(IWebView*) override {}
  void OnViewClosed(IWebView*) override {}
  void OnLoadProgress(IWebView*, int, int) override {}
  void OnDocumentReady(IWebView*) override { ++ready; }
  void OnUrlChanged(IWebView*, const wchar_t*) override {}
  void OnTitleChanged(IWebView*, const wchar_t*) override {}
  void OnNewView(IWebView*, const wchar_t*) override {}
};

class Echo final : public IWebViewExecuteFunction {
 public:
  int Execute(const wchar_t*, const wchar_t** args, int count, wchar_t** result) override {
    const std::wstring text = count > 0 ? args[0] : L"";
    *result = new wchar_t[text.size() + 1];
    std::copy(text.c_str(), text.c_str() + text.size() + 1, *result);
    return 0;
  }
  void FreeResult(wchar_t* result) override { delete[] result; }
  void OnFunctionRemoved(const wchar_t*) override {}
};

class Callback final : public IWebViewExecuteCallback {
 public:
  int last_id = 0;
  std::wstring text;
  void OnExecuteCallback(int id, int, const wchar_t* result) override {
    last_id = id;
    text = result ? result : L"";
  }
  void OnCallbackDropped(int) override {}
};

const char kPage[] = R"(<!DOCTYPE html><html><body style="margin:0;background:#COLOR"><script>
function Ping(x) { return x; }
function SyncLoop(n) {
  var times = [];
  for (var i = 0; i < n; i++) { var t = performance.now(); InvokeCpp('p' + i); times.push(performance.now() - t); }
  return JSON.stringify(times);
}
</script></body></html>)";

std::string Page(const char* color) {
  std::string page = kPage;
  page.replace(page.find("COLOR"), 5, color);
  return page;
}

}  // namespace

int wmain() {
  std::printf("baseline:\n");
  Report("winsock loopback round trip", LoopbackRoundTrips(2000), "");

  std::wstring dll_dir = L"Z:" + base::Utf8ToWide(NQ_WEBVIEW_DIR);
  std::replace(dll_dir.begin(), dll_dir.end(), L'/', L'\\');
  WebViewLibrary library;
  if (!library.Load(dll_dir) || !library.GetFactory()) {
    std::printf("no engine library in %ls\n", dll_dir.c_str());
    return 1;
  }
  test_support::HttpTestServer server;
  server.Start();
  server.Serve("/red.html", {200, Page("ff0000"), "text/html"});
  server.Serve("/green.html", {200, Page("00ff00"), "text/html"});

  HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  IWebViewEx* view = library.ToWebViewEx(
      library.GetFactory()->CreateView(kEngineChromium, parent, RECT{0, 0, 640, 480}, L"about:blank", L""));
  if (!view) {
    std::printf("no view\n");
    return 1;
  }
  Listener listener;
  Echo echo;
  Callback callback;
  const std::wstring red = server.BaseUrl() + L"/red.html", green = server.BaseUrl() + L"/green.html";
  listener.on_created = [&] {
    view->Navigate(red.c_str(), L"");
    view->RegisterFunction(L"InvokeCpp", &echo);
  };
  view->Show(true);
  view->SetListener(&listener);
  if (!Pump([&] { return listener.ready > 0; })) {
    std::printf("the page did not load\n");
    return 1;
  }

  std::vector<double> calls;
  for (int i = 0; i < 300; ++i) {
    const wchar_t* args[] = {L"x"};
    const auto start = Clock::now();
    const int id = view->CallPageFunction(L"Ping", &callback, args, 1);
    Pump([&] { return callback.last_id == id; });
    calls.push_back(Ms(Clock::now() - start));
  }

  const wchar_t* loop_args[] = {L"300"};
  const int loop_id = view->CallPageFunction(L"SyncLoop", &callback, loop_args, 1);
  Pump([&] { return callback.last_id == loop_id; });
  std::vector<double> sync;
  std::string list = base::WideToUtf8(callback.text);
  for (size_t pos = 1; pos < list.size();) {
    size_t end = list.find_first_of(",]", pos);
    if (end == std::string::npos || end == pos) break;
    sync.push_back(std::atof(list.substr(pos, end - pos).c_str()));
    pos = end + 1;
  }

  LONG root = 0;
  int size = 4;
  view->GetAttribute(L"root_window", &root, &size);
  HWND widget = ::FindWindowExW(::FindWindowExW(reinterpret_cast<HWND>(static_cast<LONG_PTR>(root)), nullptr,
                                                L"CefBrowserWindow", nullptr),
                                nullptr, L"Chrome_widgetWin_0", nullptr);
  HDC dc = ::GetDC(widget);
  std::vector<double> paints;
  for (int i = 0; i < 30; ++i) {
    const bool to_green = i % 2 == 0;
    const COLORREF want = to_green ? RGB(0, 255, 0) : RGB(255, 0, 0);
    const auto start = Clock::now();
    view->Navigate((to_green ? green : red).c_str(), L"");
    const bool painted = Pump([&] {
      const COLORREF c = ::GetPixel(dc, 320, 240);
      return std::abs(GetRValue(c) - GetRValue(want)) < 40 && std::abs(GetGValue(c) - GetGValue(want)) < 40;
    }, 10000);
    if (painted) paints.push_back(Ms(Clock::now() - start));
  }
  ::ReleaseDC(widget, dc);

  std::printf("engine:\n");
  Report("sync page->native->page (in the page)", sync, "goal: median <= 5 ms");
  Report("CallPageFunction -> callback", calls, "goal: median <= 3 ms");
  Report("Navigate -> first painted frame", paints, "goal: <= 300 ms");
  view->Detach(0);
  view->Release();
  ::DestroyWindow(parent);
  server.Stop();
  return 0;
}
