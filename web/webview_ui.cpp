/*
 * Hosts one engine view inside a skin control and carries it through creation, navigation and
 * teardown. A URL is stored with url_pending_ set; CreateView makes the view, the engine answers
 * with OnViewCreated, and from then on Navigate may run, copying the system's cookies first.
 * OnViewClosing starts a timer whose expiry comes back through DoEvent and ends in DestroyView,
 * which resets the state so that a later layout or LoadUrl can build a new view.
 */
#include "web/webview_ui.h"

#include <wininet.h>

#include <cwchar>
#include <map>

#include "skinui/ui_manager.h"
#include "web/multi_tab_webview.h"
#include "web/page_origin.h"

using ZovWebView::IWebView;
using ZovWebView::IWebViewEx;

namespace SkinUI {
namespace {

// The system's cookies for |url|, HTTP-only ones included; empty when the
// store has none or the read fails.
std::wstring ReadSystemCookies(const std::wstring& url) {
  std::wstring buffer(CZovWebViewUI::kCookieBufferChars, L'\0');
  DWORD size = CZovWebViewUI::kCookieBufferChars;
  // The size is in characters. Cookies that do not fit make the read fail, and the navigation then
  // goes ahead with none.
  if (!::InternetGetCookieExW(url.c_str(), nullptr, buffer.data(), &size, INTERNET_COOKIE_HTTPONLY, nullptr)) {
    return std::wstring();
  }
  // Cuts the buffer at the first terminator; otherwise the string would keep its full 102400
  // characters.
  buffer.resize(std::wcslen(buffer.c_str()));
  return buffer;
}

// Controls waiting for their closing timer, by system timer id.
std::map<UINT_PTR, CZovWebViewUI*>& CloseTimers() {
  static std::map<UINT_PTR, CZovWebViewUI*> timers;
  return timers;
}

}  // namespace

CZovWebViewUI::CZovWebViewUI(const std::wstring& command, const std::wstring& tab_group)
    : command_(command), tab_group_(tab_group) {}

// DestroyView also stops the closing timer, so CloseTimers keeps no pointer to a dead control.
CZovWebViewUI::~CZovWebViewUI() { DestroyView(); }

const wchar_t* CZovWebViewUI::GetClass() const { return L"ZovWebViewUI"; }

void* CZovWebViewUI::GetInterface(const wchar_t* name) {
  // The caller must cast the void pointer back to exactly CZovWebViewUI; with several base
  // classes, a cast straight to a listener interface would give a wrong address.
  if (std::wcscmp(name, L"ZovWebView") == 0) return this;
  return CControlUI::GetInterface(name);
}

void CZovWebViewUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  std::wstring_view n(name);
  const wchar_t* v = value ? value : L"";
  if (n == L"delaycreate") {
    const bool delay = std::wcscmp(v, L"true") == 0;
    if (delay == delay_create_) return;
    delay_create_ = delay;
    // Without a manager nothing can be made yet; the first layout does it then.
    if (!delay && manager_) CreateView();
  } else if (n == L"engine") {
    engine_kind_ = ::_wcsicmp(v, L"ie") == 0 ? ZovWebView::kEngineIE : ZovWebView::kEngineChromium;
  } else if (n == L"url") {
    SetUrl(v);
  } else if (n == L"cmd") {
    command_ = v;
  } else if (n == L"singletab") {
    single_tab_ = std::wcscmp(v, L"true") == 0;
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CZovWebViewUI::LoadUrl(const std::wstring& url) {
  url_ = url;
  url_pending_ = true;
  // When a view exists but is not ready, CreateView below returns at once and OnViewCreated does
  // the navigation.
  if (view_ && view_ready_) {
    Navigate();
  } else {
    CreateView();
  }
}

void CZovWebViewUI::SetUrl(const std::wstring& url) {
  url_ = url;
  url_pending_ = true;
}

bool CZovWebViewUI::CreateView() {
  if (view_) return true;
  if (!manager_) return false;
  SkinUIMultiTabWebView* registry = SkinUIMultiTabWebView::GetInstance();
  HWND window = manager_->GetPaintWindow();
  IWebViewEx* view = nullptr;
  if (!UsesTabGroup()) {
    ZovWebView::IWebViewFactory* factory = registry->GetFactory();
    if (!factory) return false;
    // A single view starts blank and gets its address from Navigate; a grouped one is given url_
    // at creation.
    view = registry->ToWebViewEx(factory->CreateView(engine_kind_, window, item_, L"about:blank", command_.c_str()));
  } else if (ZovWebView::IMultiTabWebView* host = registry->GetMultiTabWebView(tab_group_)) {
    view = host->CreateView(window, item_, url_.c_str(), command_.c_str());
    // Counted only on success; DestroyView takes the count back when view_in_group_ is set.
    if (view) registry->AddTabWebViewCount(tab_group_);
  }
  view_ = view;
  view_in_group_ = view && UsesTabGroup();
  // The window configures the view before the engine can report anything.
  if (ui_listener_) ui_listener_->OnWebViewCreated(view);
  manager_->SendNotify(this, L"create_view", 0, reinterpret_cast<LPARAM>(view));
  // Tests the member, not the local: it is null when creation failed, and also when a handler
  // called DestroyView during the two calls above.
  if (!view_) return false;
  view_->SetListener(this);
  view_->SetAdvanceListener(this);
  return true;
}

void CZovWebViewUI::DestroyView() {
  StopCloseTimer();
  // The stored URL counts as unloaded again, so the next view loads it. The pending flag likewise
  // makes OnViewCreated call SetFlag(false) on that view.
  url_pending_ = true;
  view_ready_ = false;
  pending_flag_ = true;
  pending_value_ = false;
  closing_view_ = nullptr;
  root_window_ = nullptr;
  if (!view_) return;
  IWebViewEx* view = view_;
  // Cleared before the engine is called, so an event or a nested DestroyView during Detach finds
  // no view and cannot release it twice.
  view_ = nullptr;
  view->Detach(0);
  view->Release();
  if (view_in_group_) SkinUIMultiTabWebView::GetInstance()->DelTabWebViewCount(tab_group_);
  view_in_group_ = false;
}

// Needs a view; both callers check for one. Cookies are set before the engine navigates, so that
// the first request can carry them.
void CZovWebViewUI::Navigate() {
  url_pending_ = false;
  CopyParentDomainCookies();
  const std::wstring cookies = ReadSystemCookies(url_);
  RECT rect = item_;
  view_->Move(&rect);
  view_->Navigate(url_.c_str(), cookies.c_str());
}

void CZovWebViewUI::CopyParentDomainCookies() {
  for (const std::wstring& url : web::ParentDomainCookieUrls(url_)) {
    view_->SetCookie(url.c_str(), ReadSystemCookies(url).c_str());
  }
}

void CZovWebViewUI::SetPos(const RECT& rect) {
  CControlUI::SetPos(rect);
  // Every layout without a view tries again, so a failed creation is repeated and a closed view is
  // replaced here.
  if (!view_) CreateView();
  if (!view_) return;
  RECT r = item_;
  view_->Move(&r);
}

void CZovWebViewUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  ShowView();
}

void CZovWebViewUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  ShowView();
}

