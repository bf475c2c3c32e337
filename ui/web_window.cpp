#include "ui/web_window.h"

#include <json/json.h>

#include <ctime>

#include "app/app_names.h"
#include "app/game_config.h"
#include "app/main_control.h"
#include "base/logging.h"
#include "base/string_util.h"
#include "skinui/ui_gif.h"
#include "skinui/ui_label.h"
#include "telemetry/statistic.h"
#include "ui/main_window.h"
#include "utils/json_text.h"
#include "utils/utils.h"
#include "web/multi_tab_webview.h"

const wchar_t* const WebWindow::kOutsideLoginHosts[2] = {L"graph.qq.com", L"open.weixin.qq.com"};

namespace {

// The game's display name; both client windows use it as their class.
std::wstring DisplayName() {
  std::shared_ptr<GameConfig> config = MainControl::GetInstance()->config();
  if (config && !config->game_name.empty()) return config->game_name;
  return AppNames::GetInstance()->product_name();
}

bool OnPlayPage() { return MainControl::GetInstance()->page_status() != 0; }

}  // namespace

WebWindow::WebWindow() : class_name_(DisplayName()) { SetUseShadow(false); }

WebWindow::~WebWindow() {
  // The control tree goes with the window base before the browser base is
  // destroyed: the browser must not reach into it then.
  if (control()) Uninit();
}

std::wstring WebWindow::GetSkinArchiveName() {
  std::shared_ptr<GameConfig> config = MainControl::GetInstance()->config();
  return (config ? config->game_id : std::wstring()) + L".ui";
}

std::wstring WebWindow::AddTimestamp(const std::wstring& url, long long seconds) {
  const wchar_t* separator = url.find(L'?') == std::wstring::npos ? L"?timestamp=" : L"&timestamp=";
  return url + separator + std::to_wstring(seconds);
}

std::wstring WebWindow::CloseCheckText(const std::wstring& flag, long long seconds) {
  Json::Value check(Json::objectValue);
  check["cmd"] = "CheckStadyPage";
  check["t1"] = base::WideToUtf8(flag);
  check["t2"] = static_cast<Json::Int64>(seconds);
  return base::Utf8ToWide(utils::CompactJsonText(check));
}

std::wstring WebWindow::LoadingAnimationPath() {
  return utils::GetDirOfPath(utils::GetModuleDir()) + L"\\Utils" + L"\\progress.gif";
}

MainWindow* WebWindow::main_window() const {
  return dynamic_cast<MainWindow*>(SkinUI::CWindowWnd::FromHandle(owner_));
}

