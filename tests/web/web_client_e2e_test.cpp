// The whole client stack end to end: a skinned window whose web view control
// hosts the engine stand-in, a browser logic object with a command handler,
// and real pages from a loopback server calling back into the client.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/game_config.h"
#include "base/string_util.h"
#include "tests/app/config_test_support.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"
#include "tests/web/client_window.h"
#include "web/multi_tab_webview.h"

namespace {

using test_support::HttpTestServer;
using web_client::WindowsPath;

constexpr unsigned kLongWait = 30000;

ZovWebView::WebViewLibrary& Library() {
  static ZovWebView::WebViewLibrary* library = [] {
    auto* lib = new ZovWebView::WebViewLibrary();
    const std::wstring dir = test_support::MakeTempDir(L"wvclient");
    test_support::WriteFileBytes(dir + L"\\WebView.dll", test_support::ReadFileBytes(WindowsPath(NQ_WEBVIEW_DLL)));
    lib->Load(dir);
    return lib;
  }();
  return *library;
}

bool PumpUntil(const std::function<bool()>& done, unsigned timeout_ms = kLongWait) {
  return test_support::PumpUntil(done, timeout_ms);
}

// The game's page: one synchronous and one asynchronous call as it loads,
// notifications counted, and functions the test calls to drive it.
const char kGamePage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#2080ff">
<a id="blank" href="/elsewhere.html" target="_blank">elsewhere</a>
<script>
var asyncReplies = {};
var notes = 0;
function OnAsyncInvokeJS(key, reply) { asyncReplies[key] = reply; }
function OnInvokeJS(text) { ++notes; }
var syncReply = InvokeCpp('echo', '\u4e2d');
AsyncInvokeCpp('k1', 'later');
document.title = 'sync:' + syncReply;
function State() {
  return JSON.stringify({ sync: syncReply, async: asyncReplies, notes: notes, title: document.title });
}
function OpenBlank() { document.getElementById('blank').click(); return 'ok'; }
function Stress(i) { return InvokeCpp('stress', i); }
</script></body></html>)";

// A page of another host: it tries both calls when asked.
const char kForeignPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
var asyncReplies = {};
function OnAsyncInvokeJS(key, reply) { asyncReplies[key] = reply; }
function Try() {
  var reply = InvokeCpp('echo', 'foreign');
  AsyncInvokeCpp('kf', 'foreign');
  return typeof reply + ':' + reply;
}
</script></body></html>)";

class WebClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_test::LogCapture::Get().ok());
    ASSERT_TRUE(Library().loaded());
    web_client::UseEngine(Library());

    ASSERT_TRUE(server_.Start());
    server_.Serve("/page.html", {200, kGamePage, "text/html; charset=utf-8"});
    server_.Serve("/foreign.html", {200, kForeignPage, "text/html; charset=utf-8"});
    server_.Serve("/elsewhere.html", {200, "<p>elsewhere</p>", "text/html"});

    auto config = std::make_shared<GameConfig>();
    config->cef_cache_dir = test_support::MakeTempDir(L"wvclientcache") + L"\\Game\\cef_cache";
    config->login_url = GameUrl("/page.html");
    browser_ = std::make_shared<web_client::PageBrowser>();
    browser_->SetGameConfig(config);
    browser_->SetCommandHandler([this](const wchar_t** args, int count, std::wstring& reply) {
      Handle(args, count, reply);
    });
    browser_->SetPoster([this](std::function<void()>) {
      // The open itself would start the system's browser: only counted.
      std::lock_guard<std::mutex> guard(lock_);
      ++posted_;
      return true;
    });

    window_ = std::make_unique<web_client::ClientWindow>(
        browser_, WindowsPath(std::string(NQ_TEST_DATA_DIR) + "/client"));
    window_->SetUseShadow(false);
    hwnd_ = window_->Create(nullptr, L"client", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    ASSERT_NE(hwnd_, nullptr);
    ASSERT_NE(window_->control, nullptr);
    ::SetWindowPos(hwnd_, HWND_TOP, 60, 60, 0, 0, SWP_NOSIZE);
    window_->ShowWindow(true, true);
    config_test::LogCapture::Get().TakeNew();
  }

  void TearDown() override {
    if (browser_) browser_->Uninit();
    if (hwnd_ && ::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    window_.reset();
    server_.Stop();
    SkinUIMultiTabWebView::GetInstance()->SetEngine({});
  }

  std::wstring GameUrl(const char* path) const { return server_.BaseUrl() + base::Utf8ToWide(path); }
  // The same server under a host name the game does not own.
  std::wstring ForeignUrl(const char* path) const {
    return L"http://localhost:" + std::to_wstring(server_.port()) + base::Utf8ToWide(path);
  }

  // The test's command layer: "echo" answers at once, "stress" moves the
  // window about and notifies the page before answering.
  void Handle(const wchar_t** args, int count, std::wstring& reply) {
    std::wstring call;
    for (int i = 0; i < count; ++i) call += (i ? L"|" : L"") + std::wstring(args[i] ? args[i] : L"");
    {
      std::lock_guard<std::mutex> guard(lock_);
      calls_.push_back(call);
    }
    const std::wstring command = count > 0 && args[0] ? args[0] : L"";
    if (command == L"stress" && count == 2) {
      const int i = _wtoi(args[1]);
      // Hiding a top-level window from this thread stalls about 2 s under
      // Wine on Xvfb (it waits for the window's withdrawal), so only every
      // 20th round hides it; every round shows and moves it.
      if (i % 20 == 0) ::ShowWindow(hwnd_, SW_HIDE);
      ::ShowWindow(hwnd_, SW_SHOWNA);
      ::SetWindowPos(hwnd_, nullptr, 60 + i % 7, 60 + i % 5, 480 + (i % 2) * 16, 360, SWP_NOZORDER | SWP_NOACTIVATE);
      browser_->NotifyPage(L"n" + std::wstring(args[1]));
      reply = L"done" + std::wstring(args[1]);
    } else if (count == 1) {
      reply = L"async:" + command;  // the pool hands over the request alone
    } else {
      reply = L"reply:" + call;
    }
  }

  // Calls a page function through the client's own bridge and waits for its
  // result; empty when none came.
  std::wstring CallPage(const wchar_t* name, std::vector<std::wstring> args = {}) {
    struct Result {
      std::mutex lock;
      bool done = false;
      std::wstring text;
    };
    auto result = std::make_shared<Result>();
    std::vector<const wchar_t*> raw;
    for (const auto& a : args) raw.push_back(a.c_str());
    const bool sent = browser_->js_bridge().ExecScript(name, raw.data(), static_cast<int>(raw.size()),
                                                       [result](const wchar_t* text) {
                                                         std::lock_guard<std::mutex> guard(result->lock);
                                                         result->text = text ? text : L"";
                                                         result->done = true;
                                                       });
    EXPECT_TRUE(sent) << base::WideToUtf8(name);
    if (!sent) return std::wstring();
    EXPECT_TRUE(PumpUntil([&] {
      std::lock_guard<std::mutex> guard(result->lock);
      return result->done;
    })) << "no result from " << base::WideToUtf8(name);
    std::lock_guard<std::mutex> guard(result->lock);
    return result->text;
  }
  std::string State() { return base::WideToUtf8(CallPage(L"State")); }

  // Loads |url| and waits until its script has run and the client knows
  // its address.
  void Open(const std::wstring& url) {
    const int before = browser_->documents_ready;
    browser_->LoadUrl(url);
    ASSERT_TRUE(PumpUntil([&] {
      return browser_->documents_ready > before && browser_->cpp_bridge().GetPageUrl() == url;
    })) << base::WideToUtf8(browser_->cpp_bridge().GetPageUrl());
  }

  std::vector<std::wstring> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  int Posted() {
    std::lock_guard<std::mutex> guard(lock_);
    return posted_;
  }

  HttpTestServer server_;
  std::shared_ptr<web_client::PageBrowser> browser_;
  std::unique_ptr<web_client::ClientWindow> window_;
  HWND hwnd_ = nullptr;
  std::mutex lock_;
  std::vector<std::wstring> calls_;
  int posted_ = 0;
};

