// The main window and its web window on real windows, with the recording
// engine standing in for the browser: placement over the login frame and the
// play page, the page switches, hit tests, the messages other processes
// send, posted tasks, the tray icon, and every way of closing (the exit
// question, the page's close check, the outside login pages, the tray
// popup).
// The test server's socket header must come before any <windows.h>.
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "app/app_names.h"
#include "app/game_config.h"
#include "app/main_control.h"
#include "base/string_util.h"
#include "skinui/ui_container.h"
#include "skinui/ui_gif.h"
#include "skinui/ui_manager.h"
#include "tests/app/config_test_support.h"
#include "tests/skinui/window_test_util.h"
#include "tests/support/test_support.h"
#include "tests/utils/fixture_path.h"
#include "tests/web/recording_webview.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pop_tray.h"
#include "ui/web_window.h"
#include "utils/utils.h"
#include "web/multi_tab_webview.h"
#include "web/webview_library.h"
#include "web/webview_ui.h"

namespace {

using SkinUI::CControlUI;
using SkinUI::CUIManager;
using webview_test::RecordingEngine;
using webview_test::RecordingView;

constexpr unsigned kWait = 20000;
constexpr wchar_t kGameName[] = L"维尔莫拉";
constexpr wchar_t kLoginUrl[] = L"http://127.0.0.1:9/login?channel=c";

// Like test_support::PumpUntil, but counts the WM_QUIT messages it takes
// off the queue (the windows post one each when destroyed).
bool Pump(const std::function<bool()>& done, int* quits = nullptr, unsigned timeout_ms = kWait) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        if (quits) ++*quits;
        continue;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (::GetTickCount() - start > timeout_ms) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Sees the end of a window's move or size loop (WM_EXITSIZEMOVE, sent once
// the window has its final place) on this thread.
class MoveEndWatch {
 public:
  explicit MoveEndWatch(HWND hwnd) {
    window_ = hwnd;
    seen_ = false;
    hook_ = ::SetWindowsHookExW(WH_CALLWNDPROCRET, Hook, nullptr, ::GetCurrentThreadId());
  }
  ~MoveEndWatch() {
    if (hook_) ::UnhookWindowsHookEx(hook_);
  }
  MoveEndWatch(const MoveEndWatch&) = delete;
  MoveEndWatch& operator=(const MoveEndWatch&) = delete;
  bool seen() const { return seen_; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam) {
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
    if (code == HC_ACTION && call->hwnd == window_ && call->message == WM_EXITSIZEMOVE) seen_ = true;
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
  }
  // A hook procedure has no context of its own; one watch at a time.
  static inline HWND window_ = nullptr;
  static inline std::atomic<bool> seen_{false};
  HHOOK hook_ = nullptr;
};

RECT WindowRect(HWND hwnd) {
  RECT rc = {};
  ::GetWindowRect(hwnd, &rc);
  return rc;
}

std::string Text(const RECT& rc) {
  return std::to_string(rc.left) + "," + std::to_string(rc.top) + " " + std::to_string(rc.right - rc.left) + "x" +
         std::to_string(rc.bottom - rc.top);
}

// Where the web window should be: |x|,|y| from the frame's corner, |w|×|h|.
bool WebAt(HWND main, HWND web, int x, int y, int w, int h) {
  RECT m = WindowRect(main), r = WindowRect(web);
  return r.left - m.left == x && r.top - m.top == y && r.right - r.left == w && r.bottom - r.top == h;
}

bool TrayIconExists(HWND hwnd, UINT id) {
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof(data);
  data.hWnd = hwnd;
  data.uID = id;
  data.uFlags = NIF_TIP;
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Runs |answer| on the exit question once it has painted; it returns true
// when done with the box. A thread timer: the box runs its own modal loop.
std::function<bool(CMessageBox*)> g_answer;
std::wstring g_box_class;
void CALLBACK AnswerTick(HWND, UINT, UINT_PTR id, DWORD) {
  HWND hwnd = ::FindWindowW(g_box_class.c_str(), L"提示");
  auto* box = hwnd ? dynamic_cast<CMessageBox*>(SkinUI::CWindowWnd::FromHandle(hwnd)) : nullptr;
  if (!box || !box->GetManager().GetFocus()) return;
  if (g_answer && g_answer(box)) {
    ::KillTimer(nullptr, id);
    g_answer = nullptr;
  }
}

bool PressBoxButton(CMessageBox* box, const wchar_t* name) {
  RECT r = box->GetManager().FindControl(name)->GetPos();
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  ::PostMessageW(box->GetHWND(), WM_MOUSEMOVE, 0, at);
  ::PostMessageW(box->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageW(box->GetHWND(), WM_LBUTTONUP, 0, at);
  return true;
}

// The game as installed for the windows: the skin archive under its
// installed name in |install_dir|, the loading animation where the web
// window looks for it, and the main control's configuration.
bool PrepareGame(const std::wstring& family, const std::wstring& install_dir) {
  const std::string skin = test_support::ReadFileBytes(test_fixtures::WindowsPath(NQ_SKIN_ARCHIVE_DIR "/ui.ui"));
  const std::wstring gif = WebWindow::LoadingAnimationPath();
  utils::CreateDirectoryTree(utils::GetDirOfPath(gif));
  if (skin.empty() || !test_support::WriteFileBytes(install_dir + L"\\kzr.ui", skin) ||
      !test_support::WriteFileBytes(gif, test_support::ReadFileBytes(test_fixtures::WindowsPath(NQ_PROGRESS_GIF)))) {
    return false;
  }
  std::shared_ptr<GameConfig> config = MainControl::GetInstance()->config();
  *config = GameConfig();
  config->game_id = L"kzr";
  config->game_name = kGameName;
  config->install_dir = install_dir;
  config->game_key = L"SOFTWARE\\" + family + L"\\kzr";
  config->cef_cache_dir = install_dir + L"\\cef_cache";
  config->login_url = kLoginUrl;
  config->charge_url_format = L"http://127.0.0.1:9/charge";
  config->site_url_format = L"http://127.0.0.1:9/site";
  config->index_page_url = L"http://127.0.0.1:9/index";
  config->kefu_page_url = L"http://127.0.0.1:9/kefu";
  config->tray_icon_tip = L"维尔莫拉 tray";
  config->pattern_str = L"/play.html";
  return true;
}

// The engine stand-in, loaded once per process from a copy beside nothing
// else; null when it cannot be loaded.
ZovWebView::WebViewLibrary* EngineLibrary() {
  static ZovWebView::WebViewLibrary* library = [] {
    auto* lib = new ZovWebView::WebViewLibrary();
    const std::wstring dir = test_support::MakeTempDir(L"mainwv");
    test_support::WriteFileBytes(dir + L"\\WebView.dll",
                                 test_support::ReadFileBytes(test_fixtures::WindowsPath(NQ_WEBVIEW_DLL)));
    lib->Load(dir);
    return lib;
  }();
  return library->loaded() ? library : nullptr;
}

void UseEngineLibrary() {
  SkinUIMultiTabWebView::Engine entry;
  entry.get_factory = [] { return EngineLibrary()->GetFactory(); };
  entry.to_ex = [](ZovWebView::IWebView* view) { return EngineLibrary()->ToWebViewEx(view); };
  entry.create_multi_tab = [] { return EngineLibrary()->CreateMultiTabWebView(); };
  SkinUIMultiTabWebView::GetInstance()->SetEngine(std::move(entry));
}

// What the display shows at a screen point (the page's window may be
// there in the window list and still be covered on the screen).
COLORREF ScreenPixel(int x, int y) {
  HDC dc = ::GetDC(nullptr);
  const COLORREF c = ::GetPixel(dc, x, y);
  ::ReleaseDC(nullptr, dc);
  return c;
}

bool Near(COLORREF c, COLORREF want) {
  return std::abs(GetRValue(c) - GetRValue(want)) < 40 && std::abs(GetGValue(c) - GetGValue(want)) < 40 &&
         std::abs(GetBValue(c) - GetBValue(want)) < 40;
}

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_test::LogCapture::Get().ok());
    family_ = base::StrPrintf(L"NqWin%lu", ::GetCurrentProcessId());
    AppNames::GetInstance()->Init(family_, L"kzr");
    g_box_class = AppNames::GetInstance()->message_box_class();
    CUIManager::ResetResources();

    install_dir_ = test_support::MakeTempDir(L"mainwnd");
    ASSERT_TRUE(PrepareGame(family_, install_dir_));
    config_ = control()->config();
    control()->set_page_status(0);
    control()->set_web_ready(0);
    control()->set_pop_tray(nullptr);

    SkinUIMultiTabWebView::GetInstance()->SetEngine(RecordingEntry());
    NewLog();
  }

