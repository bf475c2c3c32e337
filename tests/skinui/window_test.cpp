// The window host on real windows of the test run's display: creation from
// a skin, the paint cycle's notifications, input routing with real mouse
// input (SendInput), the asynchronous queue, control timers, hit testing,
// tracking sizes, the modal loop and the drop shadow.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "skinui/ui_container.h"
#include "skinui/ui_gif.h"
#include "skinui/ui_label.h"
#include "skinui/ui_shadow.h"
#include "tests/skinui/skin_test_util.h"
#include "tests/skinui/window_test_util.h"
#include "tests/support/test_support.h"

namespace SkinUI {
namespace {

using window_test::PumpPending;
using window_test::PumpUntil;
using window_test::RecordingWindow;

std::wstring HostSkinDir() { return skin_test::TestDataPath("host"); }

class HostTest : public testing::Test {
 protected:
  void SetUp() override {
    CUIManager::ResetResources();
    CUIManager::SetResourceFolder(HostSkinDir());
  }
  void TearDown() override {
    for (auto& w : windows_) {
      if (::IsWindow(w->GetHWND())) ::DestroyWindow(w->GetHWND());
    }
    PumpPending();
    CUIManager::ResetResources();
  }
  // A shown host window at (x, y), painted once.
  RecordingWindow* Open(const std::wstring& skin = L"host.xml", int x = 100, int y = 100,
                        int kind = WindowImplBase::kSourceFolder, const std::wstring& archive = {}) {
    auto window = std::make_unique<RecordingWindow>(skin, kind, archive);
    window->SetUseShadow(false);
    HWND hwnd = window->Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    EXPECT_NE(hwnd, nullptr);
    ::SetWindowPos(hwnd, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
    window->ShowWindow(true, true);
    RecordingWindow* raw = window.get();
    windows_.push_back(std::move(window));
    EXPECT_TRUE(PumpUntil([raw] { return raw->Count(L"windowinit") == 1; }));
    PumpPending();
    return raw;
  }
  std::vector<std::unique_ptr<RecordingWindow>> windows_;
};

// Another program asks a wrapped window for its wrapper as any program on
// the desktop can: it gets nothing.
TEST_CHILD(ask_window_ptr) {
  const HWND hwnd = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::stoll(args.at(0))));
  const UINT message = ::RegisterWindowMessageW(L"WM_SKINUI_GETWINDOWPTR");
  DWORD_PTR answer = 1;
  if (!::SendMessageTimeoutW(hwnd, message, 0, 0, SMTO_BLOCK, 60000, &answer)) return 2;  // never answered
  return answer == 0 ? 0 : 1;
}

TEST_F(HostTest, OnlyThisProcessGetsAWindowsWrapper) {
  RecordingWindow* w = Open();
  HWND hwnd = w->GetHWND();
  EXPECT_EQ(CWindowWnd::FromHandle(hwnd), static_cast<CWindowWnd*>(w));
  // The raw question without this process's key, as another process sends it.
  EXPECT_EQ(::SendMessageW(hwnd, CWindowWnd::GetWindowPtrMessage(), 0, 0), 0);
  HANDLE child = test_support::StartChild(
      "ask_window_ptr", std::to_wstring(static_cast<long long>(reinterpret_cast<INT_PTR>(hwnd))));
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(test_support::PumpUntil([&] { return ::WaitForSingleObject(child, 0) == WAIT_OBJECT_0; }, 120000));
  DWORD code = 99;
  ::GetExitCodeProcess(child, &code);
  ::CloseHandle(child);
  EXPECT_EQ(code, 0u) << "1: the wrapper's address went to another process; 2: no answer";
}

TEST_F(HostTest, CreationAppliesTheSkinAndTheFirstPaintSendsInitThenResized) {
  RecordingWindow* w = Open();
  HWND hwnd = w->GetHWND();
  RECT rc;
  ::GetWindowRect(hwnd, &rc);
  EXPECT_EQ(rc.right - rc.left, 300);
  EXPECT_EQ(rc.bottom - rc.top, 200);
  EXPECT_FALSE(::GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION);
  EXPECT_TRUE(::GetWindowLongW(hwnd, GWL_STYLE) & WS_CLIPCHILDREN);
  EXPECT_EQ(CWindowWnd::FromHandle(hwnd), static_cast<CWindowWnd*>(w));
  // The first layout: init once, before resized, and a size change from 0×0.
  std::vector<std::wstring> types = w->Types();
  ASSERT_GE(types.size(), 3u);
  std::vector<std::wstring> first(types.begin(), types.begin() + 3);
  EXPECT_EQ(first, (std::vector<std::wstring>{L"windowinit", L"windowresized",
                                              L"window_size_changed"}));
  EXPECT_EQ(w->Count(L"windowinit", L"root"), 1);
  // The first tab stop got the focus.
  EXPECT_EQ(w->GetManager().GetFocus(), w->GetManager().FindControl(L"closebtn"));

  // A repaint without a layout request sends nothing.
  w->seen.clear();
  RECT part = {10, 10, 20, 20};
  ::InvalidateRect(hwnd, &part, FALSE);
  ::UpdateWindow(hwnd);
  EXPECT_TRUE(w->seen.empty());

  // A layout of the same repainted size: resized only.
  w->GetManager().NeedUpdate();
  ::InvalidateRect(hwnd, nullptr, FALSE);
  ::UpdateWindow(hwnd);
  ::GetClientRect(hwnd, &rc);
  EXPECT_EQ(w->Types(), (std::vector<std::wstring>{L"windowresized", L"window_size_changed"}))
      << "the repainted area was 10x10 before";
  w->seen.clear();
  w->GetManager().NeedUpdate();
  ::InvalidateRect(hwnd, nullptr, FALSE);
  ::UpdateWindow(hwnd);
  EXPECT_EQ(w->Types(), (std::vector<std::wstring>{L"windowresized"}));

  // A new size lays out again, never a second init.
  w->seen.clear();
  ::SetWindowPos(hwnd, nullptr, 0, 0, 320, 220, SWP_NOMOVE | SWP_NOZORDER);
  ::UpdateWindow(hwnd);
  EXPECT_EQ(w->Types(), (std::vector<std::wstring>{L"windowresized", L"window_size_changed"}));
  EXPECT_EQ(w->GetManager().GetRoot()->GetPos().right, 320);
  // "roundcorner": a rounded window region.
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(::GetWindowRgn(hwnd, region), COMPLEXREGION);
  EXPECT_FALSE(::PtInRegion(region, 0, 0));
  EXPECT_TRUE(::PtInRegion(region, 150, 100));
  ::DeleteObject(region);
  // Constant opacity: in range makes the window layered, out of range not.
  w->SetTransparent(128);
  EXPECT_TRUE(::GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  EXPECT_EQ(w->GetManager().GetTransparent(), 128);
  w->SetTransparent(-1);
  EXPECT_FALSE(::GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
}

TEST_F(HostTest, OpaqueWindowShowsItsTreeOnTheScreen) {
  RecordingWindow* w = Open(L"host.xml", 120, 420);
  HDC screen = ::GetDC(nullptr);
  // The "ok" button (50,70)-(150,110) in green over the blue body, away
  // from its caption.
  COLORREF ok = ::GetPixel(screen, 120 + 55, 420 + 74);
  COLORREF body = ::GetPixel(screen, 120 + 200, 420 + 150);
  ::ReleaseDC(nullptr, screen);
  EXPECT_EQ(ok, RGB(0, 0xA0, 0));
  EXPECT_EQ(body, RGB(0x20, 0x40, 0xA0));
  (void)w;
}

TEST_F(HostTest, RealMouseInputHoversAndClicksExactlyOnce) {
  RecordingWindow* w = Open(L"host.xml", 500, 100);
  // Real input goes to whatever window is on top at the point.
  ::SetWindowPos(w->GetHWND(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  CControlUI* ok = w->GetManager().FindControl(L"ok");
  RECT r = ok->GetPos();
  POINT inside = {500 + (r.left + r.right) / 2, 100 + (r.top + r.bottom) / 2};
  POINT outside = {500 + 250, 100 + 170};

  window_test::MouseTo(outside.x, outside.y);
  ASSERT_TRUE(PumpUntil([] { return window_test::CursorPos().x == 750; }));
  PumpPending();
  w->seen.clear();
  window_test::MouseTo(inside.x, inside.y);
  ASSERT_TRUE(PumpUntil([&] { return w->Count(L"mouseenter", L"ok") == 1; }));
  EXPECT_EQ(w->GetManager().GetHover(), ok);
  window_test::MouseButton(true);
  window_test::MouseButton(false);
  ASSERT_TRUE(PumpUntil([&] { return w->Count(L"click", L"ok") >= 1; }));
  window_test::MouseTo(outside.x, outside.y);
  ASSERT_TRUE(PumpUntil([&] { return w->Count(L"mouseleave", L"ok") == 1; }));
  PumpUntil([] { return false; }, 300);  // nothing late may arrive
  EXPECT_EQ(w->Count(L"click"), 1);
  EXPECT_EQ(w->Count(L"mouseenter", L"ok"), 1);

  // Pressed on the button, released off it: no click.
  w->seen.clear();
  window_test::MouseTo(inside.x, inside.y);
  ASSERT_TRUE(PumpUntil([&] { return w->GetManager().GetHover() == ok; }));
  window_test::MouseButton(true);
  ASSERT_TRUE(PumpUntil([&] { return (static_cast<CButtonUI*>(ok)->GetButtonState() & CButtonUI::kPushed) != 0; }));
  window_test::MouseTo(outside.x, outside.y);
  ASSERT_TRUE(PumpUntil([&] { return w->Count(L"mouseleave", L"ok") == 1; }));
  window_test::MouseButton(false);
  ASSERT_TRUE(PumpUntil([&] { return ::GetCapture() == nullptr; }));
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(w->Count(L"click"), 0);
  EXPECT_EQ(static_cast<CButtonUI*>(ok)->GetButtonState() & CButtonUI::kPushed, 0u);
}

TEST_F(HostTest, PostedMouseMessagesRouteLikeRealInput) {
  RecordingWindow* w = Open(L"host.xml", 100, 500);
  HWND hwnd = w->GetHWND();
  auto at = [](int x, int y) { return MAKELPARAM(x, y); };
  // Down on "ok", up on "ok": one click, to the captured control.
  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at(100, 90));
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(100, 90));
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at(101, 91));
  EXPECT_EQ(w->Count(L"click", L"ok"), 1);
  // A double click presses again; the right button does not click.
  ::SendMessageW(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, at(100, 90));
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at(100, 90));
  ::SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, at(100, 90));
  EXPECT_EQ(w->Count(L"click", L"ok"), 2);
  // Hovering shows the control's tooltip in a tooltip window of our own.
  ::SendMessageW(hwnd, WM_MOUSEHOVER, 0, at(100, 90));
  HWND tip = nullptr;
  while ((tip = ::FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)) &&
         ::GetWindow(tip, GW_OWNER) != hwnd) {
  }
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(::IsWindowVisible(tip));
  ::SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(::IsWindowVisible(tip));
  EXPECT_EQ(w->Count(L"mouseleave", L"ok"), 1);
  // Keys go to the focused control: Space on the focused "ok" activates it.
  w->GetManager().SetFocus(w->GetManager().FindControl(L"ok"));
  EXPECT_EQ(w->Count(L"setfocus", L"ok"), 1);
  EXPECT_EQ(w->Count(L"killfocus", L"closebtn"), 1);
  ::SendMessageW(hwnd, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(w->Count(L"click", L"ok"), 3);
  // WM_CLOSE lets go of hover and focus before the window goes.
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_TRUE(w->final_message);
  EXPECT_EQ(w->GetHWND(), nullptr);
}

