// The engine stand-in end to end: loaded through its exports as the client
// loads it, driving real Chromium against pages of a loopback server.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/string_util.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"
#include "web/webview_library.h"

namespace {

using namespace ZovWebView;
using test_support::HttpTestServer;
using test_support::MakeTempDir;

constexpr unsigned kLongWait = 60000;

std::wstring SignedWebView() {
  std::wstring path = L"Z:" + base::Utf8ToWide(NQ_WEBVIEW_DLL);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

WebViewLibrary& Library() {
  static WebViewLibrary* library = [] {
    auto* lib = new WebViewLibrary();
    const std::wstring dir = MakeTempDir(L"wvengine");
    test_support::WriteFileBytes(dir + L"\\WebView.dll", test_support::ReadFileBytes(SignedWebView()));
    lib->Load(dir);
    return lib;
  }();
  return *library;
}

// Runs the message loop of this (the UI) thread until |done| or time-out.
bool PumpUntil(const std::function<bool()>& done, unsigned timeout_ms = kLongWait) {
  return test_support::PumpUntil(done, timeout_ms);
}

std::string ReadProcFile(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) out.append(buffer, got);
  ::CloseHandle(file);
  return out;
}

// Live (not zombie) Unix processes whose command line mentions |needle|.
// (Files are opened by the wineserver here, so /proc/self is of no use.)
std::vector<std::wstring> LiveProcessIdsMentioning(const std::string& needle, const std::string& also = "") {
  std::vector<std::wstring> ids;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(L"Z:\\proc\\*", &data);
  if (find == INVALID_HANDLE_VALUE) return ids;
  do {
    const std::wstring name = data.cFileName;
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    const std::string cmdline = ReadProcFile(L"Z:\\proc\\" + name + L"\\cmdline");
    if (cmdline.find(needle) == std::string::npos || cmdline.find(also) == std::string::npos) continue;
    const std::string stat = ReadProcFile(L"Z:\\proc\\" + name + L"\\stat");
    const size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') continue;
    ids.push_back(name);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return ids;
}

int LiveProcessesMentioning(const std::string& needle) {
  return static_cast<int>(LiveProcessIdsMentioning(needle).size());
}

// Live processes of the Unix process group |group| (the browser leads its own).
int LiveProcessesInGroup(long group) {
  int live = 0;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(L"Z:\\proc\\*", &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::wstring name = data.cFileName;
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    const std::string stat = ReadProcFile(L"Z:\\proc\\" + name + L"\\stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    char state = 0;
    long parent = 0, process_group = 0;
    if (std::sscanf(stat.c_str() + paren + 1, " %c %ld %ld", &state, &parent, &process_group) == 3 &&
        process_group == group && state != 'Z') {
      ++live;
    }
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return live;
}

std::string UnixPathOf(const std::wstring& dos) {
  using Fn = char*(CDECL*)(LPCWSTR);
  auto fn = reinterpret_cast<Fn>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  char* path = fn ? fn(dos.c_str()) : nullptr;
  std::string out = path ? path : "";
  if (path) ::HeapFree(::GetProcessHeap(), 0, path);
  return out;
}

// Records engine events in order, with the thread each came on.
class Listener final : public IWebViewListener {
 public:
  std::vector<std::string> events;
  std::vector<DWORD> threads;
  std::function<void(IWebView*)> on_created;

  void OnViewCreated(IWebView* view) override {
    Record("created");
    if (on_created) on_created(view);
  }
  void OnViewShown(IWebView*) override {}
  void OnViewClosing(IWebView*) override { Record("closing"); }
  void OnViewClosed(IWebView*) override {}
  void OnLoadProgress(IWebView*, int, int) override {}
  void OnDocumentReady(IWebView*) override { Record("ready"); }
  void OnUrlChanged(IWebView*, const wchar_t* url) override { Record("url:" + base::WideToUtf8(url)); }
  void OnTitleChanged(IWebView*, const wchar_t*) override {}
  void OnNewView(IWebView*, const wchar_t* url) override { Record("new:" + base::WideToUtf8(url)); }

  bool Has(const std::string& event) const {
    for (const auto& e : events) {
      if (e == event) return true;
    }
    return false;
  }
  size_t Count(const std::string& event) const {
    size_t n = 0;
    for (const auto& e : events) n += e == event;
    return n;
  }

 private:
  void Record(const std::string& event) {
    events.push_back(event);
    threads.push_back(::GetCurrentThreadId());
  }
};

// Native functions for the page: name -> handler returning a result or, when
// |has_result| is cleared, nothing.
class Functions final : public IWebViewExecuteFunction {
 public:
  using Handler = std::function<std::wstring(const std::vector<std::wstring>& args, bool* has_result)>;
  std::map<std::wstring, Handler> handlers;
  std::mutex mutex;
  std::vector<DWORD> threads;
  std::atomic<int> freed{0};

  int Execute(const wchar_t* name, const wchar_t** args, int count, wchar_t** result) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.push_back(::GetCurrentThreadId());
    }
    auto it = handlers.find(name);
    if (it == handlers.end()) return 1;
    std::vector<std::wstring> list(args, args + count);
    bool has_result = true;
    const std::wstring text = it->second(list, &has_result);
    if (has_result) {
      *result = new wchar_t[text.size() + 1];
      std::copy(text.c_str(), text.c_str() + text.size() + 1, *result);
    }
    return 0;
  }
  void FreeResult(wchar_t* result) override {
    ++freed;
    delete[] result;
  }
  void OnFunctionRemoved(const wchar_t*) override {}
};

class Callbacks final : public IWebViewExecuteCallback {
 public:
  struct Result {
    int code;
    std::wstring text;
    DWORD thread;
  };
  std::mutex mutex;
  std::map<int, Result> results;

  void OnExecuteCallback(int id, int code, const wchar_t* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    results[id] = Result{code, text ? text : L"", ::GetCurrentThreadId()};
  }
  void OnCallbackDropped(int) override {}

  bool Has(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    return results.count(id) != 0;
  }
  Result Get(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    return results[id];
  }
};

const char kPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body { margin: 0; background: #2080ff; }
#box { position: absolute; left: 100px; top: 50px; width: 80px; height: 60px; background: #ff4000; }
#field { position: absolute; left: 10px; top: 200px; width: 300px; height: 24px; }
</style></head><body>
<div id="box"></div><input id="field"><select id="choice" style="position: absolute; left: 10px; top: 240px"><option>first</option><option>second</option><option>third</option></select>
<a id="blank" href="/other.html" target="_blank">other</a>
<script>
var sawInvoke = typeof InvokeCpp;
var clicks = [];
document.addEventListener('mousedown', function (e) { clicks.push(e.clientX + ',' + e.clientY); });
function Echo(a, b) { return a + '|' + b; }
function Throws() { throw new Error('boom'); }
function State() { return JSON.stringify({ saw: sawInvoke, cookie: document.cookie, agent: navigator.userAgent,
  size: innerWidth + 'x' + innerHeight, clicks: clicks, field: document.getElementById('field').value,
  focused: document.activeElement ? document.activeElement.id : '', title: document.title }); }
function Calls() { return JSON.stringify([InvokeCpp(), InvokeCpp('a'), InvokeCpp('a', 'b', '\u4e2d'),
  typeof Empty(), Nested()]); }
function OpenBlank() { document.getElementById('blank').click(); return 'ok'; }
function OpenScript() { window.open('/popup.html'); return 'ok'; }
function AlertLater() { setTimeout(function () { alert('hello from the page'); document.title = 'after-alert'; }, 0); }
function Push() { history.pushState({}, '', '/pushed'); }
</script></body></html>)";

// Lets a person take a screenshot of what the view shows now.
void PauseForScreenshot() {
  if (const char* pause = std::getenv("NQ_ENGINE_SCREENSHOT_PAUSE")) ::Sleep(static_cast<DWORD>(std::atoi(pause)));
}

class WebViewEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Library().loaded());
    ASSERT_TRUE(server_.Start());
    server_.Serve("/page.html", {200, kPage, "text/html; charset=utf-8"});
    server_.Serve("/other.html", {200, "<p>other</p>", "text/html"});
    server_.Serve("/popup.html", {200, "<p>popup</p>", "text/html"});
    parent_ = ::CreateWindowExW(0, L"STATIC", L"engine test", WS_POPUP | WS_VISIBLE, 40, 40, 520, 400, nullptr,
                                nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent_, nullptr);
    profile_ = MakeTempDir(L"wvprofile");
    ui_thread_ = ::GetCurrentThreadId();
  }
  void TearDown() override {
    if (parent_) ::DestroyWindow(parent_);
    server_.Stop();
  }

  std::wstring Url(const char* path) const { return server_.BaseUrl() + base::Utf8ToWide(path); }
  std::wstring StartArguments() const {
    return L"--user-agent=\"NqEngineTest/1.0 (Windows NT 6.2)\" --allow-universal-access-from-files  --cache_path=" +
           profile_ + L" --log_file=" + profile_ + L"\\cef.log";
  }

  // Calls a page function and waits for its callback.
  Callbacks::Result CallPage(IWebViewEx* view, const wchar_t* name, std::vector<const wchar_t*> args = {}) {
    const int id = view->CallPageFunction(name, &callbacks_, args.data(), static_cast<int>(args.size()));
    EXPECT_GT(id, 0);
    EXPECT_TRUE(PumpUntil([&] { return callbacks_.Has(id); })) << "no callback for " << base::WideToUtf8(name);
    return callbacks_.Get(id);
  }
  std::string State(IWebViewEx* view) { return base::WideToUtf8(CallPage(view, L"State").text); }

  static HWND Widget(IWebViewEx* view) {
    LONG root = 0;
    int size = sizeof(root);
    if (view->GetAttribute(L"root_window", &root, &size) != 4) return nullptr;
    HWND browser = ::FindWindowExW(reinterpret_cast<HWND>(static_cast<LONG_PTR>(root)), nullptr,
                                   L"CefBrowserWindow", nullptr);
    return browser ? ::FindWindowExW(browser, nullptr, L"Chrome_widgetWin_0", nullptr) : nullptr;
  }

  // What the display shows at a point of |window|'s client area: the page
  // as the player sees it, whoever draws it there.
  static COLORREF Shown(HWND window, int x, int y) {
    POINT point = {x, y};
    ::ClientToScreen(window, &point);
    HDC screen = ::GetDC(nullptr);
    const COLORREF colour = ::GetPixel(screen, point.x, point.y);
    ::ReleaseDC(nullptr, screen);
    return colour;
  }

  static bool Near(COLORREF c, int r, int g, int b) {
    return std::abs(GetRValue(c) - r) < 40 && std::abs(GetGValue(c) - g) < 40 && std::abs(GetBValue(c) - b) < 40;
  }

  HttpTestServer server_;
  HWND parent_ = nullptr;
  std::wstring profile_;
  DWORD ui_thread_ = 0;
  Callbacks callbacks_;
};