  void TearDown() override {
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    Pump([] { return true; });
    control()->set_pop_tray(nullptr);
    control()->set_page_status(0);
    control()->set_web_ready(0);
    SkinUIMultiTabWebView::GetInstance()->SetEngine({});
    ::RegDeleteTreeW(HKEY_CURRENT_USER, (L"SOFTWARE\\" + family_).c_str());
    CUIManager::ResetResources();
  }

  // The engine's entry points on the recording engine.
  SkinUIMultiTabWebView::Engine RecordingEntry() {
    SkinUIMultiTabWebView::Engine entry;
    entry.get_factory = [this]() -> ZovWebView::IWebViewFactory* { return &engine_.factory; };
    entry.to_ex = [this](ZovWebView::IWebView* view) { return engine_.ToEx(view); };
    entry.create_multi_tab = [this] { return engine_.NewHost(); };
    return entry;
  }
  MainControl* control() { return MainControl::GetInstance(); }
  std::string NewLog() { return config_test::LogCapture::Get().TakeNew(); }

  // Creates the windows and shows them as the client does at start.
  void Open(bool show = true, const std::wstring& url = kLoginUrl) {
    window_ = new MainWindow();
    ASSERT_TRUE(window_->Create(url, L"title"));
    hwnd_ = window_->GetHWND();
    web_ = window_->web_window();
    ASSERT_NE(web_, nullptr);
    web_hwnd_ = web_->GetHWND();
    ASSERT_TRUE(::IsWindow(web_hwnd_));
    if (!show) return;
    ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    web_->ShowWeb(true);
    ASSERT_TRUE(Pump([&] { return WebAt(hwnd_, web_hwnd_, 294, 159, 848, 480) && Laid(); }))
        << Text(WindowRect(hwnd_)) << " / " << Text(WindowRect(web_hwnd_));
  }
  // The first paint has laid out the frame.
  bool Laid() { return !::IsRectEmpty(&Find(L"main_browser_page")->GetPos()); }

  CControlUI* Find(const wchar_t* name) { return window_->GetManager().FindControl(name); }
  CControlUI* FindWeb(const wchar_t* name) { return web_->GetManager().FindControl(name); }
  bool Loading() { return FindWeb(L"progress_gif")->IsVisible() && !FindWeb(L"browser")->IsVisible(); }
  bool PageShown() { return !FindWeb(L"progress_gif")->IsVisible() && FindWeb(L"browser")->IsVisible(); }

  // The engine reports the page's view made (the latest window's);
  // the control navigates.
  RecordingView* ViewCreated() {
    RecordingView* view = engine_.views.empty() ? nullptr : engine_.views.back().get();
    EXPECT_NE(view, nullptr);
    if (view) view->listener->OnViewCreated(view);
    return view;
  }
  void UrlChanged(const wchar_t* url) { engine_.View(1)->listener->OnUrlChanged(engine_.View(1), url); }
  LRESULT HitTest(int x, int y) {
    RECT rc = WindowRect(hwnd_);
    return ::SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(rc.left + x, rc.top + y));
  }
  bool Gone() { return !::IsWindow(hwnd_) && !::IsWindow(web_hwnd_); }
  std::vector<std::wstring> Journal(const wchar_t* prefix) {
    std::vector<std::wstring> out;
    for (const std::wstring& e : engine_.journal.Peek()) {
      if (e.find(prefix) != std::wstring::npos) out.push_back(e);
    }
    return out;
  }

  std::wstring family_;
  std::wstring install_dir_;
  std::shared_ptr<GameConfig> config_;
  RecordingEngine engine_;
  MainWindow* window_ = nullptr;
  HWND hwnd_ = nullptr;
  WebWindow* web_ = nullptr;
  HWND web_hwnd_ = nullptr;
};

TEST(WebWindowRules, TimestampAndCloseCheckText) {
  EXPECT_EQ(WebWindow::AddTimestamp(L"http://g/login", 17), L"http://g/login?timestamp=17");
  EXPECT_EQ(WebWindow::AddTimestamp(L"http://g/login?a=1", 17), L"http://g/login?a=1&timestamp=17");
  EXPECT_EQ(WebWindow::CloseCheckText(L"-1", 1700000000), L"{\"cmd\":\"CheckStadyPage\",\"t1\":\"-1\",\"t2\":1700000000}");
  EXPECT_EQ(WebWindow::CloseCheckText(L"旗\"x", 5), L"{\"cmd\":\"CheckStadyPage\",\"t1\":\"旗\\\"x\",\"t2\":5}");
  const std::wstring long_tip(200, L'a');
  EXPECT_EQ(MainWindow::TrayTip(long_tip), std::wstring(127, L'a'));
  // A pair cut in half would leave a broken character at the end.
  const std::wstring pair_tip = std::wstring(126, L'a') + L"\U0001F600" + L"b";
  EXPECT_EQ(MainWindow::TrayTip(pair_tip), std::wstring(126, L'a'));
  EXPECT_EQ(MainWindow::TrayTip(L"short"), L"short");
}