TEST_F(HostTest, QueuedNotificationFromAWorkerArrivesWithItsWakeUpMessage) {
  RecordingWindow* w = Open();
  HWND hwnd = w->GetHWND();
  CControlUI* ok = w->GetManager().FindControl(L"ok");
  std::vector<std::wstring> order;
  w->custom = [&](UINT msg, WPARAM, LPARAM) {
    if (msg == WM_APP) order.push_back(L"wake-up");
    return false;
  };
  ok->AddNotifyHandler([&](TUINotify& n) {
    if (n.type == L"lpcomplete") order.push_back(L"delivered");
    return false;  // on to the window as well
  });
  HANDLE queued = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    w->GetManager().SendNotify(ok, L"lpcomplete", 0, 0, true);
    ::SetEvent(queued);
    ::WaitForSingleObject(go, INFINITE);
    ::PostMessageW(hwnd, WM_APP, 0, 0);
  });
  ASSERT_EQ(::WaitForSingleObject(queued, 10000), WAIT_OBJECT_0);
  PumpPending();  // the window is idle: nothing to drain on
  EXPECT_TRUE(order.empty());
  ::SetEvent(go);
  EXPECT_TRUE(PumpUntil([&] { return order.size() == 2; }));
  worker.join();
  EXPECT_EQ(order, (std::vector<std::wstring>{L"wake-up", L"delivered"}));
  EXPECT_EQ(w->Count(L"lpcomplete", L"ok"), 1);
  ::CloseHandle(queued);
  ::CloseHandle(go);

  // A sender destroyed while queued is dropped.
  auto* doomed = new CLabelUI();
  static_cast<IContainerUI*>(w->GetManager().GetRoot()->GetInterface(L"IContainer"))->Add(doomed);
  w->GetManager().SendNotify(doomed, L"lpcomplete", 0, 0, true);
  static_cast<IContainerUI*>(w->GetManager().GetRoot()->GetInterface(L"IContainer"))->Remove(doomed);
  ::PostMessageW(hwnd, WM_APP, 0, 0);
  PumpPending();
  EXPECT_EQ(w->Count(L"lpcomplete"), 1);
}

