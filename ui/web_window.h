// The borderless top-level window that shows the game's pages. The main
// window owns one, keeps it glued over its page placeholder and in front of
// itself, and shows and hides it with itself. It covers the page with a
// loading animation until the page is ready, switches the main window to the
// play page when the address says the game has started, and asks the page
// before the user leaves it.
//
// Ownership: the main window holds the object through a shared_ptr (the
// browser logic may hand out shared_from_this); the object also holds itself
// while its native window exists, so it outlives whichever goes first. UI
// thread only, except SetPageReady.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "skinui/ui_window.h"
#include "web/web_browser_logic_base.h"

namespace SkinUI {
class CGifUI;
}
class MainWindow;

class WebWindow : public WebBrowserLogicBase, public SkinUI::WindowImplBase {
 public:
  // Posted to itself on a close from the login frame: runs the close check.
  static constexpr UINT kCloseCheckMessage = WM_USER + 101;
  // Posted to itself once the engine library is ready: loads the first page.
  static constexpr UINT kEngineReadyMessage = WM_USER + 102;
  // The one-shot timer that starts the loading animation after the first
  // paint.
  static constexpr UINT_PTR kLoadingTimerId = 0x7402;
  // Hosts of the outside login pages (QQ authorisation, WeChat open
  // platform) that a close sends back to the first address instead.
  static const wchar_t* const kOutsideLoginHosts[2];

  WebWindow();
  ~WebWindow() override;

  // The main window's native window; set before Create.
  void SetOwner(HWND owner) { owner_ = owner; }
  HWND owner() const { return owner_; }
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
  // Reports "close_game" and ends the client: the main window goes, and this
  // window with it.
  void CloseAndReport();
  const std::wstring& first_url() const { return first_url_; }

  // "<url>?timestamp=<seconds>", or "&timestamp=" when |url| has a query.
  static std::wstring AddTimestamp(const std::wstring& url, long long seconds);
  // The close check sent to the page: compact JSON, keys in order.
  static std::wstring CloseCheckText(const std::wstring& flag, long long seconds);
  // "<parent of the executable's folder>\Utils\progress.gif".
  static std::wstring LoadingAnimationPath();

  // ZovWebView::IWebViewListener
  void OnDocumentReady(ZovWebView::IWebView* view) override;
  void OnUrlChanged(ZovWebView::IWebView* view, const wchar_t* url) override;

 protected:
  const wchar_t* GetWindowClassName() const override { return class_name_.c_str(); }
  std::wstring GetSkinFile() override { return L"MainWindowWebWindow.xml"; }
  int GetSourceKind() const override { return kSourceArchive; }
  std::wstring GetSkinArchiveName() override;
  void InitWindow() override;
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  MainWindow* main_window() const;
  void RunCloseCheck();
  // Hands this window's keyboard focus on to the page, so that keys reach the
  // game without a click first.
  void FocusPage();

  HWND owner_ = nullptr;
  std::wstring class_name_;
  std::wstring first_url_;
  std::wstring title_;
  std::atomic<bool> page_ready_{false};
  // The first page waits for the engine's check and load.
  bool first_page_waiting_ = false;
  SkinUI::CGifUI* progress_gif_ = nullptr;
  SkinUI::CZovWebViewUI* browser_ = nullptr;
  // Keeps the object while its native window exists.
  std::shared_ptr<WebWindow> self_;
};