// The tray icon waits for the windows' first paint, off the start's way to
// the first picture, and still comes when the window starts hidden.
TEST_F(MainWindowTest, TrayIconFollowsTheFirstPaint) {
  for (bool show : {true, false}) {
    SCOPED_TRACE(show ? "shown" : "hidden");
    window_ = new MainWindow();
    ASSERT_TRUE(window_->Create(kLoginUrl, L"title"));
    hwnd_ = window_->GetHWND();
    EXPECT_FALSE(window_->IsTrayIconAdded());
    if (show) {
      // What the first paint (its "windowinit") saw of the icon.
      struct FirstPaint : SkinUI::INotifyUI {
        MainWindow* window;
        int seen = -1;
        void Notify(SkinUI::TUINotify& msg) override {
          if (msg.type == L"windowinit" && seen < 0) seen = window->IsTrayIconAdded();
        }
      } first_paint;
      first_paint.window = window_;
      window_->GetManager().AddNotifier(&first_paint);
      ::ShowWindow(hwnd_, SW_SHOWNORMAL);
      ASSERT_TRUE(Pump([&] { return window_->IsTrayIconAdded(); }));
      window_->GetManager().RemoveNotifier(&first_paint);
      EXPECT_EQ(first_paint.seen, 0) << "the icon came before the frame's first paint";
    } else {
      ASSERT_TRUE(Pump([&] { return window_->IsTrayIconAdded(); }));
      EXPECT_FALSE(::IsWindowVisible(hwnd_));
    }
    EXPECT_TRUE(TrayIconExists(hwnd_, MainWindow::kTrayIconId));
    window_->SetCloseRequested(true);
    window_->FinishClose();
    int quits = 0;
    ASSERT_TRUE(Pump([&] { return !::IsWindow(hwnd_); }, &quits));
    EXPECT_FALSE(TrayIconExists(hwnd_, MainWindow::kTrayIconId));
  }
}

// The engine library's check and load run on a thread of their own from the
// client's start: the windows are drawn without waiting for them, and the
// first page is loaded once they end.
TEST_F(MainWindowTest, WindowsAreDrawnBeforeTheEngineIsReadyAndThePageFollows) {
  std::function<void()> when_ready;
  int asked = 0;
  SkinUIMultiTabWebView::Engine entry = RecordingEntry();
  entry.is_ready = [&](std::function<void()> then) {
    ++asked;
    when_ready = std::move(then);
    return false;
  };
  SkinUIMultiTabWebView::GetInstance()->SetEngine(std::move(entry));

  Open();  // waits for the frame's first paint
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Loading());
  EXPECT_EQ(engine_.View(1), nullptr) << "the view was made before the engine was ready";
  EXPECT_NE(NewLog().find("OnCreate:LoadUrl"), std::string::npos);
  ASSERT_TRUE(when_ready);

  std::thread([&] { when_ready(); }).join();  // the loading thread's report
  ASSERT_TRUE(Pump([&] { return engine_.View(1) != nullptr; }));
  RecordingView* view = ViewCreated();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Journal(L"Navigate"), (std::vector<std::wstring>{L"v1: Navigate " + web_->first_url() + L" []"}));
  // A second report changes nothing.
  when_ready();
  Pump([] { return true; });
  EXPECT_EQ(engine_.View(2), nullptr);
  EXPECT_EQ(Journal(L"Navigate").size(), 1u);
}

TEST_F(MainWindowTest, EmptyLoginUrlMakesNoWindows) {
  auto* window = new MainWindow();
  EXPECT_FALSE(window->Create(L"", L"title"));
  EXPECT_EQ(window->GetHWND(), nullptr);
  EXPECT_EQ(window->web_window()->GetHWND(), nullptr);
  EXPECT_EQ(::FindWindowW(kGameName, nullptr), nullptr);
  EXPECT_FALSE(window->PostTask([] {})) << "no window: the task is dropped";
  delete window;
}

// The login frame: names, owner, first address, loading picture, buttons
// without an address, the tray icon, the hit test, and the picture hidden
// by the address change rather than by the document.
TEST_F(MainWindowTest, LoginFrameHoldsThePageAndDragsExceptItsButtons) {
  config_->charge_url_format.clear();
  config_->site_url_format.clear();
  config_->kefu_page_url.clear();
  Open();
  EXPECT_EQ(::FindWindowW(kGameName, kGameName), hwnd_);
  EXPECT_EQ(::FindWindowW(kGameName, (family_ + L":WebWnd").c_str()), web_hwnd_);
  EXPECT_EQ(::GetWindow(web_hwnd_, GW_OWNER), hwnd_);
  const std::string log = NewLog();
  for (const char* record : {"charge url is empty, hide charge btn", "site url is empty, hide site btn",
                             "kefu url is empty, hide kefu btn", "OnCreate:LoadUrl"}) {
    EXPECT_NE(log.find(record), std::string::npos) << record;
  }
  // Only "shouye" is left in the bar, narrower by three widths and paddings.
  EXPECT_FALSE(Find(L"charge")->IsOwnVisible());
  EXPECT_FALSE(Find(L"site")->IsOwnVisible());
  EXPECT_FALSE(Find(L"kefu")->IsOwnVisible());
  EXPECT_TRUE(Find(L"shouye")->IsOwnVisible());
  EXPECT_EQ(Find(L"top_right")->GetFixedWidth(), 392 - (60 + 10) - (60 + 8) - (60 + 8));

  // The first address carries the timestamp; the page loads behind the
  // animation, which plays from the shared Utils folder.
  EXPECT_TRUE(std::regex_match(base::WideToUtf8(web_->first_url()),
                               std::regex("http://127\\.0\\.0\\.1:9/login\\?channel=c&timestamp=\\d{10}")));
  EXPECT_TRUE(Loading());
  // The animation is decoded after the first paint.
  EXPECT_TRUE(Pump([&] { return static_cast<SkinUI::CGifUI*>(FindWeb(L"progress_gif"))->IsPlaying(); }));
  RecordingView* view = ViewCreated();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Journal(L"Navigate"), (std::vector<std::wstring>{L"v1: Navigate " + web_->first_url() + L" []"}));

  // The icon follows the first paint.
  EXPECT_TRUE(Pump([&] { return window_->IsTrayIconAdded(); }));
  EXPECT_TRUE(TrayIconExists(hwnd_, MainWindow::kTrayIconId));

  // The whole frame drags the window except its own two buttons; the play
  // page's buttons of the same names are hidden and count for nothing.
  auto* frame = static_cast<SkinUI::IContainerUI*>(Find(L"main_wnd")->GetInterface(L"IContainer"));
  ASSERT_NE(frame, nullptr);
  int buttons = 0;
  for (int i = 0; i < frame->GetCount(); ++i) {
    CControlUI* button = frame->GetItemAt(i);
    if (button->GetName() != L"min" && button->GetName() != L"close") continue;
    ++buttons;
    const RECT r = button->GetPos();
    EXPECT_EQ(HitTest((r.left + r.right) / 2, (r.top + r.bottom) / 2), HTCLIENT) << base::WideToUtf8(button->GetName());
  }
  EXPECT_EQ(buttons, 2);
  EXPECT_EQ(HitTest(700, 16), HTCAPTION);
  EXPECT_EQ(HitTest(100, 500), HTCAPTION);
  EXPECT_EQ(HitTest(1300, 790), HTCAPTION);

  // Document ready leaves the picture on the login frame; the address change
  // takes it away and clears page ready.
  web_->SetPageReady(true);
  NewLog();
  view->listener->OnDocumentReady(view);
  EXPECT_TRUE(Loading());
  UrlChanged(L"http://127.0.0.1:9/login2");
  EXPECT_TRUE(PageShown());
  EXPECT_FALSE(static_cast<SkinUI::CGifUI*>(FindWeb(L"progress_gif"))->IsPlaying());
  EXPECT_FALSE(web_->IsPageReady());
  EXPECT_EQ(control()->page_status(), 0);
  const std::string changed = NewLog();
  EXPECT_NE(changed.find("OnDocumentReady"), std::string::npos) << changed;
  EXPECT_NE(changed.find("WebWindow::OnUrlChanged http://127.0.0.1:9/login2"), std::string::npos) << changed;
  EXPECT_NE(changed.find("MainWindow::SwitchPageStatus 0"), std::string::npos) << changed;
  EXPECT_EQ(changed.find("MainControl::IsPlayUrl TRUE"), std::string::npos) << changed;
}

