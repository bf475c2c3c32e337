// The client's top-level skinned window: the login frame ("main") with a hole
// for the page and the play page ("play", maximised, a thin title bar with
// function buttons). The page itself is the owned WebWindow, kept over the
// placeholder of the current page. The window also runs its tray icon, the
// exit question, the close rules and a queue of tasks for the UI thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "skinui/ui_window.h"

class WebWindow;

class MainWindow : public SkinUI::WindowImplBase {
 public:
  // Messages other processes may send: switch to the play page; show the
  // window normally. The client itself posts neither.
  static constexpr UINT kSwitchToPlayMessage = WM_USER + 10;
  static constexpr UINT kShowNormalMessage = WM_USER + 100;
  // Runs a task posted with PostTask on the UI thread.
  static constexpr UINT kPostedTaskMessage = WM_USER + 401;
  static constexpr UINT kTrayIconId = 13;
  static constexpr int kTrayIconResource = 401;

  // Makes the web window object too.
  MainWindow();
  ~MainWindow() override;

  // False, and no window at all, for an empty |login_url|.
  bool Create(const std::wstring& login_url, const std::wstring& title);
  // "main" or "play"; any other text only re-shows the loading picture.
  void SwitchPageStatus(const std::wstring& page);
  // Shows (non-zero) or hides (0) the web window's loading picture.
  void SwitchPageStatus(int loading);
  // Runs |task| on the UI thread; false (task dropped) without a window.
  bool PostTask(std::function<void()> task);
  void PlaceWebWindow(bool show);
  void Maximize();
  void Restore();
  void DoCharge();
  void DoSite();
  void DoShouye();
  void DoKefu();
  void SetCloseRequested(bool flag) { close_requested_ = flag; }
  // Hides behind the tray popup or closes, once a close was requested.
  void FinishClose();
  WebWindow* web_window() const { return web_window_; }

 protected:
  const wchar_t* GetWindowClassName() const override;
  std::wstring GetSkinFile() override { return L"main.xml"; }

 private:
  WebWindow* web_window_ = nullptr;
  std::wstring login_url_;
  std::wstring title_;
  // Set by page commands on other threads.
  std::atomic<bool> close_requested_{false};
  bool created_ = false;
};
