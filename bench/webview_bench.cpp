// The engine stand-in's latencies with real Chromium: a synchronous page ->
// native -> page call (timed in the page), CallPageFunction to its callback,
// and Navigate of a local page to its first painted frame. The baseline, in
// the same run, is an empty Winsock loopback round trip.
// Then the same synchronous "InvokeCpp" through the whole client: a skinned
// window's web view control, its browser logic, the origin check and an echo
// command handler, timed in the page in rounds that alternate with the
// engine's own, so both see the same machine; the difference is what the
// client adds (goal: under 1 ms).
// Needs an X display (run it like the tests, under wine64 with DISPLAY set).
// Usage: webview_bench.exe [rounds of 50 calls each, default 40]
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "app/game_config.h"
#include "base/string_util.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"
#include "tests/web/client_window.h"
#include "web/webview_library.h"

namespace {

using namespace ZovWebView;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

struct Figures {
  double median = 0;
  double p95 = 0;
  double mean = 0;
};

Figures Report(const char* name, std::vector<double> samples, const char* goal) {
  std::sort(samples.begin(), samples.end());
  Figures f;
  if (samples.empty()) {
    std::printf("%-40s no samples\n", name);
    return f;
  }
  f.median = samples[samples.size() / 2];
  f.p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
  for (double x : samples) f.mean += x;
  f.mean /= static_cast<double>(samples.size());
  std::printf("%-40s median %7.3f ms  p95 %7.3f ms  mean %7.3f ms  (n=%zu)  %s\n", name, f.median, f.p95, f.mean,
              samples.size(), goal);
  return f;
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
  for (var i = 0; i < n; i++) {
    var t = performance.now();
    if (InvokeCpp('p' + i) !== 'p' + i) return 'wrong reply';
    times.push(performance.now() - t);
  }
  return JSON.stringify(times);
}
</script></body></html>)";

std::string Page(const char* color) {
  std::string page = kPage;
  page.replace(page.find("COLOR"), 5, color);
  return page;
}

// The page's per-call times of one SyncLoop, appended to |samples|; false
// when the text is no list of numbers (the page's error instead).
bool AddLoopTimes(const std::wstring& text, std::vector<double>* samples) {
  const std::string utf8 = base::WideToUtf8(text);
  Json::Value list;
  std::string error;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &list, &error) || !list.isArray()) {
    std::printf("the page's loop failed: %.200s\n", utf8.c_str());
    return false;
  }
  for (const Json::Value& t : list) samples->push_back(t.asDouble());
  return true;
}