bool WebWindow::Create(const std::wstring& url, const std::wstring& title) {
  Init();
  first_url_ = AddTimestamp(url, static_cast<long long>(std::time(nullptr)));
  title_ = title;
  if (url.empty()) return false;

  std::shared_ptr<GameConfig> config = MainControl::GetInstance()->config();
  SkinUI::CUIManager::SetInstance(::GetModuleHandleW(nullptr));
  if (config) SkinUI::CUIManager::SetResourceFolder(config->install_dir);
  // Off screen and empty: the main window moves it over its placeholder.
  if (!SkinUI::CWindowWnd::Create(owner_, AppNames::GetInstance()->web_window_class().c_str(),
                                  WS_POPUP | WS_VISIBLE, 0, -9999, -9999, 0, 0)) {
    return false;
  }
  if (owner_) {
    ::SetWindowPos(owner_, hwnd_, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (auto self = weak_from_this().lock()) self_ = std::static_pointer_cast<WebWindow>(self);
  return ::IsWindow(hwnd_) != FALSE;
}

void WebWindow::InitWindow() {
  // Checked: a skin whose names sit on other kinds of control gets no page.
  SkinUI::CControlUI* browser = manager_.FindControl(L"browser");
  SkinUI::CControlUI* gif = manager_.FindControl(L"progress_gif");
  browser_ = browser ? static_cast<SkinUI::CZovWebViewUI*>(browser->GetInterface(L"ZovWebView")) : nullptr;
  progress_gif_ = gif ? static_cast<SkinUI::CGifUI*>(gif->GetInterface(L"Gif")) : nullptr;
  if (browser_) {
    LOG(Error) << "OnCreate:LoadUrl";
    AttachControl(browser_);
    // The engine's signature check and load start with the client and may
    // still run: the windows are drawn meanwhile, and the page follows.
    const HWND self = hwnd_;
    first_page_waiting_ = !SkinUIMultiTabWebView::GetInstance()->IsEngineReady(
        [self] { ::PostMessageW(self, kEngineReadyMessage, 0, 0); });
    if (!first_page_waiting_) LoadUrl(first_url_);
    ShowLoading(true);
  }
  SkinUI::CControlUI* label = manager_.FindControl(L"browser_title");
  if (label && !title_.empty()) label->SetText(title_);
}

void WebWindow::ShowLoading(bool show) {
  if (!progress_gif_ || !browser_ || !::IsWindow(hwnd_)) return;
  progress_gif_->SetVisible(show);
  if (SkinUI::CControlUI* page = manager_.FindControl(L"gif_page")) page->SetVisible(show);
  browser_->SetVisible(!show);
  if (SkinUI::CControlUI* page = manager_.FindControl(L"browser_page")) page->SetVisible(!show);
  if (show) {
    // Decoding the animation waits for the windows' first paint: a timer's
    // message comes after every pending paint.
    ::SetTimer(hwnd_, kLoadingTimerId, 0, nullptr);
  } else {
    ::KillTimer(hwnd_, kLoadingTimerId);
    progress_gif_->StopPlay();
    // The focus may have come while the page was hidden behind the animation.
    if (::GetFocus() == hwnd_) FocusPage();
  }
}

void WebWindow::FocusPage() {
  if (!browser_ || !browser_->IsVisible()) return;
  if (manager_.GetFocus() != browser_) {
    manager_.SetFocus(browser_);  // the control focuses the engine's window
  } else {
    browser_->FocusEngineWindow();
  }
}

void WebWindow::ShowWeb(bool show) {
  if (::IsWindow(hwnd_)) ::ShowWindow(hwnd_, show ? SW_SHOW : SW_HIDE);
}

void WebWindow::HandleCloseRequest() {
  const std::wstring url = control() ? control()->GetUrl() : std::wstring();
  for (const wchar_t* host : kOutsideLoginHosts) {
    if (url.find(host) != std::wstring::npos) {
      // The user is signing in elsewhere: back to the game's own page.
      LoadUrl(first_url_);
      return;
    }
  }
  PostMessage(WM_CLOSE);
}

void WebWindow::CloseAndReport() {
  if (MainWindow* main = main_window(); main && main->IsAsking()) {
    // The exit question's loop runs on the main window's stack: the windows
    // go once it has returned.
    main->EndAfterQuestion();
    return;
  }
  telemetry::ReportEvent(L"close_game");
  // Destroying the owner destroys this window first; both end the UI loop.
  // Left alone, the main window would outlive the loop with its tray icon.
  if (::IsWindow(owner_)) {
    ::DestroyWindow(owner_);
  } else if (::IsWindow(hwnd_)) {
    ::DestroyWindow(hwnd_);
  }
}

void WebWindow::RunCloseCheck() {
  const std::wstring text =
      CloseCheckText(MainControl::GetInstance()->timestamp_flag(), static_cast<long long>(std::time(nullptr)));
  LOG(Error) << "WebWindow::OnCloseConfirmed: ";
  // The page answers later with its own close command, or keeps the user.
  if (!NotifyPage(text)) CloseAndReport();
}

LRESULT WebWindow::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DESTROY:
      Uninit();
      break;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE && owner_) {
        if (MainWindow* main = main_window(); main && main->IsAsking()) {
          main->RaiseQuestion();
          break;
        }
        ::SetFocus(hwnd_);
        ::SetForegroundWindow(hwnd_);
        ::SwitchToThisWindow(hwnd_, TRUE);
      }
      break;
    case WM_SETFOCUS:
      FocusPage();
      break;
    case WM_CLOSE:
      if (OnPlayPage()) {
        CloseAndReport();
      } else {
        PostMessage(kCloseCheckMessage);
      }
      return 0;
    case kCloseCheckMessage:
      RunCloseCheck();
      return 0;
    case kEngineReadyMessage:
      if (first_page_waiting_) {
        first_page_waiting_ = false;
        LoadUrl(first_url_);
      }
      return 0;
    case WM_TIMER:
      if (wparam != kLoadingTimerId) break;
      ::KillTimer(hwnd_, kLoadingTimerId);
      if (progress_gif_ && progress_gif_->IsVisible()) progress_gif_->PlayFile(LoadingAnimationPath());
      return 0;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

void WebWindow::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  ::PostQuitMessage(0);
  // May delete this object: the last thing done here.
  std::shared_ptr<WebWindow> keep = std::move(self_);
}

void WebWindow::OnDocumentReady(ZovWebView::IWebView*) {
  LOG(Error) << "OnDocumentReady";
  if (MainWindow* main = main_window()) main->PlaceWebWindow(true);
  if (OnPlayPage()) ShowLoading(false);
}

void WebWindow::OnUrlChanged(ZovWebView::IWebView* view, const wchar_t* url) {
  WebBrowserLogicBase::OnUrlChanged(view, url);
  MainWindow* main = main_window();
  if (MainControl::GetInstance()->IsPlayUrl(url) && main) main->SwitchPageStatus(std::wstring(L"play"));
  page_ready_ = false;
  if (main) main->SwitchPageStatus(0);
}