// Creation, events and their order and thread, cookies, start arguments,
// pixels, resizing, mouse and keyboard; Release ends Chromium.
TEST_F(WebViewEngineTest, ShowsAPageAndForwardsInput) {
  IWebViewFactory* factory = Library().GetFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->CreateView(kEngineIE, parent_, RECT{0, 0, 480, 360}, L"about:blank", L""), nullptr);
  IWebViewEx* view = Library().ToWebViewEx(
      factory->CreateView(kEngineChromium, parent_, RECT{0, 0, 480, 360}, L"about:blank", L""));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->SetAttribute(L"special_command", StartArguments().c_str(), 0), 0);
  LONG small = 0;
  int small_size = 2;
  EXPECT_LT(view->GetAttribute(L"root_window", &small, &small_size), 0);

  Functions functions;
  functions.handlers[L"InvokeCpp"] = [](const std::vector<std::wstring>& args, bool*) {
    return L"n=" + std::to_wstring(args.size());
  };
  Listener listener;
  const std::wstring url = Url("/page.html");
  // As the client does: navigate first, register in the same callback.
  listener.on_created = [&](IWebView*) {
    view->SetCookie(url.c_str(), L"a=1; b=2");
    EXPECT_TRUE(view->Navigate(url.c_str(), L"c=3"));
    EXPECT_EQ(view->RegisterFunction(L"InvokeCpp", &functions), 0);
  };
  view->Show(true);
  view->SetListener(&listener);
  EXPECT_TRUE(listener.events.empty()) << "never inside the caller's call";
  ASSERT_TRUE(PumpUntil([&] { return listener.Has("ready"); })) << ::testing::PrintToString(listener.events);
  const std::vector<std::string> expected = {"created", "url:" + base::WideToUtf8(url), "ready"};
  EXPECT_EQ(listener.events, expected);
  for (DWORD thread : listener.threads) EXPECT_EQ(thread, ui_thread_);

  std::string state = State(view);
  EXPECT_NE(state.find("\"saw\":\"function\""), std::string::npos) << state;
  EXPECT_NE(state.find("a=1; b=2; c=3"), std::string::npos) << state;
  EXPECT_NE(state.find("\"agent\":\"NqEngineTest/1.0 (Windows NT 6.2)\""), std::string::npos) << state;
  EXPECT_NE(state.find("\"size\":\"480x360\""), std::string::npos) << state;
  const std::vector<std::string> heads = server_.RequestHeads();
  ASSERT_FALSE(heads.empty());
  EXPECT_NE(heads[0].find("Cookie: a=1; b=2; c=3"), std::string::npos) << heads[0];
  EXPECT_NE(heads[0].find("User-Agent: NqEngineTest/1.0"), std::string::npos) << heads[0];

  // The page's colours where the page has them, on the screen over the view.
  HWND widget = Widget(view);
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(PumpUntil([&] {
    return Near(Shown(widget, 140, 80), 0xff, 0x40, 0x00) && Near(Shown(widget, 20, 20), 0x20, 0x80, 0xff);
  })) << std::hex << Shown(widget, 140, 80) << " " << Shown(widget, 20, 20);
  PauseForScreenshot();

  // The viewport follows the window.
  RECT moved = {0, 0, 400, 300};
  view->Move(&moved);
  EXPECT_TRUE(PumpUntil([&] { return State(view).find("\"size\":\"400x300\"") != std::string::npos; }));

  // A click reaches the page and focuses the view's window; typed text
  // (Chinese through WM_CHAR too) reaches the focused field.
  ::SendMessageW(widget, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 90));
  ::SendMessageW(widget, WM_LBUTTONUP, 0, MAKELPARAM(150, 90));
  EXPECT_EQ(::GetFocus(), widget);
  EXPECT_TRUE(PumpUntil([&] { return State(view).find("\"clicks\":[\"150,90\"]") != std::string::npos; }))
      << State(view);
  ::SendMessageW(widget, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 210));
  ::SendMessageW(widget, WM_LBUTTONUP, 0, MAKELPARAM(40, 210));
  for (wchar_t c : std::wstring(L"ab\u4e2d\u6587x")) ::SendMessageW(widget, WM_CHAR, c, 1);
  ::SendMessageW(widget, WM_KEYDOWN, VK_BACK, 1);
  ::SendMessageW(widget, WM_KEYUP, VK_BACK, 0xC0000001);
  EXPECT_TRUE(PumpUntil([&] {
    return State(view).find("\"field\":\"ab\xE4\xB8\xAD\xE6\x96\x87\"") != std::string::npos;
  })) << State(view);

  // In-page history changes are navigations too.
  CallPage(view, L"Push");
  EXPECT_TRUE(PumpUntil([&] { return listener.Has("url:" + base::WideToUtf8(Url("/pushed"))); }));

  LONG pid = 0;
  int size = sizeof(pid);
  ASSERT_EQ(view->GetAttribute(L"browser_pid", &pid, &size), 4);
  const std::string unix_profile = UnixPathOf(profile_);
  EXPECT_GT(LiveProcessesMentioning(unix_profile), 0);
  view->Detach(0);
  view->Release();
  EXPECT_TRUE(PumpUntil([&] { return LiveProcessesMentioning(unix_profile) == 0; }))
      << LiveProcessesMentioning(unix_profile) << " left";
  EXPECT_FALSE(listener.Has("closing"));  // released, not closed by the page
  // The engine's own log went where the start arguments said.
  EXPECT_NE(test_support::ReadFileBytes(profile_ + L"\\cef.log").find("WebView: "), std::string::npos);
}

