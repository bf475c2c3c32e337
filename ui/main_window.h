// The client's top-level skinned window: the login frame ("main") with a hole
// for the page and the play page ("play", maximised, a thin title bar with
// function buttons). The page itself is the owned WebWindow, kept over the
// placeholder of the current page. The window also runs its tray icon, the
// exit question, the close rules and a queue of tasks for the UI thread.
//
// The object deletes itself when its native window is destroyed and then
// posts WM_QUIT(0). Its methods belong to the UI thread; page commands call
// SwitchPageStatus, Maximize, Restore, PlaceWebWindow and FinishClose from
// other threads too, and those calls are handed to the UI thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "base/scoped_handle.h"
#include "skinui/ui_window.h"

class WebWindow;
struct GameConfig;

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
  // The shell's tip holds 128 characters with the terminator.
  static constexpr size_t kTrayTipChars = 127;
  // Tray clicks closer together than this act once.
  static constexpr DWORD kTrayClickMs = 500;
  // The one-shot timer that adds the tray icon after the first paint.
  static constexpr UINT_PTR kTrayTimerId = 0x7401;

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
  // Safe from any thread.
  bool PostTask(std::function<void()> task);
  void PlaceWebWindow(bool show);
  // Puts the page back above the frame after the frame's style changed or
  // its first paint. Safe from any thread.
  void RaiseWebWindow();
  void Maximize();
  void Restore();
  void DoCharge();
  void DoSite();
  void DoShouye();
  void DoKefu();
  void SetCloseRequested(bool flag) { close_requested_ = flag; }
  // Hides behind the tray popup or closes, once a close was requested.
  // While the exit question is open it only notes the close, which follows
  // the answer.
  void FinishClose();
  // Whether the exit question's modal loop runs on this window's stack:
  // nothing may destroy the window then.
  bool IsAsking() const { return asking_; }
  // The web window's end of the client, held back until the question is
  // answered.
  void EndAfterQuestion() { end_after_question_ = true; }
  // Puts the open question back above the page.
  void RaiseQuestion();
  WebWindow* web_window() const { return web_window_.get(); }

  bool IsTrayIconAdded() const { return tray_added_; }
  const std::wstring& login_url() const { return login_url_; }

  // The configured tip cut to what the shell's field holds, never inside a
  // surrogate pair.
  static std::wstring TrayTip(const std::wstring& tip);

  void Notify(SkinUI::TUINotify& msg) override;

 protected:
  const wchar_t* GetWindowClassName() const override { return class_name_.c_str(); }
  std::wstring GetSkinFile() override { return L"main.xml"; }
  int GetSourceKind() const override { return kSourceArchive; }
  std::wstring GetSkinArchiveName() override;
  void InitWindow() override;
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  LRESULT OnNcHitTest(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  bool WebWindowExists() const;
  // True when the call was handed to the UI thread instead.
  bool ToUiThread(std::function<void()> task);
  void Place(bool show, bool main_showing);
  void HideButtonsWithoutUrl();
  void OnClose();
  // Shows the exit question; its result.
  int AskBeforeLeaving();
  void OnTrayMessage(LPARAM lparam);
  void RunPostedTask(WPARAM wparam);
  void BeginCaptionDrag();
  void EndCaptionDrag();
  void AddTrayIcon();
  void RemoveTrayIcon(HWND window);
  // Opens |field| of the configuration in the browser; |method| names the
  // caller in the records.
  void OpenConfiguredUrl(std::wstring GameConfig::*field, const char* method);

  std::shared_ptr<WebWindow> web_window_;
  std::wstring class_name_;
  std::wstring login_url_;
  std::wstring title_;
  // Set by page commands on other threads.
  std::atomic<bool> close_requested_{false};
  bool created_ = false;
  // The login frame's own "min" and "close": the first of each name in the
  // skin (the name table keeps the play page's).
  SkinUI::CControlUI* login_buttons_[2] = {};
  SIZE init_size_ = {};
  DWORD ui_thread_ = 0;

  bool asking_ = false;
  bool close_after_question_ = false;
  bool end_after_question_ = false;

  UINT tray_message_ = 0;
  bool tray_added_ = false;
  // Set once the client hides behind the tray popup: the icon never comes
  // back then, not even from the first paint's timer.
  bool tray_retired_ = false;
  base::ScopedIcon tray_icon_;
  bool tray_clicked_ = false;
  DWORD last_tray_click_ = 0;

  bool dragging_ = false;
  BOOL saved_drag_full_ = FALSE;

  // Tasks posted and not yet run: only these pointers are ever run, so a
  // stray 1425 from another process cannot make the window call garbage.
  std::mutex tasks_lock_;
  std::set<std::function<void()>*> pending_tasks_;
};