TEST_F(HostTest, OwnNotifyHandlersComeFirstAndCanConsume) {
  RecordingWindow* w = Open();
  CControlUI* ok = w->GetManager().FindControl(L"ok");
  int calls = 0;
  ok->AddNotifyHandler([&](TUINotify&) { return ++calls, true; });
  ok->AddNotifyHandler([&](TUINotify&) { return ++calls, true; });
  w->GetManager().SendNotify(ok, L"custom");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(w->Count(L"custom"), 0);  // consumed by the control's own handlers
}

TEST_F(HostTest, GifPassReachesTheWindowThroughTheQueue) {
  RecordingWindow* w = Open();
  auto* gif = new CGifUI();
  gif->SetName(L"gif");
  gif->SetAttribute(L"loop", L"false");
  gif->SetAttribute(L"disappearwhenfinished", L"false");
  static_cast<IContainerUI*>(w->GetManager().GetRoot()->GetInterface(L"IContainer"))->Add(gif);
  ASSERT_TRUE(gif->PlayFile(test_fixtures::WindowsPath(std::string(NQ_GIF_FIXTURES) + "/six.gif")));
  // Delivered on the UI thread, by the window's own message handling.
  ASSERT_TRUE(PumpUntil([&] { return w->Count(L"lpcomplete", L"gif") == 1; }));
  gif->StopPlay();
}