bool NearColour(COLORREF c, int r, int g, int b) {
  return std::abs(GetRValue(c) - r) < 40 && std::abs(GetGValue(c) - g) < 40 && std::abs(GetBValue(c) - b) < 40;
}

// At each size the screen settles on the page filling the view: the page
// at its own scale and place (its blue at the top left, its box, orange at
// 100,50 80x60, whole where the box is). A picture with the box cut is
// reported, not failed: right after a resize the browser's window may show
// for a frame at the place it had, and Wine may flush its own stale pixels
// over the browser's window until the browser draws again (at its next
// frame, or when the engine asks it to redraw).
TEST_F(WebViewEngineTest, ShowsThePageAtTheViewsSizeOnly) {
  IWebViewEx* view = Library().ToWebViewEx(Library().GetFactory()->CreateView(
      kEngineChromium, parent_, RECT{0, 0, 480, 360}, L"about:blank", StartArguments().c_str()));
  ASSERT_NE(view, nullptr);
  HWND widget = Widget(view);
  ASSERT_NE(widget, nullptr);
  Listener listener;
  listener.on_created = [&](IWebView*) { view->Navigate(Url("/page.html").c_str(), L""); };
  view->Show(true);
  view->SetListener(&listener);
  ASSERT_TRUE(PumpUntil([&] { return listener.Has("ready"); })) << ::testing::PrintToString(listener.events);
  std::vector<std::string> unsettled;
  const RECT sizes[] = {{0, 0, 480, 360}, {0, 0, 420, 330}, {0, 0, 500, 380}};
  for (const RECT& size : sizes) {
    RECT rect = size;
    view->Move(&rect);
    auto check = [&] {
      // Just inside two opposite corners of the box: a scaled box leaves one.
      const COLORREF top_left = Shown(widget, 20, 20), box_start = Shown(widget, 105, 55),
                     box_end = Shown(widget, 175, 105);
      // A page still drawing may show its background alone, which is no
      // misfit; a box cut in two is.
      if (NearColour(top_left, 0x20, 0x80, 0xff) &&
          NearColour(box_start, 0xff, 0x40, 0x00) != NearColour(box_end, 0xff, 0x40, 0x00)) {
        char seen[96];
        std::snprintf(seen, sizeof(seen), "%ldx%ld: %06lx %06lx %06lx", size.right, size.bottom, top_left, box_start,
                      box_end);
        unsettled.push_back(seen);
      }
      return Near(Shown(widget, 140, 80), 0xff, 0x40, 0x00) &&
             Near(Shown(widget, size.right - 10, size.bottom - 10), 0x20, 0x80, 0xff);
    };
    EXPECT_TRUE(PumpUntil(check)) << size.right << "x" << size.bottom << ": " << std::hex << Shown(widget, 140, 80)
                                  << " " << Shown(widget, size.right - 10, size.bottom - 10);
  }
  if (!unsettled.empty()) std::printf("cut pictures seen: %s\n", ::testing::PrintToString(unsettled).c_str());
  view->Detach(0);
  view->Release();
}