// "opengame=1" opens the play page: maximised, the page below the title bar,
// the start time written; the title bar's hit test and double click; back to
// the login frame at its initial size, centred.
TEST_F(MainWindowTest, PlayPageAndBackToTheLoginFrame) {
  Open();
  EXPECT_EQ(Find(L"top_right")->GetFixedWidth(), 392);
  EXPECT_TRUE(Find(L"charge")->IsOwnVisible());
  ViewCreated();
  const RECT login_rect = WindowRect(hwnd_);
  NewLog();
  UrlChanged(L"http://127.0.0.1:9/login?opengame=1");
  EXPECT_EQ(control()->page_status(), 1);
  EXPECT_TRUE(::IsZoomed(hwnd_));
  EXPECT_TRUE(Find(L"play_wnd")->IsVisible());
  EXPECT_FALSE(Find(L"main_wnd")->IsVisible());
  EXPECT_TRUE(Find(L"restore")->IsVisible());
  EXPECT_FALSE(Find(L"max")->IsVisible());
  EXPECT_TRUE(PageShown()) << "the address change hides the picture";
  const std::string log = NewLog();
  EXPECT_NE(log.find("MainControl::IsPlayUrl TRUE"), std::string::npos) << log;
  EXPECT_NE(log.find("MainWindow::SwitchPageStatus 1"), std::string::npos) << log;
  const std::wstring last_run = utils::ReadRegText(HKEY_CURRENT_USER, config_->game_key, L"LastRunTime");
  EXPECT_TRUE(std::regex_match(base::WideToUtf8(last_run), std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
      << base::WideToUtf8(last_run);

  RECT work = {};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int w = work.right - work.left, h = work.bottom - work.top;
  ASSERT_TRUE(Pump([&] {
    return WebAt(hwnd_, web_hwnd_, 3, 32, w - 6, h - 36) && Find(L"charge")->GetPos().right > 0;
  })) << Text(WindowRect(hwnd_)) << " / " << Text(WindowRect(web_hwnd_));
  EXPECT_EQ(Text(WindowRect(hwnd_)), Text(work));

  // On the play page the document, not the address, ends the animation.
  window_->SwitchPageStatus(1);
  EXPECT_TRUE(Loading());
  engine_.View(1)->listener->OnDocumentReady(engine_.View(1));
  EXPECT_TRUE(PageShown());

  // Title bar: buttons click, the rest drags; maximised, no sizing edges.
  const RECT charge = Find(L"charge")->GetPos();
  EXPECT_EQ(HitTest((charge.left + charge.right) / 2, 12), HTCLIENT);
  EXPECT_EQ(HitTest(600, 16), HTCAPTION);
  EXPECT_EQ(HitTest(600, 200), HTCLIENT);
  EXPECT_EQ(HitTest(1, 200), HTCLIENT);

  // A double click on the title bar restores, and the edges size the window.
  ::SendMessageW(hwnd_, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  ASSERT_TRUE(Pump([&] { return !::IsZoomed(hwnd_); }));
  EXPECT_TRUE(Find(L"max")->IsVisible());
  EXPECT_EQ(HitTest(1, 200), HTLEFT);
  ::SendMessageW(hwnd_, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  ASSERT_TRUE(Pump([&] { return ::IsZoomed(hwnd_) != FALSE; }));

  // The title bar's buttons, by "click" or "link" in any letter case.
  window_->GetManager().SendNotify(Find(L"restore"), L"Click");
  ASSERT_TRUE(Pump([&] { return !::IsZoomed(hwnd_); }));
  window_->GetManager().SendNotify(Find(L"max"), L"LINK");
  ASSERT_TRUE(Pump([&] { return ::IsZoomed(hwnd_) != FALSE; }));
  window_->GetManager().SendNotify(Find(L"min"), L"click");
  ASSERT_TRUE(Pump([&] { return ::IsIconic(hwnd_) != FALSE; }));
  ::ShowWindow(hwnd_, SW_RESTORE);
  ASSERT_TRUE(Pump([&] { return ::IsZoomed(hwnd_) != FALSE; }));

  window_->SwitchPageStatus(std::wstring(L"main"));
  EXPECT_EQ(control()->page_status(), 0);
  EXPECT_FALSE(::IsZoomed(hwnd_));
  EXPECT_TRUE(Find(L"main_wnd")->IsVisible());
  EXPECT_FALSE(Find(L"play_wnd")->IsVisible());
  EXPECT_EQ(window_->GetManager().GetCaptionRect().bottom, 711);
  ASSERT_TRUE(Pump([&] { return WebAt(hwnd_, web_hwnd_, 294, 159, 848, 480); }))
      << Text(WindowRect(hwnd_)) << " / " << Text(WindowRect(web_hwnd_));
  EXPECT_EQ(Text(WindowRect(hwnd_)), Text(login_rect)) << "initial size, centred";

  // Double clicks do nothing on the login frame.
  ::SendMessageW(hwnd_, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  Pump([] { return true; });
  EXPECT_FALSE(::IsZoomed(hwnd_));
}

// Messages from another process and other threads, posted tasks, and the
// tray icon's clicks.
TEST_F(MainWindowTest, MessagesTasksAndTrayClicks) {
  Open();
  ViewCreated();
  // Another process asks for the play page.
  HANDLE child = test_support::StartChild(
      "send_message", std::to_wstring(reinterpret_cast<uintptr_t>(hwnd_)) + L" " +
                          std::to_wstring(MainWindow::kSwitchToPlayMessage));
  ASSERT_NE(child, nullptr);
  DWORD child_code = 1;
  EXPECT_TRUE(Pump([&] { return ::WaitForSingleObject(child, 0) == WAIT_OBJECT_0; }, nullptr, 60000));
  ::GetExitCodeProcess(child, &child_code);
  ::CloseHandle(child);
  EXPECT_EQ(child_code, 0u);
  EXPECT_EQ(control()->page_status(), 1);
  EXPECT_TRUE(::IsZoomed(hwnd_));

  // A task from another thread runs on the window's thread; page commands
  // switching pages from the engine's thread are handed over the same way.
  const DWORD ui_thread = ::GetCurrentThreadId();
  std::atomic<DWORD> ran_on{0};
  std::thread([&] {
    EXPECT_TRUE(window_->PostTask([&] { ran_on = ::GetCurrentThreadId(); }));
    window_->SwitchPageStatus(std::wstring(L"main"));
  }).join();
  ASSERT_TRUE(Pump([&] { return ran_on != 0 && control()->page_status() == 0 && !::IsZoomed(hwnd_); }));
  EXPECT_EQ(ran_on, ui_thread);
  // A stray task message from another process is not taken for a task.
  EXPECT_EQ(::SendMessageW(hwnd_, MainWindow::kPostedTaskMessage, 0x1234, 0), 0);

  // Hidden from the tray button, shown again by the show message: the page
  // comes back with the frame.
  ::ShowWindow(hwnd_, SW_HIDE);
  ASSERT_TRUE(Pump([&] { return !::IsWindowVisible(web_hwnd_); }));
  ::SendMessageW(hwnd_, MainWindow::kShowNormalMessage, 0, 0);
  ASSERT_TRUE(Pump([&] { return ::IsWindowVisible(hwnd_) && ::IsWindowVisible(web_hwnd_); }));

  // Tray clicks: a right click does nothing; two left clicks within 500 ms
  // act once.
  const UINT tray = ::RegisterWindowMessageW(L"s_TrayMessage");
  ::SendMessageW(hwnd_, tray, MainWindow::kTrayIconId, WM_LBUTTONUP);
  const DWORD first = ::GetTickCount();
  ::ShowWindow(hwnd_, SW_MINIMIZE);
  ASSERT_TRUE(Pump([&] { return ::IsIconic(hwnd_) != FALSE; }));
  ::SendMessageW(hwnd_, tray, MainWindow::kTrayIconId, WM_RBUTTONUP);
  if (::GetTickCount() - first < 450) {
    ::SendMessageW(hwnd_, tray, MainWindow::kTrayIconId, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(::IsIconic(hwnd_)) << "a second click within 500 ms";
  }
  ASSERT_TRUE(Pump([&] { return ::GetTickCount() - first > 520; }));
  ::SendMessageW(hwnd_, tray, MainWindow::kTrayIconId, WM_LBUTTONUP);
  ASSERT_TRUE(Pump([&] { return !::IsIconic(hwnd_) && ::IsWindowVisible(hwnd_); }));
}

// The exit question on the play page, answered every way, with
// "exit_when_close_playwnd" 0 and 1.
TEST_F(MainWindowTest, ClosingThePlayPageAsksFirst) {
  struct Case {
    int exit_when_close;
    const wchar_t* press;  // null: Escape
    bool back_to_login;
    bool closed;
  };
  const Case cases[] = {
      {0, L"right_btn", false, false},  // "取消"
      {0, L"closebtn", false, false},
      {0, L"left_btn", true, false},    // "确认": back to the login frame
      {0, nullptr, true, false},        // Escape counts as "确认"
      {1, L"left_btn", false, true},    // "确认": the client ends
  };
  Open();
  ViewCreated();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.exit_when_close) + (c.press ? base::WideToUtf8(c.press) : "Escape"));
    config_->exit_when_close_playwnd = c.exit_when_close;
    window_->SwitchPageStatus(std::wstring(L"play"));
    ASSERT_EQ(control()->page_status(), 1);
    engine_.journal.Take();
    std::wstring question, left;
    g_answer = [&](CMessageBox* box) {
      question = box->GetManager().FindControl(L"content")->GetText();
      left = box->GetManager().FindControl(L"left_btn")->GetText();
      if (c.press) return PressBoxButton(box, c.press);
      ::PostMessageW(box->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
      return true;
    };
    ::SetTimer(nullptr, 0, 20, &AnswerTick);
    int quits = 0;
    ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Pump([&] { return !g_answer && (!c.closed || Gone()); }, &quits));
    EXPECT_EQ(question, L"确定要退出当前正在玩的游戏吗？");
    EXPECT_EQ(left, L"确认");
    if (c.closed) {
      EXPECT_GE(quits, 1);
      EXPECT_FALSE(TrayIconExists(hwnd_, MainWindow::kTrayIconId));
      break;
    }
    EXPECT_EQ(control()->page_status(), c.back_to_login ? 0 : 1);
    EXPECT_EQ(Journal(L"Navigate").size(), c.back_to_login ? 1u : 0u);
    if (c.back_to_login) {
      EXPECT_EQ(Journal(L"Navigate")[0], L"v1: Navigate " + std::wstring(kLoginUrl) + L" []");
    }
    EXPECT_TRUE(::IsWindow(hwnd_));
  }
}

// A close that arrives while the exit question is open (the page's
// "CloseWindow", or WM_CLOSE reaching the web window on the play page) waits
// for the answer, then ends the client once; meanwhile nothing is destroyed
// under the box, and the box stays above the page even when the page is
// raised.
TEST_F(MainWindowTest, ClosesDuringTheExitQuestionWaitForItsAnswer) {
  struct Case {
    const char* name;
    std::function<void()> close;
  };
  const Case cases[] = {
      {"page CloseWindow",
       [this] {
         const wchar_t* args[] = {L"{\"cmd\":\"CloseWindow\",\"data\":{}}"};
         std::wstring reply;
         control()->OnBaseWebEvent(window_, args, 1, reply);
       }},
      {"web window WM_CLOSE", [this] { ::PostMessageW(web_hwnd_, WM_CLOSE, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control()->set_page_status(0);
    Open();
    ViewCreated();
    config_->exit_when_close_playwnd = 0;
    window_->SwitchPageStatus(std::wstring(L"play"));
    int stage = 0;
    bool alive_under_box = false;
    bool box_above_page = false;
    g_answer = [&](CMessageBox* box) {
      if (stage++ == 0) {
        c.close();
        // What a page's open-game command does while the box is open.
        window_->RaiseWebWindow();
        return false;
      }
      alive_under_box = ::IsWindow(hwnd_) && ::IsWindow(web_hwnd_);
      for (HWND below = ::GetWindow(box->GetHWND(), GW_HWNDNEXT); below; below = ::GetWindow(below, GW_HWNDNEXT)) {
        if (below == web_hwnd_) box_above_page = true;
      }
      return PressBoxButton(box, L"right_btn");  // "取消": the close still follows
    };
    ::SetTimer(nullptr, 0, 20, &AnswerTick);
    int quits = 0;
    ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Pump([&] { return !g_answer && Gone(); }, &quits)) << "stage " << stage;
    EXPECT_TRUE(alive_under_box);
    EXPECT_TRUE(box_above_page);
    EXPECT_GE(quits, 1);
    EXPECT_FALSE(TrayIconExists(hwnd_, MainWindow::kTrayIconId));
  }
}

// However the client ends, no icon of it stays in the notification area:
// the tray popup's goes with the main window's.
TEST_F(MainWindowTest, EveryEndRemovesBothTrayIcons) {
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"web window WM_CLOSE on the play page",
       [this] {
         window_->SwitchPageStatus(std::wstring(L"play"));
         ::PostMessageW(web_hwnd_, WM_CLOSE, 0, 0);
       }},
      {"login frame close the page cannot be told of",
       [this] {
         control()->set_web_ready(1);
         web_->SetPageReady(true);
         engine_.views.back()->next_call_id = 0;
         ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    ViewCreated();
    ASSERT_TRUE(Pump([&] { return window_->IsTrayIconAdded(); }));
    PopTray tray([] {});
    ASSERT_TRUE(tray.Create(L"http://127.0.0.1:9/pop"));
    control()->set_pop_tray(&tray);
    ASSERT_TRUE(TrayIconExists(tray.GetHWND(), PopTray::kIconId));
    c.end();
    int quits = 0;
    ASSERT_TRUE(Pump([&] { return Gone(); }, &quits));
    EXPECT_FALSE(TrayIconExists(hwnd_, MainWindow::kTrayIconId));
    EXPECT_FALSE(TrayIconExists(tray.GetHWND(), PopTray::kIconId));
    control()->set_pop_tray(nullptr);
    control()->set_page_status(0);
    control()->set_web_ready(0);
  }
}

// A close behind the tray popup before the first paint's timer has fired:
// the main icon is never added.
TEST_F(MainWindowTest, NoMainIconOnceHidingBehindThePopup) {
  PopTray tray([] {});
  ASSERT_TRUE(tray.Create(L"http://127.0.0.1:9/pop"));
  control()->set_pop_tray(&tray);
  window_ = new MainWindow();
  ASSERT_TRUE(window_->Create(kLoginUrl, L"title"));
  hwnd_ = window_->GetHWND();
  web_hwnd_ = window_->web_window()->GetHWND();
  window_->SetCloseRequested(true);
  window_->FinishClose();
  // A later timer of the test: by its message the icon's timer had its turn.
  bool later = false;
  static bool* later_flag = nullptr;
  later_flag = &later;
  const UINT_PTR id = ::SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR, DWORD) { *later_flag = true; });
  ASSERT_TRUE(Pump([&] { return later; }));
  ::KillTimer(nullptr, id);
  EXPECT_TRUE(::IsWindow(hwnd_));
  EXPECT_FALSE(::IsWindowVisible(hwnd_));
  EXPECT_FALSE(window_->IsTrayIconAdded());
  EXPECT_FALSE(TrayIconExists(hwnd_, MainWindow::kTrayIconId));
  control()->set_pop_tray(nullptr);
}

// The login frame's close: at once while the page is not ready; through the
// page's close check when it is, at once again when the page cannot be told;
// and an outside login page goes back to the first address instead.
TEST_F(MainWindowTest, LoginFrameCloseGoesThroughThePage) {
  Open();
  RecordingView* view = ViewCreated();
  control()->set_web_ready(1);

  // An outside login page: back to the first address, nothing closes.
  for (const wchar_t* outside : {L"https://graph.qq.com/oauth2.0/authorize?client_id=1",
                                 L"https://open.weixin.qq.com/connect/qrconnect?appid=1"}) {
    SCOPED_TRACE(base::WideToUtf8(outside));
    UrlChanged(outside);
    web_->SetPageReady(true);
    engine_.journal.Take();
    NewLog();
    ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Pump([&] { return !Journal(L"Navigate").empty(); }));
    EXPECT_EQ(Journal(L"Navigate")[0], L"v1: Navigate " + web_->first_url() + L" []");
    EXPECT_NE(NewLog().find("OnClose::DoClose"), std::string::npos);
    EXPECT_TRUE(Journal(L"OnInvokeJS").empty());
  }

  // The game's page is asked, and the window stays.
  UrlChanged(L"http://127.0.0.1:9/login2");
  web_->SetPageReady(true);
  engine_.journal.Take();
  ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(Pump([&] { return !Journal(L"OnInvokeJS").empty(); }));
  EXPECT_TRUE(std::regex_match(base::WideToUtf8(Journal(L"OnInvokeJS")[0]),
                               std::regex("v1: CallPageFunction OnInvokeJS \\[\\{\"cmd\":\"CheckStadyPage\","
                                          "\"t1\":\"-1\",\"t2\":\\d{10}\\}\\]")))
      << base::WideToUtf8(Journal(L"OnInvokeJS")[0]);
  const std::string log = NewLog();
  EXPECT_NE(log.find("OnClose::DoClose"), std::string::npos) << log;
  EXPECT_NE(log.find("WebWindow::OnCloseConfirmed: "), std::string::npos) << log;
  EXPECT_TRUE(::IsWindow(hwnd_) && ::IsWindow(web_hwnd_));

  // The engine refuses the call: the client ends at once.
  view->next_call_id = 0;
  int quits = 0;
  ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(Pump([&] { return Gone(); }, &quits));
  EXPECT_GE(quits, 1);
  EXPECT_FALSE(TrayIconExists(hwnd_, MainWindow::kTrayIconId));
}

TEST_F(MainWindowTest, LoginFrameCloseBeforeThePageIsReadyEndsTheClient) {
  Open();
  ViewCreated();
  web_->SetPageReady(true);  // but the main control never heard "WebReady"
  int quits = 0;
  ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(Pump([&] { return Gone(); }, &quits));
  EXPECT_NE(NewLog().find("OnClose::Destroy"), std::string::npos);
  EXPECT_TRUE(Journal(L"OnInvokeJS").empty());
  EXPECT_GE(quits, 1);
}

// Behind a shown tray popup a close only hides the window; the popup's click
// then ends the client.
TEST_F(MainWindowTest, FinishCloseBehindTheTrayPopup) {
  Open();
  window_->FinishClose();  // no close requested: nothing
  EXPECT_TRUE(::IsWindowVisible(hwnd_));
  PopTray tray([this] { window_->FinishClose(); });
  ASSERT_TRUE(tray.Create(L"http://127.0.0.1:9/pop"));
  control()->set_pop_tray(&tray);
  window_->SetCloseRequested(true);
  window_->FinishClose();
  ASSERT_TRUE(Pump([&] { return !::IsWindowVisible(hwnd_) && !::IsWindowVisible(web_hwnd_); }));
  EXPECT_TRUE(::IsWindow(hwnd_));
  EXPECT_FALSE(TrayIconExists(hwnd_, MainWindow::kTrayIconId)) << "only the popup's icon is left";
  int quits = 0;
  ::SendMessageW(tray.GetHWND(), ::RegisterWindowMessageW(L"WM_TRAYICON"), PopTray::kIconId, WM_LBUTTONUP);
  ASSERT_TRUE(Pump([&] { return Gone(); }, &quits));
  EXPECT_GE(quits, 1);
  control()->set_pop_tray(nullptr);
}

// A real drag of the login frame: the setting that shows window contents
// while dragging is off during the drag and back on after it; the page
// follows the frame.
TEST_F(MainWindowTest, CaptionDragSwitchesFullWindowDragOffAndBack) {
  BOOL saved = FALSE;
  ::SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &saved, 0);
  ::SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
  Open();
  const RECT before = WindowRect(hwnd_);
  // On the frame's painted border, clear of the page and the buttons.
  const POINT start = {before.left + 262, before.top + 400};
  ASSERT_EQ(HitTest(262, 400), HTCAPTION);
  window_test::MouseTo(start.x, start.y);
  ASSERT_TRUE(Pump([&] {
    POINT p = window_test::CursorPos();
    return p.x == start.x && p.y == start.y;
  }));

  // The UI thread sits in the system's move loop while the mouse moves.
  MoveEndWatch move_end(hwnd_);
  std::atomic<int> during{-1};
  std::atomic<bool> released{false};
  std::thread mover([&] {
    auto until = [](const std::function<bool()>& done) {
      const DWORD begin = ::GetTickCount();
      while (!done() && ::GetTickCount() - begin < kWait) ::Sleep(5);
    };
    BOOL full = TRUE;
    until([&] {
      ::SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &full, 0);
      return !full;
    });
    during = full ? 1 : 0;
    // Each step once the cursor has taken the one before: on a busy machine
    // input sent faster than it is taken can arrive out of step.
    for (int i = 1; i <= 5; ++i) {
      const POINT p = {start.x + 10 * i, start.y + 7 * i};
      window_test::MouseTo(p.x, p.y);
      until([&] {
        const POINT now = window_test::CursorPos();
        return now.x == p.x && now.y == p.y;
      });
    }
    window_test::MouseButtonAt(start.x + 60, start.y + 42, false);
    released = true;
  });
  window_test::MouseButton(true);
  // The position is compared once the window reports the end of the move.
  const bool ended = Pump([&] { return released && move_end.seen(); });
  mover.join();
  BOOL after = FALSE;
  ::SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &after, 0);
  ::SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, saved, nullptr, 0);
  ASSERT_TRUE(ended) << "the move did not end: " << Text(WindowRect(hwnd_));
  const RECT now = WindowRect(hwnd_);
  EXPECT_TRUE(now.left == before.left + 60 && now.top == before.top + 42) << Text(before) << " -> " << Text(now);
  EXPECT_EQ(during, 0) << "switched off during the drag";
  EXPECT_TRUE(after) << "switched back on afterwards";
  EXPECT_TRUE(Pump([&] { return WebAt(hwnd_, web_hwnd_, 294, 159, 848, 480); }))
      << Text(WindowRect(hwnd_)) << " / " << Text(WindowRect(web_hwnd_));
}