void CZovWebViewUI::ShowView() {
  if (view_) view_->Show(IsVisible());
}

void CZovWebViewUI::DoEvent(TUIEvent& event) {
  if (event.kind == UIEventKind::Timer && event.wparam == kCloseTimerId) {
    DestroyView();
    return;
  }
  if (event.kind == UIEventKind::SetFocus) FocusEngineWindow();
  CControlUI::DoEvent(event);
}

void CZovWebViewUI::DoPaint(HDC, const RECT&) {}

void CZovWebViewUI::FocusEngineWindow() {
  // root_window_ is null until OnViewCreated has read it; a focus that comes earlier is made good
  // there.
  if (!root_window_ || !IsVisible()) return;
  // The engine's inner window that takes the keyboard, by class, from the top.
  static const wchar_t* const kIeChain[] = {L"Shell DocObject View", L"Internet Explorer_Server",
                                            L"MacromediaFlashPlayerActiveX"};
  static const wchar_t* const kChromiumChain[] = {L"CefBrowserWindow", L"Chrome_widgetWin_0"};
  const bool ie = engine_kind_ == ZovWebView::kEngineIE;
  const wchar_t* const* chain = ie ? kIeChain : kChromiumChain;
  const size_t length = ie ? 3 : 2;
  HWND window = root_window_;
  for (size_t i = 0; i < length; ++i) {
    // Each step searches the direct children of the window found before: for Chromium,
    // CefBrowserWindow under the root, then Chrome_widgetWin_0 under that. A missing link leaves
    // the focus where it was.
    window = ::FindWindowExW(window, nullptr, chain[i], nullptr);
    if (!window) return;
  }
  ::SetFocus(window);
}