// Page functions both ways, new-window requests, dialogs and a native
// function that calls back into the page that waits for it; two views of one
// host share one Chromium.
TEST_F(WebViewEngineTest, PageFunctionsPopupsAndDialogs) {
  IMultiTabWebView* host = Library().CreateMultiTabWebView();
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->Init(), 0);
  IWebViewEx* view = host->CreateView(parent_, RECT{0, 0, 480, 360}, L"", L"");
  IWebViewEx* second = host->CreateView(parent_, RECT{0, 0, 10, 10}, L"", L"");
  ASSERT_NE(view, nullptr);
  ASSERT_NE(second, nullptr);
  view->SetAttribute(L"special_command", StartArguments().c_str(), 0);
  second->SetAttribute(L"special_command", StartArguments().c_str(), 0);

  Functions functions;
  std::atomic<int> nested_call{0};
  functions.handlers[L"InvokeCpp"] = [](const std::vector<std::wstring>& args, bool*) {
    std::wstring joined;
    for (const auto& a : args) joined += (joined.empty() ? L"" : L",") + a;
    return L"n=" + std::to_wstring(args.size()) + L":" + joined;
  };
  functions.handlers[L"Empty"] = [](const std::vector<std::wstring>&, bool* has_result) {
    *has_result = false;
    return std::wstring();
  };
  // While the page waits: a call back into it, and a message to the UI thread.
  functions.handlers[L"Nested"] = [&](const std::vector<std::wstring>&, bool*) {
    const wchar_t* args[] = {L"in", L"side"};
    nested_call = view->CallPageFunction(L"Echo", &callbacks_, args, 2);
    ::SendMessageW(parent_, WM_NULL, 0, 0);
    return std::wstring(L"nested-ok");
  };
  Listener listener, second_listener;
  const std::wstring url = Url("/page.html");
  listener.on_created = [&](IWebView*) {
    view->Navigate(url.c_str(), L"");
    view->RegisterFunction(L"InvokeCpp", &functions);
    view->RegisterFunction(L"Empty", &functions);
    view->RegisterFunction(L"Nested", &functions);
  };
  view->Show(true);
  view->SetListener(&listener);
  second->SetListener(&second_listener);
  ASSERT_TRUE(PumpUntil([&] { return listener.Has("ready") && second_listener.Has("created"); }));
  LONG pid1 = 0, pid2 = 0;
  int size = 4;
  view->GetAttribute(L"browser_pid", &pid1, &size);
  second->GetAttribute(L"browser_pid", &pid2, &size);
  EXPECT_NE(pid1, 0);
  EXPECT_EQ(pid1, pid2);
  EXPECT_EQ(host->GetTabCount(), 2);

  const Callbacks::Result calls = CallPage(view, L"Calls");
  EXPECT_EQ(calls.code, 0);
  EXPECT_EQ(calls.text, L"[\"n=0:\",\"n=1:a\",\"n=3:a,b,\u4e2d\",\"undefined\",\"nested-ok\"]");
  EXPECT_EQ(calls.thread, ui_thread_);
  ASSERT_TRUE(PumpUntil([&] { return nested_call > 0 && callbacks_.Has(nested_call); }));
  EXPECT_EQ(callbacks_.Get(nested_call).text, L"in|side");
  EXPECT_EQ(functions.freed, 4);  // every result handed out came back
  for (DWORD thread : functions.threads) EXPECT_NE(thread, ui_thread_);

  const wchar_t* echo_args[] = {L"x", L"\u4e2d"};
  const Callbacks::Result echo = CallPage(view, L"Echo", {echo_args[0], echo_args[1]});
  EXPECT_EQ(echo.code, 0);
  EXPECT_EQ(echo.text, L"x|\u4e2d");
  EXPECT_NE(CallPage(view, L"NoSuchFunction").code, 0);
  EXPECT_NE(CallPage(view, L"Throws").code, 0);
  // A page function that the page does not define is a failure; a call made
  // after ClearCallbacks is never delivered.
  const int dropped = view->CallPageFunction(L"Echo", &callbacks_, echo_args, 2);
  view->ClearCallbacks();
  const int after = view->CallPageFunction(L"Echo", &callbacks_, echo_args, 2);
  ASSERT_TRUE(PumpUntil([&] { return callbacks_.Has(after); }));
  EXPECT_FALSE(callbacks_.Has(dropped));

  // New-window requests are reported, and no popup stays.
  CallPage(view, L"OpenBlank");
  CallPage(view, L"OpenScript");
  EXPECT_TRUE(PumpUntil([&] {
    return listener.Has("new:" + base::WideToUtf8(Url("/other.html"))) &&
           listener.Has("new:" + base::WideToUtf8(Url("/popup.html")));
  })) << ::testing::PrintToString(listener.events);
  EXPECT_EQ(listener.Count("ready"), 1u);  // the view itself stayed on its page
  LONG stray = -1;
  EXPECT_TRUE(PumpUntil([&] {
    int size = sizeof(stray);
    return view->GetAttribute(L"stray_pages", &stray, &size) == 4 && stray == 0;
  })) << stray << " popups stayed open";
  const std::string unix_profile = UnixPathOf(profile_);

  // An alert is a message box owned by the view's window; answering it lets
  // the page go on.
  CallPage(view, L"AlertLater");
  HWND box = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    box = ::FindWindowW(L"#32770", L"Web page");
    return box != nullptr;
  }));
  EXPECT_EQ(::GetAncestor(::GetWindow(box, GW_OWNER), GA_ROOT), parent_);
  wchar_t text[128] = {};
  ::GetDlgItemTextW(box, 0xFFFF, text, 128);
  EXPECT_STREQ(text, L"hello from the page");
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(PumpUntil([&] { return State(view).find("\"title\":\"after-alert\"") != std::string::npos; }));

  view->Detach(0);
  view->Release();
  EXPECT_EQ(host->GetTabCount(), 1);
  EXPECT_GT(LiveProcessesMentioning(unix_profile), 0);  // the host's other view keeps it
  second->Release();
  host->Release();
  EXPECT_TRUE(PumpUntil([&] { return LiveProcessesMentioning(unix_profile) == 0; }));
}

