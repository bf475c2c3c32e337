// The tray popup: the icon shown and blinking on timer 4096, brought back
// when the shell restarts, and a click that removes it and lets the main
// window finish its close. The icon's presence is read back from the shell:
// modifying an icon succeeds only while it exists.
#include <gtest/gtest.h>

#include "tests/skinui/window_test_util.h"
#include "ui/pop_tray.h"

namespace {

using window_test::PumpUntil;

bool IconExists(HWND hwnd) {
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof(data);
  data.hWnd = hwnd;
  data.uID = PopTray::kIconId;
  data.uFlags = NIF_TIP;
  wcscpy(data.szTip, L"Quarvel");
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST(PopTrayTest, IconBlinksReturnsAfterAShellRestartAndGoesOnClick) {
  int finished = 0;
  PopTray tray([&] { ++finished; });
  ASSERT_TRUE(tray.Create(L"http://127.0.0.1:9/pop"));
  HWND hwnd = tray.GetHWND();
  EXPECT_FALSE(::IsWindowVisible(hwnd));
  EXPECT_FALSE(::IsWindowEnabled(hwnd));
  EXPECT_TRUE(tray.IsIconShown());
  EXPECT_TRUE(IconExists(hwnd));

  // Two phase changes of the blink.
  ASSERT_TRUE(PumpUntil([&] { return !tray.IsBlinkVisible(); }));
  ASSERT_TRUE(PumpUntil([&] { return tray.IsBlinkVisible(); }));

  // The shell forgot the icon; "TaskbarCreated" brings it back.
  NOTIFYICONDATAW gone = {};
  gone.cbSize = sizeof(gone);
  gone.hWnd = hwnd;
  gone.uID = PopTray::kIconId;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
  ASSERT_FALSE(IconExists(hwnd));
  ::SendMessageW(hwnd, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(IconExists(hwnd));

  // Other mouse messages on the icon do nothing.
  UINT tray_message = ::RegisterWindowMessageW(L"WM_TRAYICON");
  ::SendMessageW(hwnd, tray_message, PopTray::kIconId, WM_MOUSEMOVE);
  ::SendMessageW(hwnd, tray_message, PopTray::kIconId, WM_LBUTTONDOWN);
  EXPECT_TRUE(tray.IsIconShown());
  EXPECT_EQ(finished, 0);
  // A click: the icon goes, the main window may finish its close.
  ::SendMessageW(hwnd, tray_message, PopTray::kIconId, WM_LBUTTONUP);
  EXPECT_FALSE(tray.IsIconShown());
  EXPECT_FALSE(IconExists(hwnd));
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(::IsWindow(hwnd)) << "the client keeps running";
}

}  // namespace