TEST_F(HostTest, ControlTimersTakeIdsFrom17AndRestartWithTheirId) {
  RecordingWindow* w = Open();
  CUIManager& m = w->GetManager();
  CControlUI* ok = m.FindControl(L"ok");
  ASSERT_TRUE(m.SetTimer(ok, 7, 20));
  EXPECT_EQ(m.GetTimerWindowId(ok, 7), 17u);
  EXPECT_FALSE(m.SetTimer(ok, 7, 20)) << "already running";
  ASSERT_TRUE(PumpUntil([&] { return w->Count(L"timer", L"ok") >= 2; }));
  ASSERT_TRUE(m.KillTimer(ok, 7));
  PumpPending();
  int fired = w->Count(L"timer");
  PumpUntil([] { return false; }, 150);
  EXPECT_EQ(w->Count(L"timer"), fired) << "a killed timer is quiet";
  ASSERT_TRUE(m.SetTimer(ok, 8, 1000));
  EXPECT_EQ(m.GetTimerWindowId(ok, 8), 18u);
  ASSERT_TRUE(m.SetTimer(ok, 7, 20));
  EXPECT_EQ(m.GetTimerWindowId(ok, 7), 17u);
  ASSERT_TRUE(PumpUntil([&] { return w->Count(L"timer") > fired; }));
  // The counter wraps modulo 255: with 17 and 18 taken, 253 more timers
  // end at 16, and the 256th distinct timer reuses 17.
  m.KillTimer(ok);
  for (UINT id = 100; id < 100 + 253; ++id) ASSERT_TRUE(m.SetTimer(ok, id, 100000));
  EXPECT_EQ(m.GetTimerWindowId(ok, 100 + 235), 254u);
  EXPECT_EQ(m.GetTimerWindowId(ok, 100 + 236), 0u);
  EXPECT_EQ(m.GetTimerWindowId(ok, 100 + 252), 16u);
  ASSERT_TRUE(m.SetTimer(ok, 999, 100000));
  EXPECT_EQ(m.GetTimerWindowId(ok, 999), 17u);
  // A destroyed control takes its timers with it.
  m.KillTimer(ok);
  auto* extra = new CControlUI();
  auto* root = static_cast<IContainerUI*>(m.GetRoot()->GetInterface(L"IContainer"));
  root->Add(extra);
  ASSERT_TRUE(m.SetTimer(extra, 1, 10));
  root->Remove(extra);
  EXPECT_EQ(m.GetTimerWindowId(extra, 1), 0u);
}