bool KillUnixProcess(const std::wstring& pid) {
  std::wstring line = L"/bin/kill -9 " + pid;
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(L"Z:\\bin\\kill", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return false;
  }
  if (process.hProcess) ::CloseHandle(process.hProcess);
  if (process.hThread) ::CloseHandle(process.hThread);
  return true;
}

// Runs |command| with the Unix shell and returns what it printed (empty on
// time-out). Wine gives no handle to wait on: the output file appears whole.
std::string UnixShell(const std::wstring& dir, const std::string& command) {
  static int counter = 0;
  const std::wstring out = dir + L"\\shell" + std::to_wstring(++counter) + L".txt";
  const std::string unix_out = UnixPathOf(out);
  std::wstring line = L"/bin/sh -c \"" + base::Utf8ToWide(command + " > '" + unix_out + ".tmp' 2>&1; mv '" +
                                                         unix_out + ".tmp' '" + unix_out + "'") + L"\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return std::string();
  }
  if (process.hProcess) ::CloseHandle(process.hProcess);
  if (process.hThread) ::CloseHandle(process.hThread);
  if (!PumpUntil([&] { return ::GetFileAttributesW(out.c_str()) != INVALID_FILE_ATTRIBUTES; })) return std::string();
  return test_support::ReadFileBytes(out);
}

