// The borderless top-level window that shows the game's pages. The main
// window owns one, keeps it glued over its page placeholder and in front of
// itself, and shows and hides it with itself. It covers the page with a
// loading animation until the page is ready, switches the main window to the
// play page when the address says the game has started, and asks the page
// before the user leaves it.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "skinui/ui_window.h"
#include "web/web_browser_logic_base.h"

class WebWindow : public WebBrowserLogicBase, public SkinUI::WindowImplBase {
 public:
  // Posted to itself on a close from the login frame: runs the close check.
  static constexpr UINT kCloseCheckMessage = WM_USER + 101;

  WebWindow();
  ~WebWindow() override;

  // The main window's native window; set before Create.
  void SetOwner(HWND owner) { owner_ = owner; }
  // Loads |url| with the timestamp added once the window exists. False, and
  // no window, for an empty |url|.
  bool Create(const std::wstring& url, const std::wstring& title);
  void ShowLoading(bool show);
  void ShowWeb(bool show);
  // Set from page commands on any thread; cleared on every address change.
  void SetPageReady(bool flag) { page_ready_ = flag; }
  bool IsPageReady() const { return page_ready_; }
  // The main window's close on the login frame: an outside login page goes
  // back to the first address, anything else asks the page.
  void HandleCloseRequest();
  void CloseAndReport();
  const std::wstring& first_url() const { return first_url_; }

 protected:
  const wchar_t* GetWindowClassName() const override;
  std::wstring GetSkinFile() override { return L"MainWindowWebWindow.xml"; }

 private:
  HWND owner_ = nullptr;
  std::wstring first_url_;
  std::wstring title_;
  std::atomic<bool> page_ready_{false};
};
