#include "web/web_browser_base.h"

#include <algorithm>
#include <string_view>

#include "app/game_config.h"
#include "app/main_control.h"
#include "base/logging.h"
#include "utils/utils.h"
#include "web/multi_tab_webview.h"

using ZovWebView::IWebView;
using ZovWebView::IWebViewEx;

namespace {

// The scheme of a refused address for its record ("(none)" without one),
// cut short: the page chose it.
std::wstring RefusedScheme(std::wstring_view url) {
  constexpr size_t kMaxSchemeShown = 32;
  const size_t colon = url.find(L':');
  if (colon == std::wstring_view::npos || colon == 0) return L"(none)";
  return std::wstring(url.substr(0, std::min(colon, kMaxSchemeShown)));
}

}  // namespace

WebBrowserBase::WebBrowserBase() = default;

WebBrowserBase::~WebBrowserBase() {
  if (control_) {
    control_->SetUIListener(nullptr);
    control_->SetEventListener(nullptr);
  }
}

std::shared_ptr<const GameConfig> WebBrowserBase::config() const {
  return config_ ? config_ : MainControl::GetInstance()->config();
}

void WebBrowserBase::OnWebViewCreated(IWebView* view) { SetupEngine(view); }

bool WebBrowserBase::Init() {
  cpp_bridge_.Init();
  js_bridge_.Init();
  // Page commands write the registry and the cookie store: only pages of the
  // game's own origins may send them. The other configured addresses open in
  // the system browser and gain nothing from trust.
  web::TrustedOrigins origins;
  if (std::shared_ptr<const GameConfig> game = config()) {
    origins = web::GameTrustedOrigins(game->login_url, game->trusted_origins);
  }
  cpp_bridge_.SetTrustedOrigins(std::move(origins));
  return true;
}

bool WebBrowserBase::Uninit() {
  cpp_bridge_.Uninit();
  js_bridge_.Uninit();
  if (control_) {
    control_->SetUIListener(nullptr);
    control_->SetEventListener(nullptr);
  }
  control_ = nullptr;
  return true;
}

void WebBrowserBase::LoadUrl(const std::wstring& url) {
  if (control_) control_->LoadUrl(url);
}

void WebBrowserBase::OnViewCreated(IWebViewEx*) {}

void WebBrowserBase::OnViewClosing() {}

std::wstring WebBrowserBase::StartArguments(const std::wstring& cache_dir) {
  std::wstring text = L"--user-agent=";
  text += L'"';
  text += kUserAgent;
  text += L'"';
  text += L" --allow-universal-access-from-files";
  text += L"  --cache_path=" + cache_dir;
  text += L" --log_file=" + cache_dir + L"\\cef.log";
  return text;
}

void WebBrowserBase::SetupEngine(IWebView* view) {
  IWebViewEx* view_ex = SkinUIMultiTabWebView::GetInstance()->ToWebViewEx(view);
  if (!view_ex) return;
  std::shared_ptr<const GameConfig> game = config();
  const std::wstring cache_dir = game ? game->cef_cache_dir : std::wstring();
  if (!cache_dir.empty()) utils::CreateDirectoryTree(cache_dir);
  view_ex->SetAttribute(L"special_command", StartArguments(cache_dir).c_str(), 0);
}

void WebBrowserBase::AttachControl(SkinUI::CZovWebViewUI* control) {
  control_ = control;
  if (!control_) return;
  control_->SetUIListener(this);
  control_->SetEventListener(this);
}

void WebBrowserBase::OnViewCreated(IWebView* view) {
  IWebViewEx* view_ex = SkinUIMultiTabWebView::GetInstance()->ToWebViewEx(view);
  if (!view_ex) return;
  cpp_bridge_.SetView(view_ex);
  js_bridge_.SetView(view_ex);
  // The control has just started loading its address; the engine reports
  // every later one through OnUrlChanged.
  cpp_bridge_.SetPageUrl(control_ ? control_->GetUrl() : std::wstring());
  OnViewCreated(view_ex);
}

void WebBrowserBase::OnViewClosing(IWebView*) {
  // The control releases the view shortly: nothing may call it after this.
  cpp_bridge_.SetView(nullptr);
  cpp_bridge_.SetPageUrl(std::wstring());
  js_bridge_.SetView(nullptr);
  OnViewClosing();
}

void WebBrowserBase::OnUrlChanged(IWebView*, const wchar_t* url) {
  const std::wstring address = url ? url : L"";
  if (control_) control_->SetUrl(address);
  cpp_bridge_.SetPageUrl(address);
}

void WebBrowserBase::OnNewView(IWebView*, const wchar_t* url) {
  // Any page in any frame can ask for a new window, with any scheme the shell
  // knows (protocol handlers, files, shares): only web addresses leave, and
  // only as the browser's one argument.
  std::wstring address;
  if (!url || !web::IsWebAddress(url, &address)) {
    LOG(Error) << L"WebBrowserBase::OnNewView, refused scheme " << RefusedScheme(url ? url : L"");
    return;
  }
  LOG(Error) << L"open url ShellExecuteW" << address;
  if (!poster_) return;
  poster_([address] { utils::OpenUrlInBrowser(address); });
}