class EngineRecoveryTest : public WebViewEngineTest {
 protected:
  void TearDown() override {
    if (HasFailure()) {  // the engine's own account of what happened
      const std::string log = test_support::ReadFileBytes(profile_ + L"\\cef.log");
      std::printf("engine log:\n%s\n", log.substr(log.size() > 8000 ? log.size() - 8000 : 0).c_str());
    }
    WebViewEngineTest::TearDown();
  }
  // A shown view on |url| with the page's own functions reachable, ready.
  IWebViewEx* OpenView(Listener* listener, const std::wstring& url, IMultiTabWebView* host = nullptr,
                       RECT rect = RECT{0, 0, 240, 200}) {
    IWebViewEx* view = host ? host->CreateView(parent_, rect, L"about:blank", StartArguments().c_str())
                            : Library().ToWebViewEx(Library().GetFactory()->CreateView(
                                  kEngineChromium, parent_, rect, L"about:blank", StartArguments().c_str()));
    if (!view) return nullptr;
    listener->on_created = [view, url](IWebView*) { view->Navigate(url.c_str(), L""); };
    view->Show(true);
    view->SetListener(listener);
    if (!PumpUntil([&] { return listener->Has("ready"); })) return nullptr;
    return view;
  }
  // Evaluates |expression| in the view's page (through the page's own eval).
  std::string Eval(IWebViewEx* view, const wchar_t* expression) {
    const int id = view->CallPageFunction(L"eval", &callbacks_, &expression, 1);
    if (id <= 0 || !PumpUntil([&] { return callbacks_.Has(id); })) return "<no answer>";
    const Callbacks::Result result = callbacks_.Get(id);
    return result.code == 0 ? base::WideToUtf8(result.text) : "<failed " + std::to_string(result.code) + ">";
  }
  bool ShowsPage(IWebViewEx* view, const std::wstring& url) {
    return Eval(view, L"typeof State + ' ' + location.href") == "function " + base::WideToUtf8(url);
  }
  LONG BrowserPid(IWebViewEx* view) {
    LONG pid = 0;
    int size = sizeof(pid);
    return view->GetAttribute(L"browser_pid", &pid, &size) == 4 ? pid : 0;
  }
  void Close(IWebViewEx* view) {
    view->Detach(0);
    view->Release();
  }
};