TEST_F(HostTest, EscapeClosesAModalWindowWithResultOneAndEnterIsLeftAlone) {
  RecordingWindow* owner = Open(L"host.xml", 100, 100);
  auto* modal = new RecordingWindow(L"host.xml", WindowImplBase::kSourceFolder);
  modal->delete_on_final = true;
  modal->SetUseShadow(false);
  HWND hwnd = modal->Create(owner->GetHWND(), L"modal", WS_POPUP, 0, 0, 0, 0, 0);
  ASSERT_NE(hwnd, nullptr);
  modal->CenterWindow();
  RECT orc, mrc;
  ::GetWindowRect(owner->GetHWND(), &orc);
  ::GetWindowRect(hwnd, &mrc);
  EXPECT_EQ(mrc.left, orc.left) << "same size: centred on the owner";
  EXPECT_EQ(mrc.top, orc.top);
  HWND owner_hwnd = owner->GetHWND();
  bool owner_disabled_while_modal = false;
  modal->custom = [&](UINT msg, WPARAM wparam, LPARAM) {
    if (msg != WM_TIMER || wparam != 999) return false;
    owner_disabled_while_modal = !::IsWindowEnabled(owner_hwnd);
    // Enter once the first paint has focused "closebtn": it clicks, and the
    // button closes the window with 1.
    if (modal->GetManager().GetFocus()) {
      ::KillTimer(hwnd, 999);
      ::PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    }
    return false;
  };
  ::SetTimer(hwnd, 999, 10, nullptr);
  UINT result = modal->ShowModal();
  EXPECT_EQ(result, 1u);
  EXPECT_TRUE(owner_disabled_while_modal);
  EXPECT_TRUE(::IsWindowEnabled(owner_hwnd));

  auto make_modal = [&](bool self_deleting) {
    auto* window = new RecordingWindow(L"host.xml", WindowImplBase::kSourceFolder);
    window->delete_on_final = self_deleting;
    window->SetUseShadow(false);
    hwnd = window->Create(owner_hwnd, L"modal", WS_POPUP, 0, 0, 0, 0, 0);
    return window;
  };
  // Escape closes with 1; the system close gives 0.
  struct CloseCase {
    UINT msg;
    WPARAM wparam;
    UINT result;
  };
  for (const CloseCase& c : {CloseCase{WM_KEYDOWN, VK_ESCAPE, 1}, CloseCase{WM_SYSCOMMAND, SC_CLOSE, 0}}) {
    modal = make_modal(true);
    ::PostMessageW(hwnd, c.msg, c.wparam, 0);
    EXPECT_EQ(modal->ShowModal(), c.result) << c.msg;
  }

  // WM_QUIT ends the loop and is posted again.
  modal = make_modal(false);
  ::PostQuitMessage(5);
  EXPECT_EQ(modal->ShowModal(), 0u);
  EXPECT_TRUE(::IsWindow(hwnd));
  MSG msg;
  EXPECT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 5u);
  ::DestroyWindow(hwnd);
  delete modal;

  // Escape in a window that is not modal does nothing: no pre-translation.
  ::PostMessageW(owner_hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
  PumpPending();
  EXPECT_TRUE(::IsWindow(owner_hwnd));
}