// The real engine stand-in and real pages: the page is painted and seen on
// the screen over the login frame, over the play page after the frame was
// maximised and made opaque, and over the login frame again.
TEST_F(MainWindowTest, RealPagesShowOverTheFrameOnBothPages) {
  ASSERT_NE(EngineLibrary(), nullptr);
  UseEngineLibrary();
  test_support::HttpTestServer server;
  ASSERT_TRUE(server.Start());
  server.Serve("/login.html", {200, "<body style='margin:0;background:#2080ff'></body>", "text/html"});
  server.Serve("/play.html", {200, "<body style='margin:0;background:#ff4000'></body>", "text/html"});
  const std::wstring login = server.BaseUrl() + L"/login.html";
  config_->login_url = login;
  Open(true, login);
  auto page_shows = [&](COLORREF want) {
    RECT r = WindowRect(web_hwnd_);
    return PageShown() && Near(ScreenPixel((r.left + r.right) / 2, (r.top + r.bottom) / 2), want);
  };
  ASSERT_TRUE(Pump([&] { return page_shows(RGB(0x20, 0x80, 0xff)); }, nullptr, 60000))
      << std::hex << ScreenPixel(WindowRect(web_hwnd_).left + 400, WindowRect(web_hwnd_).top + 240);

  web_->LoadUrl(server.BaseUrl() + L"/play.html?opengame=1");
  ASSERT_TRUE(Pump([&] { return control()->page_status() == 1 && page_shows(RGB(0xff, 0x40, 0x00)); }, nullptr, 60000))
      << std::hex << ScreenPixel(WindowRect(web_hwnd_).left + 400, WindowRect(web_hwnd_).top + 240);
  const RECT frame = WindowRect(hwnd_);
  EXPECT_NE(ScreenPixel(frame.left + 600, frame.top + 16), RGB(0, 0, 0)) << "the title bar is drawn";

  window_->SwitchPageStatus(std::wstring(L"main"));
  web_->LoadUrl(login);
  ASSERT_TRUE(Pump([&] { return page_shows(RGB(0x20, 0x80, 0xff)); }, nullptr, 60000))
      << std::hex << ScreenPixel(WindowRect(web_hwnd_).left + 400, WindowRect(web_hwnd_).top + 240);
  EXPECT_TRUE(WebAt(hwnd_, web_hwnd_, 294, 159, 848, 480));
}