// A killed renderer, and a killed browser, come back at the view's address
// without the client being told anything closed.
TEST_F(EngineRecoveryTest, KilledRendererAndBrowserComeBack) {
  IMultiTabWebView* host = Library().CreateMultiTabWebView();
  ASSERT_EQ(host->Init(), 1);
  Listener listener, second_listener;
  const std::wstring url = Url("/page.html"), other = Url("/other.html");
  IWebViewEx* view = OpenView(&listener, url, host);
  ASSERT_NE(view, nullptr) << ::testing::PrintToString(listener.events);
  IWebViewEx* second = OpenView(&second_listener, other, host, RECT{250, 0, 490, 200});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Eval(view, L"window.mark = 'old'"), "old");
  const std::string unix_profile = UnixPathOf(profile_);

  const std::vector<std::wstring> renderers = LiveProcessIdsMentioning(unix_profile, "--type=renderer");
  ASSERT_FALSE(renderers.empty());
  for (const std::wstring& pid : renderers) EXPECT_TRUE(KillUnixProcess(pid));
  EXPECT_TRUE(PumpUntil([&] { return ShowsPage(view, url) && Eval(view, L"String(window.mark)") == "undefined"; }));
  EXPECT_TRUE(PumpUntil([&] { return ShowsPage(second, other) || Eval(second, L"location.href") ==
                                                                     base::WideToUtf8(other); }));

  const LONG old_pid = BrowserPid(view);
  ASSERT_NE(old_pid, 0);
  EXPECT_TRUE(KillUnixProcess(std::to_wstring(old_pid)));
  EXPECT_TRUE(PumpUntil([&] { return ShowsPage(view, url) && BrowserPid(view) != old_pid; }));
  EXPECT_TRUE(PumpUntil([&] { return Eval(second, L"location.href") == base::WideToUtf8(other); }));
  EXPECT_EQ(BrowserPid(second), BrowserPid(view)) << "the host's views share the new browser";
  EXPECT_FALSE(listener.Has("closing")) << ::testing::PrintToString(listener.events);
  EXPECT_FALSE(second_listener.Has("closing")) << ::testing::PrintToString(second_listener.events);
  // Nothing of the killed browser stays behind.
  EXPECT_TRUE(PumpUntil([&] { return LiveProcessesInGroup(old_pid) == 0; })) << LiveProcessesInGroup(old_pid);
  Close(view);
  Close(second);
  host->Release();
  EXPECT_TRUE(PumpUntil([&] { return LiveProcessesMentioning(unix_profile) == 0; }));
}

// A server that is down, or answers with an error, gives our page at the same
// address; the real page follows by itself once the server is back.
TEST_F(EngineRecoveryTest, UnreachableServerShowsOurPageUntilItIsBack) {
  server_.Serve("/flaky.html", {503, "busy", "text/plain"});
  Listener listener;
  const std::wstring flaky = Url("/flaky.html");
  IWebViewEx* view = OpenView(&listener, flaky);
  ASSERT_NE(view, nullptr);
  const std::string host = base::WideToUtf8(server_.BaseUrl().substr(7));
  std::string text = Eval(view, L"document.body.innerText");
  EXPECT_NE(text.find("\xe7\xbd\x91\xe7\xbb\x9c\xe8\xbf\x9e\xe6\x8e\xa5\xe5\xa4\xb1\xe8\xb4\xa5"), std::string::npos)
      << text;
  EXPECT_NE(text.find(host), std::string::npos) << text;
  EXPECT_EQ(Eval(view, L"location.href"), base::WideToUtf8(flaky));
  PauseForScreenshot();
  server_.Serve("/flaky.html", {200, kPage, "text/html; charset=utf-8"});
  EXPECT_TRUE(PumpUntil([&] { return ShowsPage(view, flaky); }));

  // Down altogether: the same, until it listens again on its port.
  const std::wstring base = server_.BaseUrl();
  const unsigned short port = static_cast<unsigned short>(std::stoi(base.substr(base.rfind(L':') + 1)));
  server_.Stop();
  view->Navigate((base + L"/page.html").c_str(), L"");
  EXPECT_TRUE(PumpUntil([&] {
    return Eval(view, L"document.body.innerText").find(host) != std::string::npos &&
           Eval(view, L"location.pathname") == "/page.html";
  }));
  ASSERT_TRUE(server_.Start(port));
  server_.Serve("/page.html", {200, kPage, "text/html; charset=utf-8"});
  EXPECT_TRUE(PumpUntil([&] { return ShowsPage(view, base + L"/page.html"); }));

  // A server that takes the connection and never answers.
  SOCKET mute = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int addr_len = sizeof(addr);
  ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(mute, 8), 0);
  ASSERT_EQ(::getsockname(mute, reinterpret_cast<sockaddr*>(&addr), &addr_len), 0);
  const std::wstring silent = L"http://127.0.0.1:" + std::to_wstring(ntohs(addr.sin_port)) + L"/slow.html";
  view->Navigate(silent.c_str(), L"");
  EXPECT_TRUE(PumpUntil(
      [&] {
        return Eval(view, L"location.href") == base::WideToUtf8(silent) &&
               Eval(view, L"document.body.innerText").find("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))) !=
                   std::string::npos;
      },
      60000));
  ::closesocket(mute);
  EXPECT_FALSE(listener.Has("closing"));
  Close(view);
}

