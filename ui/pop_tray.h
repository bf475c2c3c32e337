// The blinking notification-area icon shown after an install: a hidden
// window that owns the icon, blinks it every 500 ms, brings it back when the
// shell restarts, and on a click opens its URL in the browser, removes the
// icon and lets the main window finish a requested close.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

#include "base/scoped_handle.h"
#include "skinui/ui_window.h"

class PopTray : public SkinUI::CWindowWnd {
 public:
  static constexpr UINT kIconId = 0xFFFFFFFF;
  static constexpr UINT_PTR kBlinkTimer = 4096;
  static constexpr UINT kBlinkMs = 500;
  static constexpr int kIconResource = 401;

  // |finish_close| stands for the main window's FinishClose.
  explicit PopTray(std::function<void()> finish_close = {});
  ~PopTray() override;

  // Stores |url|, makes the hidden window, shows the icon and starts the
  // blinking; true when the window exists.
  bool Create(const std::wstring& url);
  bool IsIconShown() const { return icon_shown_; }
  // Takes the icon out of the notification area and stops the blinking.
  void RemoveIcon();
  // Whether the icon is drawn in the current blink phase.
  bool IsBlinkVisible() const { return blink_visible_; }
  void SetFinishClose(std::function<void()> finish_close) { finish_close_ = std::move(finish_close); }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"PopTrayWindow"; }
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void ShowIcon();

  UINT taskbar_created_;
  UINT tray_message_;
  base::ScopedIcon icon_;
  NOTIFYICONDATAW data_ = {};
  bool icon_shown_ = false;
  bool blink_visible_ = true;
  std::wstring url_;
  std::function<void()> finish_close_;
};
