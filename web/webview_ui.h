// The skin control that hosts one engine view. The view is created lazily on
// the first layout (or at once with delaycreate other than "true"), loads
// the stored URL as soon as the engine reports it created, gets the system's
// cookies for the target site before every navigation, and is torn down
// 100 ms after the engine reports it closing. Engine events go on to the
// window's listener. UI thread only.
#pragma once

#include <windows.h>

#include <string>

#include "skinui/ui_control.h"
#include "web/webview_interface.h"

namespace SkinUI {

class IWebViewUIListener {
 public:
  // A view was just made (null when the attempt failed), before the engine
  // has any listener: the window can configure it first.
  virtual void OnWebViewCreated(ZovWebView::IWebView* view) = 0;

 protected:
  ~IWebViewUIListener() = default;
};

class CZovWebViewUI : public CControlUI,
                      public ZovWebView::IWebViewListener,
                      public ZovWebView::IWebViewAdvanceListener {
 public:
  // The timer whose expiry tears down a closing view.
  static constexpr UINT_PTR kCloseTimerId = 70;
  static constexpr UINT kCloseTimerMs = 100;
  // Buffer for one read of the system cookies, in characters.
  static constexpr DWORD kCookieBufferChars = 102400;

  CZovWebViewUI(const std::wstring& command, const std::wstring& tab_group);
  ~CZovWebViewUI() override;

  const wchar_t* GetClass() const override;
  void* GetInterface(const wchar_t* name) override;
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;

  // The window's listeners (null detaches).
  void SetEventListener(ZovWebView::IWebViewListener* listener) { event_listener_ = listener; }
  void SetUIListener(IWebViewUIListener* listener) { ui_listener_ = listener; }

  // Stores |url| and loads it now when the view is ready, else when the
  // engine reports the view created (creating it if needed).
  void LoadUrl(const std::wstring& url);
  // Stores |url| as still to be loaded, without loading it.
  void SetUrl(const std::wstring& url);
  const std::wstring& GetUrl() const { return url_; }

  // Makes the view if there is none. False without a manager, an engine or
  // a view.
  bool CreateView();
  void DestroyView();

  ZovWebView::IWebViewEx* GetView() const { return view_; }
  bool IsViewReady() const { return view_ready_; }
  HWND GetRootWindow() const { return root_window_; }
  int GetEngineKind() const { return engine_kind_; }
  bool IsSingleTab() const { return single_tab_; }
  bool IsDelayCreate() const { return delay_create_; }
  const std::wstring& GetCommand() const { return command_; }
  const std::wstring& GetTabGroup() const { return tab_group_; }

  void SetPos(const RECT& rect) override;
  void SetVisible(bool visible) override;
  void SetInternVisible(bool visible) override;
  void DoEvent(TUIEvent& event) override;
  void DoPaint(HDC hdc, const RECT& dirty) override;
  // Gives the keyboard focus to the engine's inner window that takes keys.
  void FocusEngineWindow();

  // ZovWebView::IWebViewListener
  void OnViewCreated(ZovWebView::IWebView* view) override;
  void OnViewShown(ZovWebView::IWebView* view) override;
  void OnViewClosing(ZovWebView::IWebView* view) override;
  void OnViewClosed(ZovWebView::IWebView* view) override;
  void OnLoadProgress(ZovWebView::IWebView* view, int state, int percent) override;
  void OnDocumentReady(ZovWebView::IWebView* view) override;
  void OnUrlChanged(ZovWebView::IWebView* view, const wchar_t* url) override;
  void OnTitleChanged(ZovWebView::IWebView* view, const wchar_t* title) override;
  void OnNewView(ZovWebView::IWebView* view, const wchar_t* url) override;
  // ZovWebView::IWebViewAdvanceListener: dropped.
  void OnAdvanceEvent(ZovWebView::IWebView*, int, WPARAM, LPARAM) override {}

 private:
  bool UsesTabGroup() const { return engine_kind_ == ZovWebView::kEngineChromium && !single_tab_; }
  void Navigate();
  void CopyParentDomainCookies();
  void ShowView();
  // The closing timer (window-facing, kept apart from the control's logic).
  void StartCloseTimer();
  void StopCloseTimer();
  static void CALLBACK OnCloseTimer(HWND, UINT, UINT_PTR id, DWORD);

  ZovWebView::IWebViewEx* view_ = nullptr;
  ZovWebView::IWebView* closing_view_ = nullptr;
  bool single_tab_ = false;
  bool delay_create_ = true;
  std::wstring url_;
  std::wstring command_;
  std::wstring tab_group_;
  bool url_pending_ = false;
  bool view_ready_ = false;
  bool pending_flag_ = false;
  bool pending_value_ = false;
  int engine_kind_ = ZovWebView::kEngineChromium;
  ZovWebView::IWebViewListener* event_listener_ = nullptr;
  IWebViewUIListener* ui_listener_ = nullptr;
  HWND root_window_ = nullptr;
  UINT_PTR close_timer_ = 0;
  // The view counts in its tab group: decided at creation, so a later change
  // of "engine" or "singletab" cannot leave the group's host behind.
  bool view_in_group_ = false;
};

}  // namespace SkinUI