// A page call far over the size limit is refused, by the page's function and
// by the engine for a request the page makes itself; the browser's link and
// the view go on.
TEST_F(EngineRecoveryTest, HugePageCallIsRefusedAndTheViewGoesOn) {
  Listener listener;
  const std::wstring url = Url("/page.html");
  Functions functions;
  std::atomic<int> calls{0};
  functions.handlers[L"InvokeCpp"] = [&](const std::vector<std::wstring>& args, bool*) {
    ++calls;
    return std::to_wstring(args.empty() ? 0 : args[0].size());
  };
  IWebViewEx* view = OpenView(&listener, url);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->RegisterFunction(L"InvokeCpp", &functions), 0);
  EXPECT_EQ(Eval(view, L"InvokeCpp('abc')"), "3");
  const LONG pid = BrowserPid(view);
  EXPECT_EQ(Eval(view, L"(function(){try{InvokeCpp('x'.repeat(70<<20));return 'answered'}"
                       L"catch(e){return 'refused'}})()"),
            "refused");
  // 70 MiB sent by hand: a protocol message of over 160 MiB. The page is
  // refused, or (stuck that long in its upload) taken as hung and loaded
  // again; either way nothing else is lost.
  const std::string raw =
      Eval(view, L"(function(){var x=new XMLHttpRequest();x.open('POST','/__nqwebview_call__',false);"
                 L"x.send(JSON.stringify({n:'InvokeCpp',a:['x'.repeat(70<<20)]}));return String(x.status)})()");
  EXPECT_TRUE(raw == "413" || raw.rfind("<failed", 0) == 0) << raw;
  ASSERT_TRUE(PumpUntil([&] { return ShowsPage(view, url); }));
  EXPECT_EQ(Eval(view, L"(function(){var x=new XMLHttpRequest();x.open('POST','/__nqwebview_call__',false);"
                       L"x.send(JSON.stringify({n:'InvokeCpp',a:['x'.repeat(1<<20)]}));return String(x.status)})()"),
            "413");
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(Eval(view, L"InvokeCpp('abcd')"), "4");
  EXPECT_EQ(BrowserPid(view), pid) << "the browser's link was lost";
  EXPECT_NE(State(view).find("\"size\":\"240x200\""), std::string::npos);
  EXPECT_FALSE(listener.Has("closing"));
  Close(view);
}

// Nothing of the browser listens on a port: its protocol is on a pipe.
TEST_F(EngineRecoveryTest, NoListeningSocketOfTheBrowser) {
  Listener listener;
  IWebViewEx* view = OpenView(&listener, Url("/page.html"));
  ASSERT_NE(view, nullptr);
  const std::string unix_profile = UnixPathOf(profile_);
  const std::vector<std::wstring> ids = LiveProcessIdsMentioning(unix_profile);
  ASSERT_FALSE(ids.empty());
  const std::string listening = UnixShell(profile_, "ss -Hltnp");
  ASSERT_FALSE(listening.empty());  // the test server's own socket at least
  for (const std::wstring& id : ids) {
    EXPECT_EQ(listening.find("pid=" + base::WideToUtf8(id) + ","), std::string::npos) << listening;
  }
  Close(view);
}

TEST_F(WebViewEngineTest, NoChromiumGivesNoView) {
  ::SetEnvironmentVariableW(L"NQ_WEBVIEW_CHROMIUM", L"/nonexistent/chromium");
  EXPECT_EQ(Library().GetFactory()->CreateView(kEngineChromium, parent_, RECT{0, 0, 100, 100}, L"about:blank", L""),
            nullptr);
  IMultiTabWebView* host = Library().CreateMultiTabWebView();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->Init(), 0);
  host->Release();
  ::SetEnvironmentVariableW(L"NQ_WEBVIEW_CHROMIUM", nullptr);
}

// The child: a view with its Chromium, reported ready, then it waits to be
// killed. A third argument, unused, is its tree's own Unix path: a test run
// beside this one starts a child with the same Windows paths.
TEST_CHILD(engine_view_then_wait) {
  HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  const std::wstring profile = args.at(0), report = args.at(1);
  IWebViewEx* view = Library().ToWebViewEx(
      Library().GetFactory()->CreateView(kEngineChromium, parent, RECT{0, 0, 200, 200}, L"about:blank", L""));
  if (!view) return 2;
  view->SetAttribute(L"special_command", (L"--cache_path=" + profile + L" --log_file=" + profile + L"\\cef.log").c_str(), 0);
  Listener listener;
  view->SetListener(&listener);
  if (!PumpUntil([&] { return listener.Has("created"); })) return 3;
  test_support::WriteFileBytes(report, "ready");
  PumpUntil([] { return false; }, 120000);
  return 0;
}

TEST_F(WebViewEngineTest, KilledProcessLeavesNoChromium) {
  const std::wstring report = profile_ + L"\\child.pid";
  const std::string unix_profile = UnixPathOf(profile_);
  HANDLE child = test_support::StartChild(
      "engine_view_then_wait",
      L"\"" + profile_ + L"\" \"" + report + L"\" \"" + base::Utf8ToWide(unix_profile) + L"\"");
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !test_support::ReadFileBytes(report).empty(); }, 60000));
  EXPECT_GT(LiveProcessesMentioning(unix_profile), 0);
  // The child's Unix process carries its command line, with the report path.
  const std::vector<std::wstring> child_ids =
      LiveProcessIdsMentioning(base::WideToUtf8(report), unix_profile);
  ASSERT_EQ(child_ids.size(), 1u);
  ASSERT_TRUE(KillUnixProcess(child_ids[0]));
  EXPECT_EQ(::WaitForSingleObject(child, 30000), WAIT_OBJECT_0);
  ::CloseHandle(child);
  EXPECT_TRUE(PumpUntil([&] { return LiveProcessesMentioning(unix_profile) == 0; }))
      << LiveProcessesMentioning(unix_profile) << " Chromium processes outlived the killed process";
}

}  // namespace