// Sends a window message from another process:
// --child=send_message <window handle> <message>.
TEST_CHILD(send_message) {
  if (args.size() < 2) return 2;
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(_wtoi64(args[0].c_str())));
  if (!::IsWindow(hwnd)) return 3;
  ::SendMessageW(hwnd, static_cast<UINT>(_wtoi(args[1].c_str())), 0, 0);
  return 0;
}

// ---- Screenshots with the engine stand-in and a loopback page ----

const char kShotLogin[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;
 background:linear-gradient(135deg,#1b2a4a,#3a1f4f);font-family:sans-serif;color:#e6e9f0}
form{background:rgba(10,14,24,.85);padding:28px 36px;border-radius:10px;width:300px}
h1{margin:0 0 18px;font-size:22px}input{display:block;width:100%;box-sizing:border-box;margin:8px 0;
 padding:9px;border-radius:5px;border:1px solid #445}button{width:100%;padding:10px;margin-top:12px;
 border:0;border-radius:5px;background:#e0a030;font-size:16px}
@keyframes glow{from{box-shadow:0 0 8px #e0a030}to{box-shadow:0 0 22px #e0a030}}
form{animation:glow 1.2s ease-in-out infinite alternate}</style></head><body>
<form><h1>Velmora Login</h1><input placeholder="account"><input type="password" placeholder="password">
<button type="button">Start</button></form>
<script>window.addEventListener('load',function(){InvokeCpp('{"cmd":"Painted","data":{}}');});</script>
</body></html>)";

const char kShotPlay[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body{margin:0;background:#0b1a10;overflow:hidden}canvas{display:block}</style></head><body>
<canvas id="c"></canvas><script>
var c=document.getElementById('c');var g=c.getContext('2d');
function draw(){c.width=innerWidth;c.height=innerHeight;g.fillStyle='#173d22';g.fillRect(0,0,c.width,c.height);
 for(var i=0;i<40;i++){g.fillStyle='hsl('+(i*37%360)+',70%,55%)';g.beginPath();
  g.arc((i*97)%c.width,(i*151)%c.height,12+i%5*6,0,7);g.fill();}
 g.fillStyle='#fff';g.font='28px sans-serif';g.fillText('Velmora: play page',40,60);}
// Reported once drawn at the play page's size (wider than the login hole).
function drawn(){draw();if(innerWidth>900)InvokeCpp('{"cmd":"Painted","data":{}}');}
window.addEventListener('resize',drawn);window.addEventListener('load',drawn);
</script></body></html>)";

// The client's windows over a real page, for screenshots:
// --child=show_client <login|play|back|question> <ready file> <done file>.
// The main window's rectangle is written once the page has loaded (and on
// the play page once the switch is done); for "question" the play page is
// closed and the exit question's rectangle is written once it has painted.
// The windows close once |done| exists.
TEST_CHILD(show_client) {
  if (args.size() < 3) return 2;
  const std::wstring family = L"NqShot";
  AppNames::GetInstance()->Init(family, L"kzr");
  g_box_class = AppNames::GetInstance()->message_box_class();
  if (!PrepareGame(family, test_support::MakeTempDir(L"shot"))) return 3;
  if (!EngineLibrary()) return 4;
  UseEngineLibrary();

  static test_support::HttpTestServer server;
  if (!server.Start()) return 5;
  server.Serve("/login.html", {200, kShotLogin, "text/html; charset=utf-8"});
  server.Serve("/play.html", {200, kShotPlay, "text/html; charset=utf-8"});
  std::shared_ptr<GameConfig> config = MainControl::GetInstance()->config();
  config->login_url = server.BaseUrl() + L"/login.html";
  config->pattern_str = L"/play.html";

  static std::atomic<int> painted{0};
  static MainWindow* window = new MainWindow();
  window->web_window()->SetCommandHandler([](const wchar_t**, int, std::wstring& reply) {
    ++painted;
    reply = L"ok";
  });
  if (!window->Create(config->login_url, L"Velmora")) return 6;
  HWND hwnd = window->GetHWND();
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  window->web_window()->ShowWeb(true);

  // Steps: the login page painted; for "play" and "back" the play page is
  // loaded and painted; for "back" the login frame is loaded again.
  static std::wstring ready, done, play_url, login_url;
  static int steps;
  static bool written, question;
  ready = args[1];
  done = args[2];
  steps = args[0] == L"back" ? 3 : (args[0] == L"play" || args[0] == L"question") ? 2 : 1;
  question = args[0] == L"question";
  written = false;
  play_url = server.BaseUrl() + L"/play.html";
  login_url = config->login_url;
  ::SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
    static int step = 0;
    if (written) {
      if (!test_support::FileExists(done)) return;
      if (HWND box = ::FindWindowW(g_box_class.c_str(), L"提示")) {
        ::PostMessageW(box, WM_CLOSE, 0, 0);  // the modal loop ends first
        return;
      }
      window->SetCloseRequested(true);
      window->FinishClose();
      return;
    }
    if (question && step == steps) {
      // The exit question over the play page, once it has painted.
      HWND box = ::FindWindowW(g_box_class.c_str(), L"提示");
      auto* wrapper = box ? dynamic_cast<CMessageBox*>(SkinUI::CWindowWnd::FromHandle(box)) : nullptr;
      if (!wrapper || !wrapper->GetManager().GetFocus()) return;
      RECT rc;
      ::GetWindowRect(box, &rc);
      test_support::WriteFileBytes(ready, std::to_string(rc.left) + " " + std::to_string(rc.top) + " " +
                                              std::to_string(rc.right - rc.left) + " " +
                                              std::to_string(rc.bottom - rc.top) + "\n");
      written = true;
      return;
    }
    if (painted == 0) return;
    painted = 0;
    if (++step < steps) {
      if (step == 1) {
        window->web_window()->LoadUrl(play_url);
      } else {
        window->SwitchPageStatus(std::wstring(L"main"));
        window->web_window()->LoadUrl(login_url);
      }
      return;
    }
    if (question) {
      ::PostMessageW(window->GetHWND(), WM_CLOSE, 0, 0);
      return;
    }
    RECT rc;
    ::GetWindowRect(window->GetHWND(), &rc);
    test_support::WriteFileBytes(ready, std::to_string(rc.left) + " " + std::to_string(rc.top) + " " +
                                            std::to_string(rc.right - rc.left) + " " +
                                            std::to_string(rc.bottom - rc.top) + "\n");
    written = true;
  });
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  server.Stop();
  return 0;
}

}  // namespace