// ---- Engine events ----

void CZovWebViewUI::OnViewCreated(IWebView* view) {
  view_ready_ = true;
  if (view_) {
    LONG root = 0;
    int size = sizeof(root);
    if (view_->GetAttribute(L"root_window", &root, &size) >= 0) {
      // The engine writes the handle as 4 bytes; it is widened to pointer size with its sign, as
      // Windows expects of 32-bit handle values.
      root_window_ = reinterpret_cast<HWND>(static_cast<LONG_PTR>(root));
    }
    if (pending_flag_) {
      pending_flag_ = false;
      view_->SetFlag(pending_value_);
    }
    // CreateView leaves url_pending_ set, so a grouped view that already got url_ is still
    // navigated here, now with its cookies.
    if (!url_.empty() && url_pending_) Navigate();
    if (IsFocused()) FocusEngineWindow();  // the focus came before the view
  }
  if (event_listener_) event_listener_->OnViewCreated(view);
}

void CZovWebViewUI::OnViewClosing(IWebView* view) {
  closing_view_ = view;
  // This runs inside a call from the engine about the closing view, so the release is left to the
  // timer instead of happening under that call.
  StartCloseTimer();
  if (event_listener_) event_listener_->OnViewClosing(view);
}

void CZovWebViewUI::OnViewShown(IWebView* view) {
  if (event_listener_) event_listener_->OnViewShown(view);
}
void CZovWebViewUI::OnViewClosed(IWebView* view) {
  if (event_listener_) event_listener_->OnViewClosed(view);
}
void CZovWebViewUI::OnLoadProgress(IWebView* view, int state, int percent) {
  if (event_listener_) event_listener_->OnLoadProgress(view, state, percent);
}
void CZovWebViewUI::OnDocumentReady(IWebView* view) {
  if (event_listener_) event_listener_->OnDocumentReady(view);
}
void CZovWebViewUI::OnUrlChanged(IWebView* view, const wchar_t* url) {
  if (event_listener_) event_listener_->OnUrlChanged(view, url);
}
void CZovWebViewUI::OnTitleChanged(IWebView* view, const wchar_t* title) {
  if (event_listener_) event_listener_->OnTitleChanged(view, title);
}
void CZovWebViewUI::OnNewView(IWebView* view, const wchar_t* url) {
  if (event_listener_) event_listener_->OnNewView(view, url);
}

// ---- The closing timer ----
// A thread timer delivered as the control's Timer event with id 70: it
// needs no window of the manager and cannot collide with the window's own
// timer ids.

void CZovWebViewUI::StartCloseTimer() {
  // A repeated closing event keeps the running timer and does not extend the wait.
  if (close_timer_) return;
  // With no window, SetTimer ignores the id passed in and returns a new one, so CloseTimers is
  // needed to find the control again.
  close_timer_ = ::SetTimer(nullptr, 0, kCloseTimerMs, &CZovWebViewUI::OnCloseTimer);
  if (close_timer_) CloseTimers()[close_timer_] = this;
}

void CZovWebViewUI::StopCloseTimer() {
  if (!close_timer_) return;
  ::KillTimer(nullptr, close_timer_);
  // KillTimer does not remove a timer message already queued; with the entry gone, OnCloseTimer
  // ignores such a late one.
  CloseTimers().erase(close_timer_);
  close_timer_ = 0;
}

void CALLBACK CZovWebViewUI::OnCloseTimer(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = CloseTimers().find(id);
  if (it == CloseTimers().end()) {
    ::KillTimer(nullptr, id);
    return;
  }
  TUIEvent event;
  event.kind = UIEventKind::Timer;
  event.sender = it->second;
  event.timestamp = ::GetTickCount();
  event.wparam = kCloseTimerId;
  // DoEvent leads through DestroyView to StopCloseTimer, which erases this map entry, so the
  // iterator must not be used after the call.
  it->second->DoEvent(event);
}

}  // namespace SkinUI