// The whole client around one engine view: the skinned window, its web view
// control and browser logic, with an echo command handler, showing |url|
// (which the game configuration trusts).
class Client {
 public:
  bool Open(ZovWebView::WebViewLibrary& library, const std::wstring& url) {
    web_client::UseEngine(library);
    auto config = std::make_shared<GameConfig>();
    config->cef_cache_dir = test_support::MakeTempDir(L"wvbench") + L"\\Game\\cef_cache";
    config->login_url = url;
    browser_ = std::make_shared<web_client::PageBrowser>();
    browser_->SetGameConfig(config);
    browser_->SetCommandHandler([](const wchar_t** args, int count, std::wstring& reply) {
      if (count > 0 && args[0]) reply = args[0];
    });
    window_ = std::make_unique<web_client::ClientWindow>(browser_, web_client::WindowsPath(NQ_CLIENT_SKIN_DIR));
    window_->SetUseShadow(false);
    hwnd_ = window_->Create(nullptr, L"client", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    if (!hwnd_ || !window_->control) return false;
    ::SetWindowPos(hwnd_, HWND_TOP, 700, 60, 0, 0, SWP_NOSIZE);
    window_->ShowWindow(true, true);
    browser_->LoadUrl(url);
    return Pump([&] { return browser_->documents_ready > 0 && browser_->cpp_bridge().GetPageUrl() == url; });
  }

  // Runs the page's SyncLoop through the client's own page bridge.
  bool Loop(int calls, std::vector<double>* samples) {
    auto result = std::make_shared<std::pair<std::mutex, std::wstring>>();
    auto done = std::make_shared<bool>(false);
    const std::wstring n = std::to_wstring(calls);
    const wchar_t* args[] = {n.c_str()};
    if (!browser_->js_bridge().ExecScript(L"SyncLoop", args, 1, [result, done](const wchar_t* text) {
          std::lock_guard<std::mutex> guard(result->first);
          result->second = text ? text : L"";
          *done = true;
        })) {
      return false;
    }
    if (!Pump([&] {
          std::lock_guard<std::mutex> guard(result->first);
          return *done;
        })) {
      return false;
    }
    std::lock_guard<std::mutex> guard(result->first);
    return AddLoopTimes(result->second, samples);
  }

  // The client's own share of one call, natively: the bridge's Execute as
  // the engine calls it (lookup, origin check, browser logic, handler, reply
  // buffer) and FreeResult, without the engine and the page.
  std::vector<double> DirectCalls(int count) {
    std::vector<double> samples;
    CppWebViewBridge& bridge = browser_->cpp_bridge();
    for (int i = 0; i < count; ++i) {
      const std::wstring arg = L"p" + std::to_wstring(i);
      const wchar_t* args[] = {arg.c_str(), nullptr};
      wchar_t* out = nullptr;
      const auto start = Clock::now();
      bridge.Execute(L"InvokeCpp", args, 1, &out);
      if (out) bridge.FreeResult(out);
      samples.push_back(Ms(Clock::now() - start));
    }
    return samples;
  }

  void Close() {
    if (browser_) browser_->Uninit();
    if (hwnd_ && ::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    window_.reset();
  }

 private:
  std::shared_ptr<web_client::PageBrowser> browser_;
  std::unique_ptr<web_client::ClientWindow> window_;
  HWND hwnd_ = nullptr;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 40;
  constexpr int kCallsPerRound = 50;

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
  server.Serve("/client.html", {200, Page("2080ff"), "text/html"});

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

  auto engine_loop = [&](int calls, std::vector<double>* samples) {
    const std::wstring n = std::to_wstring(calls);
    const wchar_t* loop_args[] = {n.c_str()};
    const int loop_id = view->CallPageFunction(L"SyncLoop", &callback, loop_args, 1);
    return loop_id > 0 && Pump([&] { return callback.last_id == loop_id; }) && AddLoopTimes(callback.text, samples);
  };

  Client client;
  if (!client.Open(library, server.BaseUrl() + L"/client.html")) {
    std::printf("the client's page did not load\n");
    return 1;
  }
  // A round of each first, unmeasured (code and caches warm), then rounds
  // that alternate between the engine alone and the whole client.
  std::vector<double> sync, through_client, warm_up;
  if (!engine_loop(kCallsPerRound, &warm_up) || !client.Loop(kCallsPerRound, &warm_up)) return 1;
  // The load of a shared machine drifts within a run: besides the pooled
  // figures, each round's two medians are compared with each other.
  std::vector<double> round_differences;
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> engine_round, client_round;
    // Each goes first every other round: neither always follows the other.
    const bool ok = round % 2 == 0
                        ? engine_loop(kCallsPerRound, &engine_round) && client.Loop(kCallsPerRound, &client_round)
                        : client.Loop(kCallsPerRound, &client_round) && engine_loop(kCallsPerRound, &engine_round);
    if (!ok) return 1;
    round_differences.push_back(Median(client_round) - Median(engine_round));
    sync.insert(sync.end(), engine_round.begin(), engine_round.end());
    through_client.insert(through_client.end(), client_round.begin(), client_round.end());
  }
  std::sort(round_differences.begin(), round_differences.end());
  std::vector<double> direct = client.DirectCalls(10000);
  std::sort(direct.begin(), direct.end());

  LONG root = 0;
  int size = 4;
  view->GetAttribute(L"root_window", &root, &size);
  HWND widget = ::FindWindowExW(::FindWindowExW(reinterpret_cast<HWND>(static_cast<LONG_PTR>(root)), nullptr,
                                                L"CefBrowserWindow", nullptr),
                                nullptr, L"Chrome_widgetWin_0", nullptr);
  // Read on the screen, where the browser draws the page.
  HDC dc = ::GetDC(nullptr);
  POINT probe = {320, 240};
  ::ClientToScreen(widget, &probe);
  std::vector<double> paints;
  for (int i = 0; i < 30; ++i) {
    const bool to_green = i % 2 == 0;
    const COLORREF want = to_green ? RGB(0, 255, 0) : RGB(255, 0, 0);
    const auto start = Clock::now();
    view->Navigate((to_green ? green : red).c_str(), L"");
    const bool painted = Pump([&] {
      const COLORREF c = ::GetPixel(dc, probe.x, probe.y);
      return std::abs(GetRValue(c) - GetRValue(want)) < 40 && std::abs(GetGValue(c) - GetGValue(want)) < 40;
    }, 10000);
    if (painted) paints.push_back(Ms(Clock::now() - start));
  }
  ::ReleaseDC(nullptr, dc);

  std::printf("engine:\n");
  const Figures engine = Report("sync page->native->page (in the page)", sync, "goal: median <= 5 ms");
  Report("CallPageFunction -> callback", calls, "goal: median <= 3 ms");
  Report("Navigate -> first painted frame", paints, "goal: <= 300 ms");
  std::printf("client (window, control, browser logic, bridge, echo handler):\n");
  const Figures whole = Report("InvokeCpp page->handler->page", through_client, "");
  std::printf("%-40s median %+7.3f ms  p95 %+7.3f ms  mean %+7.3f ms  goal: median < 1 ms\n", "added by the client",
              whole.median - engine.median, whole.p95 - engine.p95, whole.mean - engine.mean);
  std::printf("%-40s median %+7.3f ms  middle half %+.3f .. %+.3f ms  (%zu rounds)\n", "added, round by round",
              round_differences[round_differences.size() / 2], round_differences[round_differences.size() / 4],
              round_differences[round_differences.size() * 3 / 4], round_differences.size());
  std::printf("%-40s median %7.1f us  p95 %7.1f us  (n=%zu)\n", "client code alone (Execute, natively)",
              direct[direct.size() / 2] * 1000, direct[direct.size() * 95 / 100] * 1000, direct.size());
  client.Close();
  view->Detach(0);
  view->Release();
  ::DestroyWindow(parent);
  server.Stop();
  return 0;
}