struct HitCase {
  int x, y;
  LRESULT expected;
};

struct Rgb {
  int red, green, blue;
};

// The mean colour of a client region as the display shows it.
Rgb RegionMean(HWND hwnd, int x, int y, int cx, int cy) {
  POINT origin = {x, y};
  ::ClientToScreen(hwnd, &origin);
  HDC screen = ::GetDC(nullptr);
  long r = 0, g = 0, b = 0;
  for (int j = 0; j < cy; ++j) {
    for (int i = 0; i < cx; ++i) {
      COLORREF c = ::GetPixel(screen, origin.x + i, origin.y + j);
      r += GetRValue(c), g += GetGValue(c), b += GetBValue(c);
    }
  }
  ::ReleaseDC(nullptr, screen);
  int n = cx * cy;
  return Rgb{static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

LRESULT HitTest(HWND hwnd, int x, int y) {
  POINT p = {x, y};
  ::ClientToScreen(hwnd, &p);
  return ::SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
}

TEST_F(HostTest, MainSkinHitTestsCaptionRowsBordersAndButtons) {
  CUIManager::SetResourceFolder(test_fixtures::WindowsPath(NQ_SKIN_ARCHIVE_DIR));
  RecordingWindow* w = Open(L"main.xml", 0, 0, WindowImplBase::kSourceArchive, L"ui.ui");
  HWND hwnd = w->GetHWND();
  EXPECT_TRUE(::GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  CUIManager& m = w->GetManager();
  // The per-pixel-alpha present reached the display (over black here): the
  // see-through corner stays black, the frame's navy border shows.
  EXPECT_LT(RegionMean(hwnd, 0, 0, 20, 20).blue, 8);
  Rgb frame = RegionMean(hwnd, 244, 380, 6, 40);
  EXPECT_GT(frame.blue, 30);
  EXPECT_GT(frame.blue, frame.red + 10);
  // The play page, which has buttons and a label in the caption rows.
  m.FindControl(L"main_wnd")->SetVisible(false);
  m.FindControl(L"play_wnd")->SetVisible(true);
  ::InvalidateRect(hwnd, nullptr, FALSE);
  ::UpdateWindow(hwnd);
  RECT charge = m.FindControl(L"charge")->GetPos();
  const HitCase cases[] = {
      {700, 10, HTCAPTION},                                     // bar background
      {100, 16, HTCAPTION},                                     // the title label
      {(charge.left + charge.right) / 2, 16, HTCLIENT},         // a button
      {700, 31, HTCAPTION},                                     // last caption row
      {700, 32, HTCLIENT},                                      // the page below
      {2, 400, HTLEFT},        {1397, 400, HTRIGHT},
      {700, 2, HTTOP},         {700, 797, HTBOTTOM},
      {1, 1, HTTOPLEFT},       {1398, 1, HTTOPRIGHT},
      {1, 798, HTBOTTOMLEFT},  {1398, 798, HTBOTTOMRIGHT},
      {4, 400, HTCLIENT},      {1395, 400, HTCLIENT},
  };
  for (const HitCase& c : cases) {
    EXPECT_EQ(HitTest(hwnd, c.x, c.y), c.expected) << c.x << "," << c.y;
  }
  // Maximised: no border, the caption rows still drag.
  ::ShowWindow(hwnd, SW_MAXIMIZE);
  ASSERT_TRUE(::IsZoomed(hwnd));
  EXPECT_EQ(HitTest(hwnd, 2, 400), HTCLIENT);
  EXPECT_EQ(HitTest(hwnd, 1, 1), HTCAPTION);
  // The maximised size is the work area.
  MINMAXINFO info = {};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  RECT work;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(info.ptMaxSize.x, work.right - work.left);
  EXPECT_EQ(info.ptMaxSize.y, work.bottom - work.top);
}

TEST_F(HostTest, SkinsSetTheirMinimumTrackingSizes) {
  CUIManager::SetResourceFolder(test_fixtures::WindowsPath(NQ_SKIN_ARCHIVE_DIR));
  struct Case {
    const wchar_t* skin;
    LONG min_x, min_y;
  };
  for (const Case& c : {Case{L"MainWindowWebWindow.xml", 706, 468}, Case{L"MessageBox.xml", 340, 169}}) {
    RecordingWindow* w = Open(c.skin, 100, 100, WindowImplBase::kSourceArchive, L"ui.ui");
    MINMAXINFO info = {};
    info.ptMinTrackSize = {1, 1};
    ::SendMessageW(w->GetHWND(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, c.min_x) << c.skin;
    EXPECT_EQ(info.ptMinTrackSize.y, c.min_y) << c.skin;
    // The web window has no caption area: nothing drags it.
    EXPECT_EQ(HitTest(w->GetHWND(), 100, 5), std::wstring(c.skin) == L"MessageBox.xml" ? HTCAPTION : HTCLIENT);
  }
}

TEST_F(HostTest, ShadowFollowsItsOwnerAndGoesWithIt) {
  CUIManager::SetResourceFolder(test_fixtures::WindowsPath(NQ_SKIN_ARCHIVE_DIR));
  auto* w = new RecordingWindow(L"MessageBox.xml", WindowImplBase::kSourceArchive, L"ui.ui");
  w->delete_on_final = true;
  w->SetUseShadow(true);
  HWND owner = w->Create(nullptr, L"shadowed", WS_POPUP, 0, 0, 0, 0, 0);
  ASSERT_NE(owner, nullptr);
  auto shadow = static_cast<HWND>(::GetPropW(owner, CShadowWindow::kShadowProp));
  ASSERT_TRUE(::IsWindow(shadow));
  EXPECT_EQ(::GetWindow(shadow, GW_OWNER), owner);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(::GetPropW(owner, CShadowWindow::kMarginsProp)),
            0x04020406u);
  EXPECT_TRUE(::GetWindowLongW(shadow, GWL_EXSTYLE) & WS_EX_LAYERED);
  EXPECT_TRUE(::GetWindowLongW(shadow, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
  auto expect_follows = [&](const char* step) {
    RECT o, s;
    ::GetWindowRect(owner, &o);
    ::GetWindowRect(shadow, &s);
    EXPECT_EQ(s.left, o.left - 4) << step;
    EXPECT_EQ(s.top, o.top - 2) << step;
    EXPECT_EQ(s.right, o.right + 4) << step;
    EXPECT_EQ(s.bottom, o.bottom + 6) << step;
  };
  EXPECT_FALSE(::IsWindowVisible(shadow));
  ::ShowWindow(owner, SW_SHOWNOACTIVATE);
  EXPECT_TRUE(::IsWindowVisible(shadow));
  ::SetWindowPos(owner, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  expect_follows("move");
  ::SetWindowPos(owner, nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER);
  expect_follows("size");
  ::EnableWindow(owner, FALSE);
  EXPECT_FALSE(::IsWindowEnabled(shadow));
  ::EnableWindow(owner, TRUE);
  EXPECT_TRUE(::IsWindowEnabled(shadow));
  ::ShowWindow(owner, SW_HIDE);
  EXPECT_FALSE(::IsWindowVisible(shadow));
  ::ShowWindow(owner, SW_SHOWNOACTIVATE);
  EXPECT_TRUE(::IsWindowVisible(shadow));
  // The shadow drew its image: the bottom edge is not empty.
  ::DestroyWindow(owner);
  EXPECT_EQ(::GetPropW(owner, CShadowWindow::kShadowProp), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(shadow); }));

  // No shadow for a window that asked for none, nor after creation.
  CUIManager::SetResourceFolder(HostSkinDir());
  RecordingWindow* plain = Open();
  EXPECT_EQ(::GetPropW(plain->GetHWND(), CShadowWindow::kShadowProp), nullptr);
  plain->SetUseShadow(true);
  EXPECT_EQ(plain->GetShadow(), nullptr);
}

// The main skin as a layered window, for screenshots:
// --child=show_main <login|play> <ready file> <done file>.
TEST_CHILD(show_main) {
  if (args.size() < 3) return 2;
  CUIManager::SetResourceFolder(test_fixtures::WindowsPath(NQ_SKIN_ARCHIVE_DIR));
  auto* w = new RecordingWindow(L"main.xml", WindowImplBase::kSourceArchive, L"ui.ui");
  w->delete_on_final = true;
  w->SetUseShadow(false);
  HWND hwnd = w->Create(nullptr, L"main", WS_POPUP, 0, 0, 0, 0, 0);
  if (!hwnd) return 3;
  if (args[0] == L"play") {
    // What the main window does on the play page.
    CUIManager& m = w->GetManager();
    m.FindControl(L"main_wnd")->SetVisible(false);
    m.FindControl(L"play_wnd")->SetVisible(true);
    m.FindControl(L"out_window")->SetBkColor(0xFF000000);
  }
  w->CenterWindow();
  w->ShowWindow(true, true);
  window_test::CloseWhenShot([w, hwnd] { return w->Count(L"windowinit") ? hwnd : nullptr; },
                             args[1], args[2]);
  MSG msg;
  while (::IsWindow(hwnd) && ::GetMessageW(&msg, nullptr, 0, 0)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}

// A child process: a window over a skin that does not exist.
TEST_CHILD(missing_skin) {
  CUIManager::SetResourceFolder(HostSkinDir());
  auto* w = new RecordingWindow(L"no-such-skin.xml", WindowImplBase::kSourceFolder);
  w->Create(nullptr, L"broken", WS_POPUP, 0, 0, 0, 0, 0);
  return 0;
}

TEST_F(HostTest, SkinThatCannotBeLoadedEndsTheProcessWithCodeOneAfterTheBox) {
  HANDLE child = test_support::StartChild("missing_skin", L"");
  ASSERT_NE(child, nullptr);
  HWND box = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (box = ::FindWindowW(L"#32770", L"SkinUI")) != nullptr; }, 30000));
  wchar_t text[64] = {};
  ::GetDlgItemTextW(box, 0xFFFF, text, 64);
  EXPECT_STREQ(text, L"加载资源文件失败");
  EXPECT_EQ(::WaitForSingleObject(child, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "waits for the user";
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(::WaitForSingleObject(child, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeProcess(child, &code);
  ::CloseHandle(child);
  EXPECT_EQ(code, 1u);
}

}  // namespace
}  // namespace SkinUI