// The game's page calls both ways and gets its replies; a new-window link
// reaches the posted open; a page of another host is refused.
TEST_F(WebClientTest, GamePageCallsTheClientAndForeignPagesAreRefused) {
  Open(GameUrl("/page.html"));
  std::string state;
  ASSERT_TRUE(PumpUntil([&] {
    state = State();
    return state.find("\"k1\":\"async:later\"") != std::string::npos;
  })) << state;
  EXPECT_NE(state.find("\"sync\":\"reply:echo|\xE4\xB8\xAD\""), std::string::npos) << state;
  EXPECT_NE(state.find("\"title\":\"sync:reply:echo|\xE4\xB8\xAD\""), std::string::npos) << state;
  EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"echo|\u4e2d", L"later"}));

  // A target="_blank" link: the window stays on its page, the open is posted.
  EXPECT_EQ(CallPage(L"OpenBlank"), L"ok");
  std::string log;
  EXPECT_TRUE(PumpUntil([&] {
    log += config_test::LogCapture::Get().TakeNew();
    return Posted() == 1;
  }));
  EXPECT_NE(log.find("open url ShellExecuteW" + base::WideToUtf8(GameUrl("/elsewhere.html"))), std::string::npos)
      << log;
  EXPECT_EQ(browser_->cpp_bridge().GetPageUrl(), GameUrl("/page.html"));

  // The same server under another name: no handler runs, nothing answers,
  // and each refusal is recorded with the host.
  Open(ForeignUrl("/foreign.html"));
  log.clear();
  EXPECT_EQ(CallPage(L"Try"), L"undefined:undefined");
  EXPECT_TRUE(PumpUntil([&] {
    log += config_test::LogCapture::Get().TakeNew();
    return log.find("refused AsyncInvokeCpp from host localhost") != std::string::npos;
  })) << log;
  EXPECT_NE(log.find("refused InvokeCpp from host localhost"), std::string::npos) << log;
  EXPECT_EQ(Calls().size(), 2u) << "a foreign page reached the command handler";

  // Back on the game's page the calls work again.
  Open(GameUrl("/page.html"));
  EXPECT_TRUE(PumpUntil([&] { return State().find("\"k1\":\"async:later\"") != std::string::npos; }));
}

// A synchronous page call whose handler shows, hides and moves the window
// (the control lays out the engine's window in turn) and calls the page
// while the page still waits: every one completes.
TEST_F(WebClientTest, SynchronousCallsThatDriveTheWindowComplete) {
  Open(GameUrl("/page.html"));
  constexpr int kRounds = 200;
  for (int i = 0; i < kRounds; ++i) {
    const std::wstring n = std::to_wstring(i);
    ASSERT_EQ(CallPage(L"Stress", {n}), L"done" + n) << "round " << i;
  }
  EXPECT_TRUE(::IsWindowVisible(hwnd_));
  std::string state;
  EXPECT_TRUE(PumpUntil([&] {
    state = State();
    return state.find("\"notes\":" + std::to_string(kRounds) + ",") != std::string::npos;
  })) << state;
}

}  // namespace
